#pragma once

#include <cstdint>

namespace AnalysisCore {

/// Turns scroll movement into whole frames, carrying the fraction of a frame from one scroll
/// event to the next.
class ScrubAccumulator {
public:
    /// Whole frames for this movement, truncated toward zero in either direction, so small
    /// back-and-forth movements cancel. 0 (and nothing carried) for a non-finite delta or a
    /// pointsPerFrame not above 0.
    std::int64_t frames(double forDelta, double pointsPerFrame);
    /// Forgets the carried fraction, at the end of a scroll gesture.
    void reset() { remainder_ = 0; }

    double remainder() const { return remainder_; }

    bool operator==(const ScrubAccumulator&) const = default;

private:
    double remainder_ = 0;
};

} // namespace AnalysisCore
