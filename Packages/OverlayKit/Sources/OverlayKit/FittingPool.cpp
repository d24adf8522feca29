#include "OverlayKit/FittingPool.h"

#include <QPainter>
#include <QThreadPool>

#include <algorithm>

namespace OverlayKit {

QThreadPool& fittingPool()
{
    static QThreadPool pool;
    static const bool single = [] {
        pool.setMaxThreadCount(1);
        return true;
    }();
    (void)single;
    return pool;
}

QImage scaledOnThisThread(const QImage& picture, QSize pixels, QImage::Format format)
{
    if (picture.isNull() || pixels.isEmpty())
        return {};
    QImage scaled(pixels, format);
    if (scaled.isNull())
        return {};
    // Each band is an image of its own over the rows of the whole, so each fill Qt is asked
    // for spans as many rows as the band has, whatever the size of the whole.
    constexpr int bandRows = 64;
    const QRectF whole(QPointF(0, 0), QSizeF(pixels));
    for (int top = 0; top < pixels.height(); top += bandRows) {
        QImage band(scaled.bits() + top * scaled.bytesPerLine(), pixels.width(),
                    std::min(bandRows, pixels.height() - top), scaled.bytesPerLine(), format);
        QPainter painter(&band);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(whole.translated(0, -top), picture);
    }
    return scaled;
}

} // namespace OverlayKit
