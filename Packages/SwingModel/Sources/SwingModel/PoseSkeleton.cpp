/*
 * Holds the skeleton as one fixed table of joint pairs and derives the joints to draw from it, so
 * a bone added to the table brings its joints along.
 */
#include "SwingModel/PoseSkeleton.h"

namespace SwingModel::PoseSkeleton {

const std::vector<Bone>& bones()
{
    using J = PoseJointName;
    static const std::vector<Bone> all = {
        {J::neck, J::leftShoulder},
        {J::neck, J::rightShoulder},
        {J::leftShoulder, J::leftElbow},
        {J::leftElbow, J::leftWrist},
        {J::rightShoulder, J::rightElbow},
        {J::rightElbow, J::rightWrist},
        {J::neck, J::root},
        {J::root, J::leftHip},
        {J::root, J::rightHip},
        {J::leftHip, J::leftKnee},
        {J::leftKnee, J::leftAnkle},
        {J::rightHip, J::rightKnee},
        {J::rightKnee, J::rightAnkle},
    };
    return all;
}

const std::set<PoseJointName>& drawnJoints()
{
    static const std::set<PoseJointName> joints = [] {
        std::set<PoseJointName> out;
        // The set drops repeats: the neck ends three bones but enters once, and 26 bone ends leave
        // 14 joints.
        for (const auto& bone : bones()) {
            out.insert(bone.from);
            out.insert(bone.to);
        }
        return out;
    }();
    return joints;
}

} // namespace SwingModel::PoseSkeleton
