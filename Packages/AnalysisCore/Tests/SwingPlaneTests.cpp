/*
 * Checks how a club shaft is found for a frame, how far a point lies from the swing's reference
 * line, and how shafts are suggested where none was drawn. The plane tests feed placements to the
 * frame lookup and to the reference line, which in turn is what deviations are measured from. The
 * suggestion tests follow a chain: drawn shafts become anchors of angle and length, confident
 * wrists become grips, and the two together give suggested placements. Positions are fractions of
 * the picture, so angles and lengths hold only once x is scaled by the aspect ratio.
 */
#include "AnalysisCore/ShaftSuggestion.h"
#include "AnalysisCore/SwingPlane.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

using namespace AnalysisCore;
using SwingModel::NormalizedPoint;
using SwingModel::PoseJointName;
using SwingModel::ShaftPlacement;

namespace {

constexpr double pi = std::numbers::pi;

// A placement counts as drawn unless the last argument marks it suggested. The frame lookup treats
// both kinds alike, while the anchors skip suggested ones.
ShaftPlacement placed(std::int64_t frame, NormalizedPoint grip, NormalizedPoint head,
                      bool suggested = false)
{
    return {frame, grip, head, suggested};
}

// The context names the case in a failure message, since the reported position is inside this
// helper and not at the caller. Blended coordinates carry rounding error, so they are compared
// with a tolerance.
void expectNear(const NormalizedPoint& actual, const NormalizedPoint& expected,
                const std::string& context)
{
    EXPECT_NEAR(actual.x, expected.x, 1e-12) << context;
    EXPECT_NEAR(actual.y, expected.y, 1e-12) << context;
}

TEST(SwingPlane, ShaftIsTheDrawnOneOrABlendBetweenNeighboursNeverExtrapolated)
{
    const std::vector<ShaftPlacement> one{placed(10, {0.2, 0.5}, {0.4, 0.9})};
    // Exact equality is fair here: a frame with its own placement gets those points back
    // unblended.
    EXPECT_EQ(SwingPlane::shaft(10, one),
              (SwingPlane::ShaftAtFrame{10, {0.2, 0.5}, {0.4, 0.9}, false}));
    EXPECT_EQ(SwingPlane::shaft(9, one), std::nullopt);
    EXPECT_EQ(SwingPlane::shaft(11, one), std::nullopt);
    EXPECT_EQ(SwingPlane::shaft(0, {}), std::nullopt);

    // Out of order, a suggested one in the middle: it counts like a drawn one.
    const std::vector<ShaftPlacement> three{placed(20, {0.6, 0.1}, {0.9, 0.1}),
                                            placed(0, {0.2, 0.5}, {0.2, 0.9}),
                                            placed(10, {0.4, 0.5}, {0.6, 0.9}, true)};
    struct Case {
        std::int64_t frame;
        std::optional<SwingPlane::ShaftAtFrame> expected;
    };
    // Frame 5 lies halfway between 0 and 10, so the grip's x is (0.2 + 0.4) / 2 = 0.3 and the
    // head's is (0.2 + 0.6) / 2 = 0.4. Frame 1 is a tenth of the way, giving 0.22 and 0.24. Frame
    // 10 has its own placement, so it is not interpolated even though that one was suggested.
    // Frames -1 and 21 fall outside the placements and get nothing.
    const Case cases[] = {
        {5, SwingPlane::ShaftAtFrame{5, {0.3, 0.5}, {0.4, 0.9}, true}},
        {10, SwingPlane::ShaftAtFrame{10, {0.4, 0.5}, {0.6, 0.9}, false}},
        {15, SwingPlane::ShaftAtFrame{15, {0.5, 0.3}, {0.75, 0.5}, true}},
        {1, SwingPlane::ShaftAtFrame{1, {0.22, 0.5}, {0.24, 0.9}, true}},
        {-1, std::nullopt},
        {21, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto shaft = SwingPlane::shaft(c.frame, three);
        // Stops the test before an empty optional on either side could be dereferenced below.
        ASSERT_EQ(shaft.has_value(), c.expected.has_value()) << c.frame;
        if (!shaft)
            continue;
        EXPECT_EQ(shaft->frame, c.frame);
        EXPECT_EQ(shaft->isInterpolated, c.expected->isInterpolated) << c.frame;
        expectNear(shaft->grip, c.expected->grip, std::to_string(c.frame));
        expectNear(shaft->head, c.expected->head, std::to_string(c.frame));
    }
}

TEST(SwingPlane, FramesAtTheEndsOfTheIntegerRangeBlendWithoutOverflow)
{
    // Frames arrive from synced records: the distance between two of them may not fit a signed
    // 64-bit integer, so the blend must be taken in doubles.
    constexpr auto lowest = std::numeric_limits<std::int64_t>::min();
    constexpr auto highest = std::numeric_limits<std::int64_t>::max();
    const std::vector<ShaftPlacement> far{placed(highest, {0.4, 0.5}, {0.6, 0.9}),
                                          placed(lowest, {0.2, 0.5}, {0.2, 0.7})};
    // Zero is halfway between the two extremes to within rounding, so the head is ((0.2 + 0.6) /
    // 2, (0.7 + 0.9) / 2) = (0.4, 0.8).
    const auto shaft = SwingPlane::shaft(0, far);
    ASSERT_TRUE(shaft);
    EXPECT_TRUE(shaft->isInterpolated);
    expectNear(shaft->grip, {0.3, 0.5}, "grip");
    expectNear(shaft->head, {0.4, 0.8}, "head");

    // The suggestion blend meets the same distance: halfway between 0 and 90 degrees is 45, and
    // between lengths 0.2 and 0.4 is 0.3.
    const auto suggested =
        ShaftSuggestion::placements({{highest, 90, 0.4}, {lowest, 0, 0.2}}, {{0, {0.5, 0.5}}}, 1);
    ASSERT_EQ(suggested.size(), 1u);
    expectNear(suggested[0].head, {0.5 + 0.3 * std::cos(pi / 4), 0.5 + 0.3 * std::sin(pi / 4)},
               "suggested head");
}

TEST(SwingPlane, OfTwoPlacementsOnOneFrameTheEarlierGivenWins)
{
    std::vector<ShaftPlacement> placements{
        placed(8, {0.9, 0.9}, {0.8, 0.8}), placed(3, {0.1, 0.1}, {0.2, 0.2}),
        placed(3, {0.3, 0.3}, {0.4, 0.4}), placed(0, {0.5, 0.5}, {0.6, 0.6}, true)};
    EXPECT_EQ(SwingPlane::shaft(3, placements),
              (SwingPlane::ShaftAtFrame{3, {0.1, 0.1}, {0.2, 0.2}, false}));
    // The reference line is the earliest frame's shaft, suggested or not.
    EXPECT_EQ(SwingPlane::referenceLine(placements),
              (SwingPlane::ReferenceLine{{0.5, 0.5}, {0.6, 0.6}}));
    // Removes the suggested shaft on frame 0. Frame 3 is then the earliest, and its first given
    // placement must win here too.
    placements.pop_back();
    EXPECT_EQ(SwingPlane::referenceLine(placements),
              (SwingPlane::ReferenceLine{{0.1, 0.1}, {0.2, 0.2}}));
    EXPECT_EQ(SwingPlane::referenceLine({}), std::nullopt);
}

TEST(SwingPlane, DeviationIsTheSignedPictureDistanceFromTheLine)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Runs along x from left to right. With y growing downwards, a point below it deviates
    // negatively and one above it positively.
    const SwingPlane::ReferenceLine flat{{0, 0}, {1, 0}};
    struct Case {
        NormalizedPoint point;
        SwingPlane::ReferenceLine line;
        double aspectRatio;
        std::optional<double> expected;
    };
    // The third case lies past the line's end and still gives -0.1, so the distance is to the
    // endless line and not to the segment. Swapping the line's ends flips the sign. For the
    // vertical line, an x offset of 0.1 times the aspect ratio 2 gives 0.2. An aspect ratio that
    // is not a positive number, or a line whose two points coincide, has no answer.
    const Case cases[] = {
        {{0.5, 0.1}, flat, 1, -0.1},
        {{0.5, -0.1}, flat, 1, 0.1},
        {{3, 0.1}, flat, 1, -0.1},
        {{0.5, 0.1}, {{1, 0}, {0, 0}}, 1, 0.1},
        // A vertical line: x offsets count in frame heights.
        {{0.6, 0.5}, {{0.5, 0}, {0.5, 1}}, 2, 0.2},
        {{0.5, 0.1}, flat, 0, std::nullopt},
        {{0.5, 0.1}, flat, -1, std::nullopt},
        {{0.5, 0.1}, flat, nan, std::nullopt},
        {{0.5, 0.1}, {{0.3, 0.3}, {0.3, 0.3}}, 1, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto d = SwingPlane::deviation(c.point, c.line, c.aspectRatio);
        ASSERT_EQ(d.has_value(), c.expected.has_value()) << c.point.x << "," << c.point.y;
        if (d) {
            EXPECT_NEAR(*d, *c.expected, 1e-12) << c.point.x << "," << c.point.y;
        }
    }
}

TEST(ShaftSuggestion, AnchorsMeasureDrawnShaftsOnThePicture)
{
    const std::vector<ShaftPlacement> placements{
        placed(12, {0.5, 0.5}, {0.5, 0.8}), placed(4, {0.5, 0.5}, {0.6, 0.5}),
        placed(6, {0.5, 0.5}, {0.4, 0.4}, true), placed(2, {0.5, 0.5}, {0.4, 0.5})};
    // The suggested shaft on frame 6 yields no anchor, and the others keep the order given. Angles
    // run from +x towards +y, so a head straight below the grip is at 90 degrees. The level shaft
    // of 0.1 picture widths measures 0.1 × 16 / 9 frame heights.
    const auto anchors = ShaftSuggestion::anchors(placements, 16.0 / 9.0);
    ASSERT_EQ(anchors.size(), 3u);
    EXPECT_EQ(anchors[0].frame, 12);
    EXPECT_NEAR(anchors[0].angle, 90, 1e-9);
    EXPECT_NEAR(anchors[0].length, 0.3, 1e-12);
    EXPECT_EQ(anchors[1].frame, 4);
    EXPECT_NEAR(anchors[1].angle, 0, 1e-9);
    EXPECT_NEAR(anchors[1].length, 0.1 * 16.0 / 9.0, 1e-12);
    EXPECT_EQ(anchors[2].frame, 2);
    EXPECT_NEAR(anchors[2].angle, 180, 1e-9);

    // The aspect ratio scales x alone, so an upright shaft measures the same on a square picture.
    const auto square = ShaftSuggestion::anchors(placements, 1);
    EXPECT_NEAR(square[0].angle, 90, 1e-9);
    EXPECT_NEAR(square[0].length, 0.3, 1e-12);
}

/// The direction (degrees) and picture length of a suggested shaft.
std::pair<double, double> measured(const ShaftPlacement& p, double aspectRatio)
{
    // Puts the x offset in frame heights, the unit y already has.
    const double dx = (p.head.x - p.grip.x) * aspectRatio;
    const double dy = p.head.y - p.grip.y;
    return {std::atan2(dy, dx) * 180 / pi, std::hypot(dx, dy)};
}

// The smaller angle between two directions, from 0 to 180. It is needed because 180 and -180 are
// the same direction: for 170 and -170 the difference of 340 becomes 20.
double angleGap(double a, double b)
{
    const double d = std::fmod(std::abs(a - b), 360.0);
    return d > 180 ? 360 - d : d;
}

TEST(ShaftSuggestion, PlacementsBlendAnglesAlongTheShorterArcAndHoldAtTheEnds)
{
    const double aspect = 1.5;
    // Given out of order.
    const std::vector<ShaftSuggestion::Anchor> anchors{{10, -170, 0.4}, {0, 170, 0.2}};
    ShaftSuggestion::Grips grips;
    // Frames -5 and 15 lie outside the anchors, to show that the nearest anchor's angle and length
    // are held there. The grip moves on each frame, so a held shaft must still follow the hands.
    for (std::int64_t f : {-5, 0, 5, 10, 15})
        grips[f] = {0.4 + f * 0.01, 0.5};
    const auto placements = ShaftSuggestion::placements(anchors, grips, aspect);
    ASSERT_EQ(placements.size(), 5u);
    struct Case {
        double angle, length;
    };
    // From 170 to -170 the shorter arc is 20 degrees across 180, so frame 5 points at 180. A plain
    // average would give 0, the opposite direction.
    const Case expected[] = {{170, 0.2}, {170, 0.2}, {180, 0.3}, {-170, 0.4}, {-170, 0.4}};
    for (std::size_t i = 0; i < placements.size(); ++i) {
        const auto& p = placements[i];
        // Placements come back in ascending frame order, though the anchors were given out of
        // order.
        EXPECT_EQ(p.frame, std::int64_t(i) * 5 - 5);
        EXPECT_EQ(p.grip, grips.at(p.frame));
        EXPECT_TRUE(p.isSuggested);
        const auto [angle, length] = measured(p, aspect);
        EXPECT_NEAR(angleGap(angle, expected[i].angle), 0, 1e-9) << p.frame;
        EXPECT_NEAR(length, expected[i].length, 1e-12) << p.frame;
    }
}

TEST(ShaftSuggestion, AngleBlendCases)
{
    struct Case {
        double from, to, expectedMidway;
    };
    // From 10 to 350 the difference of 340 is taken as -20, so midway is 0. At exactly half a turn
    // both arcs are equally long, and the blend keeps the sign of the difference: 0 to 180 passes
    // 90, while 0 to -180 passes -90.
    const Case cases[] = {
        {170, -170, 180}, {-170, 170, 180}, {10, 350, 0}, {350, 10, 0},
        {0, 180, 90},     {0, -180, -90},   {30, 90, 60}, {-90, 0, -45},
    };
    ShaftSuggestion::Grips grips{{5, {0.5, 0.5}}};
    for (const auto& c : cases) {
        const auto p = ShaftSuggestion::placements({{0, c.from, 0.2}, {10, c.to, 0.2}}, grips, 1);
        ASSERT_EQ(p.size(), 1u);
        EXPECT_NEAR(angleGap(measured(p[0], 1).first, c.expectedMidway), 0, 1e-9)
            << c.from << " -> " << c.to;
    }
}

TEST(ShaftSuggestion, PlacementsNeedAnchorsGripsAndAPositiveAspectRatio)
{
    const ShaftSuggestion::Grips grips{{3, {0.5, 0.5}}};
    // A single anchor is enough, as its angle and length are held for other frames.
    const std::vector<ShaftSuggestion::Anchor> anchors{{0, 45, 0.2}};
    EXPECT_TRUE(ShaftSuggestion::placements({}, grips, 1).empty());
    EXPECT_TRUE(ShaftSuggestion::placements(anchors, {}, 1).empty());
    EXPECT_TRUE(ShaftSuggestion::placements(anchors, grips, 0).empty());
    EXPECT_TRUE(ShaftSuggestion::placements(anchors, grips, -2).empty());
    // A frame carrying an anchor gets a suggestion too; the caller drops it.
    const auto on = ShaftSuggestion::placements(anchors, {{0, {0.5, 0.5}}}, 2);
    ASSERT_EQ(on.size(), 1u);
    // Length is in frame heights, so at aspect ratio 2 the x offset is halved when turned back
    // into picture widths: about 0.071 across against 0.141 down.
    expectNear(on[0].head, {0.5 + 0.2 * std::cos(pi / 4) / 2, 0.5 + 0.2 * std::sin(pi / 4)},
               "anchored frame");
}

// The two numbers are confidences, and an empty one leaves that wrist out of the pose. The wrists
// stay at fixed points, so the expected grip is their midpoint (0.45, 0.65).
SwingModel::PoseFrame poseWithWrists(std::int64_t frame, std::optional<double> left,
                                     std::optional<double> right)
{
    SwingModel::PoseFrame pose{frame, {}};
    pose.joints[PoseJointName::nose] = {{0.5, 0.1}, 0.9};
    if (left)
        pose.joints[PoseJointName::leftWrist] = {{0.4, 0.6}, *left};
    if (right)
        pose.joints[PoseJointName::rightWrist] = {{0.5, 0.7}, *right};
    return pose;
}

TEST(ShaftSuggestion, GripsAreWristMidpointsOnConfidentFrames)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    SwingModel::PoseTrack track;
    // The limit 0.5 is itself accepted, and both wrists must reach it: 0.49 on either side, a
    // confidence that is not a number, or a missing wrist rejects the frame.
    track.frames = {
        poseWithWrists(0, 0.5, 0.5),
        poseWithWrists(1, 0.5, 0.49),
        poseWithWrists(2, 0.49, 0.9),
        poseWithWrists(3, 0.9, nan),
        poseWithWrists(4, 0.9, std::nullopt),
        poseWithWrists(5, 0.8, 0.7),
        {6, {}},
        poseWithWrists(7, 0.95, 0.95),
        poseWithWrists(8, 0.95, 0.95),
    };
    // Frame 6 has no body; frame 9 has no pose entry at all.
    for (auto hand : {Handedness::right, Handedness::left}) {
        // The frame count 8 shuts out frame 8 despite its confident wrists. The grip is the same
        // for either hand.
        const auto grips = ShaftSuggestion::grips(track, hand, 8, 0.5);
        ASSERT_EQ(grips.size(), 3u);
        for (std::int64_t f : {0, 5, 7})
            expectNear(grips.at(f), {0.45, 0.65}, std::to_string(f));
    }
    // With room for ten frames, frame 8 joins 0, 5 and 7, while frame 9 adds nothing.
    EXPECT_EQ(ShaftSuggestion::grips(track, Handedness::right, 10, 0.5).size(), 4u);
    EXPECT_TRUE(ShaftSuggestion::grips(track, Handedness::right, 0, 0.5).empty());
    EXPECT_TRUE(ShaftSuggestion::grips(track, Handedness::right, -3, 0.5).empty());
}

} // namespace
