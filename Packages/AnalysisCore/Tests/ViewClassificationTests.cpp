/*
 * Checks how the camera view is suggested from the width of the shoulders in the first poses of a
 * track. The helpers build upright poses with a chosen shoulder width and number them as frames.
 * shoulderForeshortening takes a median of width over torso length, skipping poses it can't
 * measure, and suggest answers down the line when that median is low enough, or nothing at all.
 */
#include "AnalysisCore/ViewClassification.h"

#include <gtest/gtest.h>

using namespace AnalysisCore;
using SwingModel::PoseFrame;
using SwingModel::PoseJointName;
using SwingModel::PoseTrack;

namespace {

/// A pose whose shoulders spread `ratio` torso lengths across (torso 0.5 tall, upright).
PoseFrame shouldersSpread(double ratio)
{
    // The torso is 0.5 tall, so a ratio of 0.4 means a spread of 0.2 and shoulders at 0.4 and 0.6.
    // Both midpoints have x = 0.5, which keeps the torso length at exactly 0.5.
    const double half = ratio * 0.5 / 2;
    PoseFrame pose;
    pose.joints[PoseJointName::leftShoulder] = {{0.5 - half, 0.25}, 0.9};
    pose.joints[PoseJointName::rightShoulder] = {{0.5 + half, 0.25}, 0.9};
    pose.joints[PoseJointName::leftHip] = {{0.47, 0.75}, 0.9};
    pose.joints[PoseJointName::rightHip] = {{0.53, 0.75}, 0.9};
    return pose;
}

PoseTrack trackOf(const std::vector<PoseFrame>& poses)
{
    PoseTrack track;
    for (std::size_t i = 0; i < poses.size(); ++i) {
        track.frames.push_back(poses[i]);
        // Numbers the frames from zero in list order, replacing whatever number the pose had.
        track.frames.back().frame = static_cast<std::int64_t>(i);
    }
    return track;
}

} // namespace

TEST(ViewClassification, ForeshorteningIsTheUpperMedianOverTheAddressFrames)
{
    PoseFrame noBody;
    PoseFrame noShoulders = shouldersSpread(0.1);
    noShoulders.joints.erase(PoseJointName::rightShoulder);
    // Shoulders and hips sharing a midpoint have no torso to measure against.
    PoseFrame folded = shouldersSpread(0.1);
    folded.joints[PoseJointName::leftShoulder].point = {0.47, 0.75};
    folded.joints[PoseJointName::rightShoulder].point = {0.53, 0.75};

    // Unusable poses use up places among the requested frames but add no value. The first three
    // poses therefore give 0.4 and 0.1, and the first seven give four values, not seven.
    const auto track =
        trackOf({shouldersSpread(0.4), noBody, shouldersSpread(0.1), noShoulders,
                 shouldersSpread(0.3), folded, shouldersSpread(0.2), shouldersSpread(0.9)});
    struct Case {
        std::int64_t frames;
        std::optional<double> median;
    };
    const Case cases[] = {
        {0, std::nullopt}, {-5, std::nullopt},
        {1, 0.4},          {3, 0.4}, // 0.1, 0.4: the upper middle value
        {7, 0.3},                    // 0.1, 0.2, 0.3, 0.4
        {8, 0.3},                    // 0.1, 0.2, 0.3, 0.4, 0.9
        {100, 0.3},                  // fewer poses than asked for
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.frames);
        auto median = ViewClassification::shoulderForeshortening(track, c.frames);
        // Compared before either value is read, since a mismatch must end the test rather than
        // dereference an empty optional.
        ASSERT_EQ(median.has_value(), c.median.has_value());
        if (median) {
            EXPECT_NEAR(*median, *c.median, 1e-12);
        }
    }
    EXPECT_EQ(ViewClassification::shoulderForeshortening(trackOf({noBody, noShoulders, folded}), 3),
              std::nullopt);
}

TEST(ViewClassification, SuggestsDownTheLineOnlyForNarrowShouldersEarlyOn)
{
    EXPECT_EQ(
        ViewClassification::suggest(trackOf(std::vector<PoseFrame>(10, shouldersSpread(0.15)))),
        SwingModel::ViewAngle::downTheLine);
    // Face on is never guessed, and the ceiling itself is not below the ceiling.
    EXPECT_EQ(
        ViewClassification::suggest(trackOf(std::vector<PoseFrame>(10, shouldersSpread(0.8)))),
        std::nullopt);
    EXPECT_EQ(
        ViewClassification::suggest(trackOf(std::vector<PoseFrame>(10, shouldersSpread(0.25)))),
        std::nullopt);
    EXPECT_EQ(ViewClassification::suggest(PoseTrack{}), std::nullopt);

    // Only the first 40 poses count: narrow shoulders after them change nothing.
    std::vector<PoseFrame> poses(40, PoseFrame{});
    poses.insert(poses.end(), 20, shouldersSpread(0.1));
    EXPECT_EQ(ViewClassification::suggest(trackOf(poses)), std::nullopt);
    // Index 39 is the fortieth pose, the last that counts. One measurable pose among empty ones is
    // enough for a suggestion.
    poses[39] = shouldersSpread(0.1);
    EXPECT_EQ(ViewClassification::suggest(trackOf(poses)), SwingModel::ViewAngle::downTheLine);
}
