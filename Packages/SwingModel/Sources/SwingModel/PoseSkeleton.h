#pragma once

#include "SwingModel/PoseJointName.h"

#include <set>
#include <vector>

namespace SwingModel {

/// How a pose is drawn: the bones between joints, in drawing order.
namespace PoseSkeleton {

struct Bone {
    PoseJointName from;
    PoseJointName to;
    bool operator==(const Bone&) const = default;
};

/// The 13 bones, in the order the overlay draws them.
const std::vector<Bone>& bones();

/// Every joint at either end of a bone: all but the nose, eyes and ears. Built once, safely from
/// any thread.
const std::set<PoseJointName>& drawnJoints();

} // namespace PoseSkeleton

} // namespace SwingModel
