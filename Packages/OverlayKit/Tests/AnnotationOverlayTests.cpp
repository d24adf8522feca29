/*
 * Checks the annotation overlay in two ways: by painting it onto a transparent canvas and probing
 * pixels, and by inspecting the items it returns. Most tests use a 200 × 100 canvas with aspect
 * ratio 2, so normalised points convert to pixels by a plain multiplication. Between them they
 * cover placement, style, frame binding, stacking order, captions, handles and input too short to
 * draw. Colour probes tell which shape owns a pixel, while alpha 0 proves that nothing was painted
 * there.
 */
#include "OverlayKit/AnnotationOverlay.h"
#include "OverlayKit/SystemColors.h"
#include "OverlayTestSupport.h"

#include <QLocale>

#include <gtest/gtest.h>

using namespace OverlayKit;
using namespace OverlayTestSupport;
using SwingModel::Annotation;
using SwingModel::NormalizedPoint;
using Kind = Annotation::Kind;
using Binding = Annotation::Binding;

namespace {

const QColor red(255, 0, 0);

// No annotation is selected and handles are off, so the annotations alone put ink on the canvas.
AnnotationOverlay overlayOf(const std::vector<Annotation>& list, std::int64_t frame = 0,
                            double aspectRatio = 2)
{
    return AnnotationOverlay{list, frame, aspectRatio, std::nullopt, false};
}

// One annotation with canvas pixels that must be red and others that must stay fully transparent.
struct KindCase {
    const char* name;
    Annotation annotation;
    std::vector<QPoint> drawn;
    std::vector<QPoint> blank;
};

// On a 200 × 100 canvas at aspect ratio 2 the video fills it: x = 200·nx, y = 100·ny.
TEST(AnnotationOverlay, EachKindIsDrawnWhereItsPointsPutIt)
{
    Annotation text = annotation("t", Kind::text, {{0.5, 0.5}});
    text.text = "Hi";
    // The rect lists its bottom-right corner first and must still span x 50 to 150 and y 20 to 80,
    // with an empty middle. The line starts at x 20, which is why (10, 50) is blank. A guide at
    // (0.3, 0.5) stands upright at x 60, but with y at 1.0 or 0.0 it lies along that edge instead.
    const KindCase cases[] = {
        {"line",
         annotation("l", Kind::line, {{0.1, 0.5}, {0.9, 0.5}}),
         {{100, 50}, {30, 50}},
         {{100, 40}, {10, 50}}},
        {"rect",
         annotation("r", Kind::rect, {{0.75, 0.8}, {0.25, 0.2}}),
         {{50, 50}, {150, 50}, {100, 20}, {100, 80}},
         {{100, 50}, {40, 50}}},
        // Radius 0.1 of the width measured with x scaled: 20 points.
        {"circle",
         annotation("c", Kind::circle, {{0.5, 0.5}, {0.6, 0.5}}),
         {{120, 50}, {80, 50}, {100, 30}, {100, 70}},
         {{100, 50}, {100, 20}}},
        {"freehand",
         annotation("f", Kind::freehand, {{0.1, 0.1}, {0.5, 0.1}, {0.5, 0.9}}),
         {{60, 10}, {100, 50}},
         {{60, 50}}},
        {"angle",
         annotation("a", Kind::angle, {{0.1, 0.9}, {0.5, 0.9}, {0.5, 0.5}}),
         {{60, 90}, {100, 70}},
         {{60, 70}}},
        // Through two points on x = 0.5, across the whole frame.
        {"planeLine",
         annotation("p", Kind::planeLine, {{0.5, 0.4}, {0.5, 0.6}}),
         {{100, 2}, {100, 98}},
         {{110, 50}}},
        {"vertical guide",
         annotation("g", Kind::guide, {{0.3, 0.5}}),
         {{60, 2}, {60, 98}},
         {{70, 50}}},
        {"guide on the bottom edge",
         annotation("g", Kind::guide, {{0.3, 1.0}}),
         {{10, 99}, {190, 99}},
         {{60, 50}}},
        {"guide on the top edge",
         annotation("g", Kind::guide, {{0.3, 0.0}}),
         {{10, 0}, {190, 0}},
         {{60, 50}}},
    };
    for (const auto& c : cases) {
        const std::vector<Annotation> list{c.annotation};
        const QImage image = drawn(overlayOf(list), 200, 100);
        for (const QPoint& p : c.drawn)
            EXPECT_TRUE(hasColor(image, p.x(), p.y(), red)) << c.name;
        // Alpha is tested rather than colour, so a stray stroke of any colour fails.
        for (const QPoint& p : c.blank)
            EXPECT_EQ(alphaAt(image, p.x(), p.y()), 0)
                << c.name << " at " << p.x() << ", " << p.y();
    }
}

// The point (0.25, 0.25) maps to (50, 25), which is the top-left corner of the area searched for
// glyphs. The strips above and to the left must be empty, each ending a pixel short of the point.
// Finding opaque blue despite an opacity of 0.2 shows that the caption ignores the annotation's
// opacity.
TEST(AnnotationOverlay, TextIsDrawnBelowAndRightOfItsPointInItsFullColour)
{
    Annotation text = annotation("t", Kind::text, {{0.25, 0.25}}, "#0000FFFF");
    text.text = "Hello";
    text.opacity = 0.2; // strokes only
    const std::vector<Annotation> list{text};
    const QImage image = drawn(overlayOf(list), 200, 100);
    EXPECT_TRUE(regionHasOpaque(image, QRect(50, 25, 60, 22), QColor(0, 0, 255)));
    EXPECT_TRUE(regionIsEmpty(image, QRect(0, 0, 200, 24)));
    EXPECT_TRUE(regionIsEmpty(image, QRect(0, 0, 49, 100)));

    // A text annotation without a string gives no item at all, not an empty caption.
    text.text.reset();
    const std::vector<Annotation> silent{text};
    EXPECT_TRUE(overlayOf(silent).items({0, 0, 200, 100}).empty());
}

TEST(AnnotationOverlay, ColourOpacityAndWidthComeFromTheStyle)
{
    struct Case {
        const char* color;
        double opacity;
        QColor expected;
    };
    // The alpha in the colour text and the annotation's opacity both weaken the stroke: 80 in
    // hexadecimal is 128 of 255, and an opacity of 0.5 on a full colour comes to about the same.
    // Six digits without an alpha pair count as unreadable.
    const Case cases[] = {
        {"#00FF00FF", 1, QColor(0, 255, 0)},
        {"#00FF0080", 1, QColor(0, 255, 0, 128)},
        {"#00FF00FF", 0.5, QColor(0, 255, 0, 128)},
        {"#00FF00", 1, SystemColors::yellow()}, // unreadable: yellow
        {"not a colour", 1, SystemColors::yellow()},
        {"#00FF0000", 1, QColor(0, 0, 0, 0)}, // fully transparent strokes
    };
    for (const auto& c : cases) {
        Annotation line = annotation("l", Kind::line, {{0, 0.5}, {1, 0.5}}, c.color, 10);
        line.opacity = c.opacity;
        const std::vector<Annotation> list{line};
        const QImage image = drawn(overlayOf(list), 200, 100);
        // A fully transparent stroke leaves no colour to compare, so only its alpha is checked.
        if (c.expected.alpha() == 0) {
            EXPECT_EQ(alphaAt(image, 100, 50), 0) << c.color;
        } else {
            EXPECT_TRUE(hasColor(image, 100, 50, c.expected, 3)) << c.color << " " << c.opacity;
        }
        // Width 10: the line covers y 45 to 55.
        EXPECT_EQ(alphaAt(image, 100, 43), 0) << c.color;
        // y 53 lies inside the half width of 5 around y 50, while y 43 above lies outside it.
        // Together they pin the width from both sides.
        if (c.expected.alpha() != 0) {
            EXPECT_GT(alphaAt(image, 100, 53), 0) << c.color;
        }
    }
}

TEST(AnnotationOverlay, ShowsOnlyOnTheFramesItsBindingCovers)
{
    struct Case {
        Binding binding;
        std::int64_t frame;
        bool shown;
    };
    // Both ends of a range are included: 10 and 20 show, 9 and 21 do not. A range whose start lies
    // after its end covers nothing, not even a frame between the two numbers.
    const Case cases[] = {
        {Binding::range(10, 20), 9, false},  {Binding::range(10, 20), 10, true},
        {Binding::range(10, 20), 20, true},  {Binding::range(10, 20), 21, false},
        {Binding::single(5), 5, true},       {Binding::single(5), 4, false},
        {Binding::single(5), 6, false},      {Binding::all(), 12345, true},
        {Binding::range(20, 10), 15, false},
    };
    for (const auto& c : cases) {
        const std::vector<Annotation> list{
            annotation("l", Kind::line, {{0, 0.5}, {1, 0.5}}, "#FF0000FF", 4, c.binding)};
        const QImage image = drawn(overlayOf(list, c.frame), 200, 100);
        EXPECT_EQ(alphaAt(image, 100, 50) > 0, c.shown) << "frame " << c.frame;
    }
}

TEST(AnnotationOverlay, LaterAnnotationsLieOverEarlierOnes)
{
    // The strokes cross at (100, 50), where the later blue one must win. The pixel at (20, 50) is
    // touched by the red line alone and shows that it was drawn too.
    const std::vector<Annotation> list{
        annotation("under", Kind::line, {{0, 0.5}, {1, 0.5}}, "#FF0000FF", 10),
        annotation("over", Kind::line, {{0.5, 0}, {0.5, 1}}, "#0000FFFF", 10)};
    const QImage image = drawn(overlayOf(list), 200, 100);
    EXPECT_TRUE(hasColor(image, 100, 50, QColor(0, 0, 255)));
    EXPECT_TRUE(hasColor(image, 20, 50, red));
}

TEST(AnnotationOverlay, TheAngleReadsItsValueMeasuredOnThePicture)
{
    // German writes a decimal comma, so the captions expected below prove that the number is
    // formatted without regard to the default locale.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    struct Case {
        std::vector<NormalizedPoint> points;
        double aspectRatio;
        const char* caption;
    };
    // In the first case the arms are (0.1, 0) and (0.1, -0.2). With x doubled for the aspect ratio
    // they become (0.2, 0) and (0.2, -0.2), which is 45 degrees. In the second case one arm has no
    // length, and the caption reads zero rather than failing.
    const Case cases[] = {
        // Unscaled this would read 63.4.
        {{{0.6, 0.5}, {0.5, 0.5}, {0.6, 0.3}}, 2, "45.0°"},
        {{{0.5, 0.5}, {0.5, 0.5}, {0.6, 0.3}}, 2, "0.0°"},
        {{{0.1, 0.5}, {0.5, 0.5}, {0.9, 0.5}}, 1, "180.0°"},
        {{{0.9, 0.5}, {0.5, 0.5}, {0.5, 0.1}}, 1, "90.0°"},
    };
    for (const auto& c : cases) {
        const std::vector<Annotation> list{annotation("a", Kind::angle, c.points, "#FF0000FF")};
        const auto texts =
            itemsOf<OverlayText>(overlayOf(list, 0, c.aspectRatio).items({0, 0, 200, 100}));
        // Stops here unless there is exactly one caption, because the next line indexes the first.
        ASSERT_EQ(texts.size(), 1u) << c.caption;
        EXPECT_EQ(texts[0].text, QString::fromUtf8(c.caption));
    }
    // The default locale is process-wide, so it is set to C before the rest of the tests run.
    QLocale::setDefault(QLocale::c());

