/*
 * Checks annotation geometry, hit testing and editing, largely with tables of cases. Points are
 * normalised to the frame, while angles and distances are judged on the picture, so many cases
 * vary the aspect ratio to catch code that forgets to scale x. Hit tolerances behave as fractions
 * of the frame height. The later tests build on the earlier ideas: editing picks a target from the
 * handles and outlines that the hit tests cover on their own.
 */
#include "AnalysisCore/AnnotationEditing.h"
#include "AnalysisCore/AnnotationGeometry.h"
#include "AnalysisCore/AnnotationHitTest.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace AnalysisCore;
using SwingModel::Annotation;
using SwingModel::NormalizedPoint;
using Kind = Annotation::Kind;

namespace {

constexpr double pi = std::numbers::pi;

// Builds an annotation from the fields these tests vary. The others are fixed, so two drawings
// with the same arguments compare equal, which the `topmost` checks rely on.
Annotation drawing(std::string id, Kind kind, std::vector<NormalizedPoint> points,
                   Annotation::Binding binding = Annotation::Binding::all())
{
    return Annotation{std::move(id),
                      kind,
                      std::move(points),
                      Annotation::Style::defaultStyle(),
                      binding,
                      std::nullopt,
                      std::nullopt,
                      std::nullopt,
                      1.0};
}

void expectNear(const NormalizedPoint& actual, const NormalizedPoint& expected,
                const std::string& context)
{
    // The margin absorbs rounding in the last digits while still failing on a real geometric
    // error.
    EXPECT_NEAR(actual.x, expected.x, 1e-12) << context;
    EXPECT_NEAR(actual.y, expected.y, 1e-12) << context;
}

/// The direction of `p` seen from `a` on the picture, in degrees.
double pictureDirection(const NormalizedPoint& p, const NormalizedPoint& a, double aspectRatio)
{
    // Scaling x by the aspect ratio puts both offsets in frame heights, without which the
    // arctangent would give the angle in the squashed unit square.
    return std::atan2(p.y - a.y, (p.x - a.x) * aspectRatio) * 180 / pi;
}

// The angle is unsigned and lies between 0 and 180 degrees, so swapping the two outer points must
// not change it.
TEST(AnnotationGeometry, DegreesMeasuresTheAngleSeenOnThePicture)
{
    struct Case {
        NormalizedPoint vertex, from, to;
        double aspectRatio;
        double expected;
    };
    // With A = 2 the point (1, 1) sits at (2, 1) on the picture, so the angle is atan(1/2), about
    // 26.6 degrees, instead of 45. An arm of zero length has no direction, and the expected angle
    // is then 0.
    const Case cases[] = {
        {{0, 0}, {1, 0}, {1, 1}, 1, 45},
        {{0, 0}, {1, 0}, {1, 1}, 2, std::atan(0.5) * 180 / pi},
        {{0, 0}, {1, 1}, {1, 0}, 2, std::atan(0.5) * 180 / pi},
        {{0.5, 0.5}, {0.2, 0.5}, {0.9, 0.5}, 1.5, 180},
        {{0.5, 0.5}, {0.8, 0.5}, {0.9, 0.5}, 1.5, 0},
        {{0.5, 0.5}, {0.5, 0.5}, {0.9, 0.1}, 1, 0},
        {{0.5, 0.5}, {0.9, 0.1}, {0.5, 0.5}, 1, 0},
        {{0.5, 0.5}, {0.5, 0.2}, {0.8, 0.5}, 16.0 / 9.0, 90},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(AnnotationGeometry::degrees(c.vertex, c.from, c.to, c.aspectRatio), c.expected,
                    1e-9)
            << c.vertex.x << "," << c.vertex.y << " A=" << c.aspectRatio;
}

// The ends come back in drawing order: the first lies on the `from` side and the second on the
// `through` side, so reversing the points swaps them.
TEST(AnnotationGeometry, ExtendToEdgesReachesTheBorderOrGivesNothing)
{
    using Pair = std::pair<NormalizedPoint, NormalizedPoint>;
    struct Case {
        NormalizedPoint from, through;
        std::optional<Pair> expected;
    };
    // The steep row has slope 0.4 / 0.1 = 4, so from (0.5, 0.5) it reaches y = 0 at x = 0.5 -
    // 0.125 = 0.375 and y = 1 at 0.625. The rows expecting nothing cover equal points, a line that
    // touches the frame in just one corner, and lines that miss it.
    const Case cases[] = {
        {{0.2, 0.5}, {0.4, 0.5}, Pair{{0, 0.5}, {1, 0.5}}},
        {{0.4, 0.5}, {0.2, 0.5}, Pair{{1, 0.5}, {0, 0.5}}},
        {{0.3, 0.1}, {0.3, 0.2}, Pair{{0.3, 0}, {0.3, 1}}},
        // A diagonal meets two borders at once in each corner.
        {{0.25, 0.25}, {0.75, 0.75}, Pair{{0, 0}, {1, 1}}},
        // A steep line leaves through top and bottom, not through the sides.
        {{0.5, 0.5}, {0.6, 0.9}, Pair{{0.375, 0}, {0.625, 1}}},
        // A point on the border is itself the first end.
        {{0, 0.5}, {0.5, 0.75}, Pair{{0, 0.5}, {1, 1}}},
        // Both points outside the frame, the line crossing it.
        {{-1, 0.5}, {2, 0.5}, Pair{{0, 0.5}, {1, 0.5}}},
        {{0.3, 0.3}, {0.3, 0.3}, std::nullopt},
        {{1, 0}, {2, 1}, std::nullopt},
        {{1.5, 0.2}, {1.5, 0.8}, std::nullopt},
        {{0, 2}, {1, 3}, std::nullopt},
    };
    for (const auto& c : cases) {
        const std::string context = std::to_string(c.from.x) + "," + std::to_string(c.from.y) +
                                    " -> " + std::to_string(c.through.x) + "," +
                                    std::to_string(c.through.y);
        const auto ends = AnnotationGeometry::extendToEdges(c.from, c.through);
        // Stops the test on a mismatch, so both optionals are filled whenever the ends are
        // compared below.
        ASSERT_EQ(ends.has_value(), c.expected.has_value()) << context;
        if (ends) {
            expectNear(ends->first, c.expected->first, context);
            expectNear(ends->second, c.expected->second, context);
        }
    }
}

TEST(AnnotationGeometry, ExtendToEdgesToleratesRoundingOnTheBorder)
{
    // 0.1, 0.2 and 0.3 are not exact in binary: the crossings land a rounding error off the
    // border and must still count as on it.
    auto ends = AnnotationGeometry::extendToEdges({0.1, 0.1}, {0.3, 0.3});
    ASSERT_TRUE(ends);
    expectNear(ends->first, {0, 0}, "diagonal");
    expectNear(ends->second, {1, 1}, "diagonal");
    // Slope 2 through (0.1, 0.1) meets y = 0 at x = 0.05 and y = 1 at x = 0.55.
    ends = AnnotationGeometry::extendToEdges({0.1, 0.1}, {0.2, 0.3});
    ASSERT_TRUE(ends);
    expectNear(ends->first, {0.05, 0}, "steep");
    expectNear(ends->second, {0.55, 1}, "steep");
}

TEST(AnnotationGeometry, ConstrainSnapsThePictureDirectionToMultiplesOf45Degrees)
{
    const NormalizedPoint anchor{0.5, 0.5};
    // Places a point at a given picture angle and distance from the anchor. Dividing x by the
    // aspect ratio undoes the picture scaling, so the same call gives both the input and the
    // expected result.
    auto at = [&](double degrees, double length, double aspectRatio) {
        const double r = degrees * pi / 180;
        return NormalizedPoint{anchor.x + length * std::cos(r) / aspectRatio,
                               anchor.y + length * std::sin(r)};
    };
    struct Case {
        double degrees, aspectRatio, snapped;
    };
    // The switch between neighbouring directions lies at 22.5 degrees from each, so 20 falls to 0
    // and 25 rises to 45. Negative angles and ratios other than 1 follow the same rule.
    const Case cases[] = {
        {20, 1, 0},      {25, 1, 45},    {-25, 1, -45},        {100, 1, 90},    {170, 1, 180},
        {-170, 1, -180}, {-100, 2, -90}, {50, 16.0 / 9.0, 45}, {136, 0.5, 135},
    };
    for (const auto& c : cases) {
        const auto p =
            AnnotationGeometry::constrain(at(c.degrees, 0.2, c.aspectRatio), anchor, c.aspectRatio);
        const std::string context =
            std::to_string(c.degrees) + " A=" + std::to_string(c.aspectRatio);
        // The expected point uses the same 0.2 as the input, so this also checks that snapping
        // keeps the distance from the anchor.
        expectNear(p, at(c.snapped, 0.2, c.aspectRatio), context);
    }

    // With A = 2 a 45-degree point has an x offset half its y offset in normalised units.
    const auto p = AnnotationGeometry::constrain({0.6, 0.72}, anchor, 2);
    // The input's picture offset is (0.2, 0.22), about 47.7 degrees, which snaps to 45 and makes
    // the two picture offsets equal.
    EXPECT_NEAR((p.x - anchor.x) * 2, p.y - anchor.y, 1e-12);

    // A point on the anchor has no direction to snap and must come back exactly, hence no
    // tolerance.
    EXPECT_EQ(AnnotationGeometry::constrain(anchor, anchor, 2), anchor);
}

TEST(AnnotationGeometry, ConstrainRoundsAnExactHalfAwayFromZero)
{
    // Find offsets whose direction quotient θ/(π/4) is exactly ±0.5: halfway between 0° and
    // ±45°, where rounding to even would wrongly pick 0°.
    for (double sign : {1.0, -1.0}) {
        // The tangent of 22.5 degrees lands within rounding of the target. The loop then moves one
        // representable number at a time towards it, for at most 64 steps.
        double dy = sign * std::tan(pi / 8);
        for (int i = 0; i < 64 && std::atan2(dy, 1.0) / (pi / 4) != sign * 0.5; ++i)
            dy = std::nextafter(dy, std::atan2(dy, 1.0) / (pi / 4) < sign * 0.5 ? 1.0 : -1.0);
        // Confirms the search really hit the tie; without it the test could pass on a value just
        // beside the halfway point and prove nothing.
        ASSERT_EQ(std::atan2(dy, 1.0) / (pi / 4), sign * 0.5);

        const auto p = AnnotationGeometry::constrain({1, dy}, {0, 0}, 1);
        EXPECT_NEAR(pictureDirection(p, {0, 0}, 1), sign * 45, 1e-9) << sign;
        // Snapping turns the offset but must not change its length.
        EXPECT_NEAR(std::hypot(p.x, p.y), std::hypot(1.0, dy), 1e-12);
    }
}

// A frame is 1 / A widths high, so a vertical step of 0.1 counts as 0.1 / A: with A = 2 that is
// 0.05, while a horizontal step of 0.1 stays 0.1.
TEST(AnnotationGeometry, RadiusIsThePictureDistanceInFrameWidths)
{
    for (double a : {0.5, 1.0, 16.0 / 9.0, 3.0}) {
        EXPECT_NEAR(AnnotationGeometry::radius({0.5, 0.5}, {0.6, 0.5}, a), 0.1, 1e-12) << a;
        EXPECT_NEAR(AnnotationGeometry::radius({0.5, 0.5}, {0.5, 0.6}, a), 0.1 / a, 1e-12) << a;
    }
}

TEST(AnnotationHitTest, BodyHitFollowsEachKindsDrawnOutline)
{
    struct Case {
        const char* what;
        Annotation annotation;
        NormalizedPoint at;
        double aspectRatio;
        bool hit;
    };
    // The near misses and hits in the table are chosen around this value: on the line, 0.015 below
    // hits, while 0.01 to the right at A = 3 is 0.03 on the picture and misses.
    const double tau = 0.02;
    const auto line = drawing("l", Kind::line, {{0.2, 0.5}, {0.4, 0.5}});
    const auto angle = drawing("a", Kind::angle, {{0.2, 0.2}, {0.5, 0.5}, {0.8, 0.2}});
    const auto circle = drawing("c", Kind::circle, {{0.5, 0.5}, {0.6, 0.5}});
    // The corners are given bottom right first, so the edge cases also check that their order does
    // not matter.
    const auto rect = drawing("r", Kind::rect, {{0.7, 0.8}, {0.3, 0.2}});
    const auto stroke = drawing("f", Kind::freehand, {{0.1, 0.1}, {0.2, 0.1}, {0.2, 0.3}});
    const auto lonePoint = drawing("f1", Kind::freehand, {{0.5, 0.5}});
    const auto label = drawing("t", Kind::text, {{0.3, 0.3}});
    const auto guide = drawing("g", Kind::guide, {{0.4, 0.6}});
    const auto plane = drawing("p", Kind::planeLine, {{0.4, 0.4}, {0.6, 0.6}});
    const auto still = drawing("s", Kind::pinnedStill, {});
    // An angle needs three points before it has an outline; with two, even a point right on the
    // would-be arm misses.
    const auto shortAngle = drawing("a2", Kind::angle, {{0.2, 0.2}, {0.5, 0.5}});
    // The circle's radius is 0.1 frame widths, which at A = 2 is 0.2 frame heights: (0.5, 0.7) is
    // on the rim and (0.5, 0.6) well inside. The rectangle's corner case is 0.02 off in each
    // direction but about 0.028 away diagonally, so it misses. The open-side freehand case lies
    // exactly on the segment that would close the stroke, which shows that strokes are not closed.
    const Case cases[] = {
        {"line end, 0.03 right on the picture", line, {0.41, 0.5}, 3, false},
        {"line end, 0.01 below", line, {0.4, 0.51}, 3, true},
        {"line middle", line, {0.3, 0.515}, 3, true},
        {"line past its end", line, {0.45, 0.5}, 1, false},
        {"angle first arm", angle, {0.35, 0.36}, 1, true},
        {"angle second arm", angle, {0.65, 0.36}, 1, true},
        {"angle between its arms", angle, {0.5, 0.3}, 1, false},
        {"angle with two points", shortAngle, {0.35, 0.35}, 1, false},
        {"circle centre", circle, {0.5, 0.5}, 1, false},
        {"circle rim", circle, {0.5, 0.6}, 1, true},
        {"circle rim on a wide picture", circle, {0.5, 0.7}, 2, true},
        {"circle inside on a wide picture", circle, {0.5, 0.6}, 2, false},
        {"rect inside", rect, {0.5, 0.5}, 1, false},
        {"rect top edge", rect, {0.5, 0.21}, 1, true},
        {"rect right edge", rect, {0.69, 0.5}, 1, true},
        {"rect bottom edge", rect, {0.5, 0.79}, 1, true},
        {"rect left edge", rect, {0.31, 0.5}, 1, true},
        {"rect outside a corner", rect, {0.72, 0.82}, 1, false},
        {"freehand second segment", stroke, {0.21, 0.2}, 1, true},
        {"freehand across its open side", stroke, {0.15, 0.2}, 1, false},
        {"freehand with one point", lonePoint, {0.5, 0.5}, 1, false},
        {"text point", label, {0.31, 0.3}, 1, true},
        {"text label's area", label, {0.36, 0.32}, 1, false},
        {"guide point", guide, {0.4, 0.61}, 1, true},
        {"guide's drawn line", guide, {0.4, 0.9}, 1, false},
        {"plane line between its points", plane, {0.5, 0.5}, 1, true},
        {"plane line's extension", plane, {0.8, 0.8}, 1, false},
        {"pinned still", still, {0.5, 0.5}, 1, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AnnotationHitTest::isBodyHit(c.annotation, c.at, c.aspectRatio, tau), c.hit)
            << c.what;
}

TEST(AnnotationHitTest, ADistanceEqualToTheToleranceHits)
{
    // Binary-exact numbers so the distance is exactly the tolerance.
    const auto line = drawing("l", Kind::line, {{0.25, 0.5}, {0.75, 0.5}});
    const auto label = drawing("t", Kind::text, {{0.5, 0.5}});
    // One eighth is exact in binary, as are the coordinates used here, so 0.625 - 0.5 equals the
    // tolerance with no rounding.
    const double tau = 0.125;
    EXPECT_TRUE(AnnotationHitTest::isBodyHit(line, {0.5, 0.625}, 1, tau));
    // One representable number further out must miss, which pins the comparison to "at most" with
    // no hidden slack. The handle checks below hold points to the same limit.
    EXPECT_FALSE(AnnotationHitTest::isBodyHit(line, {0.5, std::nextafter(0.625, 1.0)}, 1, tau));
    EXPECT_TRUE(AnnotationHitTest::isBodyHit(label, {0.5, 0.375}, 1, tau));
    EXPECT_FALSE(AnnotationHitTest::isBodyHit(label, {0.5, std::nextafter(0.375, 0.0)}, 1, tau));
    EXPECT_EQ(AnnotationHitTest::handleIndex({0.5, 0.375}, label, 1, tau), 0);
    EXPECT_EQ(AnnotationHitTest::handleIndex({0.5, std::nextafter(0.375, 0.0)}, label, 1, tau),
              std::nullopt);
}

TEST(AnnotationHitTest, HandleIndexTakesTheNearestPointLowestIndexOnTies)
{
    // The points are 0.03 apart and the tolerance is 0.05, so both are in reach for the next two
    // checks and distance alone decides: at 0.52 they are 0.02 and 0.01 away, giving index 1.
    const auto line = drawing("l", Kind::line, {{0.5, 0.5}, {0.53, 0.5}});
    const double tau = 0.05;
    EXPECT_EQ(AnnotationHitTest::handleIndex({0.52, 0.5}, line, 1, tau), 1);
    EXPECT_EQ(AnnotationHitTest::handleIndex({0.51, 0.5}, line, 1, tau), 0);
    // Equally near both points.
    const auto twin = drawing("t", Kind::line, {{0.25, 0.5}, {0.75, 0.5}});
    EXPECT_EQ(AnnotationHitTest::handleIndex({0.5, 0.5}, twin, 1, 0.25), 0);
    // Distances are on the picture: with A = 3 the point 0.03 to the right is too far.
    EXPECT_EQ(AnnotationHitTest::handleIndex({0.56, 0.5}, line, 3, 0.02), std::nullopt);
    // An annotation without points has no handle to offer.
    EXPECT_EQ(
        AnnotationHitTest::handleIndex({0.5, 0.5}, drawing("s", Kind::pinnedStill, {}), 1, tau),
        std::nullopt);
}

TEST(AnnotationHitTest, TopmostPrefersTheLastAnnotationHit)
{
    const double tau = 0.02;
    // Same geometry under different ids, so the list position is the one thing that can decide
    // between them.
    const auto first = drawing("first", Kind::line, {{0.2, 0.5}, {0.8, 0.5}});
    const auto second = drawing("second", Kind::line, {{0.2, 0.5}, {0.8, 0.5}});
    const auto elsewhere = drawing("elsewhere", Kind::line, {{0.2, 0.9}, {0.8, 0.9}});
    const std::vector<Annotation> list{first, second, elsewhere};
    EXPECT_EQ(AnnotationHitTest::topmost(list, {0.5, 0.5}, 1, tau), second);
    // Halfway between the two heights and 0.2 from each line, far outside the tolerance.
    EXPECT_EQ(AnnotationHitTest::topmost(list, {0.5, 0.7}, 1, tau), std::nullopt);
    EXPECT_EQ(AnnotationHitTest::topmost({}, {0.5, 0.5}, 1, tau), std::nullopt);

    // A point counts even where the outline does not: a one-point freehand stroke.
    const auto dot = drawing("dot", Kind::freehand, {{0.3, 0.3}});
    EXPECT_EQ(AnnotationHitTest::topmost({dot}, {0.3, 0.31}, 1, tau), dot);
}

// The order of preference is the handles of the selected annotation, then the topmost annotation
// hit. Being selected does not lift an outline above later ones.
TEST(AnnotationEditing, TargetOffersSelectedHandlesFirstThenTheTopBody)
{
    const double tau = AnnotationHitTest::defaultTolerance;
    const auto below = drawing("below", Kind::line, {{0.2, 0.5}, {0.8, 0.5}});
    const auto above = drawing("above", Kind::line, {{0.2, 0.5}, {0.8, 0.5}});
    const auto cross = drawing("cross", Kind::line, {{0.5, 0.2}, {0.5, 0.8}});
    const auto elsewhere = drawing("elsewhere", Kind::rect, {{0.1, 0.1}, {0.15, 0.15}});
    // Bound to frame 7 alone, so the same point is tried at frames 8 and 7 to show that an
    // invisible annotation offers neither handle nor body.
    const auto onlyFrame7 =
        drawing("frame7", Kind::line, {{0.5, 0.45}, {0.9, 0.45}}, Annotation::Binding::single(7));
    const auto dot = drawing("dot", Kind::freehand, {{0.3, 0.3}});
    const auto still = drawing("still", Kind::pinnedStill, {});
    // List order is stacking order with the last on top, so `above` covers `below` and `cross`
    // covers both where they meet.
    const std::vector<Annotation> list{below, above, cross, elsewhere, onlyFrame7, dot, still};
    using T = AnnotationEditing::Target;
    struct Case {
        const char* what;
        NormalizedPoint at;
        std::int64_t frame;
        std::optional<std::string> selected;
        T expected;
    };
    // At (0.35, 0.5) the selected `below` is hit, but its nearest point is 0.15 away, so no handle
    // applies and `above` wins as the later line. At (0.5, 0.45) on frame 8 the selection is
    // hidden and `cross`, running down x = 0.5, is taken. An id that is not in the list acts like
    // no selection.
    const Case cases[] = {
        {"handle of the selection beats the lines above it",
         {0.2, 0.51},
         8,
         "below",
         T::handle("below", 0)},
        {"second handle", {0.79, 0.5}, 8, "below", T::handle("below", 1)},
        {"outline of the selection away from its points",
         {0.35, 0.5},
         8,
         "below",
         T::body("above")},
        {"outline of the selection that is on top", {0.3, 0.5}, 8, "cross", T::body("above")},
        {"selected outline farther than τ from its points",
         {0.5, 0.3},
         8,
         "cross",
         T::body("cross")},
        {"later of two identical lines", {0.6, 0.5}, 8, std::nullopt, T::body("above")},
        {"selection not visible offers no handle", {0.5, 0.45}, 8, "frame7", T::body("cross")},
        {"selection visible on its frame", {0.5, 0.45}, 7, "frame7", T::handle("frame7", 0)},
        {"one-point freehand picked by its point", {0.3, 0.31}, 8, std::nullopt, T::body("dot")},
        {"unknown selection", {0.15, 0.13}, 8, "gone", T::body("elsewhere")},
        {"empty place", {0.9, 0.9}, 8, "below", T::nothing()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AnnotationEditing::target(c.at, list, c.frame, c.selected, 1, tau), c.expected)
            << c.what;

    // Selecting a pinned still without points gives nothing to grab, the same as an empty list.
    EXPECT_EQ(AnnotationEditing::target({0.5, 0.5}, {still}, 0, "still", 1, tau), T::nothing());
    EXPECT_EQ(AnnotationEditing::target({0.5, 0.5}, {}, 0, std::nullopt, 1, tau), T::nothing());
}

TEST(AnnotationEditing, TargetTakesTheNearerOfTwoHandlesInReach)
{
    // The points are 0.02 apart, equal to the tolerance, so both are in reach from between them:
    // at 0.515 the distances are 0.015 and 0.005, and the second handle is taken.
    const auto shortLine = drawing("s", Kind::line, {{0.5, 0.5}, {0.52, 0.5}});
    using T = AnnotationEditing::Target;
    EXPECT_EQ(AnnotationEditing::target({0.515, 0.5}, {shortLine}, 0, "s", 1, 0.02),
              T::handle("s", 1));
    EXPECT_EQ(AnnotationEditing::target({0.505, 0.5}, {shortLine}, 0, "s", 1, 0.02),
              T::handle("s", 0));
    const auto twin = drawing("t", Kind::line, {{0.25, 0.5}, {0.75, 0.5}});
    // Both handles are exactly 0.25 away, and the lower index wins the tie.
    EXPECT_EQ(AnnotationEditing::target({0.5, 0.5}, {twin}, 0, "t", 1, 0.25), T::handle("t", 0));
}

TEST(AnnotationEditing, MovedShiftsEveryPointWithoutClamping)
{
    EXPECT_TRUE(AnnotationEditing::moved({}, {0.1, 0.2}).empty());
    // The offset takes the second point past both borders: 0.95 + 0.1 = 1.05 and 0.1 - 0.25 =
    // -0.15. Keeping those values preserves the drawing's shape, which clamping single points
    // would distort.
    const auto out = AnnotationEditing::moved({{0.5, 0.5}, {0.95, 0.1}}, {0.1, -0.25});
    ASSERT_EQ(out.size(), 2u);
    expectNear(out[0], {0.6, 0.25}, "first");
    expectNear(out[1], {1.05, -0.15}, "second");
    // Compares the editing default with the binding that `drawing` also uses when none is given.
    EXPECT_EQ(AnnotationEditing::defaultBinding, Annotation::Binding::all());
}

} // namespace
