/*
 * Places the club shaft on frames between its drawn placements and measures how far a point lies
 * from a reference line. `shaft` returns an exact placement or blends its two neighbours, while
 * `referenceLine` takes the earliest placement. The line it returns is what `deviation` accepts,
 * together with the picture's aspect ratio.
 */
#include "AnalysisCore/SwingPlane.h"

#include <algorithm>
#include <cmath>

namespace AnalysisCore::SwingPlane {

using SwingModel::NormalizedPoint;
using SwingModel::ShaftPlacement;

namespace {

NormalizedPoint blend(const NormalizedPoint& a, const NormalizedPoint& b, double t)
{
    return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t};
}

} // namespace

std::optional<ShaftAtFrame> shaft(std::int64_t at, const std::vector<ShaftPlacement>& from)
{
    if (from.empty())
        return std::nullopt;
    std::vector<ShaftPlacement> sorted = from;
    // Stability lets the first given of several placements on the requested frame win. Sorting a
    // copy leaves the caller's order alone.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const auto& a, const auto& b) { return a.frame < b.frame; });

    const ShaftPlacement* before = nullptr;
    const ShaftPlacement* after = nullptr;
    for (const auto& p : sorted) {
        if (p.frame == at)
            return ShaftAtFrame{at, p.grip, p.head, false};
        // `before` is overwritten until the nearest earlier placement remains, whereas `after`
        // keeps the first later one. Both point into `sorted`, which must stay unchanged until the
        // blend.
        if (p.frame < at)
            before = &p;
        else if (!after)
            after = &p;
    }
    if (!before || !after)
        return std::nullopt;

    // In doubles: the frames of synced records may lie farther apart than an integer holds.
    const double t = (static_cast<double>(at) - static_cast<double>(before->frame)) /
                     (static_cast<double>(after->frame) - static_cast<double>(before->frame));
    // Between placements on frames 10 and 20, frame 13 has t = 0.3, so grip and head each move
    // three tenths of the way.
    return ShaftAtFrame{at, blend(before->grip, after->grip, t),
                        blend(before->head, after->head, t), true};
}

std::optional<ReferenceLine> referenceLine(const std::vector<ShaftPlacement>& from)
{
    if (from.empty())
        return std::nullopt;
    // min_element keeps the first of equal frames.
    const auto earliest = std::min_element(
        from.begin(), from.end(), [](const auto& a, const auto& b) { return a.frame < b.frame; });
    return ReferenceLine{earliest->grip, earliest->head};
}

std::optional<double> deviation(const NormalizedPoint& of, const ReferenceLine& fromLine,
                                double aspectRatio)
{
    const double r = aspectRatio;
    if (!(r > 0))
        return std::nullopt;
    // Scaling x by the aspect ratio puts both axes in frame heights; without it, slanted distances
    // would be distorted.
    const double dx = fromLine.to.x * r - fromLine.from.x * r;
    const double dy = fromLine.to.y - fromLine.from.y;
    const double length = std::sqrt(dx * dx + dy * dy);
    if (!(length > 1e-9))
        return std::nullopt;
    // The cross product over the line's length is the signed distance. For a line from (0, 0.5) to
    // (1, 0.5), ratio 2 and point (0.5, 0.4), dx is 2 and dy 0, giving 0.2 / 2 = 0.1, above the
    // line.
    return ((of.x * r - fromLine.from.x * r) * dy - (of.y - fromLine.from.y) * dx) / length;
}

} // namespace AnalysisCore::SwingPlane