    // The caption's bottom-left corner sits 12 points right of and above the vertex, in the
    // colour without the annotation's opacity.
    Annotation angle = annotation("a", Kind::angle, {{0.6, 0.5}, {0.5, 0.5}, {0.6, 0.3}});
    angle.opacity = 0.3;
    // The vertex maps to (100, 50), which puts the caption's bottom-left corner at (112, 38).
    const std::vector<Annotation> list{angle};
    const QImage image = drawn(overlayOf(list), 200, 100);
    // Right of the arm to (120, 30): only the caption's glyphs, above y = 38.
    EXPECT_TRUE(regionHasOpaque(image, QRect(124, 26, 24, 12), red));
    // These two strips bracket the caption's height: rows 39 to 48 below it and rows 0 to 21 above
    // it must be empty.
    EXPECT_TRUE(regionIsEmpty(image, QRect(124, 39, 60, 10)));
    EXPECT_TRUE(regionIsEmpty(image, QRect(124, 0, 60, 22)));
}

TEST(AnnotationOverlay, HandlesMarkThePointsOfTheSelectedAnnotationOnly)
{
    std::vector<NormalizedPoint> stroke;
    // The points run from x 0.1 to 0.896, so the whole stroke stays within the frame.
    for (int i = 0; i < 200; ++i)
        stroke.push_back({0.1 + 0.004 * i, 0.5});
    // The plane line has two identical points, which give it no direction and so nothing to draw.
    // The pinned still has no points.
    const std::vector<Annotation> list{
        annotation("free", Kind::freehand, stroke),
        annotation("line", Kind::line, {{0.25, 0.2}, {0.75, 0.2}}),
        annotation("plane", Kind::planeLine, {{0.3, 0.3}, {0.3, 0.3}}),
        annotation("ghost", Kind::pinnedStill, {})};
    // Counts handles by their white fill, which sets them apart from the annotations' own shapes.
    const auto handles = [&](std::optional<std::string> selected, bool show) {
        const AnnotationOverlay overlay{list, 0, 2, std::move(selected), show};
        int count = 0;
        for (const auto& shape : itemsOf<OverlayShape>(overlay.items({0, 0, 200, 100})))
            if (std::holds_alternative<Fill>(shape.paint) &&
                std::get<Fill>(shape.paint).color == QColor(Qt::white))
                ++count;
        return count;
    };
    // A long stroke is not thinned out: each of its 200 points gets a handle.
    EXPECT_EQ(handles("free", true), 200);
    EXPECT_EQ(handles("line", true), 2);
    EXPECT_EQ(handles("line", false), 0);
    // An id that matches no annotation behaves like no selection.
    EXPECT_EQ(handles("nobody", true), 0);
    EXPECT_EQ(handles("plane", true), 0) << "a plane line that draws nothing shows no handles";
    EXPECT_EQ(handles(std::nullopt, true), 0);

    // A white 8 × 8 square outlined in black, centred on each point.
    const QImage image = drawn(AnnotationOverlay{list, 0, 2, std::string("line"), true}, 200, 100);
    // The line's ends at (0.25, 0.2) and (0.75, 0.2) map to (50, 20) and (150, 20).
    EXPECT_TRUE(hasColor(image, 50, 20, Qt::white));
    EXPECT_TRUE(hasColor(image, 150, 20, Qt::white));
    // The one-point outline on the square's edge shares its ink between two pixels.
    EXPECT_TRUE(hasColor(image, 46, 20, Qt::black, 130));
    // The left edge lies at 50 - 4 = 46 and the top edge at 20 - 4 = 16.
    EXPECT_TRUE(hasColor(image, 50, 16, Qt::black, 130));
    EXPECT_TRUE(hasColor(image, 100, 20, red)) << "the line between the handles";
}

