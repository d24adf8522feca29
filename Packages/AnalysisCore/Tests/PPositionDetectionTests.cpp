/*
 * Checks the steps that turn wrist and torso data into swing positions, first one at a time on
 * small hand-made series and then together through analyse and positions. The steps build on each
 * other: heights are smoothed, the highest hands give the top, and the address is searched back
 * from the top, or up to impact when there is none. Heights grow downward as in an image, so a
 * smaller value means higher hands, and frame ranges include their lower bound but not their upper
 * one. The closing tests cover the arm angles and the choice of lead side.
 */
#include "AnalysisCore/PPositionDetection.h"
#include "AnalysisCore/SwingGeometry.h"
#include "PoseTrackBuilder.h"
#include "PositionTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

using namespace AnalysisCore;
using namespace PPositionDetection;
using namespace PoseTrackBuilder;
using Reason = PPosition::Reason;
using SwingModel::PoseFrame;

namespace {

constexpr auto none = std::nullopt;

/// A wrist series at x 0.5 with the given heights (nothing where a height is absent).
WristSeries heights(const Series& ys)
{
    WristSeries out;
    for (const auto& y : ys)
        out.push_back(y ? std::optional(NormalizedPoint{0.5, *y}) : std::nullopt);
    return out;
}

/// `count` heights of `base`, with the given frames replaced.
Series flat(std::size_t count, double base, const std::map<std::size_t, std::optional<double>>& at)
{
    Series out(count, base);
    // An entry without a value makes a gap at that frame. Indices must be below `count`, since the
    // series is not grown to fit them.
    for (const auto& [i, y] : at)
        out[i] = y;
    return out;
}

TEST(PPositionDetection, TorsoLengthIsTheUpperMedianOverConfidentFrames)
{
    struct Case {
        const char* what;
        std::vector<std::pair<double, double>> torsoAndConfidence;
        double expected;
    };
    // The samples are sorted and the one at half the count is taken: 0.1, 0.2, 0.3, 0.4 gives 0.3.
    // In "0.5 is enough" the result would be 0.2 even without the frame at 0.5, so the case after
    // it settles the bound: 0.1 and 0.3 give 0.3, where 0.1 alone would give 0.1. A result of 0
    // stands for no torso, and the later steps rely on that value.
    const Case cases[] = {
        {"odd count", {{0.2, 0.9}, {0.3, 0.9}, {0.1, 0.9}}, 0.2},
        {"even count takes the upper", {{0.2, 0.9}, {0.3, 0.9}, {0.1, 0.9}, {0.4, 0.9}}, 0.3},
        {"below 0.5 left out", {{0.2, 0.9}, {0.3, 0.49}, {0.1, 0.9}}, 0.2},
        {"0.5 is enough", {{0.2, 0.9}, {0.3, 0.5}, {0.1, 0.9}, {0.4, 0.49}}, 0.2},
        {"0.5 makes the second sample", {{0.3, 0.5}, {0.1, 0.9}}, 0.3},
        {"no confident frame", {{0.2, 0.3}}, 0},
        {"no frames", {}, 0},
    };
    for (const auto& c : cases) {
        SwingModel::PoseTrack track;
        for (const auto& [torso, confidence] : c.torsoAndConfidence) {
            SwingModel::PoseFrame frame;
            addTorso(frame, torso, confidence);
            track.frames.push_back(frame);
        }
        EXPECT_NEAR(torsoLength(track), c.expected, 1e-12) << c.what;
    }

    // A frame missing one of the four joints gives no sample.
    SwingModel::PoseFrame partial;
    addTorso(partial, 0.5);
    partial.joints.erase(PoseJointName::rightHip);
    SwingModel::PoseFrame whole;
    addTorso(whole, 0.2);
    // Had the partial frame counted, the upper median of 0.2 and 0.5 would be 0.5.
    EXPECT_NEAR(torsoLength({"s", {partial, whole}, "m", 2}), 0.2, 1e-12);
}

TEST(PPositionDetection, FivePointMedianSkipsAbsentValues)
{
    // Each value is the upper median of the values present from two frames before to two frames
    // after, with the window cut short at the ends. Frame 2 sees 4, 1, 7, 3 and gives 4; frame 3
    // sees 1, 7, 3 and gives 3. An absent frame stays absent and is not filled from its
    // neighbours.
    EXPECT_EQ(medianFiltered({4, none, 1, 7, 3, none, 2}), (Series{4, none, 4, 3, 3, none, 3}));
    EXPECT_EQ(medianFiltered({}), Series{});
    EXPECT_EQ(medianFiltered({none, 2}), (Series{none, 2}));
}

TEST(PPositionDetection, HighestHandsMustStandAboveTheFramesFiveAway)
{
    // Frames 8 to 12 high: the smoothed heights are equal there, and the earliest wins.
    const auto plateau = flat(21, 0.5, {{8, 0.3}, {9, 0.3}, {10, 0.3}, {11, 0.3}, {12, 0.3}});
    // Falling values are rising hands, so `falling` has its highest hands at the end of whatever
    // range is searched and `rising` has them at the start. Neither is a peak, as the hands do not
    // drop on both sides.
    Series falling, rising;
    for (int i = 0; i < 21; ++i) {
        falling.push_back(0.5 - 0.01 * i);
        rising.push_back(0.3 + 0.01 * i);
    }
    const auto triple = flat(21, 0.5, {{7, 0.3}, {8, 0.3}, {9, 0.3}});
    auto plateauWithGap = plateau;
    // The plateau's first frame is 8, so frame 3 is the one five before it. Without a wrist there,
    // nothing shows that the hands were lower.
    plateauWithGap[3] = none;
    struct Case {
        const char* what;
        Series ys;
        std::int64_t lower, upper;
        std::optional<std::int64_t> expected;
    };
    // The range 5 to 11 holds frames 5 to 10, which is six, while 5 to 10 holds five. In `triple`
    // the last of those five, frame 9, is itself as high as the peak. The case with the peak on
    // frames 6 to 8 removes that doubt: frames 5 and 9 both smooth to 0.5, and the range is still
    // too short.
    const Case cases[] = {
        {"earliest of equal highs", plateau, 0, 21, 8},
        {"range clamped to the series", plateau, -10, 100, 8},
        {"highest at the last frame", falling, 0, 21, none},
        {"highest just before the bound", falling, 0, 15, none},
        {"highest at the first frame", rising, 0, 21, none},
        {"no wrist five frames before", plateauWithGap, 0, 21, none},
        {"six frames are enough", triple, 5, 11, 7},
        {"five frames are not", triple, 5, 10, none},
        {"five frames are not even around a clear peak",
         flat(21, 0.5, {{6, 0.3}, {7, 0.3}, {8, 0.3}}), 5, 10, none},
        {"no wrist at all", Series(21), 0, 21, none},
    };
    for (const auto& c : cases)
        EXPECT_EQ(highestHands(heights(c.ys), c.lower, c.upper), c.expected) << c.what;
}

TEST(PPositionDetection, TopIsTheMiddleOfThePlateauOfHighHands)
{
    // Smoothed heights within 0.05 × torso (0.01) of the highest from frame 20 to 27.
    const auto plateau = flat(60, 0.6,
                              {{20, 0.309},
                               {21, 0.306},
                               {22, 0.303},
                               {23, 0.300},
                               {24, 0.301},
                               {25, 0.304},
                               {26, 0.307},
                               {27, 0.309}});
    const auto& settings = standardSettings;
    // The highest smoothed height is 0.303, so the plateau takes in heights up to 0.313, frames 20
    // to 27. The middle is (20 + 27) / 2, rounded down to 23.
    EXPECT_EQ(topOfBackswing(heights(plateau), 50, 0.2, settings), 23);
    // Without a torso there is no plateau: the highest frame itself.
    EXPECT_EQ(topOfBackswing(heights(plateau), 50, 0, settings),
              highestHands(heights(plateau), 0, 50));
    // High hands from frame 20 to 39, highest (smoothed) from 27: the plateau ends at impact.
    auto longPlateau = flat(60, 0.6, {});
    for (std::size_t i = 20; i < 40; ++i)
        longPlateau[i] = 0.305;
    // The dip is three frames wide because the five-frame median would swallow a narrower one. It
    // smooths to 0.302 on frames 27 to 29, and the earliest of them counts as the highest.
    longPlateau[27] = longPlateau[29] = 0.302;
    longPlateau[28] = 0.300;
    // Impact is the exclusive end of the plateau. With impact at 60 the middle is (20 + 39) / 2 =
    // 29; with impact at 34 it is (20 + 33) / 2 = 26.
    EXPECT_EQ(topOfBackswing(heights(longPlateau), 60, 0.2, settings), 29); // 20...39
    EXPECT_EQ(topOfBackswing(heights(longPlateau), 34, 0.2, settings), 26); // 20...33
    EXPECT_EQ(topOfBackswing(heights(longPlateau), 28, 0.2, settings), none)
        << "the highest hands are the last frame before impact";
    // High hands from the first frame: the plateau starts there.
    const auto fromTheStart = flat(60, 0.6,
                                   {{0, 0.305},
                                    {1, 0.305},
                                    {2, 0.305},
                                    {3, 0.305},
                                    {4, 0.305},
                                    {5, 0.300},
                                    {6, 0.300},
                                    {7, 0.300},
                                    {8, 0.305},
                                    {9, 0.305},
                                    {10, 0.305},
                                    {11, 0.305}});
    // The highest hands come at frame 5, the earliest place where a frame five before, frame 0,
    // exists to compare with. The middle of 0 to 11 rounds down to 5.
    EXPECT_EQ(topOfBackswing(heights(fromTheStart), 50, 0.2, settings), 5); // 0...11
    // Fewer than six frames before impact: no top.
    EXPECT_EQ(topOfBackswing(heights(plateau), 5, 0.2, settings), std::nullopt);
}

TEST(PPositionDetection, TopUncertaintyIsHalfTheRawStretchAtTheTopsHeight)
{
    struct Case {
        const char* what;
        Series ys;
        std::int64_t top;
        std::int64_t expected;
    };
    // The width is the last frame of the stretch minus the first, not the count of frames, and its
    // half is rounded down. In "width 7" the stretch runs from 6 to 13, so 7 / 2 gives 3, where
    // counting its eight frames would give 4. The result is at least 1: after the gap only frames
    // 10 and 11 remain, and half of 1 would round to 0. A top with no wrist, or one outside the
    // track, gives 1 as well.
    const Case cases[] = {
        {"width 3", flat(20, 0.4, {{8, 0.301}, {9, 0.3015}, {10, 0.3}, {11, 0.301}}), 10, 1},
        {"width 4", flat(20, 0.4, {{8, 0.301}, {9, 0.301}, {10, 0.3}, {11, 0.301}, {12, 0.3}}), 10,
         2},
        {"width 7",
         flat(20, 0.4,
              {{6, 0.3}, {7, 0.3}, {8, 0.3}, {9, 0.3}, {10, 0.3}, {11, 0.3}, {12, 0.3}, {13, 0.3}}),
         10, 3},
        {"runs to the last frame",
         flat(14, 0.4, {{9, 0.3}, {10, 0.3}, {11, 0.3}, {12, 0.3}, {13, 0.3}}), 10, 2},
        {"runs to the first frame",
         flat(20, 0.4, {{0, 0.3}, {1, 0.3}, {2, 0.3}, {3, 0.3}, {4, 0.3}}), 2, 2},
        {"a gap ends the stretch", flat(20, 0.4, {{8, 0.3}, {9, none}, {10, 0.3}, {11, 0.3}}), 10,
         1},
        {"no wrist at the top", flat(20, 0.3, {{10, none}}), 10, 1},
        {"top outside the track", flat(20, 0.3, {}), 20, 1},
        {"negative top", flat(20, 0.3, {}), -1, 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(topUncertainty(heights(c.ys), c.top, standardSettings), c.expected) << c.what;
}

TEST(PPositionDetection, CrossingIsTheFlattestFrameOfTheFirstNearHorizontalRun)
{
    struct Case {
        const char* what;
        Series angles;
        std::int64_t lower, upper;
        std::optional<std::int64_t> expected;
    };
    // An angle counts by its distance from the nearer of 0 and 180 degrees, so -178 is 2 away and
    // flatter than 175, which is 5 away. In the first case the run is 9, 4, 7 and frame 3 wins;
    // the 2 at frame 6 is flatter but lies in a second run, after the 15. A range of one frame
    // gives nothing even though its 9 is inside the band.
    const Case cases[] = {
        {"first run only", {30, 12, 9, 4, 7, 15, 2}, 0, 7, 3},
        {"both directions count", {175, -178, 40}, 0, 3, 1},
        {"gaps do not end a run", {30, 8, none, 3, 20}, 0, 5, 3},
        {"earlier wins a tie", {5, -5, 175}, 0, 3, 0},
        {"exactly 10 is in the band", {50, 10, 170, 45}, 0, 4, 1},
        {"never near horizontal", {30, 20, -60}, 0, 3, none},
        {"range respected", {2, 40, 9, 6}, 1, 4, 3},
        {"range clamped", {40, 9}, -3, 10, 1},
        {"one frame is too few", {40, 9}, 1, 2, none},
    };
    for (const auto& c : cases)
        EXPECT_EQ(crossing(c.angles, c.lower, c.upper), c.expected) << c.what;
}

/// A wrist at rest at (0.5, 0.6) up to `restEnd`, then moving 0.01 a frame up and to the left.
WristSeries restThenMove(std::size_t count, std::size_t restEnd)
{
    WristSeries out;
    for (std::size_t i = 0; i < count; ++i) {
        // With a torso of 0.2 the stillness limit is 0.006, so a single moving frame, 0.01 on each
        // axis, is enough to spoil a window.
        const double moved = i > restEnd ? 0.01 * static_cast<double>(i - restEnd) : 0;
        out.push_back(NormalizedPoint{0.5 - moved, 0.6 - moved});
    }
    return out;
}

TEST(PPositionDetection, AddressIsWhereTheMovementToTheTopBegins)
{
    const auto& settings = standardSettings; // still: 12 frames within 0.03 × torso
    const double torso = 0.2;

    // At rest to frame 40, then moving to the top at 70.
    EXPECT_EQ(address(restThenMove(80, 40), 70, 75, torso, settings), 41);

    // Walking back, the wrist comes back toward its top point: the walk stops there.
    WristSeries returning;
    for (int i = 0; i <= 30; ++i) {
        // The wrist is at 0.5 at the top and at 0.4 on frame 20. Before that it lies nearer the
        // top again: 0.096 away on frame 19 and 0.092 on frame 18. One frame of 0.004 does not
        // stop the walk, but two together do. Twelve frames of this drift span 0.044, so no window
        // here is still and stillness cannot be what ends the walk.
        const double x = i >= 20 ? 0.5 - 0.01 * (30 - i) : 0.4 + 0.004 * (20 - i);
        returning.push_back(NormalizedPoint{x, 0.5});
    }
    EXPECT_EQ(address(returning, 30, 30, torso, settings), 18);

    // The window just before the top is still: the forward search finds its end.
    EXPECT_EQ(address(restThenMove(40, 29), 30, 35, torso, settings), 29);
    // ... but not when that window starts at frame 0.
    EXPECT_EQ(address(restThenMove(20, 11), 12, 15, torso, settings), none);

    // Without a top the forward search runs up to impact and takes the last still window.
    EXPECT_EQ(address(restThenMove(40, 20), none, 30, torso, settings), 20);
    // It never tests the window of the first k frames: at rest on those alone is no address.
    EXPECT_EQ(address(restThenMove(40, 11), none, 30, torso, settings), none);
    // A missing wrist spoils every window holding it.
    auto gap = restThenMove(40, 20);
    gap[20] = none;
    // Every window that reaches frame 20 now holds the gap, so the last still one is frames 8 to
    // 19.
    EXPECT_EQ(address(gap, none, 30, torso, settings), 19);

    // No torso: even a perfectly still wrist has no address.
    EXPECT_EQ(address(restThenMove(80, 40), 70, 75, 0, settings), none);
    // The wrist never moves here, so its spread of 0 would fit within a limit of 0. A torso of 0
    // must therefore be refused outright and not left to the comparison.
    EXPECT_EQ(address(restThenMove(40, 39), none, 39, 0, settings), none);

    // A window of no frames is never still, however the length is given, so the walk back from
    // the top runs to the first frame.
    for (std::int64_t frames : {std::int64_t{0}, std::numeric_limits<std::int64_t>::min()}) {
        Settings noWindow = settings;
        noWindow.stillnessFrames = frames;
        EXPECT_EQ(address(restThenMove(80, 40), 70, 75, torso, noWindow), 0) << frames;
    }
}

TEST(PPositionDetection, NothingToFindGivesUnavailablePositions)
{
    const Reason notFound = Reason::notFoundInThisSwing;
    const Reason shaft = Reason::needsClubTracking;
    // One reason per position, p1 to p10 in order. The seventh entry only holds p7's place: impact
    // is given by the caller, so p7 is available even on an empty track, and the loop below does
    // not read its reason.
    const std::vector<Reason> reasons{notFound, shaft,    notFound, notFound, notFound,
                                      shaft,    notFound, shaft,    notFound, notFound};

    SwingModel::PoseTrack torsoOnly;
    for (int i = 0; i < 30; ++i) {
        SwingModel::PoseFrame frame;
        frame.frame = i;
        addTorso(frame, 0.2);
        torsoOnly.frames.push_back(frame);
    }
    struct Case {
        const char* what;
        SwingModel::PoseTrack track;
        std::int64_t impact;
    };
    const Case cases[] = {{"empty track", {}, 0}, {"no wrists", torsoOnly, 20}};
    for (const auto& c : cases) {
        const auto analysis = analyse(c.track, c.impact, none, standardSettings);
        EXPECT_FALSE(analysis.handedness) << c.what;
        EXPECT_EQ(analysis.topUncertaintyFrames, 1) << c.what;
        // Stops the test here on a wrong size, because the loop reads ten entries by index.
        ASSERT_EQ(analysis.positions.size(), 10u);
        for (std::size_t i = 0; i < 10; ++i) {
            const auto& p = analysis.positions[i];
            EXPECT_EQ(p.name, static_cast<PPositionName>(i));
            if (p.name == PPositionName::p7) {
                EXPECT_EQ(p.frame, c.impact) << c.what;
                EXPECT_FALSE(p.unavailable);
            } else {
                EXPECT_FALSE(p.frame) << c.what << " " << i;
                EXPECT_EQ(p.unavailable, reasons[i]) << c.what << " " << i;
            }
        }
    }
}

TEST(PPositionDetection, ShortBackswingHasNoTopAndSearchesTheAddressUpToImpact)
{
    // A wrist at rest throughout, impact at frame 5: fewer than six frames can hold no top.
    auto track =
        leftWristTrack(std::vector<std::optional<NormalizedPoint>>(40, NormalizedPoint{0.5, 0.6}));
    for (auto& frame : track.frames)
        addTorso(frame, 0.2);
    auto p1 = [&](std::int64_t stillnessFrames) {
        Settings settings = standardSettings;
        settings.stillnessFrames = stillnessFrames;
        return positions(track, 5, Handedness::right, settings)[0].frame;
    };
    // Twelve frames do not fit before impact at frame 5, although the wrist is still throughout.
    // Three do: the last such window is frames 2 to 4, so the address is 4.
    EXPECT_EQ(p1(12), none);
    EXPECT_EQ(p1(3), 4);
    // A window of no frames is never still.
    EXPECT_EQ(p1(0), none);
    EXPECT_EQ(p1(-2), none);
}

PoseFrame arms(double leftElbowDegrees, double rightElbowDegrees)
{
    // Each upper arm hangs straight down from its shoulder; the forearm opens by the angle.
    auto arm = [](PoseFrame& frame, Arm joints, double x, double degrees) {
        // The angle is measured at the elbow from the direction of the shoulder. At 180 degrees
        // the wrist lands at y 0.6, straight below the elbow; at 90 it lies level with the elbow,
        // 0.1 to the side.
        const double radians = degrees * std::numbers::pi / 180;
        const NormalizedPoint elbow{x, 0.5};
        frame.joints[joints.shoulder] = {{x, 0.4}, 0.9};
        frame.joints[joints.elbow] = {elbow, 0.9};
        frame.joints[joints.wrist] = {{x + 0.1 * std::sin(radians), 0.5 - 0.1 * std::cos(radians)},
                                      0.9};
    };
    PoseFrame frame;
    arm(frame, leftArm, 0.6, leftElbowDegrees);
    arm(frame, rightArm, 0.4, rightElbowDegrees);
    return frame;
}

TEST(SwingGeometry, ArmStraightnessIsTheElbowAngle)
{
    const auto frame = arms(180, 90);
    EXPECT_NEAR(*SwingGeometry::armStraightness(frame, Handedness::right), 180, 1e-9);
    EXPECT_NEAR(*SwingGeometry::armStraightness(frame, Handedness::left), 90, 1e-9);

    auto folded = frame;
    // With the wrist on the elbow the forearm has no length and so no direction, which leaves the
    // angle undefined.
    folded.joints[PoseJointName::leftWrist] = folded.joints[PoseJointName::leftElbow];
    EXPECT_FALSE(SwingGeometry::armStraightness(folded, Handedness::right));
    auto missing = frame;
    missing.joints.erase(PoseJointName::rightElbow);
    EXPECT_FALSE(SwingGeometry::armStraightness(missing, Handedness::left));
    // Only the lead arm's joints are needed, so the missing right elbow does not affect a
    // right-handed reading.
    EXPECT_TRUE(SwingGeometry::armStraightness(missing, Handedness::right));
}

TEST(SwingGeometry, TheLeadSideIsTheClearlyStraighterArm)
{
    struct Case {
        double left, right;
        std::optional<Handedness> expected;
    };
    // With a minimum of 15 degrees, 180 against 164.9 differs by 15.1 and decides, while 180
    // against 165.1 differs by 14.9 and leaves the side open.
    const Case cases[] = {
        {180, 90, Handedness::right}, {90, 180, Handedness::left}, {180, 164.9, Handedness::right},
        {180, 165.1, none},           {165.1, 180, none},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SwingGeometry::leadSide(arms(c.left, c.right), 15), c.expected)
            << c.left << " " << c.right;

    // A difference of exactly the minimum decides.
    const auto frame = arms(170, 150);
    // The difference is computed from the measured angles because rounding may keep it from being
    // exactly 20. The next larger double as the minimum must then already fail, which shows the
    // bound is inclusive.
    const double difference = *SwingGeometry::armStraightness(frame, Handedness::right) -
                              *SwingGeometry::armStraightness(frame, Handedness::left);
    EXPECT_EQ(SwingGeometry::leadSide(frame, difference), Handedness::right);
    EXPECT_EQ(SwingGeometry::leadSide(frame, std::nextafter(difference, 100.0)), none);

    auto oneArm = frame;
    oneArm.joints.erase(PoseJointName::rightShoulder);
    EXPECT_EQ(SwingGeometry::leadSide(oneArm, 15), none);
}

TEST(SwingGeometry, LeadArmAngleFromShoulderToWristWithYDown)
{
    struct Case {
        NormalizedPoint wrist;
        double degrees;
    };
    // The angle is that of the wrist minus the shoulder. As y grows downward, an arm hanging down
    // reads 90 and one pointing up reads -90; up and to the left by 0.1 each gives -135.
    const Case cases[] = {
        {{0.7, 0.5}, 0}, {{0.5, 0.7}, 90}, {{0.3, 0.5}, 180}, {{0.5, 0.3}, -90}, {{0.4, 0.4}, -135},
    };
    for (const auto& c : cases) {
        PoseFrame frame;
        frame.joints[PoseJointName::leftShoulder] = {{0.5, 0.5}, 0.9};
        frame.joints[PoseJointName::leftWrist] = {c.wrist, 0.9};
        EXPECT_NEAR(*SwingGeometry::leadArmAngle(frame, Handedness::right), c.degrees, 1e-9);
        // Only left arm joints are present, and a left-handed golfer's lead arm is the right one.
        EXPECT_FALSE(SwingGeometry::leadArmAngle(frame, Handedness::left));
    }
}

} // namespace
