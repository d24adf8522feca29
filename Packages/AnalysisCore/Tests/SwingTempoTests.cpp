/*
 * Checks how the frames of address, top and impact become a swing's tempo, and how the tempos of
 * several swings are summed up. SwingTempo::measure is called with bare frames, with a list of
 * positions and with a whole analysis, and the latter two must agree with the first. A tempo
 * carries a range for its ratio as well as the ratio itself. TempoSpread::across intersects those
 * ranges to tell whether the swings differ by more than the measurement allows.
 */
#include "AnalysisCore/PPositionDetection.h"
#include "AnalysisCore/SwingTempo.h"
#include "AnalysisCore/TempoSpread.h"
#include "PositionTestSupport.h"

#include <gtest/gtest.h>

using namespace AnalysisCore;
using namespace PositionTestSupport;

namespace {

TEST(SwingTempo, MeasuresBackswingDownswingAndTheRatioRangeTheTopAllows)
{
    // Frames 10, 70 and 90 give 60 and 20 frames, hence 3.0. With uncertainty u the bounds shift
    // the backswing by u + 1 and the downswing by u, in opposite directions: u = 1 gives (60 - 2)
    // / (20 + 1) and (60 + 2) / (20 - 1).
    const auto thirty = fd(1, 30);
    auto tempo = SwingTempo::measure(10, 70, 90, thirty, 1);
    ASSERT_TRUE(tempo);
    EXPECT_EQ(tempo->backswingFrames, 60);
    EXPECT_EQ(tempo->downswingFrames, 20);
    EXPECT_DOUBLE_EQ(tempo->backswingSeconds, 2.0);
    EXPECT_DOUBLE_EQ(tempo->downswingSeconds, 2.0 / 3.0);
    EXPECT_DOUBLE_EQ(tempo->totalSeconds, 8.0 / 3.0);
    EXPECT_DOUBLE_EQ(tempo->ratio, 3.0);
    EXPECT_DOUBLE_EQ(tempo->ratioLowerBound, 58.0 / 21.0);
    EXPECT_DOUBLE_EQ(tempo->ratioUpperBound, 62.0 / 19.0);

    auto wider = SwingTempo::measure(10, 70, 90, thirty, 3);
    ASSERT_TRUE(wider);
    EXPECT_DOUBLE_EQ(wider->ratio, 3.0);
    EXPECT_DOUBLE_EQ(wider->ratioLowerBound, 56.0 / 23.0);
    EXPECT_DOUBLE_EQ(wider->ratioUpperBound, 64.0 / 17.0);

    // An uncertainty below one frame cannot be measured: it counts as one.
    EXPECT_EQ(SwingTempo::measure(10, 70, 90, thirty, 0), tempo);
    EXPECT_EQ(SwingTempo::measure(10, 70, 90, thirty, -4), tempo);
}

TEST(SwingTempo, SecondsUseTheExactFrameDuration)
{
    // The backswing is 1001 frames of 1001/30000 second, 33.40 seconds; a duration rounded to 1/30
    // would give 33.37.
    auto tempo = SwingTempo::measure(0, 1001, 1334, fd(1001, 30000), 1);
    ASSERT_TRUE(tempo);
    EXPECT_DOUBLE_EQ(tempo->backswingSeconds, 1001.0 * 1001.0 / 30000.0);
    EXPECT_DOUBLE_EQ(tempo->totalSeconds, 1001.0 * 1334.0 / 30000.0);
}

TEST(SwingTempo, TooShortAStretchForTheUncertaintyHasNoTempo)
{
    struct Case {
        std::int64_t p1, p4, p7, uncertainty;
        bool measured;
    };
    // With uncertainty u, a tempo needs a backswing of at least u + 2 frames and a downswing of at
    // least u + 1. This keeps the lower bound above zero and the upper bound's divisor at one or
    // more: 4 and 3 frames with u = 2 leave 1 / 5 and 7 / 1.
    const Case cases[] = {
        {0, 2, 10, 1, false}, // backswing of 2 frames
        {0, 3, 4, 1, false},  // downswing of 1 frame
        {0, 3, 5, 1, true},   // backswing 3, downswing 2: the shortest measurable
        {0, 3, 7, 2, false},  // backswing below u + 2
        {0, 4, 7, 2, true},   {0, 5, 7, 2, false},   // downswing equal to u
        {0, 5, 8, 2, true},   {10, 5, 20, 1, false}, // top before address
        {0, 10, 5, 1, false},                        // impact before top
    };
    for (const auto& c : cases) {
        auto tempo = SwingTempo::measure(c.p1, c.p4, c.p7, fd(1, 30), c.uncertainty);
        EXPECT_EQ(tempo.has_value(), c.measured) << c.p1 << " " << c.p4 << " " << c.p7;
        if (tempo) {
            EXPECT_GT(tempo->ratioLowerBound, 0);
            EXPECT_LE(tempo->ratioLowerBound, tempo->ratio);
            EXPECT_GE(tempo->ratioUpperBound, tempo->ratio);
        }
    }
}

TEST(SwingTempo, FromPositionsNeedsAddressTopAndImpact)
{
    const auto thirty = fd(1, 30);
    auto all =
        positionsAt({{PPositionName::p1, 10}, {PPositionName::p4, 70}, {PPositionName::p7, 90}});
    EXPECT_EQ(SwingTempo::measure(all, thirty, 1), SwingTempo::measure(10, 70, 90, thirty, 1));

    auto noTop = positionsAt({{PPositionName::p1, 10}, {PPositionName::p7, 90}});
    EXPECT_FALSE(SwingTempo::measure(noTop, thirty, 1));

    // Only the first entry of each name counts, even when a later one has a frame.
    auto repeated = noTop;
    repeated.push_back(PPosition::found(PPositionName::p4, 70));
    EXPECT_FALSE(SwingTempo::measure(repeated, thirty, 1));

    // The analysis brings its own uncertainty, here 3, so this overload takes none.
    PPositionDetection::Analysis analysis{all, AnalysisCore::Handedness::right, 3};
    EXPECT_EQ(SwingTempo::measure(analysis, thirty), SwingTempo::measure(10, 70, 90, thirty, 3));
}

// Sets just the fields the spread is checked on; frame counts and totalSeconds keep their
// defaults.
SwingTempo withRange(double ratio, double low, double high, double back = 1, double down = 0.3)
{
    SwingTempo t;
    t.ratio = ratio;
    t.ratioLowerBound = low;
    t.ratioUpperBound = high;
    t.backswingSeconds = back;
    t.downswingSeconds = down;
    return t;
}

TEST(TempoSpread, SummarisesAndAgreesWhereEveryRangeOverlaps)
{
    EXPECT_FALSE(TempoSpread::across({}));

    auto single = TempoSpread::across({withRange(3, 2.7, 3.3)});
    ASSERT_TRUE(single);
    EXPECT_EQ(single->count, 1);
    EXPECT_EQ(single->meanRatio, 3);
    EXPECT_EQ(single->lowestRatio, 3);
    EXPECT_EQ(single->highestRatio, 3);
    EXPECT_EQ(single->agreedRange, (TempoSpread::Range{2.7, 3.3}));
    EXPECT_FALSE(single->swingsDiffer());

    // The agreed range runs from the highest lower bound, 3.2, to the lowest upper bound, 3.3. The
    // mean ratio averages the ratios, 9.6 / 3 = 3.2; mean backswing over mean downswing would give
    // 3.33.
    auto overlapping =
        TempoSpread::across({withRange(3, 2.7, 3.3, 1, 0.3), withRange(3.5, 3.2, 3.8, 1.2, 0.4),
                             withRange(3.1, 2.5, 4.0, 0.8, 0.2)});
    ASSERT_TRUE(overlapping);
    EXPECT_EQ(overlapping->count, 3);
    EXPECT_DOUBLE_EQ(overlapping->meanRatio, 9.6 / 3);
    EXPECT_EQ(overlapping->lowestRatio, 3);
    EXPECT_EQ(overlapping->highestRatio, 3.5);
    EXPECT_DOUBLE_EQ(overlapping->meanBackswingSeconds, 1.0);
    EXPECT_DOUBLE_EQ(overlapping->meanDownswingSeconds, 0.3);
    EXPECT_EQ(overlapping->agreedRange, (TempoSpread::Range{3.2, 3.3}));

    // The highest lower bound, 3.1, lies above the lowest upper bound, 3.0, so no ratio fits both
    // swings.
    auto apart = TempoSpread::across({withRange(3.3, 3.1, 3.5), withRange(2.8, 2.7, 3.0)});
    ASSERT_TRUE(apart);
    EXPECT_EQ(apart->lowestRatio, 2.8);
    EXPECT_EQ(apart->highestRatio, 3.3);
    EXPECT_FALSE(apart->agreedRange);
    EXPECT_TRUE(apart->swingsDiffer());

    // Range ends are inclusive: one shared value, 3.0, is still agreement.
    auto touching = TempoSpread::across({withRange(2.8, 2.7, 3.0), withRange(3.2, 3.0, 3.5)});
    ASSERT_TRUE(touching);
    EXPECT_EQ(touching->agreedRange, (TempoSpread::Range{3.0, 3.0}));
}

} // namespace
