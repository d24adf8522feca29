/*
 * Checks the shaft overlay and the simulator field overlay on a shared 200 × 100 canvas. Each test
 * reads the returned shapes by position, since their order is also the painting order: plane line,
 * shaft, head dot for the one, and an outline followed by its fill for each box of the other. Some
 * then draw the overlay and probe pixels, which shows that the shapes reach the picture with the
 * expected blending. At aspect ratio 2 the video fills the canvas; other ratios test the fitting.
 */
#include "OverlayKit/ShaftOverlay.h"
#include "OverlayKit/SimFieldsOverlay.h"
#include "OverlayKit/SystemColors.h"
#include "OverlayTestSupport.h"

#include <gtest/gtest.h>

using namespace OverlayKit;
using namespace OverlayTestSupport;
using SwingModel::NormalizedRect;
using SwingModel::ShaftPlacement;
using SwingModel::SimField;

namespace {

QColor at(const QColor& c, int alpha)
{
    return QColor(c.red(), c.green(), c.blue(), alpha);
}

/// The colour is `rgb` at `opacity`.
testing::AssertionResult isColor(const QColor& actual, const QColor& rgb, double opacity)
{
    // `rgb()` leaves alpha out, so the opacity is compared apart. The tolerance is finer than one
    // eight-bit step: 0.35 rounded to 89/255 is 0.349 and would fail.
    if (actual.rgb() == rgb.rgb() && std::abs(actual.alphaF() - opacity) < 1e-4)
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << actual.name(QColor::HexArgb).toStdString() << " is not "
                                       << rgb.name().toStdString() << " at " << opacity;
}

const QRectF canvas(0, 0, 200, 100);

// Frame 10 grip (0.5, 0.2) head (0.5, 0.6); frame 20 grip (0.5, 0.2) head (0.9, 0.2).
const std::vector<ShaftPlacement> twoPlacements{{10, {0.5, 0.2}, {0.5, 0.6}, false},
                                                {20, {0.5, 0.2}, {0.9, 0.2}, true}};

// The last value of the two placements differs, yet both frames are expected to look the same:
// solid, 3.5 wide and fully opaque.
TEST(ShaftOverlay, SolidOnPlacedFramesBlendedAndDashedBetweenNothingOutside)
{
    struct Case {
        std::int64_t frame;
        std::optional<QPointF> head; // nothing: only the plane line
        bool interpolated;
    };
    // Frame 15 is halfway between the placements, so its head is the mean of (100, 60) and (180,
    // 20), which is (140, 40). Frames 9 and 21 lie just outside the range and keep only the plane
    // line.
    const Case cases[] = {
        {10, QPointF(100, 60), false}, {15, QPointF(140, 40), true}, {20, QPointF(180, 20), false},
        {9, std::nullopt, false},      {21, std::nullopt, false},
    };
    for (const auto& c : cases) {
        const ShaftOverlay overlay{twoPlacements, c.frame, 2, true};
        const auto shapes = itemsOf<OverlayShape>(overlay.items(canvas));
        // The plane line through the earliest placement: x = 0.5 from top to bottom.
        ASSERT_GE(shapes.size(), 1u);
        const auto& plane = std::get<Stroke>(shapes[0].paint);
        EXPECT_EQ(shapes[0].points, (std::vector<QPointF>{{100, 0}, {100, 100}}));
        EXPECT_TRUE(isColor(plane.color, SystemColors::orange(), 0.35));
        EXPECT_EQ(plane.width, 1.5);
        EXPECT_EQ(plane.cap, Qt::FlatCap);
        EXPECT_EQ(plane.dash, (std::vector<double>{6, 5}));
        if (!c.head) {
            EXPECT_EQ(shapes.size(), 1u) << c.frame;
            continue;
        }
        // Ends the test unless the shaft and its dot are there, since shapes 1 and 2 are read
        // next.
        ASSERT_EQ(shapes.size(), 3u) << c.frame;
        const auto& shaft = std::get<Stroke>(shapes[1].paint);
        EXPECT_EQ(shapes[1].points, (std::vector<QPointF>{{100, 20}, *c.head})) << c.frame;
        EXPECT_EQ(shaft.width, c.interpolated ? 2.5 : 3.5);
        EXPECT_EQ(shaft.dash, (c.interpolated ? std::vector<double>{4, 4} : std::vector<double>{}));
        EXPECT_TRUE(isColor(shaft.color, SystemColors::orange(), c.interpolated ? 0.5 : 1.0));
        const double radius = c.interpolated ? 4 : 5.5;
        EXPECT_EQ(shapes[2].form, OverlayShape::Form::ellipse);
        EXPECT_EQ(shapes[2].rect,
                  QRectF(c.head->x() - radius, c.head->y() - radius, 2 * radius, 2 * radius));

        // The dot on the head, in orange at the row's opacity: probed beside the shaft line's
        // end, inside the dot.
        const QImage image = drawn(overlay, 200, 100);
        // The unit vector from grip to head; turned by a right angle, it leads straight off the
        // shaft. A step of 2.8 clears half the line's width (1.75 or 1.25) and stays within the
        // dot's radius (5.5 or 4). On frame 10 the probe is (97.2, 60), which also misses the
        // plane line at x = 100.
        const QPointF along =
            (*c.head - QPointF(100, 20)) / std::hypot(c.head->x() - 100, c.head->y() - 20);
        const QPointF probe = *c.head + QPointF(-along.y(), along.x()) * 2.8;
        EXPECT_TRUE(hasColor(image, static_cast<int>(probe.x()), static_cast<int>(probe.y()),
                             at(SystemColors::orange(), c.interpolated ? 128 : 255), 8))
            << c.frame;
    }
}

TEST(ShaftOverlay, APlaneLineNeedsALengthAndEveryThingNeedsVisibility)
{
    // Grip and head coincide, so there is no direction to extend into a plane line. The shaft then
    // moves up to index 0, where its width of 3.5 tells it from a plane line of 1.5.
    const std::vector<ShaftPlacement> point{{4, {0.3, 0.3}, {0.3, 0.3}, false}};
    const auto shapes = itemsOf<OverlayShape>(ShaftOverlay{point, 4, 2, true}.items(canvas));
    ASSERT_EQ(shapes.size(), 2u) << "no plane line; the shaft and its dot";
    EXPECT_EQ(std::get<Stroke>(shapes[0].paint).width, 3.5);

    EXPECT_TRUE((ShaftOverlay{twoPlacements, 15, 2, false}.items(canvas).empty()));
    EXPECT_TRUE((ShaftOverlay{{}, 15, 2, true}.items(canvas).empty()));
}

TEST(ShaftOverlay, ThePlaneLineEndsAtTheEdgesOfAPillarboxedVideo)
{
    // Aspect ratio 1 in 200 × 100: the video is 100 × 100 from x = 50; a diagonal shaft.
    const std::vector<ShaftPlacement> one{{0, {0.25, 0.25}, {0.5, 0.5}, false}};
    // Frame 7 has no placement, which leaves the plane line alone. The shaft runs from (75, 25) to
    // (100, 50), and extending it both ways meets the video's corners at (50, 0) and (150, 100).
    const auto shapes = itemsOf<OverlayShape>(ShaftOverlay{one, 7, 1, true}.items(canvas));
    ASSERT_EQ(shapes.size(), 1u);
    EXPECT_EQ(shapes[0].points, (std::vector<QPointF>{{50, 0}, {150, 100}}));
    const QImage image = drawn(ShaftOverlay{one, 0, 1, true}, 200, 100);
    EXPECT_TRUE(hasColor(image, 100, 50, SystemColors::orange(), 8)) << "the shaft on frame 0";
    // x = 30 is in the left bar, outside the video.
    EXPECT_EQ(alphaAt(image, 30, 50), 0);
}

// Only the box varies; the other values are fixed because these tests check nothing but geometry
// and paint.
SimField field(double x, double y, double w, double h)
{
    return SimField{"id", "Ball speed", std::nullopt, SwingModel::SimFieldKind::integer({1, 3}),
                    NormalizedRect{x, y, w, h}};
}

TEST(SimFieldsOverlay, FieldsSolidThenTheDraftDashedAboveThemAllGreen)
{
    const std::vector<SimField> fields{field(0.1, 0.2, 0.3, 0.4), field(0.6, 0.2, 0.3, 0.4)};
    const SimFieldsOverlay overlay{2, fields, NormalizedRect{0.05, 0.1, 0.5, 0.7}};
    const auto shapes = itemsOf<OverlayShape>(overlay.items(canvas));
    ASSERT_EQ(shapes.size(), 6u);
    const QColor green = SystemColors::green();
    // Three boxes give six shapes, with outlines at the even indices and each fill right after its
    // outline. The draft comes last, at index 4, so it is painted over the fields.
    for (int i : {0, 2, 4}) {
        const auto& stroke = std::get<Stroke>(shapes[i].paint);
        const bool draft = i == 4;
        EXPECT_TRUE(isColor(stroke.color, green, draft ? 0.6 : 0.9));
        EXPECT_EQ(stroke.width, 2);
        EXPECT_EQ(stroke.cap, Qt::FlatCap);
        EXPECT_EQ(stroke.join, Qt::MiterJoin);
        EXPECT_EQ(stroke.dash, (draft ? std::vector<double>{5, 4} : std::vector<double>{}));
        EXPECT_TRUE(isColor(std::get<Fill>(shapes[i + 1].paint).color, green, 0.12));
        EXPECT_EQ(shapes[i + 1].rect, shapes[i].rect);
    }
    // The first field's 0.1, 0.2, 0.3, 0.4 scale by 200 across and 100 down.
    EXPECT_EQ(shapes[0].rect, QRectF(20, 20, 60, 40));
    EXPECT_EQ(shapes[4].rect, QRectF(10, 10, 100, 70));

    // Two fills let 0.88 × 0.88 through, which leaves an opacity of 0.2256, or about 58 of 255.
    // The draft ends at x = 110 and the second field starts at 120, so the probe at 150 sees one
    // fill. On the draft's edge a fill alone would give about 31, so more than 120 proves the
    // outline.
    const QImage image = drawn(overlay, 200, 100);
    // Inside the first field and the draft: two fills of 0.12 over each other.
    EXPECT_NEAR(alphaAt(image, 50, 40), 58, 4);
    // Inside the second field only.
    EXPECT_TRUE(hasColor(image, 150, 40, at(green, 31), 3));
    // On the draft's left edge (x 10) where it crosses nothing else, a first dash (y 10 to 15).
    EXPECT_GT(alphaAt(image, 10, 12), 120);
    // Outside every box.
    EXPECT_EQ(alphaAt(image, 190, 95), 0);
}

TEST(SimFieldsOverlay, BoxesAreNotClampedAndCollapseWithoutAVideo)
{
    // The box starts beyond the video's right edge: 50 + 1.1 × 100 is 160, and it stays there.
    const std::vector<SimField> fields{field(1.1, 0.5, 0.2, 0.2)};
    EXPECT_EQ(
        std::get<OverlayShape>(SimFieldsOverlay{1, fields, std::nullopt}.items(canvas)[0]).rect,
        QRectF(160, 50, 20, 20))
        << "the video is 100 wide from x = 50";
    // With an aspect ratio of 0 there is no video to fit, yet the shape is still returned, with an
    // empty rectangle.
    EXPECT_EQ(
        std::get<OverlayShape>(SimFieldsOverlay{0, fields, std::nullopt}.items(canvas)[0]).rect,
        QRectF(0, 0, 0, 0));
    EXPECT_TRUE((SimFieldsOverlay{2, {}, std::nullopt}.items(canvas).empty()));
}

} // namespace
