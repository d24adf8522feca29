/*
 * Checks how drawings become pictures for a span of frames: how large the pictures are, which
 * frames share one, and what their pixels hold. The annotations mostly come from `line`, whose
 * points are fractions of the picture, so a height of 0.25 on a picture 36 pixels high falls on
 * row 9. `layers` turns annotations, a frame range, a pixel size and an aspect ratio into
 * pictures, each with the frames it covers. Ranges include both ends, and frames on which nothing
 * shows get no layer.
 */
#include "OverlayKit/AnnotationRasterizer.h"
#include "OverlayTestSupport.h"

#include <gtest/gtest.h>

using namespace OverlayKit;
using namespace OverlayTestSupport;
using SwingModel::Annotation;
using SwingModel::DisplaySize;
using Kind = Annotation::Kind;
using Binding = Annotation::Binding;
using Range = SwingModel::ClosedRange<std::int64_t>;

namespace {

TEST(AnnotationRasterizer, PixelSizeIsTheDisplaySizeCappedOnItsShortEdgeInEvenPixels)
{
    struct Case {
        std::int64_t width, height;
        std::optional<std::int64_t> cap;
        QSizeF expected;
    };
    // Both sides scale by cap over short edge: 1920x1080 capped at 720 shrinks by 2/3 to 1280x720.
    // The capped sizes fit rounding to the nearest even number with a tie going up, so 1081
    // becomes 1082. With no cap odd sides stay odd, and a cap of 0 gives a zero size, not an
    // error.
    const Case cases[] = {
        {1920, 1080, 720, {1280, 720}},
        {1080, 1920, 500, {500, 888}}, // 888.9 becomes the even 888
        {1920, 1080, 2000, {1920, 1080}},
        {1081, 1921, 2000, {1082, 1922}}, // never enlarged, but made even
        {1081, 1921, std::nullopt, {1081, 1921}},
        {1920, 1080, 0, {0, 0}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AnnotationRasterizer::pixelSize(*DisplaySize::make(c.width, c.height), c.cap),
                  c.expected)
            << c.width << "x" << c.height;
}

// Leaves the images out so that one comparison covers the number of layers, their order and their
// frames.
std::vector<Range> rangesOf(const std::vector<RasterLayer>& layers)
{
    std::vector<Range> ranges;
    for (const auto& layer : layers)
        ranges.push_back(layer.range);
    return ranges;
}

// Spans the full width at height `y`, so a test may probe any column away from the edges and still
// meet it.
Annotation line(std::string id, double y, std::string color, Binding binding)
{
    return annotation(std::move(id), Kind::line, {{0, y}, {1, y}}, std::move(color), 4, binding);
}

TEST(AnnotationRasterizer, OneLayerPerRunOfFramesShowingTheSameAnnotations)
{
    struct Case {
        const char* name;
        std::vector<Annotation> annotations;
        Range frames;
        std::vector<Range> expected;
    };
    // A new layer starts where the set of visible annotations changes: a drawing on 40 to 60
    // beside one on all of 0 to 99 changes it at 40 and again at 61, hence three layers. A lone
    // drawing on frame 50 leaves the other 299 frames without a layer.
    const Case cases[] = {
        {"all on every frame",
         {line("a", 0.2, "#FF0000FF", Binding::all()), line("b", 0.4, "#FF0000FF", Binding::all())},
         {0, 299},
         {{0, 299}}},
        {"one frame", {line("a", 0.2, "#FF0000FF", Binding::single(50))}, {0, 299}, {{50, 50}}},
        {"a range within every frame",
         {line("a", 0.2, "#FF0000FF", Binding::range(40, 60)),
          line("b", 0.4, "#FF0000FF", Binding::all())},
         {0, 99},
         {{0, 39}, {40, 60}, {61, 99}}},
        {"a range of one frame", {line("a", 0.2, "#FF0000FF", Binding::all())}, {7, 7}, {{7, 7}}},
        {"nothing shows in the range",
         {line("a", 0.2, "#FF0000FF", Binding::single(500))},
         {0, 99},
         {}},
        {"no annotations", {}, {0, 99}, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(
            rangesOf(AnnotationRasterizer::layers(c.annotations, c.frames, {64, 36}, 16.0 / 9)),
            c.expected)
            << c.name;

    const std::vector<Annotation> one{line("a", 0.2, "#FF0000FF", Binding::all())};
    // A size without width or without height has no pixels to draw on, so it yields no layers even
    // though the annotation shows.
    EXPECT_TRUE(AnnotationRasterizer::layers(one, {0, 9}, {0, 36}, 1).empty());
    EXPECT_TRUE(AnnotationRasterizer::layers(one, {0, 9}, {64, 0}, 1).empty());
}

// Each run's picture is its first frame's drawing, at the pixel size, premultiplied ARGB: the
// bytes blue, green, red, alpha that the clip exporter takes as they are.
TEST(AnnotationRasterizer, EachPictureShowsItsRunsDrawingsOnTransparency)
{
    // The binding splits 0 to 99 into three runs, so `layers[1]` is the only picture with both
    // lines.
    Annotation half = line("a", 0.25, "#FF000080", Binding::range(40, 60));
    const std::vector<Annotation> list{half, line("b", 0.75, "#0000FFFF", Binding::all())};
    const auto layers = AnnotationRasterizer::layers(list, {0, 99}, {64, 36}, 16.0 / 9);
    ASSERT_EQ(layers.size(), 3u);
    for (const auto& layer : layers) {
        EXPECT_EQ(layer.image.size(), QSize(64, 36));
        EXPECT_EQ(layer.image.format(), QImage::Format_ARGB32_Premultiplied);
        // Blue lies on row 27 (0.75 of 36) in all three runs; row 18 is midway between the lines
        // and must stay clear.
        EXPECT_TRUE(hasColor(layer.image, 32, 27, QColor(0, 0, 255)));
        EXPECT_EQ(alphaAt(layer.image, 32, 18), 0);
    }
    EXPECT_EQ(alphaAt(layers[0].image, 32, 9), 0);
    EXPECT_EQ(alphaAt(layers[2].image, 32, 9), 0);
    // Row 9 is the half-opaque line, and a pixel takes four bytes. Red 255 at opacity 128 of 255
    // is stored as 128; a value near 255 would mean the colour was not premultiplied.
    const uchar* bytes = layers[1].image.constScanLine(9) + 32 * 4;
    EXPECT_NEAR(bytes[0], 0, 1);
    EXPECT_NEAR(bytes[1], 0, 1);
    EXPECT_NEAR(bytes[2], 128, 2) << "red, already multiplied by its opacity";
    EXPECT_NEAR(bytes[3], 128, 2);
}

TEST(AnnotationRasterizer, PinnedStillsSplitRunsButDrawNothing)
{
    // The still has no points and leaves no mark, yet its binding counts when runs are formed:
    // frames 5 to 9 get a layer whose picture is wholly transparent.
    Annotation ghost;
    ghost.id = "ghost";
    ghost.kind = Kind::pinnedStill;
    ghost.sourceFrame = 3;
    ghost.opacity = 0.4;
    ghost.binding = Binding::range(5, 9);
    const std::vector<Annotation> list{ghost};
    const auto layers = AnnotationRasterizer::layers(list, {0, 20}, {32, 18}, 16.0 / 9);
    ASSERT_EQ(rangesOf(layers), (std::vector<Range>{{5, 9}}));
    EXPECT_TRUE(regionIsEmpty(layers[0].image, layers[0].image.rect()));
}

// Identifiers are not checked for uniqueness when a document is read; two drawings that share
// one still burn into their own frames.
TEST(AnnotationRasterizer, AnnotationsSharingAnIdentifierKeepTheirOwnFrames)
{
    // Looking drawings up by identifier would mix these two up, so the second layer must show the
    // blue line on row 27 and nothing on row 9, where the first one lies.
    const std::vector<Annotation> list{line("same", 0.25, "#FF0000FF", Binding::range(0, 4)),
                                       line("same", 0.75, "#0000FFFF", Binding::range(5, 9))};
    const auto layers = AnnotationRasterizer::layers(list, {0, 9}, {64, 36}, 16.0 / 9);
    ASSERT_EQ(rangesOf(layers), (std::vector<Range>{{0, 4}, {5, 9}}));
    EXPECT_TRUE(hasColor(layers[1].image, 32, 27, QColor(0, 0, 255)));
    EXPECT_EQ(alphaAt(layers[1].image, 32, 9), 0);
}

} // namespace
