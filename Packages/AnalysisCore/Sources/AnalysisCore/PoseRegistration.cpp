/*
 * Finds the shift that lays one skeleton's hip centre on another's, giving up when a hip is
 * missing or under the minimum confidence.
 */
#include "AnalysisCore/PoseRegistration.h"

namespace AnalysisCore {

namespace {

using SwingModel::PoseJointName;

std::optional<SwingModel::NormalizedPoint> midpoint(PoseJointName a, PoseJointName b,
                                                    const SwingModel::PoseFrame& pose)
{
    auto first = pose.joints.find(a);
    auto second = pose.joints.find(b);
    if (first == pose.joints.end() || second == pose.joints.end() ||
        first->second.confidence < PoseRegistration::minimumConfidence ||
        second->second.confidence < PoseRegistration::minimumConfidence)
        return std::nullopt;
    return SwingModel::NormalizedPoint{(first->second.point.x + second->second.point.x) / 2,
                                       (first->second.point.y + second->second.point.y) / 2};
}

} // namespace

std::optional<PoseRegistration> PoseRegistration::between(const SwingModel::PoseFrame& reference,
                                                          const SwingModel::PoseFrame& ghost,
                                                          double scale)
{
    const auto r = midpoint(PoseJointName::leftHip, PoseJointName::rightHip, reference);
    const auto g = midpoint(PoseJointName::leftHip, PoseJointName::rightHip, ghost);
    // Written as a negation so that a not-a-number scale is refused along with zero and negative
    // ones.
    if (!r || !g || !(scale > 0))
        return std::nullopt;
    // The shift is taken after scaling, as `apply` does it. With scale 2, reference x 0.5 and
    // ghost x 0.3, dx is 0.5 - 0.6 = -0.1, and applying it to 0.3 gives 0.5 again.
    return PoseRegistration{scale, r->x - scale * g->x, r->y - scale * g->y};
}

} // namespace AnalysisCore
