#pragma once

#include "SwingModel/CodingDeclarations.h"

#include <cstdint>
#include <optional>

namespace SwingModel {

/// The length of one video frame as an exact fraction of a second: `value` / `timescale`.
/// Both are at least 1; `make` and decoding are the only ways to build one.
class FrameDuration {
public:
    static std::optional<FrameDuration> make(std::int64_t value, std::int32_t timescale);

    std::int64_t value() const { return value_; }
    std::int32_t timescale() const { return timescale_; }

    double framesPerSecond() const;

    /// A frame's start time as an exact rational (frame × value, timescale); a product beyond the
    /// 64-bit range stops at its end.
    struct RationalTime {
        std::int64_t value;
        std::int32_t timescale;
        bool operator==(const RationalTime&) const = default;
    };
    RationalTime presentationTime(std::int64_t frame) const;

    double seconds(std::int64_t frame) const;

    /// The frame nearest a time in seconds; halves go away from zero. A frame beyond the 64-bit
    /// range stops at its end; NaN gives frame 0.
    std::int64_t frameIndex(double seconds) const;

    /// The frame containing the exact time numerator / denominator seconds, truncated.
    /// Nothing for a denominator below 1, a negative numerator, or an overflowing product.
    std::optional<std::int64_t> frameIndexAtSeconds(std::int64_t numerator,
                                                    std::int64_t denominator) const;

    /// Whether two durations are the same length of time (cross-multiplied), unlike `==`,
    /// under which 1/30 and 2/60 differ.
    bool isSameDuration(const FrameDuration& other) const;

    bool operator==(const FrameDuration&) const = default;

private:
    FrameDuration(std::int64_t value, std::int32_t timescale) : value_(value), timescale_(timescale)
    {
    }
    std::int64_t value_;
    std::int32_t timescale_;
};

template <> struct Coding<FrameDuration> {
    static Json encode(const FrameDuration& v);
    static FrameDuration decode(const Decoder& d);
};

} // namespace SwingModel
