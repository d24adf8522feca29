#pragma once

#include "SwingModel/CodingDeclarations.h"
#include "SwingModel/NormalizedPoint.h"

#include <cstdint>

namespace SwingModel {

/// The club shaft on one frame of a swing, from the grip to the club head. Within a swing the
/// frame identifies it.
struct ShaftPlacement {
    /// Counted from the swing's first frame.
    std::int64_t frame = 0;
    NormalizedPoint grip;
    NormalizedPoint head;
    /// True for a placement the system proposed, false for one the user drew or confirmed.
    bool isSuggested = false;

    bool operator==(const ShaftPlacement&) const = default;
};

template <> struct Coding<ShaftPlacement> {
    static Json encode(const ShaftPlacement& p);
    static ShaftPlacement decode(const Decoder& d);
};

} // namespace SwingModel
