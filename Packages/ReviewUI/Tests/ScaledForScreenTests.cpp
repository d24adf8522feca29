#include "ScreenTestSupport.h"
#include "WidgetTestEnvironment.h"

#include "ReviewUI/VideoSurface.h"

#include <QPainter>

#include <gtest/gtest.h>

using namespace ReviewUI;

namespace {

// A decoded picture scaled for the screen is Qt's own smoothing of it, pixel for pixel, however
// its rows fall into the bands it is painted in (one row, a band less one, one band, a band and
// one, a 1080p picture fitted into a window's video area, shrunk upright, enlarged), and no part
// of it waits for Qt's shared threads, all held by other work meanwhile.
TEST(ScaledForScreen, IsQtsSmoothingPixelForPixelWithoutQtsSharedThreads)
{
    QImage picture(1920, 1080, QImage::Format_RGBA8888);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            picture.setPixel(x, y, qRgb((x * 7) & 255, (y * 5) & 255, (x ^ y) & 255));
    for (const QSize size : {QSize(1000, 1), QSize(1000, 63), QSize(1000, 64), QSize(1000, 65),
                             QSize(1000, 563), QSize(200, 1080), QSize(2500, 1400)}) {
        SCOPED_TRACE(std::to_string(size.width()) + " x " + std::to_string(size.height()));
        QImage smoothed(size, QImage::Format_RGB32);
        {
            QPainter painter(&smoothed);
            painter.setCompositionMode(QPainter::CompositionMode_Source);
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.drawImage(QRectF(QPointF(0, 0), QSizeF(size)), picture);
        }

        ScreenTest::HeldImageThreads held(std::chrono::seconds(30));
        const QImage scaled = scaledForScreen(picture, size);
        EXPECT_TRUE(held.release()) << "the scaling waited for Qt's shared threads";
        ASSERT_EQ(scaled.size(), size);
        ASSERT_EQ(scaled.format(), QImage::Format_RGB32);
        for (int y = 0; y < size.height(); ++y)
            for (int x = 0; x < size.width(); ++x)
                ASSERT_EQ(scaled.pixel(x, y), smoothed.pixel(x, y)) << x << ", " << y;
    }
}

} // namespace
