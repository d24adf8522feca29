#pragma once

#include <QImage>
#include <QSize>

class QThreadPool;

namespace OverlayKit {

/// The one thread on which screens fit pictures to the size they are painted at (the video, its
/// pinned stills), so that the window's thread only copies them. Never Qt's shared pool: Qt's
/// raster engine splits large scalings, conversions and fills over that pool and the painting
/// thread waits for every part, so work of ours there would hold up the window.
QThreadPool& fittingPool();

/// `picture` scaled to `pixels` in `format`, smoothed as Qt smooths a stretched picture
/// (bilinear), wholly on the calling thread and never waiting for another: painted in bands of a
/// few dozen rows each, which Qt never splits over its shared threads (it splits a fill of
/// about a hundred rows or more, and waits for every part). Null when it cannot be had.
QImage scaledOnThisThread(const QImage& picture, QSize pixels, QImage::Format format);

} // namespace OverlayKit
