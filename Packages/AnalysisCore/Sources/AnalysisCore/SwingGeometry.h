#pragma once

#include "AnalysisCore/Handedness.h"
#include "SwingModel/PoseTrack.h"

#include <optional>

namespace AnalysisCore {

/// Angles of the golfer's arms on one pose, in degrees of the plain normalised coordinates.
namespace SwingGeometry {

/// The elbow angle of the lead arm of `side` (the left arm for `right`); 180 is a straight arm.
/// Nothing when a joint of that arm is missing or the arm has no length.
std::optional<double> armStraightness(const SwingModel::PoseFrame& pose, Handedness side);

/// `right` when the left arm is straighter than the right by at least `minimumDifference`
/// degrees, `left` when the right arm is, otherwise nothing.
std::optional<Handedness> leadSide(const SwingModel::PoseFrame& pose, double minimumDifference);

/// The direction from the lead shoulder to the lead wrist: 0 points right in the picture, 90
/// down, ±180 left. Nothing when either joint is missing.
std::optional<double> leadArmAngle(const SwingModel::PoseFrame& pose, Handedness hand);

} // namespace SwingGeometry

} // namespace AnalysisCore
