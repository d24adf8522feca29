/*
 * Sorts a swing by the share of its frames that showed a body, and words the advice for each
 * outcome.
 */
#include "AnalysisCore/PoseCoverage.h"

namespace AnalysisCore::PoseCoverage {

std::optional<std::string> Verdict::advice() const
{
    if (const auto* sparse = std::get_if<Sparse>(&value))
        return "Only saw you in " + std::to_string(sparse->detected) + " of " +
               std::to_string(sparse->of) + " frames, so this one is measured loosely.";
    if (std::holds_alternative<NoBodyFound>(value))
        return "No swing here \u2014 nobody is in shot.";
    return std::nullopt;
}

bool Verdict::isMeasurable() const
{
    return !std::holds_alternative<NoBodyFound>(value);
}

Verdict judge(std::int64_t detectedFrames, std::int64_t totalFrames)
{
    // Turning away a total under 1 here also keeps the division below from dividing by zero.
    if (totalFrames < 1 || detectedFrames < 1)
        return Verdict::noBodyFound();
    // 90 of 100 gives 0.9 and is good; 89 of 100 is sparse.
    if (static_cast<double>(detectedFrames) / static_cast<double>(totalFrames) >= usableShare)
        return Verdict::good();
    return Verdict::sparse(detectedFrames, totalFrames);
}

} // namespace AnalysisCore::PoseCoverage
