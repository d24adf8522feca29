/*
 * Measures how far two boxes cover each other and builds the box around a set of them. Both
 * functions answer nullopt instead of a zero or empty result, so callers must check before use.
 */
#include "AnalysisCore/BoxOverlap.h"

#include <algorithm>

namespace AnalysisCore {

std::optional<double> boxOverlap(const SwingModel::NormalizedRect& a,
                                 const SwingModel::NormalizedRect& b)
{
    const double ix = std::min(a.maxX(), b.maxX()) - std::max(a.x, b.x);
    // Written as a negation so that a NaN width is turned away along with zero and negative ones.
    if (!(ix > 0))
        return std::nullopt;
    const double iy = std::min(a.maxY(), b.maxY()) - std::max(a.y, b.y);
    if (!(iy > 0))
        return std::nullopt;
    const double smaller = std::min(a.width * a.height, b.width * b.height);
    if (!(smaller > 0))
        return std::nullopt;
    // A 0.4 by 0.4 box at (0, 0) and a 0.2 by 0.2 box at (0.3, 0.3) share 0.1 by 0.1, so the
    // result is 0.01 / 0.04 = 0.25.
    return ix * iy / smaller;
}

std::optional<SwingModel::NormalizedRect>
boxUnion(const std::vector<SwingModel::NormalizedRect>& rects)
{
    if (rects.empty())
        return std::nullopt;
    // Starting from the first box instead of zeros keeps the origin from being pulled into the
    // union.
    double minX = rects.front().x;
    double minY = rects.front().y;
    double maxX = rects.front().maxX();
    double maxY = rects.front().maxY();
    for (const auto& r : rects) {
        minX = std::min(minX, r.x);
        minY = std::min(minY, r.y);
        maxX = std::max(maxX, r.maxX());
        maxY = std::max(maxY, r.maxY());
    }
    const SwingModel::NormalizedRect result{minX, minY, maxX - minX, maxY - minY};
    if (!(result.width > 0 && result.height > 0))
        return std::nullopt;
    return result;
}

} // namespace AnalysisCore
