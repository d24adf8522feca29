#include "AnalysisCore/PPositionDetection.h"
#include "AnalysisCore/PoseSmoothing.h"
#include "AnalysisCore/SwingTempo.h"
#include "PositionTestSupport.h"
#include "SwingFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>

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

TEST(WholeSwing, WithoutATopOnTheLeftWristTheHandIsJudgedAtTheRightWristsTop)
{
    // A left-handed swing whose left (trail) wrist is lost five frames either side of the top:
    // the left wrist has no top, so the right wrist's top decides where the arms are compared.
    auto track = SwingFixture::track(true);
    for (auto& frame : track.frames)
        if (const auto away = std::abs(frame.frame - Moments::top); away >= 3 && away <= 8)
            frame.joints.erase(SwingModel::PoseJointName::leftWrist);
    track = PoseSmoothing::medianOfThree(std::move(track));

    const auto analysis = PPositionDetection::analyse(track, Moments::impact, std::nullopt,
                                                      PPositionDetection::standardSettings);
    EXPECT_EQ(analysis.handedness, Handedness::left);
    ASSERT_TRUE(analysis.positions[3].frame);
    EXPECT_NEAR(*analysis.positions[3].frame, Moments::top, 1);
}

TEST(WholeSwing, EachArmCrossingIsSoughtBetweenTheNeighbouringPositionsFound)
{
    using SwingModel::PoseJointName;
    using Frames = std::vector<SwingModel::PoseFrame>;
    constexpr std::optional<std::int64_t> none;
    struct Case {
        const char* what;
        std::function<void(Frames&)> change;
        std::optional<std::int64_t> p3, p4, p5, p9, p10;
    };
    const Case cases[] = {
        {"the whole swing", [](Frames&) {}, Moments::leadArmParallelBack, Moments::top,
         Moments::leadArmParallelDown, Moments::leadArmParallelThrough, Moments::finish},
        // The arm held out level while settling in, long before address: the backswing's
        // crossing is sought from address on.
        {"a level arm before address",
         [](Frames& frames) {
             for (std::size_t i = 0; i < 6; ++i)
                 frames[i].joints[PoseJointName::leftWrist].point = {0.35, 0.40};
         },
         Moments::leadArmParallelBack, Moments::top, Moments::leadArmParallelDown,
         Moments::leadArmParallelThrough, Moments::finish},
        // The lead wrist lost either side of the top: without a top the backswing's crossing is
        // sought up to impact and the downswing's from the first frame, so both find the first
        // level arm, on the way back.
        {"no top",
         [](Frames& frames) {
             for (auto& frame : frames)
                 if (const auto away = std::abs(frame.frame - Moments::top); away >= 3 && away <= 8)
                     frame.joints.erase(PoseJointName::leftWrist);
         },
         Moments::leadArmParallelBack, none, Moments::leadArmParallelBack,
         Moments::leadArmParallelThrough, Moments::finish},
        // The recording ends while the hands still rise: no finish, and the through-swing
        // crossing is sought to the last frame.
        {"no finish", [](Frames& frames) { frames.resize(Moments::finish - 20); },
         Moments::leadArmParallelBack, Moments::top, Moments::leadArmParallelDown,
         Moments::leadArmParallelThrough, none},
    };
    for (const auto& c : cases) {
        auto track = SwingFixture::track(false);
        c.change(track.frames);
        track = PoseSmoothing::medianOfThree(std::move(track));
        const auto found = PPositionDetection::positions(track, Moments::impact, Handedness::right,
                                                         PPositionDetection::standardSettings);
        const std::pair<PPositionName, std::optional<std::int64_t>> expected[] = {
            {PPositionName::p3, c.p3}, {PPositionName::p4, c.p4},   {PPositionName::p5, c.p5},
            {PPositionName::p9, c.p9}, {PPositionName::p10, c.p10},
        };
        for (const auto& [name, frame] : expected) {
            const auto& got = found[static_cast<std::size_t>(name)].frame;
            ASSERT_EQ(got.has_value(), frame.has_value())
                << c.what << " " << SwingModel::rawValue(name);
            if (frame) {
                EXPECT_NEAR(*got, *frame, 1) << c.what << " " << SwingModel::rawValue(name);
            }
        }
    }
}

TEST(WholeSwing, TheHandIsJudgedOnlyWhenOneArmIsStraighterByFifteenDegrees)
{
    using SwingModel::PoseJointName;
    const auto& settings = PPositionDetection::standardSettings;
    const auto swing = PoseSmoothing::medianOfThree(SwingFixture::track(false));
    const auto top = *PPositionDetection::analyse(swing, Moments::impact, std::nullopt, settings)
                          .positions[3]
                          .frame;

    // Bend each elbow at the top to an exact angle, keeping shoulders and wrists where they are.
    auto bend = [](SwingModel::PoseFrame& pose, Arm arm, double degrees) {
        const auto s = pose.joints.at(arm.shoulder).point;
        const auto w = pose.joints.at(arm.wrist).point;
        const double half = std::hypot(w.x - s.x, w.y - s.y) / 2;
        const double rise = half / std::tan(degrees * std::numbers::pi / 360);
        const double ux = -(w.y - s.y) / (2 * half), uy = (w.x - s.x) / (2 * half);
        pose.joints[arm.elbow].point = {(s.x + w.x) / 2 + rise * ux, (s.y + w.y) / 2 + rise * uy};
    };
    struct Case {
        double leftElbow, rightElbow;
        std::optional<Handedness> expected;
    };
    const Case cases[] = {
        {170, 154.9, Handedness::right},
        {170, 155.1, std::nullopt},
        {154.9, 170, Handedness::left},
        {155.1, 170, std::nullopt},
    };
    for (const auto& c : cases) {
        auto track = swing;
        auto& pose = track.frames[static_cast<std::size_t>(top)];
        bend(pose, leftArm, c.leftElbow);
        bend(pose, rightArm, c.rightElbow);
        EXPECT_EQ(
            PPositionDetection::analyse(track, Moments::impact, std::nullopt, settings).handedness,
            c.expected)
            << c.leftElbow << " " << c.rightElbow;
    }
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
