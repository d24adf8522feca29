/*
 * Names the joints of a pose and gives each one a text. `PoseFrame` uses the enumerators as map
 * keys and `PoseSkeleton` uses them as the ends of bones, while `RawEnum` offers the texts and the
 * type's name to generic code.
 */
#pragma once

#include "SwingModel/CodingDeclarations.h"

namespace SwingModel {

/// The body joints a pose holds, in declaration order. Left and right are the golfer's own sides;
/// `neck` and `root` are the midpoints of the shoulders and of the hips.
enum class PoseJointName {
    // The order here is also the order of `<`, so maps and sets keyed by joint run from nose to
    // rightAnkle. Moving an enumerator changes the order in which an encoded `PoseFrame` lists its
    // joints.
    nose,
    neck,
    root,
    leftEye,
    rightEye,
    leftEar,
    rightEar,
    leftShoulder,
    rightShoulder,
    leftElbow,
    rightElbow,
    leftWrist,
    rightWrist,
    leftHip,
    rightHip,
    leftKnee,
    rightKnee,
    leftAnkle,
    rightAnkle,
};

template <> struct RawEnum<PoseJointName> {
    static constexpr std::string_view typeName = "PoseJointName";
    // The array takes its length from the list, so the array itself does not notice a missing
    // pair: a new enumerator above needs its pair added here by hand.
    static constexpr std::array cases = {
        std::pair{PoseJointName::nose, std::string_view("nose")},
        std::pair{PoseJointName::neck, std::string_view("neck")},
        std::pair{PoseJointName::root, std::string_view("root")},
        std::pair{PoseJointName::leftEye, std::string_view("leftEye")},
        std::pair{PoseJointName::rightEye, std::string_view("rightEye")},
        std::pair{PoseJointName::leftEar, std::string_view("leftEar")},
        std::pair{PoseJointName::rightEar, std::string_view("rightEar")},
        std::pair{PoseJointName::leftShoulder, std::string_view("leftShoulder")},
        std::pair{PoseJointName::rightShoulder, std::string_view("rightShoulder")},
        std::pair{PoseJointName::leftElbow, std::string_view("leftElbow")},
        std::pair{PoseJointName::rightElbow, std::string_view("rightElbow")},
        std::pair{PoseJointName::leftWrist, std::string_view("leftWrist")},
        std::pair{PoseJointName::rightWrist, std::string_view("rightWrist")},
        std::pair{PoseJointName::leftHip, std::string_view("leftHip")},
        std::pair{PoseJointName::rightHip, std::string_view("rightHip")},
        std::pair{PoseJointName::leftKnee, std::string_view("leftKnee")},
        std::pair{PoseJointName::rightKnee, std::string_view("rightKnee")},
        std::pair{PoseJointName::leftAnkle, std::string_view("leftAnkle")},
        std::pair{PoseJointName::rightAnkle, std::string_view("rightAnkle")},
    };
};

} // namespace SwingModel
