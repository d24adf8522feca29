/*
 * Checks that generated identifiers are distinct, upper-case version 4 texts and that the
 * recogniser refuses near misses.
 */
#include "SwingModel/Uuid.h"

#include <gtest/gtest.h>

#include <set>

using SwingModel::Uuid;

TEST(Uuid, RandomTextsAreUpperCaseVersionFourAndDistinct)
{
    std::set<std::string> seen;
    for (int i = 0; i < 1000; ++i) {
        auto text = Uuid::random();
        ASSERT_TRUE(Uuid::isUpperCaseText(text)) << text;
        // Index 14 (8 + 1 + 4 + 1) opens the third group.
        EXPECT_EQ(text[14], '4');
        EXPECT_NE(std::string("89AB").find(text[19]), std::string::npos) << text;
        seen.insert(text);
    }
    EXPECT_EQ(seen.size(), 1000u);
}

TEST(Uuid, RecognisesOnlyTheUpperCaseForm)
{
    EXPECT_TRUE(Uuid::isUpperCaseText("0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D"));
    // The second text keeps the length of 36 but has its hyphens misplaced, so a length check
    // alone would accept it.
    for (const char* bad :
         {"0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d", "0A1B2C3D4E5F-4A6B-8C7D-9E0F1A2B3C4D-",
          "0A1B2C3D-4E5F-4A6B-8C7D", "0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4G", ""})
        EXPECT_FALSE(Uuid::isUpperCaseText(bad)) << bad;
}
