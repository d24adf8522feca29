/*
 * Checks the rules for typing over a shot's numbers without a library or media. corrected takes
 * the stored data, a field id, the typed text and an optional profile, and returns either new shot
 * data or a NotANumber with the message to show. Blank text removes the field, text that parses
 * replaces or adds a corrected reading, and other text is refused. The summary line shown after a
 * read is checked here too.
 */
#include "App/ShotDataEdits.h"

#include <gtest/gtest.h>

using namespace App;
using SwingModel::ShotData;
using SwingModel::ShotReading;
using SwingModel::SimField;
using SwingModel::SimFieldKind;
using SwingModel::SimProfile;

namespace {

// The order here is the order expected of the readings after a correction. side has no unit and
// takes a letter with its number, where L makes the value negative.
SimProfile threeFields()
{
    return SimProfile(
        "Bay 3", *SwingModel::DisplaySize::make(1920, 1080),
        {
            {"ball", "Ball speed", "mph", SimFieldKind::decimal({2, 3}, 1), {0.1, 0.1, 0.1, 0.05}},
            {"carry", "Carry", "yds", SimFieldKind::decimal({2, 3}, 1), {0.3, 0.1, 0.1, 0.05}},
            {"side",
             "Side",
             std::nullopt,
             SimFieldKind::sided("R", "L", {1, 2}, 1),
             {0.5, 0.1, 0.1, 0.05}},
        });
}

// The name X differs from the profile's names and 0.8 from the confidence of a typed value, so a
// test can tell what a correction replaced and what it kept.
ShotReading read(const std::string& field, double value, const std::string& name = "X")
{
    ShotReading r;
    r.fieldID = field;
    r.fieldName = name;
    r.rawString = std::to_string(value);
    r.value = value;
    r.confidence = 0.8;
    r.agreedFrames = 5;
    r.sampledFrames = 5;
    return r;
}

ShotData readData()
{
    return {{read("ball", 150), read("carry", 240), read("side", 3)},
            "NEXT",
            12,
            ShotData::Attribution::fromNextSwing()};
}

// std::get throws when the text was refused, which fails the test. The reference points into
// result, so that has to outlive it.
const ShotData& data(const std::variant<ShotData, ShotDataEdits::NotANumber>& result)
{
    return std::get<ShotData>(result);
}

} // namespace

TEST(ShotDataEdits, ATypedDecimalWithACommaBecomesACorrectedReadingInProfileOrder)
{
    auto result = ShotDataEdits::corrected(readData(), "carry", " \t12,5  ", threeFields());
    const auto& readings = data(result).readings;
    ASSERT_EQ(readings.size(), 3u);
    EXPECT_EQ(readings[0].fieldID, "ball");
    EXPECT_EQ(readings[1].fieldID, "carry");
    EXPECT_EQ(readings[2].fieldID, "side");
    const auto& typed = readings[1];
    EXPECT_EQ(typed.rawString, "12.5");
    EXPECT_EQ(typed.value, 12.5);
    EXPECT_EQ(typed.confidence, 1);
    EXPECT_EQ(typed.state, ShotReading::State::corrected);
    // The replaced reading was called X and had no unit, so name, unit and rect are shown to come
    // from the profile.
    EXPECT_EQ(typed.fieldName, "Carry");
    EXPECT_EQ(typed.unit, "yds");
    EXPECT_EQ(typed.rect, (SwingModel::NormalizedRect{0.3, 0.1, 0.1, 0.05}));
    // Where the numbers came from does not change.
    EXPECT_EQ(data(result).sourceSwingID, "NEXT");
    EXPECT_EQ(data(result).sourceFrame, 12);
    EXPECT_EQ(data(result).attribution, ShotData::Attribution::fromNextSwing());
}

TEST(ShotDataEdits, ASidedFieldTakesItsLetters)
{
    // The lower-case l counts as the profile's L, so 4.1 to the left is stored as -4.1.
    auto result = ShotDataEdits::corrected(readData(), "side", "4.1l", threeFields());
    const auto& side = data(result).readings[2];
    EXPECT_EQ(side.value, -4.1);
    EXPECT_EQ(side.state, ShotReading::State::corrected);
}

