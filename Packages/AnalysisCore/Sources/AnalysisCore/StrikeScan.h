#pragma once

// The strike test shared by the one-shot and the streaming detector, so that both judge a
// window with exactly the same walks and tie-breaks.

#include "AnalysisCore/ImpactDetection.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace AnalysisCore::StrikeScan {

/// Milliseconds over the window length as a whole number of windows, at least 1. Ratios that
/// are not numbers count as below 2; ratios too large for 64 bits saturate.
std::int64_t windowCount(double milliseconds, double windowMilliseconds);

/// The median of a block: element length / 2 of its sorted values. `scratch` is reused.
/// Values that are not numbers have a fixed place in the order (by sign, beyond the
/// infinities), so a corrupt window cannot make the selection misbehave.
double blockMedian(std::span<const double> block, std::vector<std::uint64_t>& scratch);

/// The background of window i: the median of the block before the one holding it (the first
/// block's own for the first block), raised to `floorValue` when not above it.
double background(const std::vector<double>& blockMedians, std::int64_t blockSize, std::int64_t i,
                  double floorValue);

struct Strike {
    std::int64_t reportedWindow = 0;
    double strength = 0;
    /// Where the scan goes on: max(peak + refractory, end).
    std::int64_t next = 0;
    /// The opening rise stopped at a falling value before the end of the data.
    bool riseEndedInData = false;
    /// A window at or below the floor level was found before the end of the data.
    bool floorReachedInData = false;
};

/// The strike starting at window i against background b, or nothing when window i is not
/// above the threshold.
std::optional<Strike> strikeAt(std::span<const double> envelope, std::int64_t i, double b,
                               const ImpactDetection::Settings& settings, std::int64_t refractory);

/// Scans windows `from` onward for strikes. Each window is tested against the background of
/// its block; `onStrike(onset, strike)` decides whether the strike is taken (the scan goes on
/// at `strike.next`) or not (the scan stops at the onset). Stops as well at a window whose
/// background block has no median yet. Returns where the scan stopped: the envelope's length
/// or beyond when it ran through.
template <class OnStrike>
std::int64_t scan(std::span<const double> envelope, const std::vector<double>& blockMedians,
                  std::int64_t blockSize, double floorValue,
                  const ImpactDetection::Settings& settings, std::int64_t refractory,
                  std::int64_t from, OnStrike&& onStrike)
{
    const auto n = static_cast<std::int64_t>(envelope.size());
    std::int64_t i = from;
    while (i < n) {
        const std::int64_t block = std::max<std::int64_t>(i / blockSize - 1, 0);
        if (block >= static_cast<std::int64_t>(blockMedians.size()))
            return i;
        const double b = background(blockMedians, blockSize, i, floorValue);
        // Every window up to the end of i's block shares this background: find the first one
        // above the threshold without recomputing it.
        const std::int64_t blockEnd =
            i / blockSize + 1 > n / blockSize ? n : (i / blockSize + 1) * blockSize;
        const double threshold = settings.thresholdMultiple * b;
        while (i < blockEnd && !(envelope[static_cast<std::size_t>(i)] > threshold))
            ++i;
        if (i == blockEnd)
            continue;
        const auto strike = strikeAt(envelope, i, b, settings, refractory);
        if (!onStrike(i, *strike))
            return i;
        i = strike->next;
    }
    return i;
}

} // namespace AnalysisCore::StrikeScan
