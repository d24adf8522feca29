/*
 * Turns per-frame motion masks and body poses into one shaft per frame around the impact. `track`
 * collects the masks through a reader callback and hands them to `fit`, which fits the impact
 * frame and then walks outwards in both directions. `fitFrame` does the work for a single frame,
 * giving `ShaftFit` a grip point, the last shaft of the walk and the arm directions to avoid. No
 * state outlives a call.
 */
#include "ZuruvEri/ClubTracker.h"

#include "ZuruvEri/MotionMask.h"
#include "ZuruvEri/MotionMaskReader.h"

#include <cmath>
#include <numbers>

namespace ZuruvEri::ClubTracker {

using AnalysisCore::ShaftFit::Shaft;
using SwingModel::PoseJointName;

std::optional<Shaft> fitFrame(std::int64_t frame, const Masks& masks,
                              const SwingModel::PoseTrack& poseTrack, AnalysisCore::Handedness hand,
                              double aspectRatio, const std::optional<Shaft>& previous,
                              const AnalysisCore::ShaftFit::Settings& settings)
{
    const auto mask = masks.find(frame);
    if (mask == masks.end())
        return std::nullopt;
    const auto pose = poseTrack.pose(frame);
    if (!pose || pose->joints.empty())
        return std::nullopt;
    // The lead wrist first; the midpoint is the same either way.
    const auto lead = AnalysisCore::leadArm(hand).wrist;
    const auto trail = AnalysisCore::trailArm(hand).wrist;
    const auto first = pose->joints.find(lead);
    const auto second = pose->joints.find(trail);
    if (first == pose->joints.end() || second == pose->joints.end())
        return std::nullopt;
    // Both wrists are required because the grip is their mean: wrists at x 0.4 and 0.5 put it at
    // 0.45.
    const SwingModel::NormalizedPoint grip{(first->second.point.x + second->second.point.x) * 0.5,
                                           (first->second.point.y + second->second.point.y) * 0.5};
    // Directions from the grip in degrees. Joints missing from the pose are skipped, so the list
    // may hold fewer than four angles or none.
    std::vector<double> avoid;
    for (const auto joint : {PoseJointName::leftElbow, PoseJointName::rightElbow,
                             PoseJointName::leftShoulder, PoseJointName::rightShoulder}) {
        const auto found = pose->joints.find(joint);
        if (found == pose->joints.end())
            continue;
        const auto& p = found->second.point;
        // Scaling x by the aspect ratio puts both axes in the same unit, without which the angle
        // would be skewed. At ratio 2, a joint 0.1 right of the grip and 0.1 below zero in y gives
        // atan2(-0.1, 0.2), about -27 degrees instead of -45.
        avoid.push_back(std::atan2(p.y - grip.y, p.x * aspectRatio - grip.x * aspectRatio) * 180.0 /
                        std::numbers::pi);
    }
    return AnalysisCore::ShaftFit::fit(mask->second, grip, aspectRatio, previous, avoid, settings);
}

Result fit(const Masks& masks, const SwingModel::PoseTrack& poseTrack, std::int64_t impactFrame,
           AnalysisCore::Handedness hand, double aspectRatio, std::int64_t frameCount,
           const AnalysisCore::ShaftFit::Settings& settings)
{
    Result result;
    result.frameCount = frameCount;
    if (impactFrame < 0 || impactFrame >= frameCount)
        return result;
    const auto at = [&](std::int64_t frame, const std::optional<Shaft>& previous) {
        return fitFrame(frame, masks, poseTrack, hand, aspectRatio, previous, settings);
    };
    const std::optional<Shaft> atImpact = at(impactFrame, std::nullopt);
    if (atImpact)
        result.shafts.emplace(impactFrame, *atImpact);
    for (const std::int64_t step : {std::int64_t{1}, std::int64_t{-1}}) {
        // Each walk restarts from the impact shaft, so the backward one is not tied to where the
        // forward one ended. With impact 10 of 30 frames the walks cover 11 to 29, then 9 down to
        // 0. If impact gave no shaft, a walk has no previous one until its first find.
        std::optional<Shaft> previous = atImpact;
        for (std::int64_t frame = impactFrame + step; frame >= 0 && frame < frameCount;
             frame += step) {
            if (auto shaft = at(frame, previous)) {
                result.shafts.insert_or_assign(frame, *shaft);
                previous = shaft;
            }
        }
    }
    return result;
}

Result track(const std::filesystem::path& proxyURL, const SwingModel::PoseTrack& poseTrack,
             std::int64_t impactFrame, AnalysisCore::Handedness hand, double aspectRatio,
             std::int64_t frameCount, const AnalysisCore::ShaftFit::Settings& settings,
             std::stop_token stop)
{
    if (impactFrame < 0 || impactFrame >= frameCount)
        return Result{{}, frameCount};
    // The masks are all gathered before fitting, since the walks start at the impact frame and one
    // of them runs backwards.
    Masks masks;
    MotionMaskReader(MotionMask::defaultThreshold)
        .read(
            proxyURL, frameCount,
            [&](std::int64_t frame, const std::vector<SwingModel::MovedPoint>& mask) {
                masks.insert_or_assign(frame, mask);
            },
            stop);
    return fit(masks, poseTrack, impactFrame, hand, aspectRatio, frameCount, settings);
}

} // namespace ZuruvEri::ClubTracker
