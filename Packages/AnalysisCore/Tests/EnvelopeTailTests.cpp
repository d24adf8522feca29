/*
 * Checks a bounded tail of envelope values that discards its oldest windows yet is still addressed
 * by the index counted from the first value ever appended, and the brightness ratio computed from
 * two such tails. The number of dropped values links the two views: a held value's absolute index
 * is its position in the tail plus that number. A span that touches no held window gives an empty
 * result, not zero.
 */
#include "AnalysisCore/ContactBrightness.h"
#include "AnalysisCore/EnvelopeTail.h"

#include <gtest/gtest.h>

#include <limits>
#include <numeric>

using namespace AnalysisCore;

namespace {

TEST(EnvelopeTail, KeepsTheLatestWindowsAddressedByAbsoluteIndex)
{
    // Seven values go into five places, so 1 and 2 are dropped and the first held value, 3, is
    // window 2. The empty append must change nothing.
    EnvelopeTail tail(5);
    tail.append({1, 2, 3});
    tail.append({});
    tail.append({4, 5, 6, 7});
    EXPECT_EQ(tail.values(), (std::vector<double>{3, 4, 5, 6, 7}));
    EXPECT_EQ(tail.dropped(), 2);

    struct Case {
        std::int64_t from;
        std::int64_t to;
        std::optional<double> expected;
    };
    // Both ends of a span are inclusive and are cut to the held windows. The last case covers the
    // whole integer range, where subtracting one bound from the other would overflow.
    const Case cases[] = {
        {0, 3, 4},            // windows 0 and 1 were dropped: only 2 and 3 count
        {6, 6, 7},            // one held window is enough
        {4, 100, 7},          // beyond the newest window
        {8, 9, std::nullopt}, // not yet received
        {0, 1, std::nullopt}, // dropped
        {5, 3, std::nullopt}, // reversed
        {std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max(), 7},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tail.peak(c.from, c.to), c.expected) << c.from << "..." << c.to;
}

TEST(EnvelopeTail, ABatchLargerThanTheTailKeepsOnlyItsNewestValues)
{
    EnvelopeTail tail(3);
    tail.append({9, 9});
    std::vector<double> batch(10);
    std::iota(batch.begin(), batch.end(), 0.0);
    // Twelve values have now arrived and three are held, so nine were dropped, including both from
    // the first batch.
    tail.append(batch);
    EXPECT_EQ(tail.values(), (std::vector<double>{7, 8, 9}));
    EXPECT_EQ(tail.dropped(), 9);
    EXPECT_EQ(tail.peak(0, 10), 8); // values 7 and 8 are windows 9 and 10
    EXPECT_EQ(tail.peak(0, 8), std::nullopt);
}

TEST(EnvelopeTail, RetainsAtLeastOneWindowAndNothingBeforeData)
{
    // A requested size of zero or less is raised to one.
    for (std::int64_t retain : {std::int64_t{0}, std::int64_t{-3}, std::int64_t{1}}) {
        EnvelopeTail tail(retain);
        EXPECT_EQ(tail.retain(), 1);
        EXPECT_EQ(tail.peak(0, 10), std::nullopt);
        tail.append({4, 2});
        EXPECT_EQ(tail.values(), (std::vector<double>{2}));
        EXPECT_EQ(tail.dropped(), 1);
    }
}

TEST(ContactBrightness, OverTailsAnswersNothingWhenItCannotMeasure)
{
    EnvelopeTail low(100);
    EnvelopeTail high(100);
    std::vector<double> lowValues(60, 0.5);
    std::vector<double> highValues(60, 0.1);
    lowValues[40] = 2.0;  // w − 10 for w = 50
    lowValues[39] = 50.0; // just outside
    highValues[59] = 3.0;
    low.append(lowValues);
    high.append(highValues);
    // The high peak over the low peak, 3.0 / 2.0. If the span reached one window further back, the
    // 50.0 would become the low peak.
    EXPECT_EQ(ContactBrightness::brightness(50, low, high), 1.5);

    // A single held window in the span is enough, unlike the whole-envelope form.
    EnvelopeTail oneLow(1);
    EnvelopeTail oneHigh(1);
    oneLow.append({2.0});
    oneHigh.append({1.0});
    EXPECT_EQ(ContactBrightness::brightness(0, oneLow, oneHigh), 0.5);

    EnvelopeTail empty(10);
    EnvelopeTail silent(10);
    silent.append({0, 0, 0});
    EXPECT_EQ(ContactBrightness::brightness(0, empty, oneHigh), std::nullopt);
    // The low peak is 0 here, and it is the divisor, so there is no ratio to give.
    EXPECT_EQ(ContactBrightness::brightness(1, silent, oneHigh), std::nullopt);
    EXPECT_EQ(ContactBrightness::brightness(0, oneLow, empty), std::nullopt);
    // Out of the held span of the low tail.
    EXPECT_EQ(ContactBrightness::brightness(500, low, high), std::nullopt);
}

} // namespace
