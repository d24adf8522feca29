/*
 * Does the angle, line and circle arithmetic for annotations. `degrees`, `constrain` and `radius`
 * first scale x differences by the aspect ratio, so lengths and angles match the picture, while
 * `extendToEdges` works in unscaled coordinates because the border is simply 0 and 1 there. The
 * functions share no state and can be called in any order.
 */
#include "AnalysisCore/AnnotationGeometry.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace AnalysisCore::AnnotationGeometry {

using SwingModel::NormalizedPoint;

double degrees(const NormalizedPoint& at, const NormalizedPoint& from, const NormalizedPoint& to,
               double aspectRatio)
{
    const double ux = aspectRatio * from.x - aspectRatio * at.x;
    const double uy = from.y - at.y;
    const double uu = ux * ux + uy * uy;
    if (uu <= 0)
        return 0;
    const double wx = aspectRatio * to.x - aspectRatio * at.x;
    const double wy = to.y - at.y;
    const double ww = wx * wx + wy * wy;
    if (ww <= 0)
        return 0;
    // Cosine of the angle from the dot product. Rounding can push it slightly past 1 or -1, where
    // acos would return NaN, hence the clamps.
    double k = (ux * wx + uy * wy) / (std::sqrt(uu) * std::sqrt(ww));
    if (k <= -1)
        k = -1;
    if (k > 1)
        k = 1;
    return std::acos(k) * 180.0 / std::numbers::pi;
}

std::optional<std::pair<NormalizedPoint, NormalizedPoint>>
extendToEdges(const NormalizedPoint& from, const NormalizedPoint& through)
{
    const double dx = through.x - from.x;
    const double dy = through.y - from.y;
    if (dx == 0 && dy == 0)
        return std::nullopt;

    // Each candidate is a position t along the line, with 0 at `from` and 1 at `through`. From
    // (0.25, 0.5) through (0.5, 0.75) the candidates are -1, 3, -2 and 2; only -1 and 2 land on
    // the border, giving (0, 0.25) and (0.75, 1).
    std::vector<double> candidates;
    if (dx != 0) {
        candidates.push_back((0 - from.x) / dx);
        candidates.push_back((1 - from.x) / dx);
    }
    if (dy != 0) {
        candidates.push_back((0 - from.y) / dy);
        candidates.push_back((1 - from.y) / dy);
    }

    // Crossings computed from one axis land a hair off the border on the other.
    constexpr double low = -1e-6;
    constexpr double high = 1.000001;
    auto onBorder = [&](double t) {
        const double x = from.x + t * dx;
        const double y = from.y + t * dy;
        return x >= low && x <= high && y >= low && y <= high;
    };

    std::optional<double> first;
    std::optional<double> last;
    for (double t : candidates) {
        if (!onBorder(t))
            continue;
        if (!first || t < *first)
            first = t;
        if (!last || t > *last)
            last = t;
    }
    // A line that meets the frame at a single t, such as one touching a corner, spans no segment.
    if (!first || *first == *last)
        return std::nullopt;
    return std::pair{NormalizedPoint{from.x + *first * dx, from.y + *first * dy},
                     NormalizedPoint{from.x + *last * dx, from.y + *last * dy}};
}

NormalizedPoint constrain(const NormalizedPoint& point, const NormalizedPoint& to,
                          double aspectRatio)
{
    const double dx = (point.x - to.x) * aspectRatio;
    const double dy = point.y - to.y;
    const double s = dx * dx + dy * dy;
    if (s <= 0)
        return point;
    constexpr double eighth = std::numbers::pi / 4;
    // Halves go away from zero: a direction exactly between two snaps takes the one farther from 0.
    const double snapped = std::round(std::atan2(dy, dx) / eighth) * eighth;
    const double length = std::sqrt(s);
    // The length was measured with x scaled, so the x part is divided by the aspect ratio to
    // return to normalised coordinates.
    return {to.x + length * std::cos(snapped) / aspectRatio, to.y + length * std::sin(snapped)};
}

double radius(const NormalizedPoint& from, const NormalizedPoint& to, double aspectRatio)
{
    const double dx = (to.x - from.x) * aspectRatio;
    const double dy = to.y - from.y;
    return std::sqrt(dx * dx + dy * dy) / aspectRatio;
}

} // namespace AnalysisCore::AnnotationGeometry
