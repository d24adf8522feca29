/*
 * Finds strikes in a loudness envelope and relates them to swings. Block medians give the local
 * background and an overall floor, which impacts hands to StrikeScan together with the settings.
 * Separately, impact picks one strike within a swing as an offset from the swing's first frame,
 * and consensusOffset picks the most common of many offsets, a value that can serve as the anchor
 * for impact.
 */
#include "AnalysisCore/ImpactDetection.h"

#include "AnalysisCore/StrikeScan.h"

#include <algorithm>
#include <limits>
#include <span>

namespace AnalysisCore::ImpactDetection {

std::vector<double> medians(const std::vector<double>& values, std::int64_t blockSize)
{
    std::vector<double> out;
    // A block size of 0 would keep the loop below from ever advancing.
    if (blockSize < 1)
        return out;
    std::vector<std::uint64_t> scratch;
    const std::span<const double> all(values);
    for (std::size_t start = 0; start < all.size();) {
        // The last block may be short: 10 values in blocks of 4 give medians over 4, 4 and 2
        // values.
        const std::size_t length =
            std::min<std::uint64_t>(static_cast<std::uint64_t>(blockSize), all.size() - start);
        out.push_back(StrikeScan::blockMedian(all.subspan(start, length), scratch));
        start += length;
    }
    return out;
}

std::vector<ImpactCandidate> impacts(const std::vector<double>& envelope, double windowMilliseconds,
                                     const Settings& settings)
{
    std::vector<ImpactCandidate> out;
    // The negated test also turns away a NaN window length.
    if (envelope.empty() || !(windowMilliseconds > 0))
        return out;

    const std::int64_t blockSize =
        StrikeScan::windowCount(settings.backgroundMilliseconds, windowMilliseconds);
    const std::vector<double> blockMedians = medians(envelope, blockSize);
    double floorValue = std::numeric_limits<double>::infinity();
    // The floor is the smallest median above zero, so silent blocks do not pull it down: 0, 0.02
    // and 0.05 give 0.02.
    for (double m : blockMedians)
        if (m > 0 && m < floorValue)
            floorValue = m;
    // No block rose above silence, so there is no background to measure a strike against.
    if (floorValue == std::numeric_limits<double>::infinity())
        return out;
    const std::int64_t refractory =
        StrikeScan::windowCount(settings.refractoryMilliseconds, windowMilliseconds);

    StrikeScan::scan(envelope, blockMedians, blockSize, floorValue, settings, refractory, 0,
                     [&](std::int64_t, const StrikeScan::Strike& strike) {
                         out.push_back({strike.reportedWindow, strike.strength});
                         return true;
                     });
    return out;
}

namespace {

/// |a − b| without overflow.
std::uint64_t distance(std::int64_t a, std::int64_t b)
{
    // Subtracting as unsigned keeps the full span: the lowest and highest 64-bit values lie 2^64 -
    // 1 apart, which no signed result could hold.
    return a >= b ? static_cast<std::uint64_t>(a) - static_cast<std::uint64_t>(b)
                  : static_cast<std::uint64_t>(b) - static_cast<std::uint64_t>(a);
}

} // namespace

std::optional<std::int64_t> impact(const SwingModel::ClosedRange<std::int64_t>& within,
                                   const std::vector<std::int64_t>& among,
                                   std::optional<std::int64_t> anchoredTo)
{
    std::optional<std::int64_t> best;
    std::uint64_t bestDistance = 0;
    for (std::int64_t frame : among) {
        if (!within.contains(frame))
            continue;
        const auto offset = static_cast<std::int64_t>(distance(frame, within.lowerBound));
        // Without an anchor the earliest strike in the range wins, whatever the order of the list.
        if (!anchoredTo) {
            if (!best || offset < *best)
                best = offset;
            continue;
        }
        const std::uint64_t d = distance(offset, *anchoredTo);
        // The strict comparison leaves a tie with the strike listed first. In the range 100 to
        // 200, strikes at 110, 130 and 150 have offsets 10, 30 and 50; an anchor of 35 picks 30,
        // and an anchor of 20 is a tie that picks 10.
        if (!best || d < bestDistance) {
            best = offset;
            bestDistance = d;
        }
    }
    return best;
}

std::optional<std::int64_t> consensusOffset(const std::vector<std::int64_t>& offsets)
{
    if (offsets.empty())
        return std::nullopt;
    std::vector<std::int64_t> sorted = offsets;
    // Sorting brings equal offsets together, so each run's length is that value's count.
    std::sort(sorted.begin(), sorted.end());
    std::int64_t best = sorted.front();
    std::size_t bestCount = 0;
    for (std::size_t start = 0; start < sorted.size();) {
        std::size_t end = start;
        while (end < sorted.size() && sorted[end] == sorted[start])
            ++end;
        const std::int64_t value = sorted[start];
        const std::size_t count = end - start;
        const std::uint64_t magnitude = distance(value, 0);
        const std::uint64_t bestMagnitude = distance(best, 0);
        // A tie in count goes to the offset nearer zero, then to the positive one: 30, 30, -5, -5,
        // 12 gives -5, and -4, 4 gives 4. As bestCount starts at 0, the first run is always taken.
        if (count > bestCount ||
            (count == bestCount &&
             (magnitude < bestMagnitude || (magnitude == bestMagnitude && value > best)))) {
            best = value;
            bestCount = count;
        }
        start = end;
    }
    return best;
}

} // namespace AnalysisCore::ImpactDetection
