#pragma once

#include "SwingModel/JsonCoding.h"

namespace SwingModel {

/// A position in the frame: x from the left edge and y from the top edge, in fractions of the
/// frame's width and height. Nominally 0 to 1 and never clamped.
struct NormalizedPoint {
    double x = 0;
    double y = 0;
    bool operator==(const NormalizedPoint&) const = default;
};

template <> struct Coding<NormalizedPoint> {
    static Json encode(const NormalizedPoint& p)
    {
        return ObjectEncoder().field("x", p.x).field("y", p.y).done();
    }
    static NormalizedPoint decode(const Decoder& d)
    {
        return {d.decode<double>("x"), d.decode<double>("y")};
    }
};

} // namespace SwingModel