TEST(AnnotationOverlay, PointsMapIntoTheFittedVideoAndMayReachBeyondIt)
{
    // Aspect ratio 1 in 200 × 100: the video is 100 × 100 from x = 50.
    const std::vector<Annotation> list{annotation("edge", Kind::guide, {{0.0, 0.5}}),
                                       annotation("beyond", Kind::line, {{1.2, 0.9}, {1.4, 0.9}})};
    // Here x = 50 + 100·nx, so the guide at 0 falls on the video's left edge at x 50. The second
    // line runs from x 170 to 190, past the video's right edge at 150 but still on the canvas.
    const QImage image = drawn(overlayOf(list, 0, 1), 200, 100);
    EXPECT_TRUE(hasColor(image, 50, 50, red));
    EXPECT_TRUE(hasColor(image, 180, 90, red)) << "x 1.3 lies at 50 + 130";
    // This pixel is in the empty bar left of the video.
    EXPECT_EQ(alphaAt(image, 30, 50), 0);

    // No video rectangle: everything collapses onto the canvas origin without failing.
    EXPECT_NO_THROW(drawn(overlayOf(list, 0, 0), 200, 100));
    // No expectation follows the paint call: it only has to return when the bounds are empty.
    QImage canvas = transparentCanvas(10, 10);
    QPainter painter(&canvas);
    overlayOf(list, 0, 2).paint(painter, QRectF(0, 0, 0, 0));
}

