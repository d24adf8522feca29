/*
 * Derives arm angles from the named joints of a single pose. Joints are looked up through `joint`,
 * and a missing one ends in an empty result instead of a guessed angle. `leadSide` runs
 * `armStraightness` once for each hand and compares the two elbow angles, so it needs both arms
 * complete.
 */
#include "AnalysisCore/SwingGeometry.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace AnalysisCore::SwingGeometry {

namespace {

// Multiplied then divided, in this order: the arm-level search compares angles near exact ties,
// and a folded 180/pi constant can move the last bit.
double degrees(double radians)
{
    return radians * 180.0 / std::numbers::pi;
}

const SwingModel::PoseJoint* joint(const SwingModel::PoseFrame& pose,
                                   SwingModel::PoseJointName name)
{
    auto it = pose.joints.find(name);
    return it == pose.joints.end() ? nullptr : &it->second;
}

} // namespace

std::optional<double> armStraightness(const SwingModel::PoseFrame& pose, Handedness side)
{
    const Arm arm = leadArm(side);
    const auto* shoulder = joint(pose, arm.shoulder);
    const auto* elbow = joint(pose, arm.elbow);
    const auto* wrist = joint(pose, arm.wrist);
    if (!shoulder || !elbow || !wrist)
        return std::nullopt;
    const double ux = shoulder->point.x - elbow->point.x;
    const double uy = shoulder->point.y - elbow->point.y;
    const double vx = wrist->point.x - elbow->point.x;
    const double vy = wrist->point.y - elbow->point.y;
    const double p = std::hypot(ux, uy) * std::hypot(vx, vy);
    // Negated so that a product that is not a number is refused along with zero; either would
    // spoil the division.
    if (!(p > 0))
        return std::nullopt;
    // Rounding can push the cosine of a straight arm just past -1, where acos gives no number,
    // hence the clamp. Shoulder (0,0), elbow (1,0) and wrist (2,0) give -1 and so 180 degrees.
    return degrees(std::acos(std::clamp((ux * vx + uy * vy) / p, -1.0, 1.0)));
}

std::optional<Handedness> leadSide(const SwingModel::PoseFrame& pose, double minimumDifference)
{
    // The argument is a handedness, not an arm: `right` measures the left arm, and the other way
    // round.
    const auto leftStraightness = armStraightness(pose, Handedness::right);
    const auto rightStraightness = armStraightness(pose, Handedness::left);
    if (!leftStraightness || !rightStraightness)
        return std::nullopt;
    // A difference equal to the minimum still decides: 170 against 150 with a minimum of 20 gives
    // `right`. With a minimum of 0, equal arms fall through to `left`.
    if (std::abs(*leftStraightness - *rightStraightness) < minimumDifference)
        return std::nullopt;
    return *leftStraightness > *rightStraightness ? Handedness::right : Handedness::left;
}

std::optional<double> leadArmAngle(const SwingModel::PoseFrame& pose, Handedness hand)
{
    const Arm arm = leadArm(hand);
    const auto* shoulder = joint(pose, arm.shoulder);
    const auto* wrist = joint(pose, arm.wrist);
    if (!shoulder || !wrist)
        return std::nullopt;
    // Joints on the same point give atan2(0, 0), which is 0, so this case yields an angle and not
    // nothing.
    return degrees(
        std::atan2(wrist->point.y - shoulder->point.y, wrist->point.x - shoulder->point.x));
}

} // namespace AnalysisCore::SwingGeometry
