/*
 * Folds a list of swing tempos into one summary in a single pass: sums for the means, running
 * extremes for the ratios, and the overlap of the tempos' ratio bounds.
 */
#include "AnalysisCore/TempoSpread.h"

#include <algorithm>

namespace AnalysisCore {

std::optional<TempoSpread> TempoSpread::across(const std::vector<SwingTempo>& tempos)
{
    if (tempos.empty())
        return std::nullopt;

    const auto& first = tempos.front();
    double ratioSum = 0;
    double backswingSum = 0;
    double downswingSum = 0;
    TempoSpread spread;
    spread.lowestRatio = first.ratio;
    spread.highestRatio = first.ratio;
    // The overlap starts as the first tempo's bounds and can then just shrink: bounds 2.5 to 3.5
    // and 3 to 4 leave 3 to 3.5.
    double low = first.ratioLowerBound;
    double high = first.ratioUpperBound;
    for (const auto& t : tempos) {
        ratioSum += t.ratio;
        backswingSum += t.backswingSeconds;
        downswingSum += t.downswingSeconds;
        spread.lowestRatio = std::min(spread.lowestRatio, t.ratio);
        spread.highestRatio = std::max(spread.highestRatio, t.ratio);
        low = std::max(low, t.ratioLowerBound);
        high = std::min(high, t.ratioUpperBound);
    }
    const auto count = static_cast<double>(tempos.size());
    spread.count = static_cast<std::int64_t>(tempos.size());
    spread.meanRatio = ratioSum / count;
    spread.meanBackswingSeconds = backswingSum / count;
    spread.meanDownswingSeconds = downswingSum / count;
    // Bounds that touch in one point still agree, so 3 to 3 is kept.
    if (low <= high)
        spread.agreedRange = Range{low, high};
    return spread;
}

} // namespace AnalysisCore
