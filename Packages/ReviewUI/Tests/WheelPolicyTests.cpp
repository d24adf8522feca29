#include "ReviewUI/ExportSheet.h"
#include "ReviewUI/SettingsView.h"
#include "SwingRecords.h"
#include "WidgetTestEnvironment.h"

#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <memory>

using namespace ReviewUI;

namespace {

/// What a picker, slider or number field shows.
int valueOf(QWidget* control)
{
    if (auto* box = qobject_cast<QComboBox*>(control))
        return box->currentIndex();
    if (auto* slider = qobject_cast<QAbstractSlider*>(control))
        return slider->value();
    return qobject_cast<QSpinBox*>(control)->value();
}

void turnWheel(QWidget* control, int angle)
{
    const QPointF centre(control->width() / 2.0, control->height() / 2.0);
    QWheelEvent notch(centre, control->mapToGlobal(centre), QPoint(), QPoint(0, angle),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(control, &notch);
}

/// Every picker, slider and number field of `screen` (not the scroll bars).
std::vector<QWidget*> controlsOf(QWidget& screen)
{
    std::vector<QWidget*> out;
    for (auto* w : screen.findChildren<QWidget*>()) {
        const bool slider = qobject_cast<QAbstractSlider*>(w) && !qobject_cast<QScrollBar*>(w);
        if (qobject_cast<QComboBox*>(w) || qobject_cast<QAbstractSpinBox*>(w) || slider)
            out.push_back(w);
    }
    return out;
}

} // namespace

// The settings and the export sheet, held in a scrolling area as the inspector holds its
// sections: a wheel over a control not clicked changes nothing and scrolls the area.
TEST(WheelPolicy, SheetsAndSettingsTakeTheWheelOnlyWhileFocused)
{
    std::vector<std::int64_t> offsets;
    auto settings = std::make_unique<SettingsView>(
        SettingsView::Actions{[&](std::int64_t v) { offsets.push_back(v); }, {}, {}, {}, {}});
    auto exportForm =
        std::make_unique<ExportSheet>(ExportSheet::Inputs{ScreenTest::swingRecord("A", 0, 61),
                                                          {0, 60},
                                                          std::nullopt,
                                                          std::nullopt,
                                                          std::nullopt,
                                                          std::nullopt,
                                                          {},
                                                          {},
                                                          {}});
    // The sheet is shown as a page of the area here, not as a window of its own.
    exportForm->setWindowFlags(Qt::Widget);

    QScrollArea area;
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->addWidget(settings.release());
    column->addWidget(exportForm.release());
    area.setWidget(content);
    area.resize(620, 300);
    area.show();
    QApplication::processEvents();
    auto* bar = area.verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);

    const auto controls = controlsOf(*content);
    ASSERT_EQ(controls.size(), 6u) << "offset; first and last frame, speed, repeat, format";
    for (QWidget* control : controls) {
        SCOPED_TRACE(control->objectName().toStdString());
        // A real wheel first gives the focus to a control that takes it by wheel.
        EXPECT_NE(control->focusPolicy(), Qt::WheelFocus);
        area.ensureWidgetVisible(control);
        const int shown = valueOf(control);
        for (const int angle : {-120, 120}) {
            const int scrolled = bar->value();
            turnWheel(control, angle);
            EXPECT_EQ(valueOf(control), shown) << angle;
            if (angle < 0 ? scrolled < bar->maximum() : scrolled > 0) {
                EXPECT_NE(bar->value(), scrolled) << angle << ": the area scrolls";
            }
        }
    }
    EXPECT_TRUE(offsets.empty());

    // Clicked or reached by Tab, the offset takes the wheel and stores what it shows; the focus
    // the window handed it on opening was not that.
    area.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&area));
    auto* offset = content->findChild<QSpinBox*>("impactOffset");
    offset->setFocus(Qt::ActiveWindowFocusReason);
    turnWheel(offset, 120);
    EXPECT_EQ(offset->value(), 0);
    offset->clearFocus();
    offset->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(offset->hasFocus());
    turnWheel(offset, 120);
    EXPECT_EQ(offset->value(), 1);
    EXPECT_EQ(offsets, std::vector<std::int64_t>{1});
}
