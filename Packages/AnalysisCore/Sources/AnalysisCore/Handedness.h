/*
 * Turns the golfer's hand into the joints of the leading and trailing arm, so that other code can
 * follow an arm without asking about left and right. Everything is constexpr and can be worked out
 * at compile time.
 */
#pragma once

#include "SwingModel/CodingDeclarations.h"
#include "SwingModel/PoseJointName.h"

namespace AnalysisCore {

/// The golfer's hand. The lead arm is the left arm of a right-handed golfer.
enum class Handedness { right, left };

// Names joints only and holds no coordinates, so two arms are equal when they name the same three
// joints.
struct Arm {
    SwingModel::PoseJointName shoulder;
    SwingModel::PoseJointName elbow;
    SwingModel::PoseJointName wrist;
    bool operator==(const Arm&) const = default;
};

constexpr Arm leftArm{SwingModel::PoseJointName::leftShoulder, SwingModel::PoseJointName::leftElbow,
                      SwingModel::PoseJointName::leftWrist};
constexpr Arm rightArm{SwingModel::PoseJointName::rightShoulder,
                       SwingModel::PoseJointName::rightElbow,
                       SwingModel::PoseJointName::rightWrist};

// A left-handed golfer leads with the right arm.
constexpr Arm leadArm(Handedness hand)
{
    return hand == Handedness::right ? leftArm : rightArm;
}
// Mirrors leadArm: for either hand the two return opposite arms, and must be changed together.
constexpr Arm trailArm(Handedness hand)
{
    return hand == Handedness::right ? rightArm : leftArm;
}

} // namespace AnalysisCore

template <> struct SwingModel::RawEnum<AnalysisCore::Handedness> {
    static constexpr std::string_view typeName = "Handedness";
    // Pairs each hand with its raw text; a new hand needs a pair here as well.
    static constexpr std::array cases = {
        std::pair{AnalysisCore::Handedness::right, std::string_view("right")},
        std::pair{AnalysisCore::Handedness::left, std::string_view("left")},
    };
};
