#pragma once

#include "AnalysisCore/ImpactDetection.h"

#include <cstdint>
#include <vector>

namespace AnalysisCore {

/// The strike detector for sound that arrives in pieces. A strike still rising, or still above
/// the floor level, at the end of the data so far is held back until more arrives; `finish()`
/// reports it with the data at hand. The background's floor is the smallest positive median
/// of the blocks complete when a window is examined, and windows that arrive while no block
/// has a positive median are never examined.
class StreamingImpactDetection {
public:
    /// A window length that is not above 0 makes a detector that never reports a strike, as
    /// the one-shot detector does.
    StreamingImpactDetection(double windowMilliseconds, const ImpactDetection::Settings& settings);

    /// Takes the next envelope values and returns the strikes completed so far.
    std::vector<ImpactCandidate> append(const std::vector<double>& values);

    /// Ends the stream and returns the remaining strikes, the partial last block included.
    /// Values appended afterwards are ignored, and a second call reports nothing.
    std::vector<ImpactCandidate> finish();

    std::int64_t windowsConsumed() const { return windowsConsumed_; }

private:
    void updateBlockMedians(bool includingPartialBlock);
    void addBlockMedian(double median);
    std::vector<ImpactCandidate> scan(bool toEnd);

    double windowMilliseconds_;
    ImpactDetection::Settings settings_;
    std::int64_t blockSize_;
    std::int64_t refractory_;
    std::vector<double> envelope_;
    std::vector<double> blockMedians_;
    double runningMin_;
    std::int64_t scanFrom_ = 0;
    std::int64_t windowsConsumed_ = 0;
    bool finished_ = false;
    std::vector<std::uint64_t> scratch_;
};

} // namespace AnalysisCore