TEST(AnnotationOverlay, TooFewPointsDrawNothingAndTheRestIsStillDrawn)
{
    // Each of the first six entries is at least one point short of what its kind needs. The plane
    // line has enough points, but it runs level at y 2, outside the frame. Only the last line may
    // produce an item, which shows that the entries before it do not end the drawing.
    const std::vector<Annotation> list{
        annotation("l", Kind::line, {{0.1, 0.1}}),
        annotation("a", Kind::angle, {{0.1, 0.1}, {0.2, 0.2}}),
        annotation("c", Kind::circle, {{0.5, 0.5}}),
        annotation("r", Kind::rect, {}),
        annotation("f", Kind::freehand, {{0.1, 0.1}}),
        annotation("g", Kind::guide, {}),
        annotation("p", Kind::planeLine, {{2, 2}, {3, 2}}), // misses the frame
        annotation("ok", Kind::line, {{0, 0.9}, {1, 0.9}})};
    const auto items = overlayOf(list).items({0, 0, 200, 100});
    // The count must hold before the first item is read below.
    ASSERT_EQ(items.size(), 1u);
    // The surviving line is identified by its mapped ends: y 0.9 becomes 90, and x 0 to 1 becomes
    // 0 to 200.
    EXPECT_EQ(std::get<OverlayShape>(items[0]).points, (std::vector<QPointF>{{0, 90}, {200, 90}}));
}

} // namespace
