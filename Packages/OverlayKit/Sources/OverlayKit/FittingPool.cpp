#include "OverlayKit/FittingPool.h"

#include <QPainter>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <memory>

namespace OverlayKit {

namespace {

/// Each band is an image of its own over rows of the whole, so each fill Qt is asked for spans
/// as many rows as the band has, whatever the size of the whole.
constexpr int bandRows = 32;

/// The threads that help scale a picture: its own pool, never Qt's shared one, and only ever
/// waited for by the thread that asked for the picture, never by the window's.
QThreadPool& scalingPool()
{
    static QThreadPool pool;
    static const bool sized = [] {
        pool.setMaxThreadCount(std::max(1, QThread::idealThreadCount() - 1));
        return true;
    }();
    (void)sized;
    return pool;
}

} // namespace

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

QImage scaledInBands(const QImage& picture, QSize pixels, QImage::Format format)
{
    if (picture.isNull() || pixels.isEmpty())
        return {};
    // Kept by whoever paints a band, so a helper that starts after the last band is done
    // touches nothing gone.
    struct Work {
        QImage picture;
        QImage scaled;
        int bands = 0;
        std::atomic<int> next = 0;
        std::atomic<int> done = 0;
    };
    auto work = std::make_shared<Work>();
    work->picture = picture;
    work->scaled = QImage(pixels, format);
    if (work->scaled.isNull())
        return {};
    work->bands = (pixels.height() + bandRows - 1) / bandRows;
    uchar* const rows = work->scaled.bits();
    const auto paintBands = [rows](Work& w) {
        const QSize size = w.scaled.size();
        const QRectF whole(QPointF(0, 0), QSizeF(size));
        for (int band = w.next++; band < w.bands; band = w.next++) {
            const int top = band * bandRows;
            QImage part(rows + top * w.scaled.bytesPerLine(), size.width(),
                        std::min(bandRows, size.height() - top), w.scaled.bytesPerLine(),
                        w.scaled.format());
            QPainter painter(&part);
            painter.setCompositionMode(QPainter::CompositionMode_Source);
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.drawImage(whole.translated(0, -top), w.picture);
            painter.end();
            if (++w.done == w.bands)
                w.done.notify_all();
        }
    };
    const int helpers = std::min(scalingPool().maxThreadCount(), work->bands - 1);
    for (int i = 0; i < helpers; ++i)
        scalingPool().start([work, paintBands] { paintBands(*work); });
    paintBands(*work);
    // Only bands a helper has begun are left: none waits for a helper yet to start.
    for (int done = work->done.load(); done < work->bands; done = work->done.load())
        work->done.wait(done);
    return work->scaled;
}

} // namespace OverlayKit
