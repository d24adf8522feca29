/*
 * Checks the live framing advice: the detected number boxes and the frame height go in, and a
 * verdict with a quality, a field count, a text height in pixels and a sentence for the user comes
 * out. The text height is the mean box height divided by 1.7, times the frame height. Quality is
 * graded on that exact value while the sentence shows it rounded, so the two can seem to disagree
 * near a limit.
 */
#include "AnalysisCore/FramingCheck.h"

#include <gtest/gtest.h>

using namespace AnalysisCore;
using Quality = FramingCheck::Verdict::Quality;
using Boxes = std::vector<SwingModel::NormalizedRect>;

namespace {

/// Boxes whose padded height gives `textPixels` of text on a frame 1000 pixels tall.
Boxes boxesFor(double textPixels, std::size_t count = 5)
{
    // Reverses the padding and scaling done by the check: 30 pixels becomes a box height of 0.051,
    // and 0.051 / 1.7 * 1000 is 30 again.
    return Boxes(count, {0.1, 0.1, 0.1, textPixels * 1.7 / 1000});
}

TEST(FramingCheck, NothingFoundAsksToPointTheCamera)
{
    const std::string advice =
        "I can't see the simulator's numbers from here. Point the camera so the screen is in "
        "shot.";
    // No boxes, a zero frame height and a negative one all end in the same verdict.
    for (const auto& verdict : {FramingCheck::check({}, 1080), FramingCheck::check(boxesFor(30), 0),
                                FramingCheck::check(boxesFor(30), -5)}) {
        EXPECT_EQ(verdict.quality, Quality::notFound);
        // The count is zero even for the two calls that pass five boxes, because without a usable
        // frame height none of them is reported.
        EXPECT_EQ(verdict.fieldCount, 0);
        EXPECT_EQ(verdict.textPixels, std::nullopt);
        EXPECT_EQ(verdict.advice, advice);
    }
}

// Text is good from 20 pixels, marginal from 12 and unreadable below that, with each limit
// belonging to the better grade.
TEST(FramingCheck, GradesTheUnroundedTextHeight)
{
    // The two boxes of mixed height average (0.01 + 0.03) / 2 = 0.02, which at 1080 is about 12.7
    // pixels and prints as 13. A single box also fixes the singular "number".
    const struct {
        const char* name;
        Boxes boxes;
        std::int64_t frameHeight;
        Quality quality;
        double pixels;
        std::string advice;
    } cases[] = {
        {"mean height 0.02 at 1080", Boxes(5, {0, 0, 0.1, 0.02}), 1080, Quality::marginal,
         0.02 / 1.7 * 1080,
         "I can read 5 numbers, but only just \u2014 they are 13 pixels tall. A little closer "
         "and the rest come through."},
        {"mean height 0.01 at 1080", Boxes(5, {0, 0, 0.1, 0.01}), 1080, Quality::unreadable,
         0.01 / 1.7 * 1080,
         "The numbers are 6 pixels tall \u2014 too small to read. Move closer, or switch off "
         "the ultra-wide lens."},
        {"mixed heights average", Boxes{{0, 0, 0.1, 0.01}, {0, 0, 0.1, 0.03}}, 1080,
         Quality::marginal, 0.02 / 1.7 * 1080,
         "I can read 2 numbers, but only just \u2014 they are 13 pixels tall. A little closer "
         "and the rest come through."},
        {"exactly 12", Boxes(2, {0, 0, 0.1, 0.0204}), 1000, Quality::marginal, 12,
         "I can read 2 numbers, but only just \u2014 they are 12 pixels tall. A little closer "
         "and the rest come through."},
        {"exactly 20", Boxes(1, {0, 0, 0.1, 0.034}), 1000, Quality::good, 20,
         "I can read 1 number from here."},
        {"19.7 shows 20 yet is marginal", boxesFor(19.7, 3), 1000, Quality::marginal, 19.7,
         "I can read 3 numbers, but only just \u2014 they are 20 pixels tall. A little closer "
         "and the rest come through."},
        {"11.5 shows 12 yet is unreadable", boxesFor(11.5, 1), 1000, Quality::unreadable, 11.5,
         "The numbers are 12 pixels tall \u2014 too small to read. Move closer, or switch off "
         "the ultra-wide lens."},
        {"two comfortable", boxesFor(42, 2), 1000, Quality::good, 42,
         "I can read 2 numbers from here."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto verdict = FramingCheck::check(c.boxes, c.frameHeight);
        EXPECT_EQ(verdict.quality, c.quality);
        EXPECT_EQ(verdict.fieldCount, static_cast<std::int64_t>(c.boxes.size()));
        // Must stop the test on failure, because the next line dereferences the optional.
        ASSERT_TRUE(verdict.textPixels);
        // The height goes through a mean, a division and a multiplication, so it is compared with
        // a tolerance rather than exactly.
        EXPECT_NEAR(*verdict.textPixels, c.pixels, 1e-9);
        EXPECT_EQ(verdict.advice, c.advice);
    }
}

TEST(FramingCheck, QualitiesOrderByRawValue)
{
    EXPECT_LT(Quality::notFound, Quality::unreadable);
    EXPECT_LT(Quality::unreadable, Quality::marginal);
    EXPECT_LT(Quality::marginal, Quality::good);
    // Pins the number itself as well as the order, so inserting a quality before this one fails
    // the test.
    EXPECT_EQ(static_cast<int>(Quality::good), 3);
}

} // namespace
