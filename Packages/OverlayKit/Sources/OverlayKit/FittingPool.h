#pragma once

class QThreadPool;

namespace OverlayKit {

/// The one thread on which screens fit pictures to the size they are painted at (the video, its
/// pinned stills), so that the window's thread only copies them. Never Qt's shared pool: Qt's
/// raster engine splits large scalings, conversions and fills over that pool and the painting
/// thread waits for every part, so work of ours there would hold up the window.
QThreadPool& fittingPool();

} // namespace OverlayKit
