#pragma once

#include "SwingModel/CodingDeclarations.h"
#include "SwingModel/PoseTrack.h"

#include <optional>
#include <string_view>

namespace AnalysisCore {

/// The spine's tilt on one pose and how much of it was given up between address and impact.
namespace PostureMetrics {

/// Degrees: a change of the spine angle smaller than this is the detector wandering while
/// somebody stands still, not a change.
constexpr double resolution = 1.0;

enum class Verdict { held, slight, notable };

std::string_view title(Verdict verdict);

/// The tilt from vertical, in degrees, of the line from the hips' midpoint to the shoulders'
/// midpoint (plain normalised units): 0 upright, towards 90 bent over. Nothing without both
/// shoulders and both hips, or with the midpoints level.
std::optional<double> spineAngle(const SwingModel::PoseFrame& pose);

/// The address angle minus the impact angle, positive when the golfer stood up; nothing when
/// either angle is missing or the change is under `resolution`.
std::optional<double> postureLost(const SwingModel::PoseFrame& address,
                                  const SwingModel::PoseFrame& impact);

/// Under 1 degree (or not measured, or lower than at address): held; under 4: slight; else
/// notable.
Verdict verdict(std::optional<double> postureLost);

} // namespace PostureMetrics

} // namespace AnalysisCore

template <> struct SwingModel::RawEnum<AnalysisCore::PostureMetrics::Verdict> {
    using V = AnalysisCore::PostureMetrics::Verdict;
    static constexpr std::string_view typeName = "Verdict";
    static constexpr std::array cases = {
        std::pair{V::held, std::string_view("held")},
        std::pair{V::slight, std::string_view("slight")},
        std::pair{V::notable, std::string_view("notable")},
    };
};
