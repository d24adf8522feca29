#pragma once

#include "AnalysisCore/SwingTempo.h"
#include "SwingModel/ShotData.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace AnalysisCore {

/// One swing's line on the session summary.
struct SessionTempoRow {
    /// Why a row has no tempo.
    enum class Missing { noPose, noImpact, noTempo };

    std::string id;
    std::int64_t ordinal = 0;
    std::optional<SwingTempo> tempo;
    /// The swing's shot readings; empty without shot data.
    std::vector<SwingModel::ShotReading> readings;
    /// Nothing when `tempo` is there.
    std::optional<Missing> missing;

    bool operator==(const SessionTempoRow&) const = default;
};

} // namespace AnalysisCore
