#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace AnalysisCore {

/// The single loudest moment of an envelope and how clearly it stands out.
namespace ImpactRecovery {

struct Recovered {
    /// The loudest window (the first of equals).
    std::int64_t windowIndex = 0;
    /// Its value over the loudest value outside its neighbourhood; +infinity when nothing
    /// outside is above 0.
    double margin = 0;
    bool operator==(const Recovered&) const = default;
};

/// Nothing for an empty envelope, a negative separation, or an envelope with nothing above
/// 0. The neighbourhood is the windows within `separationWindows` of the loudest.
std::optional<Recovered> loudestMoment(const std::vector<double>& envelope,
                                       std::int64_t separationWindows);

} // namespace ImpactRecovery
} // namespace AnalysisCore
