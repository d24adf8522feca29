/*
 * Reduces each session's values to one summary point and orders the points by capture text. The
 * sort works on pointers into the caller's inputs, so no values are copied on the way.
 */
#include "AnalysisCore/MetricTrend.h"

#include "AnalysisCore/ValueSummary.h"

#include <algorithm>

namespace AnalysisCore {

std::optional<MetricTrend> MetricTrend::across(const std::vector<Input>& inputs)
{
    std::vector<const Input*> kept;
    std::int64_t nothing = 0;
    for (const auto& input : inputs) {
        if (input.values.empty())
            ++nothing;
        else
            kept.push_back(&input);
    }
    if (kept.empty())
        return std::nullopt;
    std::stable_sort(kept.begin(), kept.end(),
                     [](const Input* a, const Input* b) { return a->capturedAt < b->capturedAt; });

    MetricTrend trend;
    trend.sessionsWithNothing = nothing;
    for (const auto* input : kept) {
        // The dereference relies on empty inputs having been filtered out above.
        const auto summary = *ValueSummary::of(input->values);
        trend.points.push_back({input->sessionID, input->label, input->capturedAt, summary.count,
                                summary.mean, summary.lowest, summary.highest});
    }
    return trend;
}

bool MetricTrend::rangesSeparate() const
{
    if (points.size() < 2)
        return false;
    double smallestHighest = points.front().highest;
    double largestLowest = points.front().lowest;
    for (const auto& p : points) {
        smallestHighest = std::min(smallestHighest, p.highest);
        largestLowest = std::max(largestLowest, p.lowest);
    }
    // Two ranges lie apart exactly when the smallest highest is below the largest lowest: 1 to 3,
    // 2 to 5 and 4 to 6 give 3 < 4.
    return smallestHighest < largestLowest;
}

} // namespace AnalysisCore
