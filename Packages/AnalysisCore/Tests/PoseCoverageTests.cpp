/*
 * Checks how the number of frames with a body, out of a total, becomes a verdict, and what advice
 * and permission to measure follow from it.
 */
#include "AnalysisCore/PoseCoverage.h"

#include <gtest/gtest.h>

using namespace AnalysisCore;
using PoseCoverage::Verdict;

TEST(PoseCoverage, JudgesTheShareOfFramesWithABody)
{
    struct Case {
        std::int64_t detected, total;
        Verdict verdict;
    };
    // 44 of 50 is 0.88, just under the 0.9 that 45 of 50 meets, so it is sparse. A detected count
    // or a total of zero or less finds no body, even 10 of 0.
    const Case cases[] = {
        {45, 50, Verdict::good()}, // exactly nine in ten
        {50, 50, Verdict::good()},
        {60, 50, Verdict::good()}, // more counted than there are frames
        {9, 10, Verdict::good()},
        {44, 50, Verdict::sparse(44, 50)},
        {1, 50, Verdict::sparse(1, 50)},
        {0, 50, Verdict::noBodyFound()},
        {10, 0, Verdict::noBodyFound()},
        {-3, 50, Verdict::noBodyFound()},
        {5, -1, Verdict::noBodyFound()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PoseCoverage::judge(c.detected, c.total), c.verdict)
            << c.detected << " of " << c.total;
}

TEST(PoseCoverage, AdviceAndMeasurability)
{
    EXPECT_EQ(Verdict::good().advice(), std::nullopt);
    EXPECT_EQ(Verdict::sparse(44, 50).advice(),
              "Only saw you in 44 of 50 frames, so this one is measured loosely.");
    EXPECT_EQ(Verdict::noBodyFound().advice(), "No swing here \u2014 nobody is in shot.");

    EXPECT_TRUE(Verdict::good().isMeasurable());
    EXPECT_TRUE(Verdict::sparse(1, 50).isMeasurable());
    EXPECT_FALSE(Verdict::noBodyFound().isMeasurable());
    // Equality covers the counts a sparse verdict carries, not just its kind.
    EXPECT_NE(Verdict::sparse(44, 50), Verdict::sparse(43, 50));
}
