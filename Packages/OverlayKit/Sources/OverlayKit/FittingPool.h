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
/// (bilinear), on the calling thread and a few helper threads of our own, never waiting for Qt's
/// shared threads: painted in bands of a few dozen rows each, which Qt never splits over those
/// threads (it splits a fill of about a hundred rows or more, and waits for every part). The
/// calling thread paints whatever band no helper has begun, so it never waits for a helper busy
/// elsewhere. Null when it cannot be had.
QImage scaledInBands(const QImage& picture, QSize pixels, QImage::Format format);

} // namespace OverlayKit
