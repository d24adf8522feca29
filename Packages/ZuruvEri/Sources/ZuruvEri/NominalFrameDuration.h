#pragma once

#include "SwingModel/FrameDuration.h"

#include <cstdint>
#include <optional>

struct AVStream;

namespace ZuruvEri {

/// The one rule that turns a video stream's timing into a FrameDuration.
struct NominalFrameDuration {
    /// The shortest frame of a stream as an exact time; `valid` false when unknown.
    struct MinimumFrameDuration {
        std::int64_t value = 0;
        std::int32_t timescale = 0;
        bool valid = false;
    };

    /// timescale / nominalRate rounded, over timescale; nothing when the rate is not above 0,
    /// the timescale below 1, the value below 1, or the result is shorter than 0.99 of a valid
    /// minimum frame duration.
    static std::optional<SwingModel::FrameDuration>
    derive(float nominalRate, std::int32_t timescale, const MinimumFrameDuration& minimum);

    /// A stream's frame duration: `derive` from its average rate, time base and shortest frame,
    /// falling back to the shortest frame itself. Nothing when neither is usable.
    static std::optional<SwingModel::FrameDuration> ofStream(const AVStream& stream);
};

} // namespace ZuruvEri
