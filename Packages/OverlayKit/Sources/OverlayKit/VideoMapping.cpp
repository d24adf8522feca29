/*
 * Converts between Qt rectangles and the plain ones of AnalysisCore, which does the fitting and
 * point mapping. Callers fit the video first, then pass that rectangle to mapToVideo.
 */
#include "OverlayKit/VideoMapping.h"

#include "AnalysisCore/VideoRect.h"

namespace OverlayKit {

using AnalysisCore::PlainRect;

namespace {

PlainRect plain(const QRectF& r)
{
    return {r.x(), r.y(), r.width(), r.height()};
}

} // namespace

QRectF fittedVideoRect(double aspectRatio, const QRectF& bounds)
{
    const PlainRect r = AnalysisCore::VideoRect::fit(aspectRatio, plain(bounds));
    return {r.x, r.y, r.width, r.height};
}

QPointF mapToVideo(const SwingModel::NormalizedPoint& point, const QRectF& video)
{
    const auto p = AnalysisCore::VideoRect::point(point, plain(video));
    return {p.x, p.y};
}

QRectF mapToVideo(const SwingModel::NormalizedRect& rect, const QRectF& video)
{
    // Corners at 0.25 and 0.75 across a video 200 wide starting at x 0 land at 50 and 150.
    const QPointF topLeft = mapToVideo(SwingModel::NormalizedPoint{rect.x, rect.y}, video);
    const QPointF bottomRight =
        mapToVideo(SwingModel::NormalizedPoint{rect.maxX(), rect.maxY()}, video);
    return {topLeft, bottomRight};
}

} // namespace OverlayKit
