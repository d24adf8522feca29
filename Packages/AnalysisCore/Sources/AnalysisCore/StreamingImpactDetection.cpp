#include "AnalysisCore/StreamingImpactDetection.h"

#include "AnalysisCore/StrikeScan.h"

#include <algorithm>
#include <limits>
#include <span>

namespace AnalysisCore {

StreamingImpactDetection::StreamingImpactDetection(double windowMilliseconds,
                                                   const ImpactDetection::Settings& settings)
    : windowMilliseconds_(windowMilliseconds), settings_(settings),
      blockSize_(StrikeScan::windowCount(settings.backgroundMilliseconds, windowMilliseconds)),
      refractory_(StrikeScan::windowCount(settings.refractoryMilliseconds, windowMilliseconds)),
      runningMin_(std::numeric_limits<double>::infinity())
{
}

std::vector<ImpactCandidate> StreamingImpactDetection::append(const std::vector<double>& values)
{
    if (values.empty() || finished_)
        return {};
    windowsConsumed_ += static_cast<std::int64_t>(values.size());
    if (!(windowMilliseconds_ > 0))
        return {};
    envelope_.insert(envelope_.end(), values.begin(), values.end());
    updateBlockMedians(false);
    return scan(false);
}

std::vector<ImpactCandidate> StreamingImpactDetection::finish()
{
    if (finished_)
        return {};
    finished_ = true;
    if (!(windowMilliseconds_ > 0))
        return {};
    updateBlockMedians(true);
    return scan(true);
}

void StreamingImpactDetection::addBlockMedian(double median)
{
    blockMedians_.push_back(median);
    if (median > 0 && median < runningMin_)
        runningMin_ = median;
}

void StreamingImpactDetection::updateBlockMedians(bool includingPartialBlock)
{
    const std::span<const double> all(envelope_);
    const auto block = static_cast<std::uint64_t>(blockSize_);
    const std::uint64_t complete = all.size() / block;
    while (blockMedians_.size() < complete)
        addBlockMedian(
            StrikeScan::blockMedian(all.subspan(blockMedians_.size() * block, block), scratch_));
    if (includingPartialBlock && all.size() % block != 0)
        addBlockMedian(StrikeScan::blockMedian(all.subspan(complete * block), scratch_));
}

std::vector<ImpactCandidate> StreamingImpactDetection::scan(bool toEnd)
{
    std::vector<ImpactCandidate> found;
    const auto n = static_cast<std::int64_t>(envelope_.size());
    if (runningMin_ == std::numeric_limits<double>::infinity()) {
        // Nothing to measure a background against: these windows are given up for good.
        if (!toEnd)
            scanFrom_ = n;
        return found;
    }
    const std::int64_t stop =
        StrikeScan::scan(envelope_, blockMedians_, blockSize_, runningMin_, settings_, refractory_,
                         scanFrom_, [&](std::int64_t, const StrikeScan::Strike& strike) {
                             if (!toEnd && !(strike.riseEndedInData && strike.floorReachedInData))
                                 return false; // look at it again when more data has arrived
                             found.push_back({strike.reportedWindow, strike.strength});
                             scanFrom_ = strike.next;
                             return true;
                         });
    // After recording strikes and stopping at an unfinished one, the windows between are
    // examined again next time, when the floor may have fallen.
    if (stop > scanFrom_ && (stop >= n || found.empty()))
        scanFrom_ = std::min(stop, n);
    return found;
}

} // namespace AnalysisCore
