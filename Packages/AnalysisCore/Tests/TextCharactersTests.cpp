/*
 * Checks text handling that works on what a reader sees as one character rather than on bytes or
 * code points: splitting, taking the last character, telling letters from other characters, and
 * changing case. Empty and ill-formed input must give a plain result, not an error.
 */
#include "AnalysisCore/TextCharacters.h"

#include <gtest/gtest.h>

using namespace AnalysisCore;

namespace {

TEST(TextCharacters, SplitsIntoUserPerceivedCharacters)
{
    using V = std::vector<std::string_view>;
    EXPECT_EQ(TextCharacters::characters("e\u0301x"), (V{"e\u0301", "x"}));
    EXPECT_EQ(TextCharacters::characters("\r\n1"), (V{"\r\n", "1"}));
    // Four regional indicators in a row pair up from the left into two flags.
    EXPECT_EQ(TextCharacters::characters("\U0001F1EC\U0001F1E7\U0001F1FA\U0001F1F8"),
              (V{"\U0001F1EC\U0001F1E7", "\U0001F1FA\U0001F1F8"}));
    EXPECT_EQ(TextCharacters::characters(""), V{});
    // Ill-formed bytes become characters of their own instead of swallowing their neighbours.
    EXPECT_EQ(TextCharacters::characters("a\xff"
                                         "b"),
              (V{"a", "\xff", "b"}));

    EXPECT_EQ(TextCharacters::lastCharacter("12.3R\u0301"), "R\u0301");
    EXPECT_EQ(TextCharacters::lastCharacter(""), "");
}

TEST(TextCharacters, LettersOfEveryScriptAreLetters)
{
    for (const auto* letter :
         {"a", "Z", "\u00e9", "e\u0301", "\u03a3", "\u05e9", "\u0915", "\u4e2d", "\u2167"})
        EXPECT_TRUE(TextCharacters::isLetter(letter)) << letter;
    for (const auto* other : {"1", "\u0661", " ", "/", "\u00b0", "%", "\u0301", "", "\xff"})
        EXPECT_FALSE(TextCharacters::isLetter(other)) << other;
}

TEST(TextCharacters, CaseMappingUsesFullUnicodeMappings)
{
    // One letter may map to two, so the result can have more characters than the input.
    EXPECT_EQ(TextCharacters::uppercased("stra\u00dfe"), "STRASSE");
    // The capital sigma at the end of a word becomes the final form U+03C2, not U+03C3, so
    // lowercasing must look at the neighbouring letters.
    EXPECT_EQ(TextCharacters::lowercased("\u039f\u0394\u039f\u03a3"), "\u03bf\u03b4\u03bf\u03c2");
    EXPECT_EQ(TextCharacters::lowercased("\u00c9CART"), "\u00e9cart");
    EXPECT_EQ(TextCharacters::uppercased("\u00e9"), "\u00c9");
    EXPECT_EQ(TextCharacters::uppercased(""), "");
}

} // namespace
