/*
 * Checks the two ways a ShotReading comes about: a vote over the texts read on several frames, and
 * a value typed by hand. The vote helper fixes the field details, so its cases vary just the
 * texts, the confidences and the kind. Typed texts go through corrected(), which gives a reading
 * or nothing. The last test turns stored kinds into analysis kinds and back.
 */
#include "AnalysisCore/ShotReadingBuilder.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace AnalysisCore;
using SwingModel::ShotReading;
using State = SwingModel::ShotReading::State;

namespace {

const ShotFieldKind D = ShotFieldKind::decimal({1, 3}, 1);
const ShotFieldKind sidedRL = ShotFieldKind::sided("R", "L", {1, 3}, 1);
const SwingModel::NormalizedRect box{0.1, 0.2, 0.3, 0.05};

ShotReading vote(const std::vector<std::string>& texts, const std::vector<double>& confidences,
                 const ShotFieldKind& kind = D)
{
    // The identifier, name, unit and box are constants here because the table test below expects
    // them back unchanged on the reading, even when no text could be read.
    return ShotReadingBuilder::reading("F1", "Ball speed", "mph", kind, box, texts, confidences);
}

TEST(ShotReadingBuilder, VotesOverTheTextsReadOnEachFrame)
{
    // The winner is the cleaned text most frames share. In the second case "l2.3" cleans to
    // "12.3", so three of four frames agree; the single "12.8" is enough to make the state
    // disagreed.
    const struct {
        const char* name;
        std::vector<std::string> texts;
        std::vector<double> confidences;
        State state;
        std::optional<double> value;
        // With a winner this is the cleaned text. With none, the first text that is not empty is
        // kept uncleaned, which is why a lone space can appear here.
        std::string raw;
        // With a winner this is the mean over the agreeing frames: (0.9 + 0.7 + 0.5) / 3 = 0.7 in
        // the second case, leaving out the 0.6 of "12.8". With none it is the highest confidence
        // given.
        double confidence;
        // Blank texts are left out of both counts, while a text that fails to parse is sampled but
        // never agrees. Full agreement, with both counts equal and above zero, gives State::read.
        std::int64_t agreed, sampled;
    } cases[] = {
        {"comma and blank ignored",
         {"12.3", "12.3", "12,3 ", ""},
         {0.9, 0.8, 0.7},
         State::read,
         12.3,
         "12.3",
         0.8,
         3,
         3},
        {"misread frames, a 1 read as l counting with the others",
         {"12.3", "12.8", "12.3", "l2.3"},
         {0.9, 0.6, 0.7, 0.5},
         State::disagreed,
         12.3,
         "12.3",
         0.7,
         3,
         4},
        {"unparsable text counts as sampled",
         {"12.3", "12.3", "abc"},
         {0.9, 0.9, 0.9},
         State::disagreed,
         12.3,
         "12.3",
         0.9,
         2,
         3},
        {"nothing parses",
         {"Z2.3", "--"},
         {0.4, 0.3},
         State::unreadable,
         std::nullopt,
         "Z2.3",
         0.4,
         0,
         2},
        {"blank raw text kept as read",
         {"", " ", "abc"},
         {0.1, 0.2, 0.3},
         State::unreadable,
         std::nullopt,
         " ",
         0.3,
         0,
         1},
        {"no texts", {}, {}, State::unreadable, std::nullopt, "", 0, 0, 0},
        {"missing confidence counts as zero",
         {"12.3", "12.3"},
         {0.9},
         State::read,
         12.3,
         "12.3",
         0.45,
         2,
         2},
        {"confidence of a text that casts no vote is still the highest",
         {"abc"},
         {0.2, 0.7},
         State::unreadable,
         std::nullopt,
         "abc",
         0.7,
         0,
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = vote(c.texts, c.confidences);
        EXPECT_EQ(r.state, c.state);
        // Presence is compared on its own because the guarded comparison below is skipped when
        // either side is empty, and would hide a missing value.
        EXPECT_EQ(r.value.has_value(), c.value.has_value());
        if (r.value && c.value) {
            EXPECT_DOUBLE_EQ(*r.value, *c.value);
        }
        EXPECT_EQ(r.rawString, c.raw);
        EXPECT_NEAR(r.confidence, c.confidence, 1e-12);
        EXPECT_EQ(r.agreedFrames, c.agreed);
        EXPECT_EQ(r.sampledFrames, c.sampled);
        EXPECT_EQ(r.suffix, std::nullopt);
        EXPECT_EQ(r.fieldID, "F1");
        EXPECT_EQ(r.fieldName, "Ball speed");
        EXPECT_EQ(r.unit, "mph");
        EXPECT_EQ(r.rect, box);
    }
}

TEST(ShotReadingBuilder, ATieIsDisagreedWhicheverTextWins)
{
    const auto r = vote({"12.3", "12.8"}, {0.9, 0.9});
    // One vote each out of two sampled frames falls short of full agreement, so a tie cannot come
    // out as read.
    EXPECT_EQ(r.state, State::disagreed);
    EXPECT_EQ(r.agreedFrames, 1);
    EXPECT_EQ(r.sampledFrames, 2);
    ASSERT_TRUE(r.value);
    // Either winner is accepted, so the order in which tied texts are considered may change. The
    // raw string must still belong to the value chosen.
    EXPECT_TRUE(*r.value == 12.3 || *r.value == 12.8);
    EXPECT_EQ(r.rawString, ShotFieldKind::fixed(*r.value, 1));
}

TEST(ShotReadingBuilder, TextsVoteByTheirCleanedTextNotTheirValue)
{
    // The side letter is part of the vote: "12.3R" and "12.3L" are different texts, and L wins two
    // to one. Its letter then makes the value negative, giving -12.3.
    const auto sides = vote({"12.3R", "12.3L", "12.3L"}, {1, 1, 1}, sidedRL);
    EXPECT_EQ(sides.state, State::disagreed);
    EXPECT_DOUBLE_EQ(*sides.value, -12.3);
    EXPECT_EQ(sides.suffix, "L");
    EXPECT_EQ(sides.rawString, "12.3L");
    EXPECT_EQ(sides.agreedFrames, 2);

    // Both texts mean 12, yet the leading zero keeps them apart as votes. The state is therefore
    // disagreed although the value is the same whichever wins.
    const auto zeros = vote({"012", "12"}, {1, 1}, ShotFieldKind::integer({2, 4}));
    EXPECT_EQ(zeros.state, State::disagreed);
    EXPECT_DOUBLE_EQ(*zeros.value, 12);
}

struct CorrectionCase {
    const char* name;
    // Without a kind there are no sides, so a trailing letter is kept as a suffix and leaves the
    // sign alone: "7L" stays 7.
    std::optional<ShotFieldKind> kind;
    std::string typed;
    std::optional<double> value;
    std::optional<std::string> suffix;
    // The typed text after trimming and turning a comma into a point. The case of the letter is
    // kept.
    std::string raw;
};

TEST(ShotReadingBuilder, CorrectsWithTheTypedValue)
{
    // The negative side flips the sign of the number instead of forcing it below zero, so "-4.0L"
    // gives 4.0. The last character is taken whole, combining accent included, so "e" plus its
    // accent forms one suffix.
    const CorrectionCase cases[] = {
        {"comma, spaces and tab", D, " \t12,5  ", 12.5, std::nullopt, "12.5"},
        {"digit ranges do not apply", D, "12.345", 12.345, std::nullopt, "12.345"},
        {"negative", D, "-3", -3, std::nullopt, "-3"},
        {"unit letter", D, "150m", 150, "m", "150m"},
        {"lower-case side", sidedRL, "4.0l", -4.0, "l", "4.0l"},
        {"upper-case side", sidedRL, "4.0R", 4.0, "R", "4.0R"},
        {"no side letter", sidedRL, "4.0", 4.0, std::nullopt, "4.0"},
        {"minus before the negative side", sidedRL, "-4.0L", 4.0, "L", "-4.0L"},
        {"no kind", std::nullopt, "7L", 7, "L", "7L"},
        {"letter of another script", D, "150\u043c", 150, "\u043c", "150\u043c"},
        {"accented letter is one character", D, "9e\u0301", 9, "e\u0301", "9e\u0301"},
        {"many digits", D, "123456789012345678901.5", 123456789012345678901.5, std::nullopt,
         "123456789012345678901.5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = ShotReadingBuilder::corrected(c.typed, "F2", "Carry", "yds", c.kind, box);
        // Stops the test here when the text was refused, since the lines below dereference the
        // result.
        ASSERT_TRUE(r);
        EXPECT_DOUBLE_EQ(*r->value, *c.value);
        EXPECT_EQ(r->suffix, c.suffix);
        EXPECT_EQ(r->rawString, c.raw);
        EXPECT_EQ(r->state, State::corrected);
        // No frame takes part in a correction, so both frame counts are zero and the confidence is
        // fixed at 1.
        EXPECT_EQ(r->confidence, 1);
        EXPECT_EQ(r->agreedFrames, 0);
        EXPECT_EQ(r->sampledFrames, 0);
        EXPECT_EQ(r->fieldID, "F2");
        EXPECT_EQ(r->fieldName, "Carry");
        EXPECT_EQ(r->unit, "yds");
        EXPECT_EQ(r->rect, box);
    }
}

TEST(ShotReadingBuilder, RefusesTypedTextsThatAreNoNumber)
{
    // A number needs digits on both sides of its point, and at most one letter may follow. Spaces
    // and tabs are trimmed but a line break is not. A sided kind takes just its own two letters,
    // so "4.0x" fails there while "150m" passes for a decimal kind. Full-width digits do not count
    // as digits.
    const struct {
        std::optional<ShotFieldKind> kind;
        std::string typed;
    } cases[] = {
        {D, "abc"},
        {D, "1.2.3"},
        {D, "12."},
        {D, ".5"},
        {D, "   "},
        {D, "12\n"},
        {D, ""},
        {D, "m"},
        {D, "-"},
        {D, "12.3mm"},
        {sidedRL, "4.0x"},
        {sidedRL, "4.0\u043b"},
        {D, "\uff11\uff12"},
    };
    for (const auto& c : cases)
        EXPECT_FALSE(
            ShotReadingBuilder::corrected(c.typed, "F", "Field", std::nullopt, c.kind, box))
            << c.typed;
}

TEST(ShotReadingBuilder, SideLettersCompareCaseInsensitivelyInAnyScriptNegativeFirst)
{
    // Cyrillic sides: П(раво) for right, Л(ево) for left.
    const auto cyrillic = ShotFieldKind::sided("\u041f", "\u041b", {1, 3}, 1);
    const auto left =
        ShotReadingBuilder::corrected("4.0\u043b", "F", "Side", std::nullopt, cyrillic, box);
    ASSERT_TRUE(left);
    EXPECT_DOUBLE_EQ(*left->value, -4.0);
    // The suffix keeps the lower-case letter as typed, not the upper-case one the kind was made
    // with.
    EXPECT_EQ(left->suffix, "\u043b");
    const auto right =
        ShotReadingBuilder::corrected("4.0\u043f", "F", "Side", std::nullopt, cyrillic, box);
    ASSERT_TRUE(right);
    EXPECT_DOUBLE_EQ(*right->value, 4.0);

    // When both sides share a letter, the negative side wins.
    const auto same = ShotFieldKind::sided("X", "x", {1, 3}, 1);
    // The typed "X" equals the positive side exactly and the negative side only when case is
    // ignored, yet the result is -2.0: the negative side is tested first.
    EXPECT_DOUBLE_EQ(
        *ShotReadingBuilder::corrected("2.0X", "F", "Side", std::nullopt, same, box)->value, -2.0);
}

TEST(ShotReadingBuilder, StoredKindsConvertBackWithOneCharacterSides)
{
    using SwingModel::SimFieldKind;
    // Side words shrink to their first character as a reader sees it: "Right" becomes "R", and an
    // "E" followed by a combining accent keeps that accent. The digit ranges and decimals carry
    // over unchanged.
    const struct {
        SimFieldKind stored;
        ShotFieldKind expected;
    } cases[] = {
        {SimFieldKind::decimal({1, 3}, 1), ShotFieldKind::decimal({1, 3}, 1)},
        {SimFieldKind::integer({2, 5}), ShotFieldKind::integer({2, 5})},
        {SimFieldKind::sided("", "", {1, 3}, 1), ShotFieldKind::sided("R", "L", {1, 3}, 1)},
        {SimFieldKind::sided("Right", "Left", {1, 2}, 0),
         ShotFieldKind::sided("R", "L", {1, 2}, 0)},
        {SimFieldKind::sided("E\u0301st", "Ouest", {1, 2}, 0),
         ShotFieldKind::sided("E\u0301", "O", {1, 2}, 0)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ShotReadingBuilder::kind(c.stored), c.expected);
    // Stored and analysis kinds round-trip.
    const auto sided = ShotFieldKind::sided("R", "L", {1, 3}, 1);
    // The round trip is exact here because both sides already have one character; longer words
    // would come back shortened.
    EXPECT_EQ(ShotReadingBuilder::kind(simFieldKind(sided)), sided);
}

} // namespace
