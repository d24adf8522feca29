#include "SwingModel/FrameDuration.h"

#include "SwingModel/JsonCoding.h"
#include "SwingModel/Saturating.h"

#include <cmath>
#include <limits>
#include <string>

namespace SwingModel {

std::optional<FrameDuration> FrameDuration::make(std::int64_t value, std::int32_t timescale)
{
    if (value < 1 || timescale < 1)
        return std::nullopt;
    return FrameDuration(value, timescale);
}

double FrameDuration::framesPerSecond() const
{
    return static_cast<double>(timescale_) / static_cast<double>(value_);
}

FrameDuration::RationalTime FrameDuration::presentationTime(std::int64_t frame) const
{
    // A stored frame far past any real recording lands on the last representable time, which
    // every reader treats as beyond the end, instead of wrapping to an early time.
    return {Saturating::multiply(frame, value_), timescale_};
}

double FrameDuration::seconds(std::int64_t frame) const
{
    return static_cast<double>(frame) * static_cast<double>(value_) /
           static_cast<double>(timescale_);
}

std::int64_t FrameDuration::frameIndex(double seconds) const
{
    const double frame =
        std::round(seconds * static_cast<double>(timescale_) / static_cast<double>(value_));
    // A time from a damaged setting or record: past the 64-bit range the frame stops at its end
    // instead of flipping sign, and no time at all is no offset.
    if (std::isnan(frame))
        return 0;
    if (frame >= 0x1p63)
        return std::numeric_limits<std::int64_t>::max();
    if (frame < -0x1p63)
        return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(frame);
}

std::optional<std::int64_t> FrameDuration::frameIndexAtSeconds(std::int64_t numerator,
                                                               std::int64_t denominator) const
{
    if (denominator < 1 || numerator < 0)
        return std::nullopt;
    std::int64_t top = 0;
    std::int64_t bottom = 0;
    if (__builtin_mul_overflow(numerator, static_cast<std::int64_t>(timescale_), &top) ||
        __builtin_mul_overflow(denominator, value_, &bottom) || bottom < 1)
        return std::nullopt;
    return top / bottom;
}

bool FrameDuration::isSameDuration(const FrameDuration& other) const
{
    // Exact for every stored pair: 64 × 32 bits always fits 128.
    return static_cast<__int128>(value_) * other.timescale_ ==
           static_cast<__int128>(other.value_) * timescale_;
}

Json Coding<FrameDuration>::encode(const FrameDuration& v)
{
    return ObjectEncoder().field("value", v.value()).field("timescale", v.timescale()).done();
}

FrameDuration Coding<FrameDuration>::decode(const Decoder& d)
{
    auto value = d.decode<std::int64_t>("value");
    auto timescale = d.decode<std::int32_t>("timescale");
    if (auto fd = FrameDuration::make(value, timescale))
        return *fd;
    d.throwDataCorrupted("value", "frame duration requires positive value and timescale, got " +
                                      std::to_string(value) + "/" + std::to_string(timescale));
}

} // namespace SwingModel
