#include "AnalysisCore/ShaftEditing.h"

#include <gtest/gtest.h>

using namespace AnalysisCore;
using SwingModel::NormalizedPoint;
using SwingModel::ShaftPlacement;
using End = ShaftEditing::End;

namespace {

TEST(ShaftEditing, GrabTakesTheNearerEndHeadOnTies)
{
    const ShaftPlacement shaft{4, {0.5, 0.5}, {0.5, 0.9}, true};
    struct Case {
        const char* what;
        NormalizedPoint at;
        double aspectRatio, tolerance;
        std::optional<End> end;
    };
    const Case cases[] = {
        {"wide picture, grip at 0.05", {0.5, 0.6}, 2, 0.05, End::grip},
        {"wide picture, grip out of reach", {0.5, 0.6}, 2, 0.04, std::nullopt},
        {"head nearer", {0.5, 0.8}, 1, 0.25, End::head},
        {"grip strictly nearer", {0.5, 0.65}, 1, 0.25, End::grip},
        // Binary-exact: the grip exactly at the tolerance, the head farther.
        {"grip at the tolerance", {0.5, 0.375}, 1, 0.125, End::grip},
        {"beyond both", {0.9, 0.7}, 1, 0.1, std::nullopt},
        // A sideways offset is the same number of frame widths at any aspect ratio.
        {"sideways, square picture", {0.53, 0.9}, 1, 0.031, End::head},
        {"sideways, wide picture", {0.53, 0.9}, 3, 0.031, End::head},
        {"sideways, out of reach", {0.53, 0.9}, 3, 0.029, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto grab = ShaftEditing::grab(c.at, shaft, c.aspectRatio, c.tolerance);
        ASSERT_EQ(grab.has_value(), c.end.has_value()) << c.what;
        if (!grab)
            continue;
        EXPECT_EQ(grab->end, *c.end) << c.what;
        EXPECT_EQ(grab->origin, *c.end == End::grip ? shaft.grip : shaft.head) << c.what;
        EXPECT_EQ(grab->from, c.at) << c.what;
    }
    // Exactly as far from both ends (binary-exact): the head wins.
    const ShaftPlacement exact{0, {0.5, 0.25}, {0.5, 0.75}, false};
    const auto tie = ShaftEditing::grab({0.75, 0.5}, exact, 1, 0.5);
    ASSERT_TRUE(tie);
    EXPECT_EQ(tie->end, End::head);
    EXPECT_EQ(tie->origin, exact.head);

    // Distances are in frame widths: the vertical offset 0.03 is 0.015 widths at A = 2.
    EXPECT_TRUE(ShaftEditing::grab({0.5, 0.93}, shaft, 2, 0.016));
    EXPECT_FALSE(ShaftEditing::grab({0.5, 0.93}, shaft, 2, 0.014));
}

TEST(ShaftEditing, DraggingMovesOnlyTheGrabbedEndAndMakesTheShaftTheUsers)
{
    const ShaftPlacement shaft{17, {0.25, 0.5}, {0.5, 0.875}, true};
    const auto head = ShaftEditing::grab({0.5, 0.75}, shaft, 1, 0.125);
    ASSERT_TRUE(head);
    EXPECT_EQ(ShaftEditing::moved(*head, {0.625, 0.75}), (NormalizedPoint{0.625, 0.875}));
    EXPECT_EQ(ShaftEditing::applying(*head, shaft, {0.625, 0.5}),
              (ShaftPlacement{17, {0.25, 0.5}, {0.625, 0.625}, false}));
    // Back to where the press began: the points as they were, no longer suggested.
    EXPECT_EQ(ShaftEditing::applying(*head, shaft, {0.5, 0.75}),
              (ShaftPlacement{17, shaft.grip, shaft.head, false}));

    const auto grip = ShaftEditing::grab({0.25, 0.5}, shaft, 1, 0.125);
    ASSERT_TRUE(grip);
    EXPECT_EQ(ShaftEditing::applying(*grip, shaft, {-0.25, 1.5}),
              (ShaftPlacement{17, {-0.25, 1.5}, shaft.head, false}));
}

} // namespace
