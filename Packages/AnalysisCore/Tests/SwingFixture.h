#pragma once

// A synthetic pose track of a whole face-on swing at 240 frames a second, built from a few key
// poses joined by straight lines, with small deterministic noise on every coordinate.

#include "SwingModel/PoseTrack.h"

#include <cstdint>
#include <map>
#include <random>
#include <vector>

namespace SwingFixture {

using SwingModel::NormalizedPoint;
using SwingModel::PoseJointName;

/// Where the fixture puts each moment of the swing (frames at 240 per second).
struct Moments {
    static constexpr std::int64_t address = 60; // last frame at rest; the hands move from 61
    static constexpr std::int64_t leadArmParallelBack = 150;
    static constexpr std::int64_t top = 240;
    static constexpr std::int64_t leadArmParallelDown = 278;
    static constexpr std::int64_t impact = 300;
    static constexpr std::int64_t leadArmParallelThrough = 318;
    static constexpr std::int64_t finish = 360;
    static constexpr std::int64_t frameCount = 421;
};

/// A right-handed golfer facing the camera: the lead (left) arm is on the picture's right at
/// address, the backswing takes the hands to the picture's left and up.
struct KeyPose {
    std::int64_t frame;
    NormalizedPoint leadShoulder, trailShoulder, leadElbow, trailElbow, leadWrist;
};

inline NormalizedPoint mid(NormalizedPoint a, NormalizedPoint b, double bend = 0)
{
    return {(a.x + b.x) / 2 + bend, (a.y + b.y) / 2 + bend};
}

inline std::vector<KeyPose> rightHandedKeyPoses()
{
    // The lead arm stays nearly straight; the trail arm folds at the top.
    auto pose = [](std::int64_t frame, NormalizedPoint leadShoulder, NormalizedPoint trailShoulder,
                   NormalizedPoint leadWrist, NormalizedPoint trailElbow) {
        return KeyPose{frame,      leadShoulder, trailShoulder, mid(leadShoulder, leadWrist, 0.004),
                       trailElbow, leadWrist};
    };
    const NormalizedPoint lsAddress{0.55, 0.40}, tsAddress{0.45, 0.41};
    const NormalizedPoint wristAddress{0.50, 0.64};
    return {
        pose(0, lsAddress, tsAddress, wristAddress, {0.47, 0.53}),
        pose(Moments::address, lsAddress, tsAddress, wristAddress, {0.47, 0.53}),
        // A brisk first move away from the ball.
        pose(66, {0.55, 0.40}, {0.45, 0.41}, {0.45, 0.63}, {0.45, 0.52}),
        pose(Moments::leadArmParallelBack, {0.52, 0.41}, {0.44, 0.40}, {0.32, 0.41}, {0.40, 0.44}),
        pose(228, {0.505, 0.41}, {0.44, 0.39}, {0.36, 0.30}, {0.47, 0.31}),
        pose(Moments::top, {0.50, 0.41}, {0.44, 0.39}, {0.37, 0.28}, {0.47, 0.30}),
        pose(252, {0.505, 0.41}, {0.44, 0.39}, {0.38, 0.30}, {0.47, 0.31}),
        pose(Moments::leadArmParallelDown, {0.53, 0.41}, {0.45, 0.40}, {0.33, 0.41}, {0.41, 0.45}),
        pose(Moments::impact, {0.56, 0.40}, {0.46, 0.42}, {0.53, 0.63}, {0.49, 0.53}),
        pose(Moments::leadArmParallelThrough, {0.57, 0.40}, {0.47, 0.42}, {0.77, 0.40},
             {0.56, 0.48}),
        pose(Moments::finish, {0.55, 0.40}, {0.48, 0.41}, {0.62, 0.22}, {0.56, 0.30}),
        pose(Moments::frameCount - 1, {0.55, 0.40}, {0.48, 0.41}, {0.64, 0.34}, {0.57, 0.36}),
    };
}

inline NormalizedPoint lerp(NormalizedPoint a, NormalizedPoint b, double t)
{
    return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t};
}

/// The track; `leftHanded` mirrors it across the picture and swaps the golfer's sides.
inline SwingModel::PoseTrack track(bool leftHanded, double noise = 0.0005, unsigned seed = 7)
{
    const auto keys = rightHandedKeyPoses();
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> jitter(-noise, noise);
    auto place = [&](NormalizedPoint p) {
        p = {p.x + jitter(random), p.y + jitter(random)};
        return leftHanded ? NormalizedPoint{1 - p.x, p.y} : p;
    };
    auto side = [&](PoseJointName left, PoseJointName right) { return leftHanded ? right : left; };

    SwingModel::PoseTrack out;
    out.swingID = "00000000-0000-0000-0000-000000000001";
    out.modelIdentifier = "movenet.thunder.4";
    for (std::int64_t f = 0; f < Moments::frameCount; ++f) {
        std::size_t k = 0;
        while (k + 2 < keys.size() && keys[k + 1].frame <= f)
            ++k;
        const KeyPose& a = keys[k];
        const KeyPose& b = keys[k + 1];
        const double t = static_cast<double>(f - a.frame) / static_cast<double>(b.frame - a.frame);
        const NormalizedPoint leadWrist = lerp(a.leadWrist, b.leadWrist, t);

        SwingModel::PoseFrame frame;
        frame.frame = f;
        auto put = [&](PoseJointName name, NormalizedPoint p) {
            frame.joints[name] = {place(p), 0.9};
        };
        put(side(PoseJointName::leftShoulder, PoseJointName::rightShoulder),
            lerp(a.leadShoulder, b.leadShoulder, t));
        put(side(PoseJointName::rightShoulder, PoseJointName::leftShoulder),
            lerp(a.trailShoulder, b.trailShoulder, t));
        put(side(PoseJointName::leftElbow, PoseJointName::rightElbow),
            lerp(a.leadElbow, b.leadElbow, t));
        put(side(PoseJointName::rightElbow, PoseJointName::leftElbow),
            lerp(a.trailElbow, b.trailElbow, t));
        put(side(PoseJointName::leftWrist, PoseJointName::rightWrist), leadWrist);
        // The trail hand sits just below the lead hand on the grip.
        put(side(PoseJointName::rightWrist, PoseJointName::leftWrist),
            {leadWrist.x - 0.01, leadWrist.y + 0.015});
        put(side(PoseJointName::leftHip, PoseJointName::rightHip), {0.54, 0.60});
        put(side(PoseJointName::rightHip, PoseJointName::leftHip), {0.46, 0.60});
        out.frames.push_back(std::move(frame));
        ++out.detectedFrameCount;
    }
    return out;
}

} // namespace SwingFixture
