/*
 * Scans the envelope once for its loudest window, then again on both sides of that window's
 * neighbourhood for the next loudest value, and divides the two to get the margin.
 */
#include "AnalysisCore/ImpactRecovery.h"

#include <cmath>
#include <limits>

namespace AnalysisCore::ImpactRecovery {

std::optional<Recovered> loudestMoment(const std::vector<double>& envelope,
                                       std::int64_t separationWindows)
{
    if (envelope.empty() || separationWindows < 0)
        return std::nullopt;
    std::size_t loudest = 0;
    // Comparisons with NaN are false, so without the isnan test a NaN in window 0 would never be
    // replaced.
    for (std::size_t j = 1; j < envelope.size(); ++j)
        if (envelope[j] > envelope[loudest] || std::isnan(envelope[loudest]))
            loudest = j;
    const double value = envelope[loudest];
    // Negated so that an envelope of only NaN is refused as well.
    if (!(value > 0))
        return std::nullopt;

    const auto separation = static_cast<std::uint64_t>(separationWindows);
    // fmax passes over NaN values.
    double second = 0;
    // Windows j with |j − loudest| > separation: before loudest − separation and after
    // loudest + separation, computed without overflow.
    if (separation < loudest)
        for (std::size_t j = 0; j < loudest - separation; ++j)
            second = std::fmax(second, envelope[j]);
    if (separation < envelope.size() - 1 - loudest)
        for (std::size_t j = loudest + separation + 1; j < envelope.size(); ++j)
            second = std::fmax(second, envelope[j]);

    const double margin = second > 0 ? value / second : std::numeric_limits<double>::infinity();
    return Recovered{static_cast<std::int64_t>(loudest), margin};
}

} // namespace AnalysisCore::ImpactRecovery
