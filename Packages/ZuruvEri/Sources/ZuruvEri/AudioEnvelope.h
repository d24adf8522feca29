#pragma once

#include <cstdint>
#include <vector>

namespace ZuruvEri {

/// A band-passed sound envelope: one root-mean-square level per window, in time order. Window k
/// covers samples k × samplesPerWindow up to (k + 1) × samplesPerWindow − 1.
struct AudioEnvelope {
    std::vector<double> values;
    std::int64_t sampleRate = 48000;
    std::int64_t samplesPerWindow = 1;

    double windowMilliseconds() const
    {
        return static_cast<double>(samplesPerWindow) * 1000 / static_cast<double>(sampleRate);
    }

    /// The start of a window as an exact number of seconds, numerator / denominator.
    struct SecondsFraction {
        std::int64_t numerator;
        std::int64_t denominator;
        bool operator==(const SecondsFraction&) const = default;
    };
    SecondsFraction secondsFraction(std::int64_t window) const
    {
        return {window * samplesPerWindow, sampleRate};
    }

    bool operator==(const AudioEnvelope&) const = default;
};

} // namespace ZuruvEri
