/*
 * Checks how detected strikes become proposed swings, and how a strike's sound decides whether it
 * counts as contact. Each strike inside the recording gets a range of frames around it, cut where
 * it meets its neighbour's and held within the recording. Contact is relative: a strike's
 * brightness is compared with the brightest strike given. The last tests cover that comparison on
 * its own and the way brightness is taken from the low and high band envelopes.
 */
#include "AnalysisCore/ContactBrightness.h"
#include "AnalysisCore/SwingSegmentation.h"
#include "StrikePrinting.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace AnalysisCore;

namespace {

const SwingSegmentation::Window window = SwingSegmentation::importWindow; // 45 and 30 frames at 30

// Both ends of the range are part of the swing, so the last possible frame of a 300-frame
// recording is 299.
ProposedSwing proposal(std::int64_t first, std::int64_t last, std::int64_t impact, double strength,
                       bool contact)
{
    return {{first, last}, impact, strength, contact};
}

TEST(SwingSegmentation, OverlappingProposalsMeetHalfwayBetweenStrikes)
{
    // Given out of order: the proposals come back sorted by frame.
    const std::vector<ImpactAtFrame> strikes{{290, 7, 1.5}, {100, 5, 2.0}, {150, 6, 1.0}};
    // Strikes 100 and 150 reach 55 to 130 and 105 to 180 on their own. Their midpoint 125 ends the
    // first, and the second starts one frame later, so no frame belongs to both.
    const std::vector<ProposedSwing> expected{
        proposal(55, 125, 100, 5, true),   // was 55...130, cut at mid 125
        proposal(126, 180, 150, 6, false), // 1.0 is under 0.6 × 2.0
        proposal(245, 299, 290, 7, true),  // the end is held inside the recording
    };
    EXPECT_EQ(SwingSegmentation::ranges(strikes, 300, 30, window), expected);
}

TEST(SwingSegmentation, StrikesOutsideTheRecordingStillSetTheBrightest)
{
    // The strikes at 320 and -4 get no proposal, but the brightness 5.0 at 320 raises the contact
    // limit to 0.6 × 5.0 = 3.0, above the three that remain.
    const std::vector<ImpactAtFrame> strikes{
        {100, 5, 2.0}, {150, 6, 1.0}, {290, 7, 1.5}, {320, 8, 5.0}, {-4, 9, 0.1}};
    const auto proposals = SwingSegmentation::ranges(strikes, 300, 30, window);
    ASSERT_EQ(proposals.size(), 3u);
    for (const auto& p : proposals)
        EXPECT_FALSE(p.soundsLikeContact) << p.impactFrame;
}

TEST(SwingSegmentation, CloseStrikesKeepTheirOwnFrames)
{
    struct Case {
        const char* name;
        std::vector<ImpactAtFrame> strikes;
        std::vector<ProposedSwing> expected;
    };
    // A cut never removes a strike's own frame: with both strikes on 50 the second range would
    // start at 51, but is held at 50. Midpoints round down, so 50 and 51 meet at 50. In the
    // touching case both ranges hold frame 40. The second moves to 48, while the first keeps its
    // end at 40 because a cut never lengthens a range.
    const Case cases[] = {
        {"same frame, given order kept",
         {{50, 2, 1}, {50, 1, 1}},
         {proposal(5, 50, 50, 2, true), proposal(50, 80, 50, 1, true)}},
        {"adjacent frames",
         {{50, 1, 1}, {51, 2, 1}},
         {proposal(5, 50, 50, 1, true), proposal(51, 81, 51, 2, true)}},
        // Ranges that only touch count as overlapping: the second starts after the midpoint 47.
        {"ranges that only touch",
         {{10, 1, 1}, {85, 2, 1}},
         {proposal(0, 40, 10, 1, true), proposal(48, 115, 85, 2, true)}},
        {"ranges one frame apart are left alone",
         {{10, 1, 1}, {86, 2, 1}},
         {proposal(0, 40, 10, 1, true), proposal(41, 116, 86, 2, true)}},
        // Three in a row: the middle one is trimmed on both sides.
        {"three in a row",
         {{100, 1, 1}, {120, 2, 1}, {140, 3, 1}},
         {proposal(55, 110, 100, 1, true), proposal(111, 130, 120, 2, true),
          proposal(131, 170, 140, 3, true)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SwingSegmentation::ranges(c.strikes, 300, 30, window), c.expected);
    }
}

TEST(SwingSegmentation, NothingToProposeOrNothingToCut)
{
    const std::vector<ImpactAtFrame> one{{10, 1, 1}};
    EXPECT_TRUE(SwingSegmentation::ranges(one, 0, 30, window).empty());
    EXPECT_TRUE(SwingSegmentation::ranges(one, 300, 0, window).empty());
    EXPECT_TRUE(SwingSegmentation::ranges(one, 300, std::nan(""), window).empty());
    EXPECT_TRUE(SwingSegmentation::ranges({}, 300, 30, window).empty());
    // Window lengths that are negative, not numbers or huge never lose the strike's frame.
    const double inf = std::numeric_limits<double>::infinity();
    // Negative and not-a-number lengths both act as zero, leaving just the strike's frame.
    EXPECT_EQ(SwingSegmentation::ranges(one, 300, 30, {-1, std::nan("")}),
              (std::vector<ProposedSwing>{proposal(10, 10, 10, 1, true)}));
    // Endless or huge lengths are held to the recording, 0 to 299.
    EXPECT_EQ(SwingSegmentation::ranges(one, 300, 30, {inf, 1e300}),
              (std::vector<ProposedSwing>{proposal(0, 299, 10, 1, true)}));
    // Rounding: 0.05 s at 30 frames a second is 1.5 frames, which goes up to 2.
    EXPECT_EQ(SwingSegmentation::ranges(one, 300, 30, {0.05, 0.05}),
              (std::vector<ProposedSwing>{proposal(8, 12, 10, 1, true)}));
}

TEST(ContactBrightness, ContactRule)
{
    struct Case {
        double brightness;
        double brightest;
        bool contact;
    };
    // The limit of 0.6 is itself contact. A brightness that is not a number also counts, which a
    // plain at-least comparison would refuse.
    const Case cases[] = {
        {0.6, 1.0, true},  {0.59, 1.0, false},        {0.0, 0.0, true},
        {0.0, -1.0, true}, {std::nan(""), 1.0, true}, {1.0, 1.0, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ContactBrightness::contact(c.brightness, c.brightest), c.contact)
            << c.brightness << " of " << c.brightest;
    // The brightest is 2.0, so the limit is 1.2: the last value sits exactly on it and passes,
    // while 1.0 fails.
    EXPECT_EQ(ContactBrightness::verdicts({2.0, 1.0, 1.3, 1.2}),
              (std::vector<bool>{true, false, true, true}));
    EXPECT_TRUE(ContactBrightness::verdicts({}).empty());
}

TEST(ContactBrightness, BrightnessIsHighPeakOverLowPeakAroundTheStrike)
{
    // Window 50 of 100: the span is windows 40...80. Peaks outside it must not count.
    std::vector<double> low(100, 0.5);
    std::vector<double> high(100, 0.1);
    // The peaks at 40 and 80 sit on the span's two edges, which both count, with much larger ones
    // just outside. The result is 3.0 / 2.0 = 1.5. Letting in window 81 would give 35, and window
    // 39 would give 0.06.
    low[40] = 2.0;
    low[39] = 50.0;
    high[80] = 3.0;
    high[81] = 70.0;
    EXPECT_DOUBLE_EQ(ContactBrightness::brightness(50, low, high), 1.5);

    struct Case {
        const char* name;
        std::int64_t window;
        std::vector<double> low;
        std::vector<double> high;
        double expected;
    };
    // Zero stands for no usable measurement: too few windows, a silent low band to divide by,
    // bands of unequal length, or a span wholly past the end. Near the start the span is clipped
    // to windows 0 to 2, giving 3.0 / 2.0 = 1.5. The largest window number checks that reaching 30
    // windows ahead does not overflow.
    const Case cases[] = {
        {"one window", 0, {1.0}, {1.0}, 0},
        {"silent low band", 5, std::vector<double>(20, 0.0), std::vector<double>(20, 1.0), 0},
        {"short high band", 0, {1.0, 2.0}, {4.0}, 0},
        {"strike near the start", 2, {1.0, 2.0, 1.0}, {3.0, 1.0, 1.0}, 1.5},
        {"strike beyond the envelope", 200, std::vector<double>(20, 1.0),
         std::vector<double>(20, 1.0), 0},
        {"window at the limit",
         std::numeric_limits<std::int64_t>::max(),
         {1.0, 2.0},
         {1.0, 1.0},
         0},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(ContactBrightness::brightness(c.window, c.low, c.high), c.expected)
            << c.name;
}

} // namespace
