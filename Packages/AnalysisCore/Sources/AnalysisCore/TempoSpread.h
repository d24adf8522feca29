#pragma once

#include "AnalysisCore/SwingTempo.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace AnalysisCore {

/// The tempos of a session's swings summarised, and whether one ratio fits them all.
struct TempoSpread {
    struct Range {
        double low = 0;
        double high = 0;
        bool operator==(const Range&) const = default;
    };

    std::int64_t count = 0;
    double meanRatio = 0;
    double lowestRatio = 0;
    double highestRatio = 0;
    double meanBackswingSeconds = 0;
    double meanDownswingSeconds = 0;
    /// The ratios every summarised tempo allows; nothing when their ranges do not meet.
    std::optional<Range> agreedRange;

    bool swingsDiffer() const { return !agreedRange.has_value(); }

    /// Nothing for an empty list.
    static std::optional<TempoSpread> across(const std::vector<SwingTempo>& tempos);

    bool operator==(const TempoSpread&) const = default;
};

} // namespace AnalysisCore
