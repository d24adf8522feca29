#include "AnalysisCore/StrikeScan.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>

namespace AnalysisCore::StrikeScan {

std::int64_t windowCount(double milliseconds, double windowMilliseconds)
{
    const double ratio = milliseconds / windowMilliseconds;
    // Below 1.5 rounds to less than 2; a ratio that is not a number fails the test as well.
    if (!(ratio >= 1.5))
        return 1;
    if (ratio >= 0x1p63)
        return std::numeric_limits<std::int64_t>::max();
    return std::llround(ratio);
}

namespace {

/// A 64-bit key whose unsigned order is the numeric order of doubles.
std::uint64_t orderKey(double value)
{
    const auto bits = std::bit_cast<std::uint64_t>(value);
    return (bits >> 63) != 0 ? ~bits : bits | (std::uint64_t{1} << 63);
}

double fromOrderKey(std::uint64_t key)
{
    return std::bit_cast<double>((key >> 63) != 0 ? key & ~(std::uint64_t{1} << 63) : ~key);
}

} // namespace

double blockMedian(std::span<const double> block, std::vector<std::uint64_t>& keys)
{
    // A radix selection, byte by byte from the top: with no data-dependent branches it is
    // several times faster than a comparison selection on noisy sound levels.
    keys.resize(block.size());
    std::transform(block.begin(), block.end(), keys.begin(), orderKey);
    std::size_t rank = block.size() / 2;
    std::size_t count = block.size();
    for (int shift = 56;; shift -= 8) {
        std::array<std::uint32_t, 256> histogram{};
        for (std::size_t k = 0; k < count; ++k)
            ++histogram[(keys[k] >> shift) & 0xFF];
        std::size_t below = 0;
        std::uint64_t digit = 0;
        while (below + histogram[digit] <= rank)
            below += histogram[digit++];
        rank -= below;
        if (histogram[digit] != count) {
            std::size_t kept = 0;
            for (std::size_t k = 0; k < count; ++k) {
                keys[kept] = keys[k];
                kept += ((keys[k] >> shift) & 0xFF) == digit;
            }
            count = kept;
        }
        if (count == 1 || shift == 0)
            return fromOrderKey(keys[0]);
    }
}

double background(const std::vector<double>& blockMedians, std::int64_t blockSize, std::int64_t i,
                  double floorValue)
{
    const std::int64_t block = std::max<std::int64_t>(i / blockSize - 1, 0);
    const double b = blockMedians[static_cast<std::size_t>(block)];
    // A median that is not a number (a corrupt block) is not above the floor either.
    return b > floorValue ? b : floorValue;
}

std::optional<Strike> strikeAt(std::span<const double> e, std::int64_t i, double b,
                               const ImpactDetection::Settings& settings, std::int64_t refractory)
{
    const auto n = static_cast<std::int64_t>(e.size());
    const auto at = [&](std::int64_t k) { return e[static_cast<std::size_t>(k)]; };
    if (!(at(i) > settings.thresholdMultiple * b))
        return std::nullopt;

    std::int64_t top = i;
    while (top + 1 < n && at(top + 1) >= at(top))
        ++top;

    const double floorLevel = settings.floorMultiple * b;
    std::int64_t peakIndex = i;
    double peak = at(i);
    std::int64_t end = i;
    while (end < n && !(at(end) <= floorLevel)) {
        if (at(end) > peak) {
            peak = at(end);
            peakIndex = end;
        }
        ++end;
    }

    Strike strike;
    strike.reportedWindow = at(top) >= settings.onsetShareOfPeak * peak ? i : peakIndex;
    strike.strength = peak / b;
    const std::int64_t afterRefractory =
        refractory > std::numeric_limits<std::int64_t>::max() - peakIndex
            ? std::numeric_limits<std::int64_t>::max()
            : peakIndex + refractory;
    strike.next = std::max(afterRefractory, end);
    strike.riseEndedInData = top + 1 < n;
    strike.floorReachedInData = end < n;
    return strike;
}

} // namespace AnalysisCore::StrikeScan
