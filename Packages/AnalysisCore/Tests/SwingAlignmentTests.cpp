#include "AnalysisCore/PoseRegistration.h"
#include "AnalysisCore/SwingAlignment.h"
#include "PositionTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace AnalysisCore;
using namespace PositionTestSupport;
using N = PPositionName;
using Anchor = SwingAlignment::Anchor;

namespace {

TEST(SwingAlignment, MapsFramesBetweenAndBeyondTheAnchors)
{
    auto alignment = SwingAlignment::make({{N::p1, 10, 20}, {N::p7, 50, 70}});
    ASSERT_TRUE(alignment);
    struct Case {
        std::int64_t reference, other;
    };
    const Case cases[] = {
        {30, 45}, {10, 20},
        {50, 70}, {0, 8}, // 7.5 before the first anchor, extended, rounds away from zero
        {60, 83},         // 82.5 after the last anchor
    };
    for (const auto& c : cases)
        EXPECT_EQ(alignment->frame(c.reference), c.other) << c.reference;

    // Extending below zero stops at the first frame.
    auto steep = SwingAlignment::make({{N::p1, 10, 2}, {N::p4, 20, 30}});
    EXPECT_EQ(steep->frame(0), 0);

    // Two anchors on one reference frame: the segment between them has no length, so the frame
    // maps to the first one's; frames on after it follow the next segment.
    auto stacked = SwingAlignment::make({{N::p1, 10, 5}, {N::p3, 10, 9}, {N::p4, 20, 19}});
    EXPECT_EQ(stacked->frame(10), 5);
    EXPECT_EQ(stacked->frame(15), 14);
    auto stackedAtEnd = SwingAlignment::make({{N::p1, 0, 0}, {N::p3, 10, 5}, {N::p4, 10, 9}});
    EXPECT_EQ(stackedAtEnd->frame(12), 5);
    // Stacked between other anchors, the frame starts the segment after them: the later one's.
    auto stackedInside =
        SwingAlignment::make({{N::p1, 0, 0}, {N::p3, 10, 5}, {N::p4, 10, 9}, {N::p7, 20, 19}});
    EXPECT_EQ(stackedInside->frame(10), 9);
    EXPECT_EQ(stackedInside->frame(9), 5); // from 4.5, away from zero

    // Positions in the opposite order in the other swing run that stretch backwards.
    auto reversed = SwingAlignment::make({{N::p1, 0, 40}, {N::p4, 40, 0}});
    EXPECT_EQ(reversed->frame(10), 30);
}

TEST(SwingAlignment, AnchorsAreTheSharedPositionsOrderedByReferenceFrame)
{
    EXPECT_FALSE(SwingAlignment::make({{N::p1, 10, 20}}));
    auto sorted = SwingAlignment::make({{N::p4, 30, 40}, {N::p1, 10, 20}});
    ASSERT_TRUE(sorted);
    EXPECT_EQ(sorted->anchors(), (std::vector<Anchor>{{N::p1, 10, 20}, {N::p4, 30, 40}}));

    const auto onlyAddress = positionsAt({{N::p1, 10}});
    EXPECT_FALSE(SwingAlignment::between(onlyAddress, onlyAddress));

    const auto reference = positionsAt({{N::p1, 10}, {N::p4, 40}, {N::p7, 50}});
    const auto other = positionsAt({{N::p1, 20}, {N::p7, 70}});
    auto twoShared = SwingAlignment::between(reference, other);
    ASSERT_TRUE(twoShared);
    EXPECT_EQ(twoShared->anchors(), (std::vector<Anchor>{{N::p1, 10, 20}, {N::p7, 50, 70}}));

    // The reference's list order does not matter; a name repeated in the other swing keeps its
    // first frame.
    std::vector<PPosition> shuffled{PPosition::found(N::p1, 10), PPosition::found(N::p7, 50),
                                    PPosition::found(N::p4, 40)};
    std::vector<PPosition> repeated{PPosition::found(N::p4, 44), PPosition::found(N::p7, 70),
                                    PPosition::found(N::p1, 20), PPosition::found(N::p4, 99)};
    auto fromShuffled = SwingAlignment::between(shuffled, repeated);
    ASSERT_TRUE(fromShuffled);
    EXPECT_EQ(fromShuffled->anchors(),
              (std::vector<Anchor>{{N::p1, 10, 20}, {N::p4, 40, 44}, {N::p7, 50, 70}}));
}

SwingModel::PoseFrame hips(double leftX, double rightX, double y, double rightConfidence = 0.9)
{
    SwingModel::PoseFrame pose;
    pose.joints[SwingModel::PoseJointName::leftHip] = {{leftX, y}, 0.9};
    pose.joints[SwingModel::PoseJointName::rightHip] = {{rightX, y}, rightConfidence};
    return pose;
}

TEST(PoseRegistration, PutsTheGhostsHipCentreOnTheReferences)
{
    const auto reference = hips(0.4, 0.6, 0.5);
    const auto ghost = hips(0.2, 0.3, 0.6);

    auto shift = PoseRegistration::between(reference, ghost, 1);
    ASSERT_TRUE(shift);
    EXPECT_DOUBLE_EQ(shift->scale, 1);
    auto moved = shift->apply({0.25, 0.6});
    EXPECT_DOUBLE_EQ(moved.x, 0.5);
    EXPECT_DOUBLE_EQ(moved.y, 0.5);

    auto scaled = PoseRegistration::between(reference, ghost, 2);
    ASSERT_TRUE(scaled);
    moved = scaled->apply({0.25, 0.6});
    EXPECT_DOUBLE_EQ(moved.x, 0.5);
    EXPECT_DOUBLE_EQ(moved.y, 0.5);
    // Other joints keep their offset from the hips, times the scale.
    moved = scaled->apply({0.25, 0.5});
    EXPECT_DOUBLE_EQ(moved.y, 0.3);
}

TEST(PoseRegistration, NeedsConfidentHipsOnBothAndAPositiveScale)
{
    const auto reference = hips(0.4, 0.6, 0.5);
    const auto ghost = hips(0.2, 0.3, 0.6);
    EXPECT_TRUE(PoseRegistration::between(hips(0.4, 0.6, 0.5, 0.5), ghost, 1));
    EXPECT_FALSE(PoseRegistration::between(hips(0.4, 0.6, 0.5, 0.49), ghost, 1));
    EXPECT_FALSE(PoseRegistration::between(reference, hips(0.2, 0.3, 0.6, 0.49), 1));
    EXPECT_FALSE(PoseRegistration::between(reference, SwingModel::PoseFrame{}, 1));
    for (bool onReference : {true, false}) {
        auto weakLeft = onReference ? reference : ghost;
        weakLeft.joints[SwingModel::PoseJointName::leftHip].confidence = 0.49;
        EXPECT_FALSE(onReference ? PoseRegistration::between(weakLeft, ghost, 1)
                                 : PoseRegistration::between(reference, weakLeft, 1));
    }
    EXPECT_FALSE(PoseRegistration::between(reference, ghost, 0));
    EXPECT_FALSE(PoseRegistration::between(reference, ghost, -1));
    EXPECT_FALSE(PoseRegistration::between(reference, ghost, std::nan("")));
}

} // namespace
