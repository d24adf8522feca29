/*
 * Checks the search for a club shaft among moved points: from a known grip, probes step outwards
 * along candidate directions, and the direction with the longest covered stretch wins. The first
 * tests draw lines and noise to see which direction is chosen under the turn limit and the avoided
 * angles. The next ones place points on single probes, so that the support can be worked out
 * exactly. The rest cover input that must give no shaft, movement outside the picture and the
 * angle arithmetic. Lengths are in frame heights, so x is scaled by the aspect ratio.
 */
#include "AnalysisCore/ShaftFit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>

using namespace AnalysisCore;
using SwingModel::MovedPoint;
using SwingModel::NormalizedPoint;

namespace {

constexpr double pi = std::numbers::pi;

/// Moved points along the picture direction `degrees` from `grip`, from `near` to `far` frame
/// heights away, every `spacing`, and `halfThickness` to either side.
std::vector<MovedPoint> stroke(NormalizedPoint grip, double degrees, double near, double far,
                               double aspectRatio, double spacing = 0.0025,
                               double halfThickness = 0)
{
    const double c = std::cos(degrees * pi / 180);
    const double s = std::sin(degrees * pi / 180);
    std::vector<MovedPoint> out;
    // The small margin on the inner loop keeps the last offset despite rounding in the sum: a half
    // thickness of 0.004 at spacing 0.002 gives five parallel rows, and a half thickness of 0
    // gives one.
    for (double d = near; d <= far; d += spacing)
        for (double across = -halfThickness; across <= halfThickness + 1e-12; across += spacing) {
            // The line is laid out in frame heights and x is divided by the aspect ratio only when
            // stored; otherwise its angle on the picture would change with the picture's shape.
            const double x = grip.x * aspectRatio + c * d - s * across;
            const double y = grip.y + s * d + c * across;
            out.push_back({{x / aspectRatio, y}, 1.0});
        }
    return out;
}

/// Scattered points from a fixed-seed generator, the same on every platform.
std::vector<MovedPoint> noise(int count, std::uint32_t seed)
{
    std::vector<MovedPoint> out;
    auto next = [&] {
        // Unsigned arithmetic wraps at 32 bits by definition, so the sequence is the same
        // everywhere. The shift leaves 24 bits, and dividing by 2^24 gives a value from 0 up to
        // but not including 1.
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) / double(1u << 24);
    };
    for (int i = 0; i < count; ++i) {
        const double x = next();
        const double y = next();
        out.push_back({{x, y}, 0.5});
    }
    return out;
}

// Serves as the previous shaft, where the angle is what counts. Its grip differs from the one used
// in the probe tests, whose results are still measured from the grip passed to the fit.
ShaftFit::Shaft shaftAt(double angle)
{
    return {{0.5, 0.5}, {0.5, 0.5}, 0.3, angle};
}

TEST(ShaftFit, FindsAThickLineInANoisyMaskAndAvoidsTheArm)
{
    const double aspect = 16.0 / 9.0;
    const NormalizedPoint grip{0.45, 0.35};
    auto mask = stroke(grip, 35, 0.0, 0.5, aspect, 0.002, 0.004);
    // The lead arm moved too, and is longer than the shaft.
    const auto arm = stroke(grip, -100, 0.0, 0.55, aspect, 0.002, 0.004);
    mask.insert(mask.end(), arm.begin(), arm.end());
    const auto scattered = noise(400, 7);
    mask.insert(mask.end(), scattered.begin(), scattered.end());

    // In order: search radius, corridor, probe step, minimum support, turn limit in degrees,
    // margin around avoided angles in degrees, and gap tolerance in probes.
    ShaftFit::Settings settings{0.7, 0.004, 0.004, 0.15, 180, 12, 2};

    const auto shaft = ShaftFit::fit(mask, grip, aspect, std::nullopt, {-100}, settings);
    ASSERT_TRUE(shaft);
    EXPECT_NEAR(shaft->angle, 35, 1.0);
    // Candidate directions are whole degrees, so the result is a whole number even in a noisy
    // mask.
    EXPECT_EQ(shaft->angle, std::round(shaft->angle));
    EXPECT_EQ(shaft->grip, grip);
    // Probing starts four corridor widths out, 4 * 0.004 = 0.016, and support counts from there,
    // not from the grip. The tolerance leaves room for noise near the far end.
    EXPECT_NEAR(shaft->support, 0.5 - 0.016, 0.03);
    // The head lies `support` along the chosen direction on the picture.
    const double r = shaft->angle * pi / 180;
    EXPECT_NEAR((shaft->head.x - grip.x) * aspect, std::cos(r) * shaft->support, 1e-12);
    EXPECT_NEAR(shaft->head.y - grip.y, std::sin(r) * shaft->support, 1e-12);

    // Without the avoided direction the longer arm wins; a previous shaft near 35 keeps it out.
    const auto armTaken = ShaftFit::fit(mask, grip, aspect, std::nullopt, {}, settings);
    ASSERT_TRUE(armTaken);
    EXPECT_NEAR(armTaken->angle, -100, 1.0);
    // The limit of 20 degrees around 30 admits the shaft at 35, while the arm at -100 is 130
    // degrees away.
    const auto followed =
        ShaftFit::fit(mask, grip, aspect, shaftAt(30), {}, {0.6, 0.01, 0.01, 0.15, 20, 0, 2});
    ASSERT_TRUE(followed);
    EXPECT_NEAR(followed->angle, 35, 1.0);
}

