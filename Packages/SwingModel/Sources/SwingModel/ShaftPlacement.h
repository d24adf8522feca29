#pragma once

#include "SwingModel/JsonCoding.h"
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
    static Json encode(const ShaftPlacement& p)
    {
        return ObjectEncoder()
            .field("frame", p.frame)
            .field("grip", p.grip)
            .field("head", p.head)
            .field("isSuggested", p.isSuggested)
            .done();
    }
    static ShaftPlacement decode(const Decoder& d)
    {
        return {d.decode<std::int64_t>("frame"), d.decode<NormalizedPoint>("grip"),
                d.decode<NormalizedPoint>("head"), d.decode<bool>("isSuggested")};
    }
};

} // namespace SwingModel
