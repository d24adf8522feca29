/*
 * Checks how a past swing is chosen for comparison with the current one, and when the choice is
 * worth showing. The choice filters out the current swing and then ranks the rest, while the
 * display rule weighs one candidate against the current loss of posture. The two rules are tested
 * separately, on candidates written out by hand.
 */
#include "AnalysisCore/ReferenceSwing.h"

#include <gtest/gtest.h>

using namespace AnalysisCore;
using ReferenceSwing::Candidate;

TEST(ReferenceSwing, BestPrefersMarkedThenLeastPostureLostThenLatest)
{
    // Matches no candidate, so the exclusion by ID plays no part in the ranking cases.
    const std::string none = "no-such-swing";
    struct Case {
        const char* what;
        std::vector<Candidate> candidates;
        std::optional<std::string> best;
    };
    // In the signed case b is also the older capture, so only its -2.0 can make it win over 0.0.
    const std::vector<Case> cases{
        {"nothing to choose from", {}, std::nullopt},
        {"marked beats a better posture",
         {{"a", 0.5, "2024-05-01T10:00:00.000Z", false},
          {"b", 3.0, "2024-05-01T10:00:00.000Z", true}},
         "b"},
        {"not measured counts as zero",
         {{"a", 2.0, "2024-05-01T10:00:00.000Z", false},
          {"b", std::nullopt, "2024-05-01T10:00:00.000Z", false}},
         "b"},
        {"signed comparison: bending further beats holding",
         {{"a", 0.0, "2024-05-01T10:00:00.000Z", false},
          {"b", -2.0, "2024-04-01T10:00:00.000Z", false}},
         "b"},
        {"equal posture: the later capture",
         {{"a", 1.0, "2024-05-02T10:00:00.000Z", false},
          {"b", 1.0, "2024-05-01T10:00:00.000Z", false},
          {"c", 1.0, "2024-05-03T10:00:00.000Z", false}},
         "c"},
        {"complete tie: the earliest in the list",
         {{"a", 1.0, "2024-05-01T10:00:00.000Z", true},
          {"b", 1.0, "2024-05-01T10:00:00.000Z", true}},
         "a"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto chosen = ReferenceSwing::best(c.candidates, none);
        ASSERT_EQ(chosen.has_value(), c.best.has_value());
        if (chosen) {
            EXPECT_EQ(chosen->swingID, *c.best);
        }
    }
}

TEST(ReferenceSwing, TheSwingUnderReviewIsNeverItsOwnReference)
{
    // The current swing is marked, lost less posture and is newer, so it would win on each
    // criterion; only its ID rules it out.
    const std::vector<Candidate> candidates{{"current", 0.0, "2024-05-09T10:00:00.000Z", true},
                                            {"other", 5.0, "2024-05-01T10:00:00.000Z", false}};
    EXPECT_EQ(ReferenceSwing::best(candidates, "current")->swingID, "other");
    EXPECT_EQ(ReferenceSwing::best({candidates[0]}, "current"), std::nullopt);
}

TEST(ReferenceSwing, WorthShowingWhenMarkedOrADegreeBetter)
{
    struct Case {
        Candidate candidate;
        std::optional<double> current;
        bool worth;
    };
    // An unmarked candidate needs a gain of at least one degree: 3.0 - 2.0 is enough, 2.9 - 2.0 is
    // not. An unmeasured candidate counts as 0, but an unmeasured current swing gives an unmarked
    // one nothing to beat. A marked candidate passes even at 9.0 against 0.0.
    const Case cases[] = {
        {{"r", 2.0, "t", false}, 2.9, false},
        {{"r", 2.0, "t", false}, 3.0, true},
        {{"r", std::nullopt, "t", false}, 1.0, true},
        {{"r", std::nullopt, "t", false}, 0.5, false},
        {{"r", 2.0, "t", false}, std::nullopt, false},
        {{"r", 9.0, "t", true}, std::nullopt, true},
        {{"r", 9.0, "t", true}, 0.0, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ReferenceSwing::isWorthShowing(c.candidate, c.current), c.worth)
            << c.candidate.postureLost.value_or(-1) << " vs " << c.current.value_or(-1);
}
