#include "MediaFixtures.h"

#include "ZuruvEri/ClubTracker.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace ZuruvEri;
using namespace MediaFixtures;
using AnalysisCore::Handedness;
using AnalysisCore::ShaftFit::Settings;
using SwingModel::MovedPoint;
using SwingModel::NormalizedPoint;
using SwingModel::PoseFrame;
using SwingModel::PoseJoint;
using SwingModel::PoseJointName;
using SwingModel::PoseTrack;

namespace {

constexpr double degrees = std::numbers::pi / 180;

/// Moved points on a ray from `from` at `angle` degrees, `near` to `far` frame heights out.
std::vector<MovedPoint> ray(NormalizedPoint from, double angle, double near, double far,
                            double aspectRatio = 1)
{
    std::vector<MovedPoint> points;
    for (double d = near; d <= far; d += 0.004)
        points.push_back({{from.x + std::cos(angle * degrees) * d / aspectRatio,
                           from.y + std::sin(angle * degrees) * d},
                          1});
    return points;
}

std::vector<MovedPoint> operator+(std::vector<MovedPoint> a, const std::vector<MovedPoint>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

/// A pose whose wrists meet at `grip`, the arms reaching straight up from it.
PoseFrame armsUp(std::int64_t frame, NormalizedPoint grip)
{
    PoseFrame pose{frame, {}};
    const auto at = [](double x, double y) { return PoseJoint{{x, y}, 0.9}; };
    pose.joints[PoseJointName::leftWrist] = at(grip.x - 0.01, grip.y);
    pose.joints[PoseJointName::rightWrist] = at(grip.x + 0.01, grip.y);
    pose.joints[PoseJointName::leftElbow] = at(grip.x, grip.y - 0.15);
    pose.joints[PoseJointName::rightElbow] = at(grip.x, grip.y - 0.16);
    pose.joints[PoseJointName::leftShoulder] = at(grip.x, grip.y - 0.3);
    pose.joints[PoseJointName::rightShoulder] = at(grip.x, grip.y - 0.31);
    return pose;
}

PoseTrack trackOf(std::int64_t frames, NormalizedPoint grip)
{
    PoseTrack track{"swing", {}, "model", frames};
    for (std::int64_t f = 0; f < frames; ++f)
        track.frames.push_back(armsUp(f, grip));
    return track;
}

const NormalizedPoint centre{0.5, 0.5};

const Settings settings{.searchRadius = 0.5,
                        .corridorHalfWidth = 0.003,
                        .step = 0.01,
                        .minimumSupport = 0.1,
                        .maximumTurnDegrees = 30,
                        .avoidHalfWidth = 10,
                        .gapTolerance = 2};

std::optional<double> angleAt(const ClubTracker::Result& result, std::int64_t frame)
{
    const auto found = result.shafts.find(frame);
    if (found == result.shafts.end())
        return std::nullopt;
    return found->second.angle;
}

} // namespace

TEST(ClubTracker, EachWalkFitsAgainstTheLastShaftFoundInIt)
{
    const PoseTrack pose = trackOf(50, centre);
    ClubTracker::Masks masks;
    masks[40] = ray(centre, 0, 0.05, 0.4);
    // 41 and 42 have no mask; 43 must still be fitted against 40's shaft, so the short line
    // within the turn wins over the long one behind.
    masks[43] = ray(centre, 20, 0.05, 0.25) + ray(centre, -150, 0.05, 0.45);
    masks[44] = ray(centre, 40, 0.05, 0.3);
    // The backward walk starts again from the impact, not from where the forward walk ended.
    masks[39] = ray(centre, -20, 0.05, 0.2) + ray(centre, 40, 0.05, 0.45);

    const auto result = ClubTracker::fit(masks, pose, 40, Handedness::right, 1, 50, settings);
    EXPECT_EQ(result.frameCount, 50);
    EXPECT_EQ(result.foundFrameCount(), 4);
    EXPECT_EQ(angleAt(result, 40), 0);
    EXPECT_EQ(angleAt(result, 43), 20);
    EXPECT_EQ(angleAt(result, 44), 40);
    EXPECT_EQ(angleAt(result, 39), -20);
    EXPECT_EQ(result.shafts.at(40).grip, centre);
}

TEST(ClubTracker, WithoutAShaftAtImpactBothWalksStartUnconstrained)
{
    const PoseTrack pose = trackOf(20, centre);
    ClubTracker::Masks masks;
    masks[11] = ray(centre, 120, 0.05, 0.4);
    masks[12] = ray(centre, 130, 0.05, 0.4) + ray(centre, 170, 0.05, 0.45);
    masks[9] = ray(centre, -170, 0.05, 0.4);
    const auto result = ClubTracker::fit(masks, pose, 10, Handedness::left, 1, 20, settings);
    EXPECT_EQ(angleAt(result, 10), std::nullopt);
    EXPECT_EQ(angleAt(result, 11), 120);
    EXPECT_EQ(angleAt(result, 12), 130); // 170 is too far a turn from 120
    EXPECT_EQ(angleAt(result, 9), -170);
}

TEST(ClubTracker, NeedsBothWristsAndSteersAwayFromTheArmsThatWereFound)
{
    // A line straight up runs along the arms.
    ClubTracker::Masks masks{{5, ray(centre, -90, 0.05, 0.45)}};
    struct Case {
        const char* name;
        std::vector<PoseJointName> removed;
        std::optional<double> angle;
    };
    const Case cases[] = {
        {"all arms", {}, std::nullopt},
        {"one elbow left",
         {PoseJointName::leftElbow, PoseJointName::leftShoulder, PoseJointName::rightShoulder},
         std::nullopt},
        {"no arms",
         {PoseJointName::leftElbow, PoseJointName::rightElbow, PoseJointName::leftShoulder,
          PoseJointName::rightShoulder},
         -90},
        {"one wrist",
         {PoseJointName::rightWrist, PoseJointName::leftElbow, PoseJointName::rightElbow,
          PoseJointName::leftShoulder, PoseJointName::rightShoulder},
         std::nullopt},
    };
    for (const auto& c : cases) {
        PoseTrack pose = trackOf(10, centre);
        for (const auto joint : c.removed)
            pose.frames[5].joints.erase(joint);
        const auto result = ClubTracker::fit(masks, pose, 5, Handedness::right, 1, 10, settings);
        EXPECT_EQ(angleAt(result, 5), c.angle) << c.name;
    }

    // No pose at all, or a pose without joints, gives nothing either.
    PoseTrack empty = trackOf(10, centre);
    empty.frames[5].joints.clear();
    EXPECT_EQ(
        ClubTracker::fit(masks, empty, 5, Handedness::right, 1, 10, settings).foundFrameCount(), 0);
}

TEST(ClubTracker, AnImpactOutsideTheSwingFindsNothing)
{
    const PoseTrack pose = trackOf(10, centre);
    ClubTracker::Masks masks;
    for (std::int64_t f = 1; f < 10; ++f)
        masks[f] = ray(centre, 45, 0.05, 0.4);
    for (const std::int64_t impact : {-1, -5, 10, 11}) {
        const auto result =
            ClubTracker::fit(masks, pose, impact, Handedness::right, 1, 10, settings);
        EXPECT_EQ(result, (ClubTracker::Result{{}, 10})) << impact;
        EXPECT_EQ(ClubTracker::track("/nonexistent/proxy.mov", pose, impact, Handedness::right, 1,
                                     10, settings),
                  (ClubTracker::Result{{}, 10}))
            << impact;
    }
}

// A bar swings about the hands through a still, textured scene; the tracker follows it from the
// motion masks of the movie alone.
TEST(ClubTracker, FollowsABarSwingingThroughAStillScene)
{
    TempFolder folder;
    constexpr int frames = 18;
    // Angle of the bar on frame N: -0.4 + 0.2·N radians about the hands at (48, 40).
    const std::string along = "((X-48)*cos(0.2*N-0.4)+(Y-40)*sin(0.2*N-0.4))";
    const std::string across = "((Y-40)*cos(0.2*N-0.4)-(X-48)*sin(0.2*N-0.4))";
    const auto movie =
        ffmpeg("-f lavfi -i color=black:s=96x96:r=30 -frames:v " + std::to_string(frames) +
                   " -vf \"format=gray,geq=lum='if(between(" + along + ",6,45)*lt(abs(" + across +
                   "),1.6),230,60+mod(X*7+Y*13,40))'\" -c:v libx264 -qp 0 "
                   "-pix_fmt yuv420p",
               folder / "proxy.mov");
    const NormalizedPoint hands{48.5 / 96, 40.5 / 96};
    const PoseTrack pose = trackOf(frames, hands);
    const Settings barSettings{.searchRadius = 0.55,
                               .corridorHalfWidth = 0.012,
                               .step = 0.01,
                               .minimumSupport = 0.12,
                               .maximumTurnDegrees = 25,
                               .avoidHalfWidth = 15,
                               .gapTolerance = 3};

    const auto result =
        ClubTracker::track(movie, pose, 9, Handedness::right, 1.0, frames, barSettings);
    EXPECT_EQ(result.frameCount, frames);
    EXPECT_FALSE(result.shafts.contains(0)); // frame 0 has no mask
    for (int f = 1; f < frames; ++f) {
        const auto angle = angleAt(result, f);
        ASSERT_TRUE(angle) << "frame " << f;
        // A mask holds where the bar was and where it is; either is the shaft.
        const double was = (0.2 * (f - 1) - 0.4) / degrees;
        const double is = (0.2 * f - 0.4) / degrees;
        EXPECT_GE(*angle, was - 3) << "frame " << f;
        EXPECT_LE(*angle, is + 3) << "frame " << f;
        // Out to about the bar's end, 45 px of 96.
        EXPECT_GT(result.shafts.at(f).support, 0.25) << "frame " << f;
        EXPECT_LT(result.shafts.at(f).support, 0.5) << "frame " << f;
    }
    EXPECT_EQ(ClubTracker::track(movie, pose, 9, Handedness::left, 1.0, frames, barSettings),
              result);
}
