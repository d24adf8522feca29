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

template <> struct Coding<NormalizedPoint> {
    static Json encode(const NormalizedPoint& p);
    static NormalizedPoint decode(const Decoder& d);
};

} // namespace SwingModel
