/*
 * Checks the two calculations behind the search for numbers: which frames to look at, and how the
 * detected fields become draft fields. Both work on plain values, so no movie or library is
 * needed.
 */
#include "App/SimProfileSearch.h"

#include "SwingModel/Uuid.h"

#include <gtest/gtest.h>

using namespace App;

TEST(SimProfileSearch, LooksAroundTheImpactOrFrameForty)
{
    struct Case {
        std::optional<std::int64_t> impact;
        std::int64_t frameCount;
        std::vector<std::int64_t> frames;
    };
    // The centre is the impact less 120, not below 0, or 40 without an impact. Up to two steps are
    // taken to each side, a step being a sixtieth of the clip but at least 1, and frames outside
    // the clip are dropped. Impact 500 of 600 gives centre 380 and step 10, so 360 to 400.
    const Case cases[] = {
        {200, 300, {70, 75, 80, 85, 90}}, // around 80, step 300 / 60
        {std::nullopt, 40, {38, 39}},     // around 40, only two inside the clip
        {30, 50, {0, 1, 2}},              // around 0
        {std::nullopt, 10, {40}},         // nothing inside: the centre alone
        {500, 600, {360, 370, 380, 390, 400}},
        // Frames of a damaged or synced record at the ends of the range: no wrapping around.
        {INT64_MIN, 300, {0, 5, 10}},
        {INT64_MAX,
         INT64_MAX,
         {INT64_MAX - 120 - 2 * (INT64_MAX / 60), INT64_MAX - 120 - INT64_MAX / 60,
          INT64_MAX - 120}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SimProfileSearch::frames(SimProfileSearch::centre(c.impact), c.frameCount),
                  c.frames);
}

TEST(SimProfileSearch, DraftFieldsTakeTheCaptionOrTheirPlaceholder)
{
    using AnalysisCore::DetectedField;
    using AnalysisCore::ShotFieldKind;
    std::vector<DetectedField> found = {
        {{0.1, 0.1, 0.1, 0.05}, ShotFieldKind::decimal({2, 3}, 1), "152.3", "Carry", "yds", 5, 5},
        {{0.3, 0.1, 0.1, 0.05},
         ShotFieldKind::integer({3, 4}),
         "2650",
         std::nullopt,
         std::nullopt,
         4,
         5},
        {{0.5, 0.1, 0.1, 0.05},
         ShotFieldKind::sided("R", "L", {1, 2}, 1),
         "3.2R",
         std::nullopt,
         "deg",
         5,
         5},
    };
    auto fields = SimProfileSearch::draftFields(found);
    ASSERT_EQ(fields.size(), 3u);
    EXPECT_EQ(fields[0].name, "Carry");
    EXPECT_EQ(fields[0].unit, "yds");
    // The number is the field's place in the whole list, counting captioned ones: the second field
    // is "Field 2" although no "Field 1" exists.
    EXPECT_EQ(fields[1].name, "Field 2");
    EXPECT_EQ(fields[2].name, "Field 3");
    EXPECT_EQ(fields[2].kind, SwingModel::SimFieldKind::sided("R", "L", {1, 2}, 1));
    EXPECT_EQ(fields[2].rect, found[2].rect);
    for (const auto& field : fields)
        EXPECT_TRUE(SwingModel::Uuid::isUpperCaseText(field.id));
    // Samples are keyed by field id, so two fields must not share one.
    EXPECT_NE(fields[0].id, fields[1].id);
}
