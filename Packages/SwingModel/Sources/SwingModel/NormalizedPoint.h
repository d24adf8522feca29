#pragma once

#include "SwingModel/CodingDeclarations.h"

namespace SwingModel {

/// A position in the frame: x from the left edge and y from the top edge, in fractions of the
/// frame's width and height. Nominally 0 to 1 and never clamped.
struct NormalizedPoint {
    double x = 0;
    double y = 0;
    bool operator==(const NormalizedPoint&) const = default;
};

/// How far from the picture a position may lie, in frame widths and heights, either way. A
/// position the library's own tools make lies in the view around the picture, which a drag can
/// leave by no more than a screen's size over the picture's: a few frames, some hundreds for a
/// picture shrunk to a few pixels. Far beyond that, a position is no place in any view; kept
/// below it, a position painted in a view as wide as 2^20 pixels stays within 2^30 pixels, the
/// integer coordinates a painter rounds to, and sums and products of positions stay exact to
/// far below a pixel. Every door keeps positions within it: drawings, shafts and poses alike.
inline constexpr double farthestPosition = 1024;

/// Whether both coordinates lie within `farthestPosition` of the picture (so neither is NaN or
/// infinite).
inline bool isWithinReach(const NormalizedPoint& p)
{
    auto near = [](double v) { return v >= -farthestPosition && v <= 1 + farthestPosition; };
    return near(p.x) && near(p.y);
}

template <> struct Coding<NormalizedPoint> {
    static Json encode(const NormalizedPoint& p);
    static NormalizedPoint decode(const Decoder& d);
};

} // namespace SwingModel
