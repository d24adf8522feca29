/*
 * Builds rectangles that have an area, from sides or from two corners, and carries them to and
 * from JSON without repeating that test.
 */
#include "SwingModel/NormalizedRect.h"
#include "SwingModel/JsonCoding.h"

#include <algorithm>
#include <cmath>

namespace SwingModel {

std::optional<NormalizedRect> NormalizedRect::make(double x, double y, double width, double height)
{
    // Written as negated comparisons because NaN fails `> 0`, so it is refused along with zero and
    // negative sides.
    if (!(width > 0) || !(height > 0))
        return std::nullopt;
    return NormalizedRect{x, y, width, height};
}

std::optional<NormalizedRect> NormalizedRect::spanning(NormalizedPoint from, NormalizedPoint to)
{
    double width = std::abs(to.x - from.x);
    double height = std::abs(to.y - from.y);
    if (std::isnan(width) || std::isnan(height) || from.x == to.x || from.y == to.y)
        return std::nullopt;
    // Corners (0.75, 0.25) and (0.25, 0.5) give x 0.25, y 0.25, width 0.5, height 0.25.
    return NormalizedRect{std::min(from.x, to.x), std::min(from.y, to.y), width, height};
}

Json Coding<NormalizedRect>::encode(const NormalizedRect& r)
{
    return ObjectEncoder()
        .field("x", r.x)
        .field("y", r.y)
        .field("width", r.width)
        .field("height", r.height)
        .done();
}

NormalizedRect Coding<NormalizedRect>::decode(const Decoder& d)
{
    return {d.decode<double>("x"), d.decode<double>("y"), d.decode<double>("width"),
            d.decode<double>("height")};
}

} // namespace SwingModel
