/*
 * Tests the lower layer of drawing: reading colours from text, applying opacity, turning a stroke
 * into a pen, and painting a list of items. Painting is judged by its pixels on a transparent
 * canvas, where an alpha of 0 means that nothing was drawn. `penFor` is checked on its own against
 * known patterns, then serves to build the reference that the fast line drawing is compared with.
 */
#include "OverlayKit/HexColor.h"
#include "OverlayKit/OverlayPainter.h"
#include "OverlayTestSupport.h"

#include <QPainterPath>

#include <gtest/gtest.h>

#include <optional>

using namespace OverlayKit;
using namespace OverlayTestSupport;

namespace {

// An empty `expected` means that the text must be refused.
struct ColorCase {
    const char* text;
    std::optional<QColor> expected;
};

// QColor itself would read "#FFD400FF" as opacity FF, red D4, green 00, blue FF: violet.
TEST(HexColor, ReadsRedGreenBlueThenOpacity)
{
    // Exactly eight hex digits in either case, with at most one `#` before them; the last pair is
    // the opacity, so 80 gives 128. The space and the plus sign are there because common number
    // parsers accept them, while these texts must be refused.
    const ColorCase cases[] = {
        {"#FFD400FF", QColor(255, 212, 0, 255)},
        {"FFD400FF", QColor(255, 212, 0, 255)},
        {"#00e5ff80", QColor(0, 229, 255, 128)},
        {"#12345600", QColor(0x12, 0x34, 0x56, 0)},
        {"#FFD400", std::nullopt},
        {"##FFD400FF", std::nullopt},
        {"#FFD400FF0", std::nullopt},
        {"#FFD4G0FF", std::nullopt},
        {" #FFD400FF", std::nullopt},
        {"#+FD400FF", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto color = colorFromHexRGBA(c.text);
        // Ends the test on a mismatch, so that `expected` surely holds a value when it is
        // dereferenced below.
        ASSERT_EQ(color.has_value(), c.expected.has_value()) << c.text;
        if (color) {
            EXPECT_EQ(color->rgba(), c.expected->rgba()) << c.text;
        }
    }
}

TEST(HexColor, OpacityMultipliesTheColoursOwnAndIsHeldToOneAtMost)
{
    // The factor acts on the opacity the colour already has: 128 * 0.5 = 64. It is held to zero at
    // the lower end as well, and a factor that is not a number counts as 0 and makes the colour
    // invisible.
    EXPECT_EQ(withOpacity(QColor(255, 0, 0, 128), 0.5).alpha(), 64);
    EXPECT_EQ(withOpacity(QColor(255, 0, 0), 3).alpha(), 255);
    EXPECT_EQ(withOpacity(QColor(255, 0, 0), -1).alpha(), 0);
    EXPECT_EQ(withOpacity(QColor(255, 0, 0), std::nan("")).alpha(), 0);
}

// Qt counts dash lengths in pen widths; the drawings give them in points.
TEST(OverlayPainter, DashLengthsAreInPointsWhateverTheWidth)
{
    const QImage image = [] {
        QImage canvas = transparentCanvas(60, 20);
        QPainter painter(&canvas);
        // Flat caps keep the dashes from reaching into the gaps. The pattern 6, 4 at width 2 must
        // become 3, 2 for Qt; passed on unchanged, the first dash would run from 10 to 22 and
        // pixel 18 would be painted.
        const Stroke stroke{Qt::red, 2, Qt::FlatCap, Qt::MiterJoin, 10, {6, 4}};
        const std::vector<OverlayItem> items{
            OverlayShape{OverlayShape::Form::path, {{10, 10}, {60, 10}}, {}, stroke}};
        paintItems(painter, items);
        return canvas;
    }();
    EXPECT_GT(alphaAt(image, 13, 10), 200) << "first dash, 10 to 16";
    EXPECT_EQ(alphaAt(image, 18, 10), 0) << "first gap, 16 to 20";
    EXPECT_GT(alphaAt(image, 23, 10), 200) << "second dash, 20 to 26";
    EXPECT_EQ(alphaAt(image, 28, 10), 0) << "second gap, 26 to 30";
}

TEST(OverlayPainter, PenPatterns)
{
    struct Case {
        double width;
        std::vector<double> dash;
        QList<qreal> pattern; // empty: solid
    };
    // Entries are divided by the width, so 6 and 5 at width 1.5 give 4 and 3.33. Qt expects an
    // even number of entries, hence the doubling of odd lists. At width 0 the lengths stay as they
    // are, as there is nothing to divide by. A negative, all-zero or non-number list falls back to
    // a solid line.
    const Case cases[] = {
        {2, {6, 4}, {3, 2}},
        {1.5, {6, 5}, {4, 5.0 / 1.5}},
        {1, {5}, {5, 5}}, // an odd list goes round twice
        {2, {4, 2, 2}, {2, 1, 1, 2, 1, 1}},
        {0, {3, 1}, {3, 1}}, // Qt's one-pixel line
        {2, {}, {}},
        {2, {4, -1}, {}},
        {2, {0, 0}, {}},
        {2, {4, std::nan("")}, {}},
    };
    for (const auto& c : cases) {
        const QPen pen = penFor(Stroke{Qt::red, c.width, Qt::RoundCap, Qt::RoundJoin, 10, c.dash});
        if (c.pattern.isEmpty()) {
            EXPECT_EQ(pen.style(), Qt::SolidLine) << c.width;
            continue;
        }
        ASSERT_EQ(pen.style(), Qt::CustomDashLine) << c.width;
        const auto pattern = pen.dashPattern();
        // The sizes must match before the loop, which indexes both lists by the length of one.
        ASSERT_EQ(pattern.size(), c.pattern.size()) << c.width;
        for (qsizetype i = 0; i < pattern.size(); ++i)
            EXPECT_NEAR(pattern[i], c.pattern[i], 1e-9) << c.width << " entry " << i;
    }
}

// Long lines with round ends are drawn as flat-ended segments plus discs (Qt's own stroker is
// slow on them); the picture must be the one Qt's stroker makes.
TEST(OverlayPainter, LinesDrawnTheQuickWayCoverWhatQtsStrokerCovers)
{
    struct Case {
        const char* name;
        std::vector<QPointF> points;
        Stroke stroke;
    };
    const QColor opaque(255, 212, 0);
    // The cases mix caps, dashes, corners and opacity. In the translucent ones, segments painted
    // over each other would show as a higher alpha.
    const Case cases[] = {
        {"round, solid, diagonal",
         {{10, 10}, {150, 90}},
         {opaque, 4, Qt::RoundCap, Qt::RoundJoin, 10, {}}},
        {"round, dashed, vertical",
         {{80, 5}, {80, 95}},
         {opaque, 2, Qt::RoundCap, Qt::RoundJoin, 10, {6, 4}}},
        {"round, dashed, around corners",
         {{20, 20}, {140, 25}, {60, 80}, {150, 85}},
         {opaque, 3, Qt::RoundCap, Qt::RoundJoin, 10, {9, 5}}},
        {"flat, dashed, translucent",
         {{5, 90}, {155, 3}},
         {QColor(255, 159, 10, 89), 1.5, Qt::FlatCap, Qt::MiterJoin, 10, {6, 5}}},
        {"flat, solid, translucent",
         {{5, 50}, {155, 52}},
         {QColor(0, 0, 255, 128), 3, Qt::FlatCap, Qt::MiterJoin, 10, {}}},
    };
    for (const auto& c : cases) {
        // Both painters live in a block of their own, so each has finished with its image before
        // the pixels are read.
        QImage quick = transparentCanvas(160, 100);
        {
            QPainter painter(&quick);
            const std::vector<OverlayItem> items{
                OverlayShape{OverlayShape::Form::path, c.points, {}, c.stroke}};
            paintItems(painter, items);
        }
        QImage qt = transparentCanvas(160, 100);
        {
            QPainter painter(&qt);
            // A new QPainter does not smooth shapes by itself; without this hint the reference
            // would have hard edges and the comparison would fail along them.
            painter.setRenderHint(QPainter::Antialiasing);
            QPainterPath path(c.points.front());
            for (size_t i = 1; i < c.points.size(); ++i)
                path.lineTo(c.points[i]);
            painter.strokePath(path, penFor(c.stroke));
        }
        int worst = 0;
        long total = 0;
        long covered = 0;
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 160; ++x) {
                // Only alpha is compared, which is enough to tell coverage as each case uses a
                // single colour.
                const int a = alphaAt(quick, x, y);
                const int b = alphaAt(qt, x, y);
                worst = std::max(worst, std::abs(a - b));
                total += std::abs(a - b);
                covered += b;
            }
        // Guards against two blank images counting as equal, and keeps the division below away
        // from zero.
        EXPECT_GT(covered, 0) << c.name;
        EXPECT_LT(worst, 90) << c.name << ": only edge pixels may differ, and not much";
        // Bounds the summed difference to 5 % of the reference. The limit on single pixels cannot
        // do this alone: where the opacity is 89, a missing line differs by 89 per pixel and would
        // stay under 90.
        EXPECT_LT(static_cast<double>(total) / static_cast<double>(covered), 0.05) << c.name;
    }
}

TEST(OverlayPainter, AShapeWithANonFiniteCoordinateIsSkippedAndTheRestDrawn)
{
    QImage canvas = transparentCanvas(40, 40);
    QPainter painter(&canvas);
    const Stroke stroke{Qt::blue, 4, Qt::FlatCap, Qt::MiterJoin, 10, {}};
    // The two bad shapes come first, so giving up on the list at the first of them would lose the
    // good line on row 30. The endless rectangle would cover rows 0 to 9, which is why row 5 is
    // probed.
    const std::vector<OverlayItem> items{
        OverlayShape{OverlayShape::Form::path, {{0, 0}, {std::nan(""), 20}}, {}, stroke},
        OverlayShape{OverlayShape::Form::rect, {}, {0, 0, INFINITY, 10}, Fill{Qt::blue}},
        OverlayShape{OverlayShape::Form::path, {{0, 30}, {40, 30}}, {}, stroke}};
    paintItems(painter, items);
    // Finishes the drawing before the canvas is read.
    painter.end();
    EXPECT_TRUE(hasColor(canvas, 20, 30, Qt::blue));
    EXPECT_EQ(alphaAt(canvas, 20, 5), 0);
}

} // namespace
