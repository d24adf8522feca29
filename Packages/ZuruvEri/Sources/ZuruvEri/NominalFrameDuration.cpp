#include "ZuruvEri/NominalFrameDuration.h"

#include "ZuruvEri/Ffmpeg.h"

#include <cmath>

namespace ZuruvEri {

std::optional<SwingModel::FrameDuration>
NominalFrameDuration::derive(float nominalRate, std::int32_t timescale,
                             const MinimumFrameDuration& minimum)
{
    if (!(nominalRate > 0) || timescale < 1)
        return std::nullopt;
    const double exact = static_cast<double>(timescale) / static_cast<double>(nominalRate);
    // Beyond what a 64-bit count holds the rate is nonsense, not a frame duration.
    if (!std::isfinite(exact) || exact >= 9.2e18)
        return std::nullopt;
    const std::int64_t value = std::llround(exact);
    if (value < 1)
        return std::nullopt;
    if (minimum.valid && minimum.timescale > 0 && minimum.value > 0) {
        const double shortest =
            static_cast<double>(minimum.value) / static_cast<double>(minimum.timescale);
        if (static_cast<double>(value) / static_cast<double>(timescale) < 0.99 * shortest)
            return std::nullopt;
    }
    return SwingModel::FrameDuration::make(value, timescale);
}

std::optional<SwingModel::FrameDuration> NominalFrameDuration::ofStream(const AVStream& stream)
{
    // The average rate is what the track says it plays at; the real base rate (the rate every
    // timestamp fits) stands for the shortest frame.
    float rate = 0;
    if (stream.avg_frame_rate.num > 0 && stream.avg_frame_rate.den > 0)
        rate = static_cast<float>(av_q2d(stream.avg_frame_rate));
    MinimumFrameDuration minimum;
    if (stream.r_frame_rate.num > 0 && stream.r_frame_rate.den > 0)
        minimum = {stream.r_frame_rate.den, stream.r_frame_rate.num, true};
    if (auto derived = derive(rate, stream.time_base.den, minimum))
        return derived;
    if (minimum.value >= 1 && minimum.timescale >= 1)
        return SwingModel::FrameDuration::make(minimum.value, minimum.timescale);
    return std::nullopt;
}

} // namespace ZuruvEri
