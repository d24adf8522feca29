#include "AnalysisCore/ImpactDetection.h"
#include "StrikePrinting.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

using namespace AnalysisCore;
using SwingModel::ClosedRange;

namespace {

// Blocks of 4 windows and a refractory of 3 windows at 1 ms per window.
const ImpactDetection::Settings small{3, 4, 3, 2, 0.5};

struct StrikeCase {
    const char* name;
    std::vector<double> envelope;
    std::vector<ImpactCandidate> expected;
};

TEST(ImpactDetection, FindsStrikesWithTheirReportedWindowAndStrength)
{
    const StrikeCase cases[] = {
        // Reported at the onset because its rise reaches the peak; at window 10 the background
        // is the second block's median 5, so the tail is not a new strike.
        {"rise reaches the peak", {1, 1, 1, 1, 1, 1, 5, 9, 4, 1, 1, 1}, {{6, 9}}},
        // The opening click tops out at 4, under half the peak: reported at the first of the
        // two loudest windows.
        {"click before the burst", {1, 1, 1, 1, 4, 3, 9, 9, 1, 1, 1, 1}, {{6, 9}}},
        // The first strike ends at window 5 (2 is not above the floor level 2); the scan goes
        // on at 4 + 3 and finds a second strike.
        {"refractory from the peak", {1, 1, 1, 1, 4, 2, 8, 9, 1, 1, 1, 1}, {{4, 4}, {7, 9}}},
        // Still loud at the end of the envelope: the strike runs to the end.
        {"strike at the very end", {1, 1, 1, 1, 1, 1, 1, 6}, {{7, 6}}},
        // Exactly at the threshold is not a strike.
        {"threshold is strict", {1, 1, 1, 1, 3, 1, 1, 1}, {}},
        // Windows of the first block are measured against the first block's own median.
        {"strike in the first block", {1, 1, 7, 1, 1, 1, 1, 1}, {{2, 7}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ImpactDetection::impacts(c.envelope, 1, small), c.expected);
    }
}

TEST(ImpactDetection, NoScanResumesBeforeTheEnvelopeFallsToTheFloor)
{
    // The strike at window 4 stays above the floor level (2) until window 9, well past its peak
    // plus the refractory: the scan must go on at the end, not at 5 + 3.
    const std::vector<double> envelope{1, 1, 1, 1, 4, 9, 5, 5, 5, 1, 1, 1};
    EXPECT_EQ(ImpactDetection::impacts(envelope, 1, small), (std::vector<ImpactCandidate>{{4, 9}}));
}

TEST(ImpactDetection, SilentBlocksUseTheSmallestPositiveMedianAsBackground)
{
    // The second block is silent (median 0); its following block's background is raised to the
    // smallest positive median, 2, so 7 counts as a strike (7 > 3 × 2) of strength 3.5.
    const std::vector<double> envelope{2, 2, 2, 2, 0, 0, 0, 0, 0, 0, 7, 0};
    EXPECT_EQ(ImpactDetection::impacts(envelope, 1, small),
              (std::vector<ImpactCandidate>{{10, 3.5}}));
}

TEST(ImpactDetection, DegenerateInputGivesNothing)
{
    const std::vector<double> loud{1, 1, 1, 1, 1, 1, 5, 9, 4, 1, 1, 1};
    EXPECT_TRUE(ImpactDetection::impacts({}, 1, small).empty());
    EXPECT_TRUE(ImpactDetection::impacts(loud, 0, small).empty());
    EXPECT_TRUE(ImpactDetection::impacts(loud, -1, small).empty());
    EXPECT_TRUE(ImpactDetection::impacts(loud, std::nan(""), small).empty());
    // Silence with a few loud blips: every block median is 0.
    EXPECT_TRUE(ImpactDetection::impacts({0, 0, 9, 0, 0, 0, 0, 8, 0, 0}, 1, small).empty());
}

TEST(ImpactDetection, WindowLengthScalesBlocksAndRefractory)
{
    // At 2 ms per window, 8 ms blocks are 4 windows and a 5 ms refractory is 2.5 windows,
    // which rounds away from zero to 3: the second burst at window 6 falls inside it.
    const std::vector<double> envelope{1, 1, 1, 1, 9, 1, 9, 1, 1, 1, 1, 1};
    EXPECT_EQ(ImpactDetection::impacts(envelope, 2, {3, 8, 5, 2, 0.5}),
              (std::vector<ImpactCandidate>{{4, 9}}));
    // Ratios below 2 windows mean blocks of one window.
    EXPECT_EQ(ImpactDetection::impacts({1, 9, 1, 1}, 10, small),
              (std::vector<ImpactCandidate>{{1, 9}}));
}

TEST(ImpactDetection, ExtremeSettingsDoNotOverflowOrHang)
{
    const std::vector<double> envelope{1, 1, 1, 1, 1, 1, 5, 9, 4, 1, 1, 1};
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(ImpactDetection::impacts(envelope, 1, {3, 1e300, inf, 2, 0.5}),
              (std::vector<ImpactCandidate>{{6, 9}}));
    EXPECT_TRUE(ImpactDetection::impacts(envelope, 1, {std::nan(""), 4, 3, 2, 0.5}).empty());
    // A corrupt window that is not a number neither crashes the medians nor counts as loud.
    const std::vector<double> corrupt{1, std::nan(""), 1, 1, 1, 1, 5, 9, 4, 1, 1, 1};
    EXPECT_EQ(ImpactDetection::impacts(corrupt, 1, small), (std::vector<ImpactCandidate>{{6, 9}}));
    // A corrupt block whose median is not a number is no background: the next block is
    // measured against the floor value instead, so its strike is still heard.
    const double nan = std::nan("");
    const std::vector<double> corruptBlock{1, 1, 1, 1, nan, nan, nan, 1, 1, 1, 7, 1};
    EXPECT_EQ(ImpactDetection::impacts(corruptBlock, 1, small),
              (std::vector<ImpactCandidate>{{10, 7}}));
}

TEST(ImpactDetection, BlockMedians)
{
    EXPECT_EQ(ImpactDetection::medians({3, 1, 2, 4}, 4), (std::vector<double>{3}));
    EXPECT_EQ(ImpactDetection::medians({5, 1}, 3), (std::vector<double>{5}));
    EXPECT_EQ(ImpactDetection::medians({9, 1, 5, 7, 3, 2, 8}, 3), (std::vector<double>{5, 3, 8}));
    EXPECT_TRUE(ImpactDetection::medians({1, 2}, 0).empty());
    EXPECT_TRUE(ImpactDetection::medians({}, 3).empty());
    EXPECT_EQ(ImpactDetection::medians({4, 2, 6}, std::numeric_limits<std::int64_t>::max()),
              (std::vector<double>{4}));
}

TEST(ImpactDetection, BlockMediansAgreeWithSortingOnAnyValues)
{
    // Random blocks mixing signs, zeros, infinities, repeated and nearly equal values, and
    // numbers spread over many magnitudes; each median must be the sorted block's middle.
    std::mt19937_64 random(7);
    const double specials[] = {0.0,
                               -0.0,
                               1.0,
                               1.0 + 1e-15,
                               -1.0,
                               1e-300,
                               -1e300,
                               std::numeric_limits<double>::infinity(),
                               -std::numeric_limits<double>::infinity(),
                               std::numeric_limits<double>::denorm_min()};
    for (int round = 0; round < 300; ++round) {
        const auto length = std::uniform_int_distribution<std::size_t>(1, 40)(random);
        const auto blockSize = std::uniform_int_distribution<std::int64_t>(1, 12)(random);
        std::vector<double> values(length);
        for (double& v : values) {
            const auto pick = random() % 3;
            if (pick == 0)
                v = specials[random() % std::size(specials)];
            else if (pick == 1)
                v = std::ldexp(std::uniform_real_distribution<double>(-1, 1)(random),
                               std::uniform_int_distribution<int>(-60, 60)(random));
            else
                v = static_cast<double>(random() % 4);
        }
        std::vector<double> expected;
        for (std::size_t start = 0; start < length; start += static_cast<std::size_t>(blockSize)) {
            std::vector<double> block(
                values.begin() + static_cast<std::ptrdiff_t>(start),
                values.begin() + static_cast<std::ptrdiff_t>(std::min(
                                     length, start + static_cast<std::size_t>(blockSize))));
            std::sort(block.begin(), block.end());
            expected.push_back(block[block.size() / 2]);
        }
        const auto actual = ImpactDetection::medians(values, blockSize);
        ASSERT_EQ(actual.size(), expected.size());
        for (std::size_t k = 0; k < expected.size(); ++k)
            ASSERT_EQ(actual[k], expected[k]) << "round " << round << " block " << k;
    }
}

TEST(ImpactDetection, StrikeInsideARange)
{
    const ClosedRange<std::int64_t> range{100, 200};
    const std::vector<std::int64_t> strikes{90, 150, 130, 210};
    struct Case {
        std::vector<std::int64_t> strikes;
        std::optional<std::int64_t> anchor;
        std::optional<std::int64_t> expected;
    };
    const Case cases[] = {
        {strikes, std::nullopt, 30},
        {strikes, 40, 50}, // 30 and 50 are both 10 away; 50 is listed first
        {strikes, 35, 30},
        {strikes, -1000, 30},
        {{90, 210}, std::nullopt, std::nullopt},
        {{90, 210}, 10, std::nullopt},
        {{100, 200}, 1000, 100}, // both ends of the range count
        {{}, 5, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ImpactDetection::impact(range, c.strikes, c.anchor), c.expected);
}

TEST(ImpactDetection, ConsensusOffset)
{
    struct Case {
        std::vector<std::int64_t> offsets;
        std::optional<std::int64_t> expected;
    };
    const Case cases[] = {
        {{2, 3, 2, -1, 3}, 2}, {{-5, 3, -5}, -5}, // frequency wins over magnitude
        {{7, -2, 4}, -2},      {{4, -4}, 4},
        {{-4, 4, 4, -4}, 4},   {{std::numeric_limits<std::int64_t>::min(), 9}, 9},
        {{}, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ImpactDetection::consensusOffset(c.offsets), c.expected);
}

} // namespace