TEST(ShaftFit, TriesOnlyDirectionsWithinTheTurnLimitAndAwayFromAvoidedAngles)
{
    // A thin line: only its own direction gathers more than `minimumSupport`.
    const NormalizedPoint grip{0.5, 0.5};
    // The lines are 0.5 long and the radius is 0.45, so the right direction can gather 0.45 - 0.02
    // = 0.43, above the minimum of 0.35.
    const ShaftFit::Settings base{0.45, 0.005, 0.005, 0.35, 30, 10, 1};
    struct Case {
        double line;
        std::optional<double> previous;
        std::vector<double> avoid;
        std::optional<double> found;
    };
    // Both limits include their boundary: with a previous angle of 90, 60 is tried and 59 is not;
    // with 0 avoided, 10 is tried and 9 is not. Differences wrap at 180, so -170 is 20 degrees
    // from 170, and -176 is 9 degrees from 175 and refused while -175 is 10 away and allowed.
    const Case cases[] = {
        {45, std::nullopt, {}, 45},
        {60, 90, {}, 60},
        {120, 90, {}, 120},
        {59, 90, {}, std::nullopt},
        {121, 90, {}, std::nullopt},
        {-170, 170, {}, -170},
        {9, std::nullopt, {0}, std::nullopt},
        {-9, std::nullopt, {0}, std::nullopt},
        {10, std::nullopt, {0}, 10},
        {-10, std::nullopt, {0}, -10},
        {166, std::nullopt, {175}, std::nullopt},
        {179, std::nullopt, {175}, std::nullopt},
        {-176, std::nullopt, {175}, std::nullopt},
        {165, std::nullopt, {175}, 165},
        {-175, std::nullopt, {175}, -175},
        {-175, std::nullopt, {175, -40}, -175},
        {-40, std::nullopt, {175, -40}, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto moved = stroke(grip, c.line, 0, 0.5, 1.5);
        std::optional<ShaftFit::Shaft> previous;
        if (c.previous)
            previous = shaftAt(*c.previous);
        const auto shaft = ShaftFit::fit(moved, grip, 1.5, previous, c.avoid, base);
        ASSERT_EQ(shaft.has_value(), c.found.has_value()) << c.line;
        if (shaft) {
            EXPECT_EQ(shaft->angle, *c.found) << c.line;
        }
    }
}

TEST(ShaftFit, EqualSupportKeepsTheSmallerAngle)
{
    const NormalizedPoint grip{0.5, 0.5};
    // Both lines are longer than the radius of 0.3, so each is cut to the same support, 0.3 -
    // 0.02, and only the tie rule decides. The line at 60 goes in first, so input order cannot
    // explain the result.
    const ShaftFit::Settings settings{0.3, 0.005, 0.005, 0.1, 180, 0, 1};
    auto moved = stroke(grip, 60, 0, 0.4, 1);
    const auto other = stroke(grip, -45, 0, 0.4, 1);
    moved.insert(moved.end(), other.begin(), other.end());
    const auto shaft = ShaftFit::fit(moved, grip, 1, std::nullopt, {}, settings);
    ASSERT_TRUE(shaft);
    EXPECT_EQ(shaft->angle, -45);
    EXPECT_DOUBLE_EQ(shaft->support, 0.3 - 0.02);
}

// Binary-exact layout along direction 0 from the grip: probes at 1/32 + k/64 for k = 0 to 29
// (the next would reach the radius 1/2), corridor 1/128, so a point placed on probe k is hit by
// that probe only. A previous shaft at 0 with no turn allowed restricts the search to direction 0.
struct ProbeCase {
    const char* what;
    std::vector<int> hitProbes;
    // The longest run of missed probes that a stretch may bridge.
    std::int64_t gapTolerance;
    // Empty when the fit must return no shaft.
    std::optional<double> support;
};

std::vector<MovedPoint> onProbes(const std::vector<int>& probes)
{
    std::vector<MovedPoint> out;
    // The tests put the grip at x = 0, y = 0.5 with aspect ratio 1, so x is the distance from the
    // grip.
    for (int k : probes)
        out.push_back({{1.0 / 32 + k / 64.0, 0.5}, 1.0});
    return out;
}

std::vector<int> probeRange(int from, int to)
{
    std::vector<int> out;
    for (int k = from; k <= to; ++k)
        out.push_back(k);
    return out;
}

TEST(ShaftFit, RaySupportIsTheLongestCoveredStretch)
{
    const NormalizedPoint grip{0, 0.5};
    auto joined = [](std::vector<int> a, const std::vector<int>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    // Support runs from the first hit to the last: probes 3 to 10 give 7/64, and a lone hit gives
    // zero length and no shaft. A stretch whose trailing misses stay within the tolerance is still
    // open and runs to the radius: after 20 to 27 only 28 and 29 are missed, so it ends at 1/2.
    // Probes 2 to 5 and 8 to 12 are two misses apart: tolerance 2 joins them into 10/64, tolerance
    // 1 leaves the longer part, 4/64.
    const ProbeCase cases[] = {
        {"one hit, then too many misses", {5}, 2, std::nullopt},
        {"only the last probe", {29}, 2, 1.0 / 64},
        {"a closed stretch ends at its last hit", probeRange(3, 10), 2, 7.0 / 64},
        {"a stretch open at the end reaches the radius", probeRange(20, 27), 2,
         0.5 - (1.0 / 32 + 20.0 / 64)},
        {"a gap within tolerance is bridged", joined(probeRange(2, 5), probeRange(8, 12)), 2,
         10.0 / 64},
        {"a wider gap splits, the longer part counts", joined(probeRange(2, 5), probeRange(8, 12)),
         1, 4.0 / 64},
        {"every probe", probeRange(0, 29), 0, 0.5 - 1.0 / 32},
    };
    for (const auto& c : cases) {
        const ShaftFit::Settings settings{0.5, 1.0 / 128, 1.0 / 64, 0, 0, 0, c.gapTolerance};
        const auto shaft = ShaftFit::fit(onProbes(c.hitProbes), grip, 1, shaftAt(0), {}, settings);
        ASSERT_EQ(shaft.has_value(), c.support.has_value()) << c.what;
        if (shaft) {
            EXPECT_DOUBLE_EQ(shaft->support, *c.support) << c.what;
            EXPECT_EQ(shaft->angle, 0) << c.what;
            // The head is placed at the support's length from the grip, not at the end of the
            // stretch: probes 3 to 10 start at 5/64, yet head.x is 7/64.
            EXPECT_DOUBLE_EQ(shaft->head.x, *c.support) << c.what;
            EXPECT_DOUBLE_EQ(shaft->head.y, 0.5) << c.what;
        }
    }
}

TEST(ShaftFit, MinimumSupportIsInclusive)
{
    const NormalizedPoint grip{0, 0.5};
    const auto moved = onProbes(probeRange(3, 10));
    ShaftFit::Settings settings{0.5, 1.0 / 128, 1.0 / 64, 7.0 / 64, 0, 0, 2};
    EXPECT_TRUE(ShaftFit::fit(moved, grip, 1, shaftAt(0), {}, settings));
    // The next double above 7/64, the smallest increase that must turn the same stretch down.
    settings.minimumSupport = std::nextafter(7.0 / 64, 1.0);
    EXPECT_FALSE(ShaftFit::fit(moved, grip, 1, shaftAt(0), {}, settings));
}

TEST(ShaftFit, GivesNothingWithoutReachableMovement)
{
    const NormalizedPoint grip{0.5, 0.5};
    // A corridor of 0.01 puts the first probe at 0.04. It reaches back to 0.03, so points up to
    // 0.029 stay out of its range.
    const ShaftFit::Settings settings{0.4, 0.01, 0.01, 0, 180, 0, 2};
    const auto line = stroke(grip, 30, 0, 0.4, 1);

    EXPECT_FALSE(ShaftFit::fit({}, grip, 1, std::nullopt, {}, settings));
    for (double aspect : {0.0, -1.0, std::numeric_limits<double>::quiet_NaN()})
        EXPECT_FALSE(ShaftFit::fit(line, grip, aspect, std::nullopt, {}, settings)) << aspect;

    // Movement only around the hands, nearer than three corridor widths, is never probed.
    EXPECT_FALSE(ShaftFit::fit(stroke(grip, 30, 0, 0.029, 1), grip, 1, std::nullopt, {}, settings));
    // The first probe already at the search radius: no probes at all.
    auto noProbes = settings;
    noProbes.searchRadius = 0.04;
    EXPECT_FALSE(ShaftFit::fit(line, grip, 1, std::nullopt, {}, noProbes));
}

TEST(ShaftFit, FindsMovementBeyondTheFrameEdges)
{
    // Grip at the top-left corner, shaft pointing up and left out of the picture: cells on the
    // negative side of the origin must hold their points.
    const NormalizedPoint grip{0.01, 0.01};
    // The line ends near x = -0.19, y = -0.24, so nearly the whole stretch has negative
    // coordinates.
    const ShaftFit::Settings settings{0.3, 0.005, 0.005, 0.2, 180, 0, 1};
    const auto shaft =
        ShaftFit::fit(stroke(grip, -135, 0, 0.35, 1.25), grip, 1.25, std::nullopt, {}, settings);
    ASSERT_TRUE(shaft);
    EXPECT_EQ(shaft->angle, -135);
    EXPECT_DOUBLE_EQ(shaft->support, 0.3 - 0.02);
}

TEST(ShaftFit, StepsThatCannotReachTheRadiusGiveNothingInsteadOfHanging)
{
    const NormalizedPoint grip{0.5, 0.5};
    const auto line = stroke(grip, 30, 0, 0.4, 1);
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double step;
        double searchRadius;
    };
    // Zero and negative steps never get nearer to the radius, and an infinite radius is never
    // reached. The step 1e-300 is positive and finite, but adding it to a first distance of 0.04
    // leaves the double unchanged, so testing for a positive step alone would not end the loop.
    const Case cases[] = {{0, 0.4},    {-0.01, 0.4},  {nan, 0.4}, {inf, 0.4},
                          {0.01, inf}, {1e-300, 0.4}, {-inf, 0.4}};
    for (const auto& c : cases) {
        const ShaftFit::Settings settings{c.searchRadius, 0.01, c.step, 0, 180, 0, 2};
        EXPECT_FALSE(ShaftFit::fit(line, grip, 1, std::nullopt, {}, settings))
            << c.step << " " << c.searchRadius;
    }
}

TEST(ShaftFit, AngleDistanceIsTheShortWayRound)
{
    struct Case {
        double a, b, expected;
    };
    // Results lie between 0 and 180, and the inputs may be outside one turn: 10 and 370 are the
    // same direction, and 0 to 181 is 179 the other way round.
    const Case cases[] = {{170, -170, 20}, {10, 370, 0}, {0, 180, 180}, {-180, 179, 1},
                          {90, -270, 0},   {30, 30, 0},  {-45, 45, 90}, {0, 181, 179}};
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(ShaftFit::angleDistance(c.a, c.b), c.expected) << c.a << " " << c.b;
}

} // namespace
