#include "App/KeyFrameFiles.h"

#include <gtest/gtest.h>

using namespace App;

TEST(KeyFrameFiles, NamesAStillAfterItsLabelTitleAndFrame)
{
    struct Case {
        std::string label, title;
        std::int64_t frame;
        std::string expected;
    };
    const Case cases[] = {
        {"P3", "Lead arm parallel, back", 37, "P3-lead-arm-parallel-back-frame37.jpg"},
        {"P1", "Address", 0, "P1-address-frame0.jpg"},
        // Two positions on one frame: the label's "/" would name a sub-folder that is not there.
        {"P5/P6", "Lead arm parallel, down \u00B7 Shaft parallel, down", 52,
         "P5-P6-lead-arm-parallel-down-\u00B7-shaft-parallel-down-frame52.jpg"},
        // A leading dot would hide the file, two would climb out of the folder.
        {"../P1", "Address", 3, "-P1-address-frame3.jpg"},
        {"..", "Top", 3, "-top-frame3.jpg"},
    };
    for (const auto& c : cases) {
        auto name = KeyFrameFiles::fileName(c.label, c.title, c.frame);
        EXPECT_EQ(name, c.expected) << c.label;
        auto path = KeyFrameFiles::destination("/tmp/stills", name);
        ASSERT_TRUE(path) << name;
        EXPECT_EQ(path->parent_path(), std::filesystem::path("/tmp/stills")) << name;
    }
}

TEST(KeyFrameFiles, RefusesNamesThatLeaveTheFolder)
{
    for (const char* name : {"", ".", "..", "a/b.jpg", "/etc/passwd"})
        EXPECT_FALSE(KeyFrameFiles::destination("/tmp/stills", name)) << name;
}
