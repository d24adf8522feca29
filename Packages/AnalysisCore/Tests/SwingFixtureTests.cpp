#include "AnalysisCore/PPositionDetection.h"
#include "AnalysisCore/PoseSmoothing.h"
#include "AnalysisCore/SwingTempo.h"
#include "PositionTestSupport.h"
#include "SwingFixture.h"

#include <gtest/gtest.h>

using namespace AnalysisCore;
using namespace PositionTestSupport;
using SwingFixture::Moments;

namespace {

class WholeSwing : public testing::TestWithParam<bool> {};

TEST_P(WholeSwing, PositionsHandAndTempoLandWhereTheSwingPutThem)
{
    const bool leftHanded = GetParam();
    const auto track = PoseSmoothing::medianOfThree(SwingFixture::track(leftHanded));
    const auto analysis = PPositionDetection::analyse(track, Moments::impact, std::nullopt,
                                                      PPositionDetection::standardSettings);

    EXPECT_EQ(analysis.handedness, leftHanded ? Handedness::left : Handedness::right);
    EXPECT_EQ(analysis.topUncertaintyFrames, 1);

    const std::pair<PPositionName, std::int64_t> expected[] = {
        {PPositionName::p1, Moments::address}, {PPositionName::p3, Moments::leadArmParallelBack},
        {PPositionName::p4, Moments::top},     {PPositionName::p5, Moments::leadArmParallelDown},
        {PPositionName::p7, Moments::impact},  {PPositionName::p9, Moments::leadArmParallelThrough},
        {PPositionName::p10, Moments::finish},
    };
    ASSERT_EQ(analysis.positions.size(), 10u);
    for (const auto& [name, frame] : expected) {
        const auto& p = analysis.positions[static_cast<std::size_t>(name)];
        EXPECT_EQ(p.name, name);
        ASSERT_TRUE(p.frame) << SwingModel::rawValue(name);
        EXPECT_NEAR(*p.frame, frame, 1) << SwingModel::rawValue(name);
    }
    for (auto shaft : {PPositionName::p2, PPositionName::p6, PPositionName::p8})
        EXPECT_EQ(analysis.positions[static_cast<std::size_t>(shaft)].unavailable,
                  PPosition::Reason::needsClubTracking);

    const auto tempo = SwingTempo::measure(analysis, fd(1, 240));
    ASSERT_TRUE(tempo);
    EXPECT_NEAR(tempo->backswingFrames, Moments::top - Moments::address, 1);
    EXPECT_NEAR(tempo->downswingFrames, Moments::impact - Moments::top, 1);
    EXPECT_NEAR(tempo->ratio, 3.0, 0.07);
    EXPECT_LE(tempo->ratioLowerBound, 3.0);
    EXPECT_GE(tempo->ratioUpperBound, 3.0);
}

INSTANTIATE_TEST_SUITE_P(BothHands, WholeSwing, testing::Values(false, true), [](const auto& info) {
    return info.param ? "LeftHanded" : "RightHanded";
});

TEST(WholeSwing, PositionsCountEntriesWhileTheHandIsJudgedOnTheFrameNumberedAsTheTop)
{
    // The same swing with its entries numbered from 1000: positions are places in the list and
    // do not move, but no entry carries the top's number, so the hand cannot be judged.
    const auto& settings = PPositionDetection::standardSettings;
    const auto byPosition = PoseSmoothing::medianOfThree(SwingFixture::track(false));
    auto renumbered = SwingFixture::track(false);
    for (auto& frame : renumbered.frames)
        frame.frame += 1000;
    renumbered = PoseSmoothing::medianOfThree(std::move(renumbered));

    const auto expected =
        PPositionDetection::analyse(byPosition, Moments::impact, std::nullopt, settings);
    const auto shifted =
        PPositionDetection::analyse(renumbered, Moments::impact, std::nullopt, settings);
    ASSERT_EQ(expected.handedness, Handedness::right);
    EXPECT_EQ(shifted.handedness, std::nullopt);
    EXPECT_EQ(shifted.positions, expected.positions);
    EXPECT_EQ(shifted.topUncertaintyFrames, expected.topUncertaintyFrames);
}

TEST(WholeSwing, TheChosenHandOverridesTheJudgedOne)
{
    // A left-handed swing whose golfer's left wrist is never seen: the hand cannot be judged, and
    // only the right wrist (the lead wrist of a left-handed golfer) finds the positions.
    auto track = PoseSmoothing::medianOfThree(SwingFixture::track(true));
    for (auto& frame : track.frames)
        frame.joints.erase(SwingModel::PoseJointName::leftWrist);
    const auto& settings = PPositionDetection::standardSettings;

    const auto judged = PPositionDetection::analyse(track, Moments::impact, std::nullopt, settings);
    EXPECT_FALSE(judged.handedness);
    EXPECT_FALSE(judged.positions[3].frame); // p4 followed the missing left wrist

    const auto chosen =
        PPositionDetection::analyse(track, Moments::impact, Handedness::left, settings);
    EXPECT_EQ(chosen.handedness, Handedness::left);
    ASSERT_TRUE(chosen.positions[3].frame);
    EXPECT_NEAR(*chosen.positions[3].frame, Moments::top, 1);
    EXPECT_EQ(chosen.positions,
              PPositionDetection::positions(track, Moments::impact, Handedness::left, settings));
}

} // namespace
