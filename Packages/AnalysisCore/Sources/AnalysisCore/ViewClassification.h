#pragma once

#include "SwingModel/PoseTrack.h"
#include "SwingModel/ViewAngle.h"

#include <cstdint>
#include <optional>

namespace AnalysisCore {

/// A guess that a recording was filmed down the line: seen from behind the ball, the shoulders
/// overlap and look narrow against the torso.
namespace ViewClassification {

/// A shoulder foreshortening below this suggests a down-the-line view.
constexpr double downTheLineCeiling = 0.25;

/// Over the first `addressFrames` poses with both shoulders and both hips: the median of the
/// shoulders' horizontal spread over the torso length (plain normalised units), the upper of the
/// two middle values for an even count; nothing when no pose qualifies.
std::optional<double> shoulderForeshortening(const SwingModel::PoseTrack& track,
                                             std::int64_t addressFrames);

/// Down the line when the foreshortening over the first 40 frames is below the ceiling;
/// otherwise no suggestion (face on is never guessed).
std::optional<SwingModel::ViewAngle> suggest(const SwingModel::PoseTrack& track);

} // namespace ViewClassification

} // namespace AnalysisCore
