#pragma once

#include "ZuruvEri/Biquad.h"

#include <cstdint>
#include <span>
#include <vector>

namespace ZuruvEri {

/// Band-passes samples that arrive in successive buffers and turns them into root-mean-square
/// levels of fixed windows. Filter state and the unfinished window carry over between calls, so
/// the result does not depend on how the samples are cut into buffers.
struct EnvelopeAccumulator {
    std::int64_t samplesPerWindow = 1;
    Biquad filter;
    double accumulated = 0;
    std::int64_t counted = 0;

    EnvelopeAccumulator(double sampleRate, double centreHz, double q, double windowMilliseconds);

    /// Samples per window: the truncated window length in samples, at least 1.
    static std::int64_t windowLength(double windowMilliseconds, double sampleRate);

    /// The window values completed by these samples, in order. An empty buffer changes nothing.
    std::vector<double> append(std::span<const float> samples);
    /// As `append`, adding the completed values to `out` (no allocation beyond its growth).
    void appendTo(std::span<const float> samples, std::vector<double>& out);

    /// The level of the unfinished window over its own sample count (zero or one value). The
    /// filter keeps its state, so appending may go on.
    std::vector<double> finish();

    bool operator==(const EnvelopeAccumulator&) const = default;
};

} // namespace ZuruvEri
