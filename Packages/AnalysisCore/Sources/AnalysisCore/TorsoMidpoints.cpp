/*
 * Looks up four joints of a pose, averages them in left-right pairs, and measures the line between
 * the two resulting points.
 */
#include "AnalysisCore/TorsoMidpoints.h"

#include <cmath>

namespace AnalysisCore {

using SwingModel::NormalizedPoint;
using SwingModel::PoseJointName;

std::optional<TorsoMidpoints> TorsoMidpoints::in(const SwingModel::PoseFrame& pose)
{
    const auto& j = pose.joints;
    auto ls = j.find(PoseJointName::leftShoulder);
    auto rs = j.find(PoseJointName::rightShoulder);
    auto lh = j.find(PoseJointName::leftHip);
    auto rh = j.find(PoseJointName::rightHip);
    // One missing joint rejects the pose, since a single shoulder or hip cannot stand in for a
    // midpoint.
    if (ls == j.end() || rs == j.end() || lh == j.end() || rh == j.end())
        return std::nullopt;
    auto mid = [](const NormalizedPoint& a, const NormalizedPoint& b) {
        return NormalizedPoint{(a.x + b.x) / 2, (a.y + b.y) / 2};
    };
    return TorsoMidpoints{mid(ls->second.point, rs->second.point),
                          mid(lh->second.point, rh->second.point)};
}

double TorsoMidpoints::length() const
{
    // Equal steps in x and y count the same here, whatever the picture's shape.
    const double dx = shoulders.x - hips.x;
    const double dy = shoulders.y - hips.y;
    return std::sqrt(dx * dx + dy * dy);
}

} // namespace AnalysisCore
