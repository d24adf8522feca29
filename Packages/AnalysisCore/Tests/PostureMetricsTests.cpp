/*
 * Checks how the tilt of the torso is measured, how the tilts at address and impact become a loss
 * of posture, and how that loss is graded. Synthetic poses with a known tilt go through the first
 * two steps, so expected values follow from the angles given. The verdict step is tested on plain
 * numbers, separately from the poses.
 */
#include "AnalysisCore/PostureMetrics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace AnalysisCore;
using SwingModel::PoseFrame;
using SwingModel::PoseJointName;
using V = PostureMetrics::Verdict;

namespace {

/// Hips' midpoint at (0.5, 0.6); shoulders' midpoint a torso of 0.3 away, tilted `degrees` from
/// vertical towards the right.
PoseFrame tilted(double degrees)
{
    const double r = degrees * std::numbers::pi / 180;
    // Picture y grows downwards, so upright shoulders have the smaller y: 0 degrees gives sy =
    // 0.3, while 150 degrees gives about 0.86, below the hips.
    const double sx = 0.5 + 0.3 * std::sin(r), sy = 0.6 - 0.3 * std::cos(r);
    PoseFrame pose;
    pose.joints[PoseJointName::leftShoulder] = {{sx - 0.05, sy}, 0.05};
    pose.joints[PoseJointName::rightShoulder] = {{sx + 0.05, sy}, 0.05};
    pose.joints[PoseJointName::leftHip] = {{0.46, 0.6}, 0.05};
    pose.joints[PoseJointName::rightHip] = {{0.54, 0.6}, 0.05};
    return pose;
}

} // namespace

TEST(PostureMetrics, SpineAngleIsTheTorsoTiltFromVertical)
{
    // Upright, leaning either way, and the shoulders below the hips (upside down) all measure
    // the tilt without its direction; weak confidences are still measured.
    struct Case {
        double degrees;
        double expected;
    };
    // The upside-down case folds back to the nearer vertical: 180 - 150 = 30.
    for (auto c : {Case{0, 0}, Case{30, 30}, Case{-30, 30}, Case{45, 45}, Case{150, 30}}) {
        SCOPED_TRACE(c.degrees);
        auto angle = PostureMetrics::spineAngle(tilted(c.degrees));
        ASSERT_TRUE(angle);
        EXPECT_NEAR(*angle, c.expected, 1e-9);
    }

    PoseFrame straight;
    straight.joints[PoseJointName::leftShoulder] = {{0.50, 0.30}, 0.9};
    straight.joints[PoseJointName::rightShoulder] = {{0.52, 0.30}, 0.9};
    straight.joints[PoseJointName::leftHip] = {{0.50, 0.60}, 0.9};
    straight.joints[PoseJointName::rightHip] = {{0.52, 0.60}, 0.9};
    // Shoulders and hips share the same x values, so the sideways offset is exactly zero and no
    // tolerance is needed.
    EXPECT_EQ(PostureMetrics::spineAngle(straight), 0.0);

    // With the shoulders at hip height the torso has no vertical extent. The expected result is no
    // angle, not 90 degrees, even though the midpoints lie 0.2 apart.
    auto level = straight;
    level.joints[PoseJointName::leftShoulder].point = {0.30, 0.60};
    level.joints[PoseJointName::rightShoulder].point = {0.32, 0.60};
    EXPECT_EQ(PostureMetrics::spineAngle(level), std::nullopt);

    // Each of the four joints is required; one shoulder or hip cannot stand in for its pair.
    for (auto missing : {PoseJointName::leftShoulder, PoseJointName::rightShoulder,
                         PoseJointName::leftHip, PoseJointName::rightHip}) {
        auto pose = straight;
        pose.joints.erase(missing);
        EXPECT_EQ(PostureMetrics::spineAngle(pose), std::nullopt);
    }
}

TEST(PostureMetrics, PostureLostIgnoresChangesUnderADegree)
{
    struct Case {
        double address, impact;
        std::optional<double> lost;
    };
    // The loss is address minus impact, so 31.0 to 29.8 gives 1.2. A change of one degree is
    // already reported, as 30 to 31 shows.
    const Case cases[] = {
        {30.4, 29.8, std::nullopt},                     // 0.6 degrees: the detector wandering
        {31.0, 29.8, 1.2},          {29.8, 35.0, -5.2}, // bent further: negative
        {30.0, 31.0, -1.0},         {20.0, 20.0, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.address << " -> " << c.impact);
        auto lost = PostureMetrics::postureLost(tilted(c.address), tilted(c.impact));
        ASSERT_EQ(lost.has_value(), c.lost.has_value());
        if (lost) {
            EXPECT_NEAR(*lost, *c.lost, 1e-9);
        }
    }
    EXPECT_EQ(PostureMetrics::postureLost(PoseFrame{}, tilted(10)), std::nullopt);
    EXPECT_EQ(PostureMetrics::postureLost(tilted(10), PoseFrame{}), std::nullopt);
}

TEST(PostureMetrics, VerdictBandsAndTitles)
{
    struct Case {
        std::optional<double> lost;
        V verdict;
    };
    // Lower bounds are inclusive: slight starts at 1 and notable at 4. A negative loss counts as
    // held whatever its size, and so does a missing one.
    const Case cases[] = {{std::nullopt, V::held}, {-6, V::held},    {0.99, V::held},
                          {1, V::slight},          {1.2, V::slight}, {3.999, V::slight},
                          {4, V::notable},         {12, V::notable}};
    for (const auto& c : cases)
        EXPECT_EQ(PostureMetrics::verdict(c.lost), c.verdict) << c.lost.value_or(-999);

    EXPECT_EQ(PostureMetrics::title(V::held), "Posture held");
    EXPECT_EQ(PostureMetrics::title(V::slight), "Slight loss of posture");
    EXPECT_EQ(PostureMetrics::title(V::notable), "Standing up through the strike");
    EXPECT_EQ(SwingModel::fromRaw<V>("notable"), V::notable);
}
