#include "ScreenTestSupport.h"
#include "WidgetTestEnvironment.h"

#include "ReviewUI/WindowStyle.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QLineEdit>
#include <QListView>
#include <QPixmapCache>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>
#include <QStringListModel>
#include <QTabWidget>
#include <QTextEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <functional>

using namespace ReviewUI;

namespace {

// Scroll bars as long as a screen's, painted in the program's style while every one of Qt's
// shared threads is held by other work: the groove and the handle are painted, the handle at
// the start with its outline, without the window's thread waiting for those threads.
TEST(WindowStyle, PaintsScrollBarsWhileQtsSharedThreadsAreAllBusy)
{
    WindowStyle style;
    for (const Qt::Orientation orientation : {Qt::Vertical, Qt::Horizontal}) {
        SCOPED_TRACE(orientation == Qt::Vertical ? "vertical" : "horizontal");
        QScrollBar bar(orientation);
        bar.setStyle(&style);
        bar.resize(orientation == Qt::Vertical ? QSize(16, 700) : QSize(700, 16));
        bar.setRange(0, 100);
        bar.setPageStep(50);
        bar.setValue(0);

        ScreenTest::HeldImageThreads held(std::chrono::seconds(30));
        const QImage shot = bar.grab().toImage();
        EXPECT_TRUE(held.release()) << "a paint waited for Qt's shared threads";

        // Along the bar's middle line: inside the handle, on its outline's far side, and on the
        // groove near the far end.
        const auto at = [&](int along) {
            return orientation == Qt::Vertical ? shot.pixelColor(shot.width() / 2, along)
                                               : shot.pixelColor(along, shot.height() / 2);
        };
        const QColor window = bar.palette().color(QPalette::Window);
        // Compared as the pixels they are painted in.
        EXPECT_EQ(at(150).rgb(), window.rgb()) << at(150).name().toStdString();
        EXPECT_EQ(at(650).rgb(), window.darker(106).rgb()) << at(650).name().toStdString();
        int edge = 150;
        while (edge < 650 && at(edge).rgb() == window.rgb())
            ++edge;
        EXPECT_EQ(at(edge).rgb(), window.darker(140).rgb()) << edge;
    }
}

// Every kind of control the screens show, laid out alone in a window as large as a screen's
// panel (so each takes whatever size its layout gives it), the keyboard's focus on it, painted
// in the program's style while every one of Qt's shared threads is held by other work: none
// waits for those threads. Fusion paints the bars of a progress bar, a slider's groove, tall
// buttons and the frames of group boxes and tab pages with gradients, stripes, translucent
// lines or stretched pictures, which Qt splits over those threads.
TEST(WindowStyle, PaintsEveryControlWhileQtsSharedThreadsAreAllBusy)
{
    const auto progress = [](int minimum, int maximum, int value, Qt::Orientation orientation) {
        return [=]() -> QWidget* {
            auto* bar = new QProgressBar;
            bar->setRange(minimum, maximum);
            bar->setValue(value);
            bar->setOrientation(orientation);
            return bar;
        };
    };
    const auto slider = [](Qt::Orientation orientation, QSlider::TickPosition ticks) {
        return [=]() -> QWidget* {
            auto* s = new QSlider(orientation);
            s->setRange(0, 100);
            s->setValue(40);
            s->setTickPosition(ticks);
            return s;
        };
    };
    const auto button = [](bool isDefault, bool checked) {
        return [=]() -> QWidget* {
            auto* b = new QPushButton("Export");
            b->setDefault(isDefault);
            b->setCheckable(checked);
            b->setChecked(checked);
            b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
            return b;
        };
    };
    // Drawn in a translucent colour, as the screens' dividers are.
    const auto translucentFrame = [](QFrame::Shape shape) {
        return [=]() -> QWidget* {
            auto* frame = new QFrame;
            frame->setFrameShape(shape);
            QPalette translucent = frame->palette();
            translucent.setColor(QPalette::WindowText, QColor(0, 0, 0, 40));
            frame->setPalette(translucent);
            return frame;
        };
    };
    const struct {
        const char* name;
        std::function<QWidget*()> make;
    } controls[] = {
        {"progress bar, half done", progress(0, 100, 50, Qt::Horizontal)},
        {"progress bar, done", progress(0, 100, 100, Qt::Horizontal)},
        {"progress bar, not begun", progress(0, 100, 0, Qt::Horizontal)},
        {"progress bar, busy", progress(0, 0, 0, Qt::Horizontal)},
        {"progress bar, upright", progress(0, 100, 50, Qt::Vertical)},
        {"progress bar, busy and upright", progress(0, 0, 0, Qt::Vertical)},
        {"slider", slider(Qt::Horizontal, QSlider::NoTicks)},
        {"slider with ticks", slider(Qt::Horizontal, QSlider::TicksBelow)},
        {"upright slider", slider(Qt::Vertical, QSlider::NoTicks)},
        {"upright slider with ticks", slider(Qt::Vertical, QSlider::TicksBothSides)},
        {"push button, stretched", button(false, false)},
        {"default push button, stretched", button(true, false)},
        {"checked push button, stretched", button(false, true)},
        {"checked tool button, stretched",
         [] {
             auto* tool = new QToolButton;
             tool->setText("Line");
             tool->setCheckable(true);
             tool->setChecked(true);
             tool->setAutoRaise(true);
             tool->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
             return tool;
         }},
        {"translucent upright divider", translucentFrame(QFrame::VLine)},
        {"translucent box", translucentFrame(QFrame::Box)},
        {"group box",
         [] {
             auto* group = new QGroupBox("Shot data");
             (new QVBoxLayout(group))->addWidget(new QCheckBox("Show"));
             return group;
         }},
        {"group box, checkable",
         [] {
             auto* group = new QGroupBox("Guides");
             group->setCheckable(true);
             return group;
         }},
        {"tab pages",
         [] {
             auto* tabs = new QTabWidget;
             tabs->addTab(new QWidget, "One");
             tabs->addTab(new QWidget, "Two");
             return tabs;
         }},
        {"scroll area",
         [] {
             auto* area = new QScrollArea;
             auto* inside = new QWidget;
             inside->setMinimumSize(2000, 2000);
             area->setWidget(inside);
             return area;
         }},
        {"combo box",
         [] {
             auto* box = new QComboBox;
             box->addItems({"Driver", "7 iron"});
             return box;
         }},
        {"spin box", [] { return new QSpinBox; }},
        {"line edit", [] { return new QLineEdit("Evening range"); }},
        {"text edit", [] { return new QTextEdit("Notes"); }},
        {"list",
         [] {
             auto* list = new QListView;
             auto* rows = new QStringListModel({"Monday", "Tuesday"}, list);
             list->setModel(rows);
             list->setCurrentIndex(rows->index(1));
             return list;
         }},
    };
    ScreenTest::ProgramStyle style;
    for (const auto& c : controls) {
        SCOPED_TRACE(c.name);
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        QWidget* control = c.make();
        layout->addWidget(control);
        window.resize(900, 700);
        window.show();
        // Focus as the keyboard moves it, which Fusion outlines.
        window.setAttribute(Qt::WA_KeyboardFocusChange);
        control->setFocus(Qt::TabFocusReason);
        ScreenTest::settle();
        // Painted afresh: Fusion keeps some pictures it painted once.
        QPixmapCache::clear();

        ScreenTest::HeldImageThreads held(std::chrono::seconds(30));
        const QImage shot = window.grab().toImage();
        EXPECT_TRUE(held.release()) << "a paint waited for Qt's shared threads";
        EXPECT_EQ(shot.size(), QSize(900, 700));
    }
}

// A progress bar's share of its groove is painted to the pixel: in the highlight from where it
// starts (the left, the right in an inverted bar, the bottom of an upright one) for as many
// pixels as its share of the groove's inside, and the groove's ground after.
TEST(WindowStyle, AProgressBarFillsItsShareOfTheGroove)
{
    const struct {
        const char* name;
        Qt::Orientation orientation;
        bool inverted;
        int value;
        int filled; // pixels of the 400 inside
    } cases[] = {
        {"a quarter", Qt::Horizontal, false, 25, 100},
        {"a third", Qt::Horizontal, false, 33, 132},
        {"nothing", Qt::Horizontal, false, 0, 0},
        {"all", Qt::Horizontal, false, 100, 400},
        {"a quarter, inverted", Qt::Horizontal, true, 25, 100},
        {"a quarter, upright", Qt::Vertical, false, 25, 100},
        {"a quarter, upright and inverted", Qt::Vertical, true, 25, 100},
    };
    WindowStyle style;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QProgressBar bar;
        bar.setStyle(&style);
        bar.setTextVisible(false);
        bar.setOrientation(c.orientation);
        bar.setInvertedAppearance(c.inverted);
        bar.setRange(0, 100);
        bar.setValue(c.value);
        const bool horizontal = c.orientation == Qt::Horizontal;
        bar.resize(horizontal ? QSize(402, 20) : QSize(20, 402));
        const QImage shot = bar.grab().toImage();
        const QRgb highlight = bar.palette().color(QPalette::Highlight).rgb();
        const QRgb ground = bar.palette().color(QPalette::Base).rgb();
        // Pixel `i` of the inside, counted from where the bar fills.
        const bool fromTheEnd = horizontal ? c.inverted : !c.inverted;
        const auto at = [&](int i) {
            const int along = fromTheEnd ? 400 - i : 1 + i;
            return horizontal ? shot.pixel(along, 10) : shot.pixel(10, along);
        };
        for (int i = 0; i < 400; ++i)
            ASSERT_EQ(at(i), i < c.filled ? highlight : ground) << "at pixel " << i;
    }
}

} // namespace
