#pragma once

#include "SwingModel/PoseTrack.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace PoseTrackBuilder {

using SwingModel::NormalizedPoint;
using SwingModel::PoseJointName;

/// A track numbered by position, one frame per entry, holding only a left wrist where a point is
/// given.
inline SwingModel::PoseTrack
leftWristTrack(const std::vector<std::optional<NormalizedPoint>>& points)
{
    SwingModel::PoseTrack track;
    for (std::size_t i = 0; i < points.size(); ++i) {
        SwingModel::PoseFrame frame;
        frame.frame = static_cast<std::int64_t>(i);
        if (points[i])
            frame.joints[PoseJointName::leftWrist] = {*points[i], 0.9};
        track.frames.push_back(frame);
    }
    return track;
}

/// Both shoulders and both hips, the shoulders `torso` above the hips.
inline void addTorso(SwingModel::PoseFrame& frame, double torso, double confidence = 0.9)
{
    frame.joints[PoseJointName::leftShoulder] = {{0.55, 0.6 - torso}, confidence};
    frame.joints[PoseJointName::rightShoulder] = {{0.45, 0.6 - torso}, confidence};
    frame.joints[PoseJointName::leftHip] = {{0.54, 0.6}, confidence};
    frame.joints[PoseJointName::rightHip] = {{0.46, 0.6}, confidence};
}

} // namespace PoseTrackBuilder
