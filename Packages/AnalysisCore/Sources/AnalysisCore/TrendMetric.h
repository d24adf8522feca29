#pragma once

#include "AnalysisCore/ShotFieldKind.h"

#include <optional>
#include <string>

namespace AnalysisCore {

/// One measure that can be followed across sessions: a body measure or a launch-monitor number.
struct TrendMetric {
    /// The lower-cased field name for a launch-monitor number; "tempo.ratio" or "posture.lost"
    /// for the body measures.
    std::string id;
    std::string name;
    std::optional<std::string> unit;
    /// How values are written; nothing for the body measures.
    std::optional<ShotFieldKind> kind;
    /// An explanation of the measure for the screen.
    std::optional<std::string> detail;

    /// A value in the metric's shape; two decimals when it has none.
    std::string describe(double value) const;

    bool operator==(const TrendMetric&) const = default;
};

} // namespace AnalysisCore
