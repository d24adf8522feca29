/*
 * Picks the strongest earlier swing in a single pass over the candidates and decides whether it
 * deserves showing.
 */
#include "AnalysisCore/ReferenceSwing.h"

namespace AnalysisCore::ReferenceSwing {

namespace {

bool beats(const Candidate& candidate, const Candidate& best)
{
    if (candidate.isMarked != best.isMarked)
        return candidate.isMarked;
    const double lost = candidate.postureLost.value_or(0);
    const double bestLost = best.postureLost.value_or(0);
    // A negative loss, a golfer more bent over at impact, ranks ahead of an unmeasured one, which
    // stands as 0.
    if (lost != bestLost)
        return lost < bestLost;
    return best.capturedAt < candidate.capturedAt;
}

} // namespace

std::optional<Candidate> best(const std::vector<Candidate>& candidates,
                              const std::string& excluding)
{
    const Candidate* chosen = nullptr;
    for (const auto& candidate : candidates) {
        if (candidate.swingID == excluding)
            continue;
        // A candidate must strictly beat the chosen one, so the earlier in the list survives a
        // tie.
        if (!chosen || beats(candidate, *chosen))
            chosen = &candidate;
    }
    if (!chosen)
        return std::nullopt;
    return *chosen;
}

bool isWorthShowing(const Candidate& candidate, std::optional<double> currentPostureLost)
{
    if (candidate.isMarked)
        return true;
    if (!currentPostureLost)
        return false;
    // A current loss of 5 against 4 qualifies; against 4.5 it does not.
    return *currentPostureLost - candidate.postureLost.value_or(0) >= 1;
}

} // namespace AnalysisCore::ReferenceSwing
