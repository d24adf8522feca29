#pragma once

#include "AnalysisCore/MetricTrend.h"
#include "AnalysisCore/TrendMetric.h"
#include "SwingModel/Club.h"
#include "SwingModel/Records.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace AnalysisCore {

/// The measures the progress screen follows across sessions, and one measure's values session by
/// session.
namespace TrendSource {

constexpr std::string_view tempoMetricID = "tempo.ratio";
constexpr std::string_view postureMetricID = "posture.lost";

/// What the caller measured on one swing.
struct Measured {
    std::optional<double> tempoRatio;
    /// Degrees.
    std::optional<double> postureLost;
    bool operator==(const Measured&) const = default;
};

/// A session's swing records by session identifier (none for an identifier it does not hold).
using SwingsOfSession = std::function<std::vector<SwingModel::SwingRecord>(const std::string&)>;
/// The body measures of one swing; nothing when the swing could not be measured.
using MeasureSwing = std::function<std::optional<Measured>(const SwingModel::SwingRecord&)>;

/// The named launch-monitor fields of the sessions' profiles, one metric per lower-cased name in
/// the order first met (the first such field gives name, unit and kind), followed by the tempo
/// ratio and the posture lost.
std::vector<TrendMetric> metrics(const std::vector<SwingModel::SessionRecord>& sessions);

/// The values of metric `metricID` per session, for the swings of `club` when one is given.
/// Nothing without sessions or when no session has a value.
std::optional<MetricTrend> trend(std::string_view metricID, std::optional<SwingModel::Club> club,
                                 const std::vector<SwingModel::SessionRecord>& sessions,
                                 const SwingsOfSession& swings, const MeasureSwing& measure);

} // namespace TrendSource

} // namespace AnalysisCore
