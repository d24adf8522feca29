/*
 * Places a video inside a container and maps points to and from it; the rectangle from `fit` is
 * the one the two conversions take.
 */
#include "AnalysisCore/VideoRect.h"

namespace AnalysisCore::VideoRect {

PlainRect fit(double aspectRatio, const PlainRect& in)
{
    // Written as negated comparisons so that NaN is rejected too.
    if (!(aspectRatio > 0) || !(in.width > 0) || !(in.height > 0))
        return {in.x, in.y, 0, 0};
    double width = in.width;
    double height = in.width / aspectRatio;
    // A video narrower than the container is limited by height: ratio 1 in 200 by 100 gives 100 by
    // 100, offset 50.
    if (aspectRatio < in.width / in.height) {
        width = aspectRatio * in.height;
        height = in.height;
    }
    return {in.x + (in.width - width) * 0.5, in.y + (in.height - height) * 0.5, width, height};
}

PlainPoint point(const SwingModel::NormalizedPoint& point, const PlainRect& in)
{
    return {in.x + point.x * in.width, in.y + point.y * in.height};
}

SwingModel::NormalizedPoint normalized(const PlainPoint& point, const PlainRect& in)
{
    if (!(in.width > 0) || !(in.height > 0))
        return {0, 0};
    return {(point.x - in.x) / in.width, (point.y - in.y) / in.height};
}

} // namespace AnalysisCore::VideoRect
