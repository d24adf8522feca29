/*
 * Pins down how the shape of a field (a decimal, an integer, or a number with a side letter)
 * governs the way from text to number and back. Text goes in through parse, which yields a signed
 * number, the side letter if there is one, and a cleaned-up text; describe and fixed go the other
 * way, and inferred builds a shape from one sample text. Larger tests are tables of named cases
 * run in a loop, and the two parsing tables share one checking helper. Three constant shapes are
 * shared by several tests, so widening a digit range there changes which texts must be refused
 * further down. The tests keep no other state and can run in any order.
 */
#include "AnalysisCore/ShotFieldKind.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

using namespace AnalysisCore;

namespace {

// The pair bounds the integer digits, both ends included, and the last argument is the exact
// number of fraction digits. So 999.9 fits, while 1234.5 has too many digits and 12 lacks its
// fraction.
const ShotFieldKind D = ShotFieldKind::decimal({1, 3}, 1);
// The lower bound of two matters: a lone 7 is refused by this shape, although it is a perfectly
// good integer.
const ShotFieldKind I = ShotFieldKind::integer({2, 4});
// The first letter is the right, which gives positive numbers, and the second the left, which
// gives negative ones. Swapping them would flip the sign of every expected value.
const ShotFieldKind S = ShotFieldKind::sided("R", "L", {1, 3}, 1);

// One text with the shape that reads it. An empty expected value means that the shape must refuse
// the text.
struct ParseCase {
    const char* name;
    ShotFieldKind kind;
    std::string text;
    std::optional<ShotValue> expected;
};

// Compares all three parts of a parsed value. A failed ASSERT leaves only this helper, so the
// calling loop still goes on to its remaining cases.
void expectParsed(const ParseCase& c)
{
    SCOPED_TRACE(c.name);
    const auto value = c.kind.parse(c.text);
    // Has to come before the comparisons: once both sides are known to agree on having a value,
    // expected can be dereferenced wherever value is set.
    ASSERT_EQ(value.has_value(), c.expected.has_value());
    if (value) {
        EXPECT_DOUBLE_EQ(value->number, c.expected->number);
        EXPECT_EQ(value->suffix, c.expected->suffix);
        EXPECT_EQ(value->normalised, c.expected->normalised);
    }
}

TEST(ShotFieldKind, ParsesTextsOfItsShapeOnly)
{
    // The normalised text is trimmed and has a point for a comma, but keeps leading zeros and the
    // side letter. The sign of a left lives in the number alone: 4.0L gives -4.0 with the text
    // 4.0L. Since a comma counts as a decimal mark, 1,234.5 has two marks and is refused rather
    // than read as a thousand.
    const ParseCase cases[] = {
        {"decimal", D, "12.3", ShotValue{12.3, std::nullopt, "12.3"}},
        {"decimal comma, trimmed", D, " 12,3\n", ShotValue{12.3, std::nullopt, "12.3"}},
        {"decimal tab and CR trimmed", D, "\t12.3\r\n", ShotValue{12.3, std::nullopt, "12.3"}},
        {"negative decimal", D, "-4.0", ShotValue{-4.0, std::nullopt, "-4.0"}},
        {"three fraction digits", D, "123.45", std::nullopt},
        {"four integer digits", D, "1234.5", std::nullopt},
        {"no point", D, "12", std::nullopt},
        {"empty fraction", D, "12.", std::nullopt},
        {"empty integer part", D, ".5", std::nullopt},
        {"plus sign", D, "+1.5", std::nullopt},
        {"two points", D, "1.2.3", std::nullopt},
        {"unit after it", D, "12.3 m", std::nullopt},
        {"empty", D, "", std::nullopt},
        {"only white space", D, " \t\r\n", std::nullopt},
        {"no-break space is not white space", D, "\u00a012.3", std::nullopt},
        {"thousands separator", D, "1,234.5", std::nullopt},
        {"full-width digits", D, "\uff11\uff12.3", std::nullopt},
        {"integer", I, "150", ShotValue{150, std::nullopt, "150"}},
        {"negative integer", I, "-20", ShotValue{-20, std::nullopt, "-20"}},
        {"most digits allowed", I, "9999", ShotValue{9999, std::nullopt, "9999"}},
        {"most integer digits allowed", D, "999.9", ShotValue{999.9, std::nullopt, "999.9"}},
        {"leading zero kept in the text", I, "012", ShotValue{12, std::nullopt, "012"}},
        {"one digit", I, "7", std::nullopt},
        {"five digits", I, "12345", std::nullopt},
        {"integer with a point", I, "1.5", std::nullopt},
        {"minus alone", I, "-", std::nullopt},
        {"right", S, "12.3R", ShotValue{12.3, "R", "12.3R"}},
        {"left", S, "4.0L", ShotValue{-4.0, "L", "4.0L"}},
        {"lower-case letter", S, "12.3r", std::nullopt},
        {"no letter", S, "12.3", std::nullopt},
        {"space before the letter", S, "12.3 R", std::nullopt},
        {"minus on a sided number", S, "-4.0L", std::nullopt},
        {"letter alone", S, "R", std::nullopt},
        {"letter with a combining mark is another character", S, "12.3R\u0301", std::nullopt},
    };
    for (const auto& c : cases)
        expectParsed(c);
}

// The recogniser reads the upright stroke of a 1 as L, l, I or |, a 0 as O and an 8 as $. Where a
// digit must stand, such a sign is the digit; a side letter stands only at one end of a sided
// value, the end before the front.
TEST(ShotFieldKind, LettersWhereADigitMustStandAreTheDigitsTheyResemble)
{
    const ShotFieldKind whole = ShotFieldKind::integer({1, 4});
    // As inferred from a club speed of 81.1 and a side of 14.9L.
    const ShotFieldKind speed = ShotFieldKind::decimal({1, 4}, 1);
    const ShotFieldKind side = ShotFieldKind::sided("R", "L", {1, 4}, 1);
    // The last character is tried as the side first. In L.5R the R is the side, so the L in front
    // must be a digit, giving 1.5 to the right; in L1.5 the end is a digit, so the L in front is
    // the side, giving -1.5. L.5 also spends its L on the side, which leaves no integer digit. At
    // least one real digit must be present: $$1 is 881, but $$| and lO are refused. Digit limits
    // count the signs after replacement, so LLL1.5 has four integer digits, one too many.
    const ParseCase cases[] = {
        {"dollar for the 8 of a club speed", speed, "$1.1", ShotValue{81.1, std::nullopt, "81.1"}},
        {"dollar for the 8 after the point", speed, "81.$", ShotValue{81.8, std::nullopt, "81.8"}},
        {"dollar for the 8 of a sided value", side, "$.5R", ShotValue{8.5, "R", "8.5R"}},
        {"two dollars before a 1", whole, "$$1", ShotValue{881, std::nullopt, "881"}},
        {"dollars and a bar are no number", whole, "$$|", std::nullopt},
        {"side with a decimal comma", side, "14,9L", ShotValue{-14.9, "L", "14.9L"}},
        {"decimal comma and a 1 read as l", side, "l4,9R", ShotValue{14.9, "R", "14.9R"}},
        {"decimal comma, side letter in front", side, "L14,9", ShotValue{-14.9, "L", "14.9L"}},
        {"a dollar alone is a currency sign", whole, "$", std::nullopt},
        {"a caption's currency", speed, "US$", std::nullopt},
        {"a rate in dollars", whole, "$/h", std::nullopt},
        {"a dollar apart from the number", speed, "$ 1.1", std::nullopt},
        {"too many digits with a dollar", speed, "$$$$1.1", std::nullopt},
        {"L for the 1 before a right", S, "L.5R", ShotValue{1.5, "R", "1.5R"}},
        {"L for the 1 before a left", S, "L.5L", ShotValue{-1.5, "L", "1.5L"}},
        {"bar for the 1", S, "|.5R", ShotValue{1.5, "R", "1.5R"}},
        {"I and O in a sided value", S, "IO.5R", ShotValue{10.5, "R", "10.5R"}},
        {"a left as written stays left", S, "1.5L", ShotValue{-1.5, "L", "1.5L"}},
        {"side letter in front", S, "L1.5", ShotValue{-1.5, "L", "1.5L"}},
        {"right in front", S, "R12.3", ShotValue{12.3, "R", "12.3R"}},
        {"side letter in front, a 1 read as l after it", S, "Ll.5", ShotValue{-1.5, "L", "1.5L"}},
        {"the end's letter is the side, the front's a digit", S, "L1.5R",
         ShotValue{11.5, "R", "11.5R"}},
        {"no integer digit after a front letter", S, "L.5", std::nullopt},
        {"letters alone are no number", S, "LR", std::nullopt},
        {"a side letter in the middle", S, "1.R5", std::nullopt},
        {"lower-case l", I, "l2", ShotValue{12, std::nullopt, "12"}},
        {"capital I", I, "I0", ShotValue{10, std::nullopt, "10"}},
        {"O for a 0", D, "O.5", ShotValue{0.5, std::nullopt, "0.5"}},
        {"after a minus", D, "-L.5", ShotValue{-1.5, std::nullopt, "-1.5"}},
        {"bar for the 1 of a speed", D, "|52.3", ShotValue{152.3, std::nullopt, "152.3"}},
        {"O in a spin rate", whole, "265O", ShotValue{2650, std::nullopt, "2650"}},
        {"a word of such letters is no number", I, "lO", std::nullopt},
        {"O alone", whole, "O", std::nullopt},
        {"lower-case o is no digit", D, "o.5", std::nullopt},
        {"other letters stay letters", D, "S2.3", std::nullopt},
        {"too many digits once read", D, "LLL1.5", std::nullopt},
    };
    for (const auto& c : cases)
        expectParsed(c);

    // A sample read the same way still gives its field's shape.
    const struct {
        // Digits are counted after the look-alikes are replaced: $1.1 stands for 81.1, so it has
        // two integer digits and gives the range 1 to 4, whereas L.5R has one and gives 1 to 3.
        std::string sample;
        std::optional<ShotFieldKind> expected;
    } samples[] = {
        {"L.5R", ShotFieldKind::sided("R", "L", {1, 3}, 1)},
        {"|.5L", ShotFieldKind::sided("R", "L", {1, 3}, 1)},
        {"l2", ShotFieldKind::integer({1, 4})},
        {"O.5", ShotFieldKind::decimal({1, 3}, 1)},
        {"$1.1", speed},
        {"14,9L", side},
        {"$", std::nullopt},
        {"US$", std::nullopt},
        {"$/h", std::nullopt},
        {"L", std::nullopt},
        {"lI", std::nullopt},
        {"LR", std::nullopt},
    };
    for (const auto& c : samples)
        EXPECT_EQ(ShotFieldKind::inferred(c.sample), c.expected) << c.sample;
}

// Negative zero compares equal to zero, so the equality check alone would pass even if the sign
// were lost. Only signbit shows that the left side or the minus survived in the number.
TEST(ShotFieldKind, MinusOrLeftBeforeZeroGivesNegativeZero)
{
    for (const auto& [kind, text] : {std::pair{S, "0.0L"}, std::pair{D, "-0.0"}}) {
        const auto value = kind.parse(text);
        ASSERT_TRUE(value) << text;
        EXPECT_EQ(value->number, 0.0);
        EXPECT_TRUE(std::signbit(value->number)) << text;
    }
    EXPECT_FALSE(std::signbit(S.parse("0.0R")->number));
}

TEST(ShotFieldKind, CharactersAreOnlyThoseItsTextsCanHold)
{
    // What a recogniser reading a value of the shape may choose from: everything the shape
    // parses (the $ it takes an 8 for among it), and none of the letters that look like digits
    // or the other shapes' signs.
    struct Case {
        const char* name;
        ShotFieldKind kind;
        // Texts the shape must accept; each of their characters has to be in the set.
        std::vector<std::string> parsed;
        // Single characters that must be missing from the set, not a text to be parsed. The list
        // differs by shape: integers exclude the point and comma, and sided values exclude the
        // minus because the letter carries the sign.
        std::string never;
    };
    const Case cases[] = {
        {"decimal", D, {"0.5", "-4.0", "10,5", "999.9", "$1.1"}, "OoIlSBRL+ "},
        {"integer", I, {"2650", "-20", "0000", "26$0"}, ".,OoIlSBRL+ "},
        {"sided", S, {"0.5R", "20.0L", "0,5R", "999.9L", "$.5L"}, "-OoIlSBrl+ "},
        {"sided whole", ShotFieldKind::sided("R", "L", {1, 3}, 0), {"20L", "0R", "12R"}, ".,-O "},
        {"sided other letters", ShotFieldKind::sided("D", "G", {1, 2}, 0), {"7D", "12G"}, "RL.O"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto characters = c.kind.characters();
        for (const auto& text : c.parsed) {
            // Guards the table itself: a text that the shape refuses would say nothing about which
            // characters the set needs.
            ASSERT_TRUE(c.kind.parse(text)) << text;
            // Goes byte by byte, which is enough here because these texts and side letters are
            // plain ASCII. An accented letter would be split into bytes and no longer be checked
            // as one character.
            for (const char ch : text)
                EXPECT_NE(characters.find(ch), std::string::npos) << text << ": " << ch;
        }
        for (const char ch : c.never)
            EXPECT_EQ(characters.find(ch), std::string::npos) << ch;
    }
}

TEST(ShotFieldKind, SideLettersAreWholeCharactersOfAnyScript)
{
    // A screen that marks sides with accented or non-Latin letters.
    const auto kind = ShotFieldKind::sided("D\u0301", "\u05e9", {1, 2}, 0);
    // The side is a D followed by a combining accent, two code points that must be matched and
    // returned together.
    const auto right = kind.parse("7D\u0301");
    ASSERT_TRUE(right);
    EXPECT_EQ(right->number, 7);
    EXPECT_EQ(right->suffix, "D\u0301");
    const auto left = kind.parse("12\u05e9");
    ASSERT_TRUE(left);
    EXPECT_EQ(left->number, -12);
    EXPECT_EQ(left->suffix, "\u05e9");
    // The bare letter is not the accented side.
    EXPECT_FALSE(kind.parse("7D"));

    // The letters are passed right first, then left. One digit without a point gives the range 1
    // to 3 and no fraction digits.
    const auto inferred = ShotFieldKind::inferred("3\u05e9", {"D\u0301", "\u05e9"});
    EXPECT_EQ(inferred, ShotFieldKind::sided("D\u0301", "\u05e9", {1, 3}, 0));
}

TEST(ShotFieldKind, DigitsBeyondSixtyFourBitsReadAsNothing)
{
    // Allows up to 40 digits so that the digit range cannot be what refuses the 19- and 20-digit
    // texts below. The first text is the largest signed 64-bit integer and is read; one more is
    // refused.
    const auto wide = ShotFieldKind::integer({1, 40});
    EXPECT_EQ(wide.parse("9223372036854775807")->number, 9223372036854775807.0);
    EXPECT_FALSE(wide.parse("9223372036854775808"));
    EXPECT_FALSE(wide.parse("-99999999999999999999"));

    // All digits together, 1000000000000000001, still fit in 64 bits, and so does the scale of
    // 10^18. The last digit is finer than a double can hold next to 1, so the result is 1.0.
    const auto fine = ShotFieldKind::decimal({1, 1}, 18);
    EXPECT_DOUBLE_EQ(fine.parse("1.000000000000000001")->number, 1.0);
    // Here the digits amount to just 1, but a scale of 10^19 is above the signed 64-bit limit of
    // about 9.22 × 10^18, and the text reads as nothing.
    const auto tooFine = ShotFieldKind::decimal({1, 1}, 19);
    EXPECT_FALSE(tooFine.parse("0.0000000000000000001"));
}

TEST(ShotFieldKind, InfersTheShapeOfASample)
{
    // A sample with n integer digits gives a range from n - 1, but at least 1, to n + 2: 150 has
    // three and gives 2 to 5, 7 has one and gives 1 to 3. The number of fraction digits is taken
    // over exactly. The 64-bit limit applies to integer and fraction digits together, which is why
    // 9999999999.9999999999 is refused though each half would fit.
    const struct {
        std::string sample;
        std::optional<ShotFieldKind> expected;
    } cases[] = {
        {"12.3", ShotFieldKind::decimal({1, 4}, 1)},
        {"150", ShotFieldKind::integer({2, 5})},
        {"7", ShotFieldKind::integer({1, 3})},
        {"12,5", ShotFieldKind::decimal({1, 4}, 1)},
        {" 2650\r\n", ShotFieldKind::integer({3, 6})},
        {"4.0L", ShotFieldKind::sided("R", "L", {1, 3}, 1)},
        {"-12", ShotFieldKind::integer({1, 4})},
        {"-12R", ShotFieldKind::sided("R", "L", {1, 4}, 0)},
        {".5", std::nullopt},
        {"12.", std::nullopt},
        {"1.2.3", std::nullopt},
        {"L", std::nullopt},
        {"-", std::nullopt},
        {"abc", std::nullopt},
        {"12.3 mph", std::nullopt},
        {"", std::nullopt},
        // Eighteen digits still make a number; more than a 64-bit integer holds do not, and a
        // kind inferred from them would refuse its own sample.
        {"123456789012345678", ShotFieldKind::integer({17, 20})},
        {"12345678901234567.8", ShotFieldKind::decimal({16, 19}, 1)},
        {"99999999999999999999", std::nullopt},
        {"9999999999.9999999999", std::nullopt},
        {"99999999999999999999R", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ShotFieldKind::inferred(c.sample), c.expected) << c.sample;

    // The sign is not part of the shape, so a sided sample with a minus infers a kind that
    // refuses that very sample.
    EXPECT_FALSE(ShotFieldKind::inferred("-12R")->parse("-12R"));
    // Every inferred shape reads back the plain sample it came from.
    for (const auto* sample : {"12.3", "150", "7", "4.0L", "-12", "0.25"})
        EXPECT_TRUE(ShotFieldKind::inferred(sample)->parse(sample)) << sample;
}

TEST(ShotFieldKind, FixedRoundsTheScaledDoubleHalvesAwayFromZero)
{
    // Rounding acts on the product of value and power of ten, as a double. 1.005 × 100 comes out
    // just under 100.5 and gives 1.00, while 2.345 × 100 lands on 234.5 and gives 2.35. A result
    // that rounds to zero loses its minus, and negative places count as none, so 3.7 with -2 gives
    // 4.
    const struct {
        double value;
        std::int64_t places;
        std::string expected;
    } cases[] = {
        {0.125, 2, "0.13"},  {1.005, 2, "1.00"},    {2.345, 2, "2.35"},
        {-0.004, 2, "0.00"}, {-2.5, 0, "-3"},       {2.5, 0, "3"},
        {7, 1, "7.0"},       {1.05, 2, "1.05"},     {-0.4, 0, "0"},
        {-0.0, 1, "0.0"},    {-12.345, 1, "-12.3"}, {0.05, 1, "0.1"},
        {3.7, -2, "4"},      {0.001, 3, "0.001"},   {-1234.5678, 2, "-1234.57"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ShotFieldKind::fixed(c.value, c.places), c.expected)
            << c.value << " with " << c.places << " places";
}

TEST(ShotFieldKind, FixedBeyondExactIntegersStillWritesTheNumber)
{
    // Scaled by 100 this is 10^19, too large for a signed 64-bit integer, yet all digits and both
    // places must be written.
    EXPECT_EQ(ShotFieldKind::fixed(1e17, 2), "100000000000000000.00");
    EXPECT_EQ(ShotFieldKind::fixed(-1e20, 0), "-100000000000000000000");
    EXPECT_EQ(ShotFieldKind::fixed(0.5, 20), "0.50000000000000000000");
    // The zero rule holds for this many places too: a tiny negative number is written without a
    // minus.
    EXPECT_EQ(ShotFieldKind::fixed(-1e-30, 20), "0.00000000000000000000");
    EXPECT_EQ(ShotFieldKind::fixed(std::numeric_limits<double>::infinity(), 1), "inf");
    EXPECT_EQ(ShotFieldKind::fixed(std::nan(""), 1), "nan");
}

TEST(ShotFieldKind, DescribesValuesInTheFieldsShape)
{
    // The side comes from the sign before rounding, so -0.01 is still a left, 0.0L. Negative zero
    // is not below zero and is written as a right, so a parsed 0.0L does not come back with its
    // letter. Without a side letter, -0.04 simply becomes 0.0.
    EXPECT_EQ(S.describe(-4.04), "4.0L");
    EXPECT_EQ(S.describe(12.3), "12.3R");
    EXPECT_EQ(S.describe(-0.0), "0.0R");
    EXPECT_EQ(S.describe(-0.01), "0.0L");
    EXPECT_EQ(I.describe(149.5), "150");
    EXPECT_EQ(I.describe(-149.5), "-150");
    EXPECT_EQ(D.describe(-0.04), "0.0");
    EXPECT_EQ(ShotFieldKind::decimal({1, 3}, 2).describe(61.005), "61.01");
}

TEST(ShotFieldKind, ConvertsToTheStoredKind)
{
    using SwingModel::SimFieldKind;
    EXPECT_EQ(simFieldKind(D), SimFieldKind::decimal({1, 3}, 1));
    EXPECT_EQ(simFieldKind(I), SimFieldKind::integer({2, 4}));
    // A non-ASCII right letter and a zero fraction count show that the letters and numbers are
    // carried over unchanged.
    EXPECT_EQ(simFieldKind(ShotFieldKind::sided("\u00c9", "L", {2, 3}, 0)),
              SimFieldKind::sided("\u00c9", "L", {2, 3}, 0));
}

TEST(ShotFieldKind, KindsAreEqualOnlyWithEqualPayloads)
{
    EXPECT_EQ(D, ShotFieldKind::decimal({1, 3}, 1));
    EXPECT_NE(D, ShotFieldKind::decimal({1, 3}, 2));
    EXPECT_NE(D, ShotFieldKind::decimal({0, 3}, 1));
    EXPECT_NE(S, ShotFieldKind::sided("r", "L", {1, 3}, 1));
    // The same digit range and no fraction digits still do not make a decimal equal to an integer:
    // the sort of shape counts as well.
    EXPECT_NE(ShotFieldKind::integer({1, 3}), ShotFieldKind::decimal({1, 3}, 0));
}

} // namespace
