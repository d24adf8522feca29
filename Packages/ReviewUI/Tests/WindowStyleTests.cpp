#include "ScreenTestSupport.h"
#include "WidgetTestEnvironment.h"

#include "ReviewUI/WindowStyle.h"

#include <QScrollBar>

#include <gtest/gtest.h>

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

} // namespace
