/*
 * Checks how a list of found and missing positions becomes a short list of key frames. The first
 * test covers grouping: positions on the same frame merge into one entry, entries run by frame
 * number, and a missing position adds no entry. The second covers the limit on the number of
 * frames and compares results by position names alone, which namesOf pulls out of the frames.
 */
#include "AnalysisCore/KeyFrameSelection.h"
#include "PositionTestSupport.h"

#include <gtest/gtest.h>

using namespace AnalysisCore;
using namespace PositionTestSupport;
using N = PPositionName;

namespace {

std::vector<std::vector<N>> namesOf(const std::vector<KeyFrameSelection::Frame>& frames)
{
    std::vector<std::vector<N>> out;
    for (const auto& f : frames)
        out.push_back(f.positions);
    return out;
}

TEST(KeyFrameSelection, ListsEachFrameOnceWithItsPositionsInOrder)
{
    EXPECT_TRUE(KeyFrameSelection::frames(positionsAt({}), 10).empty());

    // Given out of order: p3 before p1 on the same frame, a later frame first.
    std::vector<PPosition> positions{
        PPosition::found(N::p10, 90), PPosition::found(N::p3, 12),
        PPosition::missing(N::p2, PPosition::Reason::needsClubTracking),
        PPosition::found(N::p1, 12)};
    auto frames = KeyFrameSelection::frames(positions, 10);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].frame, 12);
    EXPECT_EQ(frames[0].id(), 12);
    // p3 was given before p1, so this order comes from the selection and not from the input. The
    // label and the title follow the same order.
    EXPECT_EQ(frames[0].positions, (std::vector<N>{N::p1, N::p3}));
    EXPECT_EQ(frames[0].label(), "P1/P3");
    EXPECT_EQ(frames[0].title(), "Address \u00b7 Lead arm parallel, back");
    EXPECT_EQ(frames[1].label(), "P10");
    EXPECT_EQ(frames[1].title(), "Finish");
}

TEST(KeyFrameSelection, TrimmingKeepsImpactDroppingLaterFramesFirst)
{
    // One position per frame, so the names in a result tell exactly which frames were kept.
    const auto seven = positionsAt({{N::p1, 5},
                                    {N::p3, 20},
                                    {N::p4, 40},
                                    {N::p5, 50},
                                    {N::p7, 60},
                                    {N::p9, 70},
                                    {N::p10, 90}});
    struct Case {
        std::int64_t limit;
        std::vector<std::vector<N>> kept;
    };
    const std::vector<std::vector<N>> all{{N::p1}, {N::p3}, {N::p4}, {N::p5},
                                          {N::p7}, {N::p9}, {N::p10}};
    // With a limit of 3, p10 and p9 go from the end first. Impact is then the last frame, so p1
    // and p3 go from the front, which leaves p4, p5 and p7. A limit of 0 or below keeps every
    // frame instead of none.
    const Case cases[] = {
        {5, {{N::p1}, {N::p3}, {N::p4}, {N::p5}, {N::p7}}},
        {3, {{N::p4}, {N::p5}, {N::p7}}},
        {1, {{N::p7}}},
        {7, all},
        {10, all},
        {0, all},
        {-1, all},
    };
    for (const auto& c : cases)
        EXPECT_EQ(namesOf(KeyFrameSelection::frames(seven, c.limit)), c.kept) << c.limit;

    // Without impact, frames go from the end only.
    const auto noImpact = positionsAt({{N::p1, 5}, {N::p3, 20}, {N::p4, 40}, {N::p10, 90}});
    EXPECT_EQ(namesOf(KeyFrameSelection::frames(noImpact, 2)),
              (std::vector<std::vector<N>>{{N::p1}, {N::p3}}));

    // Impact sharing the first frame: nothing before it to drop, later frames go.
    const auto impactFirst = positionsAt({{N::p7, 5}, {N::p9, 20}, {N::p10, 40}});
    EXPECT_EQ(namesOf(KeyFrameSelection::frames(impactFirst, 1)),
              (std::vector<std::vector<N>>{{N::p7}}));
}

} // namespace