TEST(ShotDataEdits, EmptyTextRemovesTheFieldWithoutSorting)
{
    ShotData stored = readData();
    // The swap gives side, carry, ball, which is not the profile's order. Removing carry has to
    // leave side, ball; a sort would turn them round.
    std::swap(stored.readings[0], stored.readings[2]);
    for (const char* typed : {"", "   ", "\t "}) {
        auto result = ShotDataEdits::corrected(stored, "carry", typed, threeFields());
        const auto& readings = data(result).readings;
        ASSERT_EQ(readings.size(), 2u) << typed;
        EXPECT_EQ(readings[0].fieldID, "side");
        EXPECT_EQ(readings[1].fieldID, "ball");
    }
}

TEST(ShotDataEdits, AWordIsRefusedWithItsQuotedText)
{
    // The message quotes the text without the blanks around it.
    auto result = ShotDataEdits::corrected(readData(), "carry", "  far ", threeFields());
    ASSERT_TRUE(std::holds_alternative<ShotDataEdits::NotANumber>(result));
    EXPECT_EQ(std::get<ShotDataEdits::NotANumber>(result).message(), "\u201C"
                                                                     "far"
                                                                     "\u201D is not a number.");
    // A sided field refuses a letter that names no side.
    auto sided = ShotDataEdits::corrected(readData(), "side", "3.2x", threeFields());
    EXPECT_TRUE(std::holds_alternative<ShotDataEdits::NotANumber>(sided));
}

TEST(ShotDataEdits, AFieldOutsideTheProfileKeepsTheReplacedNameOrIsCalledField)
{
    // Without a profile the new reading goes to the end, after carry and side. Its name falls back
    // to that of the reading it replaces, and with no known place on the screen it gets a rect of
    // 0.01 by 0.01 at the origin.
    auto renamed = ShotDataEdits::corrected(readData(), "ball", "151", std::nullopt);
    ASSERT_EQ(data(renamed).readings.size(), 3u);
    const auto& last = data(renamed).readings.back();
    EXPECT_EQ(last.fieldID, "ball");
    EXPECT_EQ(last.fieldName, "X");
    EXPECT_EQ(last.rect, (SwingModel::NormalizedRect{0, 0, 0.01, 0.01}));
    EXPECT_EQ(last.unit, std::nullopt);

    // spin is neither in the profile nor among the readings, so there is no name to take over.
    auto unknown = ShotDataEdits::corrected(readData(), "spin", "2650", threeFields());
    const auto& readings = data(unknown).readings;
    ASSERT_EQ(readings.size(), 4u);
    // Fields outside the profile come after those in it.
    EXPECT_EQ(readings.back().fieldID, "spin");
    EXPECT_EQ(readings.back().fieldName, "Field");
}

TEST(ShotDataEdits, ASwingWithoutShotDataGetsManualData)
{
    auto typed = ShotDataEdits::corrected(std::nullopt, "carry", "201", threeFields());
    EXPECT_EQ(data(typed).attribution, ShotData::Attribution::manual());
    EXPECT_EQ(data(typed).readings.size(), 1u);
    EXPECT_EQ(data(typed).sourceSwingID, std::nullopt);

    // Clearing a field where nothing is stored still returns shot data, empty and marked manual,
    // and is not refused.
    auto cleared = ShotDataEdits::corrected(std::nullopt, "carry", "", threeFields());
    EXPECT_EQ(data(cleared),
              (ShotData{{}, std::nullopt, std::nullopt, ShotData::Attribution::manual()}));
}

TEST(ShotDataEdits, ReadSummaryLines)
{
    // The singular is used for 1 alone, so 0 gives "swings". The second part is left out when its
    // count is 0, and it has no noun that would change with the number.
    EXPECT_EQ(ShotDataEdits::readSummary(1, 0), "Read 1 swing.");
    EXPECT_EQ(ShotDataEdits::readSummary(4, 2), "Read 4 swings, 2 had nothing to read from.");
    EXPECT_EQ(ShotDataEdits::readSummary(0, 3), "Read 0 swings, 3 had nothing to read from.");
    EXPECT_EQ(ShotDataEdits::readSummary(1, 1), "Read 1 swing, 1 had nothing to read from.");
    EXPECT_EQ(ShotDataEdits::readSummary(0, 0), "Read 0 swings.");
}
