#include "ScreenTestSupport.h"
#include "WidgetTestEnvironment.h"

#include "ReviewUI/AnnotationEditingLayer.h"
#include "ReviewUI/AnnotationToolPalette.h"
#include "ReviewUI/ShaftPlacementLayer.h"
#include "ReviewUI/SimProfileLayer.h"

#include <QApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace ReviewUI;
using SwingModel::Annotation;
using SwingModel::NormalizedPoint;
using Kind = SwingModel::Annotation::Kind;

namespace {

constexpr double wide = 16.0 / 9.0;

// MARK: pointer events with the modifiers held throughout

void send(QWidget* widget, QEvent::Type type, QPointF at, Qt::MouseButtons buttons,
          Qt::KeyboardModifiers modifiers)
{
    QMouseEvent event(type, at, widget->mapToGlobal(at),
                      type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons,
                      modifiers);
    QApplication::sendEvent(widget, &event);
}

/// Presses at `from`, moves to `to` in `steps` even steps and releases there.
void drag(QWidget* widget, QPointF from, QPointF to, Qt::KeyboardModifiers modifiers = {},
          int steps = 8)
{
    send(widget, QEvent::MouseButtonPress, from, Qt::LeftButton, modifiers);
    for (int i = 1; i <= steps; ++i)
        send(widget, QEvent::MouseMove, from + (to - from) * (double(i) / steps), Qt::LeftButton,
             modifiers);
    send(widget, QEvent::MouseButtonRelease, to, Qt::NoButton, modifiers);
}

// The layers are 640 × 360: a 16:9 video fills them exactly.
QPointF at(double x, double y)
{
    return {x * 640, y * 360};
}

double pictureDistance(NormalizedPoint a, NormalizedPoint b)
{
    return std::hypot((b.x - a.x) * wide, b.y - a.y);
}

void expectNear(NormalizedPoint actual, NormalizedPoint expected, double tolerance = 1e-6)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
}

Annotation lineAnnotation(const std::string& id, NormalizedPoint a, NormalizedPoint b)
{
    Annotation line;
    line.id = id;
    line.kind = Kind::line;
    line.points = {a, b};
    line.style = Annotation::Style::defaultStyle();
    line.binding = Annotation::Binding::all();
    line.opacity = 1;
    return line;
}

/// The review screen's state as the editing layer sees it, with what the layer handed on.
struct Screen {
    std::vector<Annotation> annotations;
    AnnotationTool tool = AnnotationTool::select;
    std::optional<std::string> selectedID;
    std::int64_t frame = 0;
    std::vector<std::vector<Annotation>> completed;
    std::unique_ptr<AnnotationEditingLayer> layer;

    explicit Screen(double aspectRatio = wide)
    {
        layer = std::make_unique<AnnotationEditingLayer>(
            aspectRatio,
            AnnotationEditingLayer::Bindings{
                .annotations = [this]() -> const std::vector<Annotation>& { return annotations; },
                .setAnnotations = [this](std::vector<Annotation> list) { annotations = list; },
                .tool = [this] { return tool; },
                .setTool = [this](AnnotationTool t) { tool = t; },
                .selectedID = [this] { return selectedID; },
                .setSelectedID = [this](std::optional<std::string> id) { selectedID = id; },
                .frame = [this] { return frame; },
                .onGestureComplete =
                    [this](const std::vector<Annotation>& list) { completed.push_back(list); },
            });
        layer->resize(640, 360);
    }
};

} // namespace

// MARK: the editing layer

TEST(AnnotationEditingLayer, EachToolDrawsItsShapeCommitsOnceAndReturnsToSelect)
{
    const NormalizedPoint start{0.2, 0.5};
    const NormalizedPoint end{0.6, 0.7};
    struct Case {
        AnnotationTool tool;
        std::vector<NormalizedPoint> points;
    };
    const std::vector<Case> cases = {
        {AnnotationTool::line, {start, end}},
        {AnnotationTool::circle, {start, end}},
        {AnnotationTool::rect, {start, end}},
        {AnnotationTool::planeLine, {start, end}},
        {AnnotationTool::angle, {start, {0.4, 0.6}, end}},
        {AnnotationTool::text, {end}},
        {AnnotationTool::guide, {end}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(title(c.tool)));
        Screen screen;
        screen.annotations = {lineAnnotation("OLD", {0.9, 0.1}, {0.95, 0.1})};
        screen.tool = c.tool;
        drag(screen.layer.get(), at(start.x, start.y), at(end.x, end.y));

        ASSERT_EQ(screen.completed.size(), 1u);
        EXPECT_EQ(screen.completed[0], screen.annotations);
        ASSERT_EQ(screen.annotations.size(), 2u);
        const Annotation& drawn = screen.annotations.back();
        EXPECT_EQ(drawn.kind, *kind(c.tool));
        ASSERT_EQ(drawn.points.size(), c.points.size());
        for (std::size_t i = 0; i < c.points.size(); ++i)
            expectNear(drawn.points[i], c.points[i]);
        EXPECT_EQ(drawn.style, Annotation::Style::defaultStyle());
        EXPECT_EQ(drawn.binding, Annotation::Binding::all());
        EXPECT_EQ(drawn.opacity, 1);
        EXPECT_EQ(drawn.text, c.tool == AnnotationTool::text ? std::optional<std::string>("Label")
                                                             : std::nullopt);
        EXPECT_EQ(screen.tool, AnnotationTool::select);
        EXPECT_EQ(screen.selectedID, drawn.id);
        EXPECT_EQ(drawn.id.size(), 36u);
    }
}

TEST(AnnotationEditingLayer, ShiftSnapsToFortyFiveDegreesOnThePicture)
{
    // A drag about 40 degrees below the horizontal, as the user sees it on a 16:9 picture.
    const NormalizedPoint start{0.3, 0.3};
    const double angle = 40 * std::numbers::pi / 180;
    const double length = 0.3; // frame heights
    const NormalizedPoint end{start.x + length * std::cos(angle) / wide,
                              start.y + length * std::sin(angle)};

    Screen screen;
    screen.tool = AnnotationTool::line;
    drag(screen.layer.get(), at(start.x, start.y), at(end.x, end.y), Qt::ShiftModifier);
    ASSERT_EQ(screen.annotations.size(), 1u);
    const auto snapped = screen.annotations[0].points;
    expectNear(snapped[0], start);
    const double dx = (snapped[1].x - start.x) * wide;
    const double dy = snapped[1].y - start.y;
    EXPECT_NEAR(std::atan2(dy, dx) * 180 / std::numbers::pi, 45, 1e-6);
    EXPECT_NEAR(pictureDistance(start, snapped[1]), length, 0.005);

    // The second point's handle snaps around the first; the first point's handle never does.
    drag(screen.layer.get(), at(snapped[1].x, snapped[1].y), at(0.62, 0.33), Qt::ShiftModifier);
    const auto& moved = screen.annotations[0].points;
    EXPECT_NEAR(moved[1].y, start.y, 1e-9); // 0 degrees: level with the first point
    drag(screen.layer.get(), at(start.x, start.y), at(0.25, 0.27), Qt::ShiftModifier);
    expectNear(screen.annotations[0].points[0], {0.25, 0.27}, 1e-3);

    // A freehand stroke is never snapped.
    Screen freehand;
    freehand.tool = AnnotationTool::freehand;
    drag(freehand.layer.get(), at(0.1, 0.1), at(0.5, 0.23), Qt::ShiftModifier, 4);
    expectNear(freehand.annotations[0].points.back(), {0.5, 0.23}, 1e-3);
}

TEST(AnnotationEditingLayer, AnAngleBeginsStraightAndItsVertexBends)
{
    Screen screen;
    screen.tool = AnnotationTool::angle;
    drag(screen.layer.get(), at(0.2, 0.5), at(0.6, 0.5));
    ASSERT_EQ(screen.annotations[0].points.size(), 3u);
    expectNear(screen.annotations[0].points[1], {0.4, 0.5});

    // The new angle is selected, so its vertex is a handle to drag.
    drag(screen.layer.get(), at(0.4, 0.5), at(0.4, 0.2));
    const auto& p = screen.annotations[0].points;
    expectNear(p[0], {0.2, 0.5});
    expectNear(p[1], {0.4, 0.2}, 1e-3);
    expectNear(p[2], {0.6, 0.5});
    // Each arm rises 0.3 over 0.2 frame widths: atan(0.3 / (0.2 × 16/9)) from the vertical, twice.
    const double expected = 2 * std::atan((0.2 * wide) / 0.3) * 180 / std::numbers::pi;
    const double ax = (p[0].x - p[1].x) * wide, ay = p[0].y - p[1].y;
    const double bx = (p[2].x - p[1].x) * wide, by = p[2].y - p[1].y;
    const double measured =
        std::acos((ax * bx + ay * by) / (std::hypot(ax, ay) * std::hypot(bx, by))) * 180 /
        std::numbers::pi;
    EXPECT_NEAR(measured, expected, 0.2);
    EXPECT_EQ(screen.completed.size(), 2u);
}

TEST(AnnotationEditingLayer, TheSelectToolMovesBodiesAndHandles)
{
    Screen screen;
    screen.annotations = {lineAnnotation("A", {0.2, 0.2}, {0.4, 0.2}),
                          lineAnnotation("B", {0.2, 0.6}, {0.6, 0.6})};

    // Pressing on B's outline selects it and drags the whole line by the pointer's offset.
    drag(screen.layer.get(), at(0.4, 0.6), at(0.5, 0.7));
    EXPECT_EQ(screen.selectedID, "B");
    expectNear(screen.annotations[1].points[0], {0.3, 0.7}, 1e-3);
    expectNear(screen.annotations[1].points[1], {0.7, 0.7}, 1e-3);
    expectNear(screen.annotations[0].points[0], {0.2, 0.2});
    EXPECT_EQ(screen.completed.size(), 1u);

    // Near a point of the selected line: only that point moves (a resize).
    drag(screen.layer.get(), at(0.705, 0.7), at(0.8, 0.5));
    expectNear(screen.annotations[1].points[0], {0.3, 0.7}, 1e-3);
    expectNear(screen.annotations[1].points[1], {0.8, 0.5}, 1e-3);

    // A press and release without movement hands on the list unchanged.
    const auto before = screen.annotations;
    drag(screen.layer.get(), at(0.3, 0.2), at(0.3, 0.2), {}, 0);
    EXPECT_EQ(screen.selectedID, "A");
    EXPECT_EQ(screen.completed.back(), before);

    // A press on empty video clears the selection and hands on nothing.
    const auto handedOn = screen.completed.size();
    drag(screen.layer.get(), at(0.9, 0.95), at(0.8, 0.9));
    EXPECT_EQ(screen.selectedID, std::nullopt);
    EXPECT_EQ(screen.completed.size(), handedOn);
    EXPECT_EQ(screen.annotations, before);
}

TEST(AnnotationEditingLayer, AStrokeStopsAtItsLimitAndIsKept)
{
    Screen screen;
    screen.tool = AnnotationTool::freehand;
    drag(screen.layer.get(), at(0.1, 0.1), at(0.9, 0.9), {}, 5000);
    ASSERT_EQ(screen.annotations.size(), 1u);
    EXPECT_EQ(screen.annotations[0].points.size(), 4096u);
    EXPECT_NO_THROW(screen.annotations[0].validate());
    ASSERT_EQ(screen.completed.size(), 1u);
    EXPECT_EQ(screen.completed[0], screen.annotations);
}

// A gesture changes only the drawing it edits: one stored against the rules (a line with one
// point, as a phone or an archive may hold) stays as stored beside it, and a move of that very
// drawing puts it back rather than dropping it.
TEST(AnnotationEditingLayer, AGestureLeavesStoredDrawingsThatBreakTheRulesAsStored)
{
    struct Case {
        const char* name;
        AnnotationTool tool;
        QPointF from, to;
        /// The drawings handed on after the broken one and "A", by kind.
        std::vector<Kind> added;
    };
    const Case cases[] = {
        {"a rectangle drawn beside it",
         AnnotationTool::rect,
         at(0.5, 0.5),
         at(0.7, 0.8),
         {Kind::rect}},
        {"a stroke drawn beside it",
         AnnotationTool::freehand,
         at(0.5, 0.5),
         at(0.6, 0.6),
         {Kind::freehand}},
        {"its own point dragged", AnnotationTool::select, at(0.1, 0.1), at(0.3, 0.4), {}},
        {"the other line moved", AnnotationTool::select, at(0.3, 0.2), at(0.3, 0.5), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Screen screen;
        auto broken = lineAnnotation("BROKEN", {0.1, 0.1}, {0.2, 0.2});
        broken.points.pop_back();
        const auto a = lineAnnotation("A", {0.2, 0.2}, {0.4, 0.2});
        screen.annotations = {broken, a};
        screen.selectedID = "BROKEN";
        screen.tool = c.tool;
        drag(screen.layer.get(), c.from, c.to);
        ASSERT_EQ(screen.completed.size(), 1u);
        EXPECT_EQ(screen.completed[0], screen.annotations);
        ASSERT_EQ(screen.annotations.size(), 2 + c.added.size());
        EXPECT_EQ(screen.annotations[0], broken);
        for (std::size_t i = 0; i < c.added.size(); ++i)
            EXPECT_EQ(screen.annotations[2 + i].kind, c.added[i]);
        if (!c.added.empty()) {
            EXPECT_EQ(screen.selectedID, screen.annotations.back().id);
        }
    }
}

// MARK: the palette

TEST(AnnotationToolPalette, KeysAndButtonsChooseTheToolAndMoveTheHighlight)
{
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* field = new QLineEdit(&window);
    AnnotationTool current = AnnotationTool::select;
    std::vector<AnnotationTool> chosen;
    auto* palette = new AnnotationToolPalette([&](AnnotationTool tool) {
        chosen.push_back(tool);
        current = tool;
    });
    layout->addWidget(palette);
    layout->addWidget(field);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    EXPECT_EQ(palette->button(AnnotationTool::select)->toolTip(), "Select (V)");
    EXPECT_EQ(palette->button(AnnotationTool::planeLine)->toolTip(), "Plane line (P)");
    EXPECT_EQ(palette->button(AnnotationTool::rect)->accessibleName(), "Rectangle");
    EXPECT_TRUE(palette->button(AnnotationTool::select)->isChecked());

    window.setFocus();
    QTest::keyClick(&window, Qt::Key_R);
    ASSERT_EQ(chosen, std::vector{AnnotationTool::rect});
    palette->setTool(current);
    EXPECT_TRUE(palette->button(AnnotationTool::rect)->isChecked());
    EXPECT_FALSE(palette->button(AnnotationTool::select)->isChecked());

    QTest::mouseClick(palette->button(AnnotationTool::rect), Qt::LeftButton);
    palette->setTool(current);
    EXPECT_EQ(current, AnnotationTool::rect);
    EXPECT_TRUE(palette->button(AnnotationTool::rect)->isChecked());

    QTest::mouseClick(palette->button(AnnotationTool::guide), Qt::LeftButton);
    EXPECT_EQ(chosen.back(), AnnotationTool::guide);

    // Letters typed into a text field are text, not tools; a letter with Ctrl is no tool.
    const auto count = chosen.size();
    field->setFocus();
    QTest::keyClicks(field, "nact");
    QTest::keyClick(&window, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(field->text(), "nact");
    EXPECT_EQ(chosen.size(), count);
}

// The palette's translucent face over a red video, painted while every one of Qt's shared
// threads is held by other work: painted whole, its corners rounded off, without the window's
// thread waiting for them.
TEST(AnnotationToolPalette, PaintsItsFaceWhileQtsSharedThreadsAreAllBusy)
{
    QWidget video;
    video.setAutoFillBackground(true);
    video.setPalette(QPalette(QColor(255, 0, 0)));
    video.resize(200, 600);
    auto* palette = new AnnotationToolPalette([](AnnotationTool) {}, &video);
    palette->move(20, 20);
    palette->resize(palette->sizeHint());
    ASSERT_GT(palette->height(), 200) << "too short for Qt to split its fill";

    ScreenTest::HeldImageThreads held(std::chrono::seconds(60));
    const QImage shot = video.grab().toImage();
    EXPECT_TRUE(held.release()) << "a paint waited for Qt's shared threads";

    const QPoint corner = palette->geometry().topLeft();
    // Between two buttons, where only the face lies over the video.
    const QPoint face(palette->geometry().center().x(), corner.y() + 3);
    const QColor material = palette->palette().color(QPalette::Window);
    const QColor seen = shot.pixelColor(face);
    // Most of the window's colour over a little of the video's red.
    const auto blend = [](int over, int under) { return (over * 82 + under * 18) / 100.0; };
    EXPECT_NEAR(seen.red(), blend(material.red(), 255), 1.5) << seen.name().toStdString();
    EXPECT_NEAR(seen.green(), blend(material.green(), 0), 1.5) << seen.name().toStdString();
    EXPECT_NEAR(seen.blue(), blend(material.blue(), 0), 1.5) << seen.name().toStdString();
    // The corner is cut: the video shows through it.
    EXPECT_EQ(shot.pixelColor(corner), QColor(255, 0, 0));
    EXPECT_EQ(shot.pixelColor(palette->geometry().bottomRight()), QColor(255, 0, 0));
}

// MARK: the shaft placement layer

struct Placed {
    NormalizedPoint grip, head;
};

TEST(ShaftPlacementLayer, LinesShorterThanTheMinimumAreDroppedAndTinyMovesAreNoDrag)
{
    std::vector<Placed> placed;
    ShaftPlacementLayer layer(wide, [&](NormalizedPoint grip, NormalizedPoint head) {
        placed.push_back({grip, head});
    });
    layer.resize(640, 360);

    // 3 points is a click: no draft, nothing reported.
    send(&layer, QEvent::MouseButtonPress, {100, 100}, Qt::LeftButton, {});
    send(&layer, QEvent::MouseMove, {103, 100}, Qt::LeftButton, {});
    EXPECT_FALSE(layer.draft());
    send(&layer, QEvent::MouseButtonRelease, {103, 100}, Qt::NoButton, {});
    EXPECT_TRUE(placed.empty());

    // 1% of the width is 0.0178 frame heights: dropped. 3% is 0.053: reported as drawn.
    drag(&layer, at(0.5, 0.5), at(0.51, 0.5));
    EXPECT_TRUE(placed.empty());
    send(&layer, QEvent::MouseButtonPress, at(0.6, 0.4), Qt::LeftButton, {});
    send(&layer, QEvent::MouseMove, at(0.57, 0.4), Qt::LeftButton, {});
    ASSERT_TRUE(layer.draft());
    expectNear(layer.draft()->first, {0.6, 0.4});
    send(&layer, QEvent::MouseButtonRelease, at(0.57, 0.4), Qt::NoButton, {});
    EXPECT_FALSE(layer.draft());
    ASSERT_EQ(placed.size(), 1u);
    expectNear(placed[0].grip, {0.6, 0.4});
    expectNear(placed[0].head, {0.57, 0.4});
}

TEST(ShaftPlacementLayer, DrawsAnOrangeLineWhileDraggingAndTakesTheLetterboxBars)
{
    std::vector<Placed> placed;
    // A 9:16 phone video pillarboxed in the 640 × 360 layer: the video is 202.5 wide at x 218.75.
    ShaftPlacementLayer layer(9.0 / 16.0, [&](NormalizedPoint grip, NormalizedPoint head) {
        placed.push_back({grip, head});
    });
    layer.resize(640, 360);
    send(&layer, QEvent::MouseButtonPress, {100, 180}, Qt::LeftButton, {});
    send(&layer, QEvent::MouseMove, {320, 60}, Qt::LeftButton, {});
    const QImage picture = layer.grab().toImage();
    const QColor middle = picture.pixelColor(210, 120);
    EXPECT_GT(middle.red(), 200);
    EXPECT_GT(middle.green(), 120);
    EXPECT_LT(middle.blue(), 60);
    send(&layer, QEvent::MouseButtonRelease, {320, 60}, Qt::NoButton, {});
    ASSERT_EQ(placed.size(), 1u);
    EXPECT_LT(placed[0].grip.x, 0);
    EXPECT_NEAR(placed[0].grip.y, 0.5, 1e-9);
    EXPECT_TRUE(layer.grab().toImage().pixelColor(210, 120).alpha() == 0);
}

// MARK: the simulator profile layer

TEST(SimProfileLayer, BoxesNoBiggerThanTheMinimumAreDroppedAndCornersAreOrdered)
{
    std::vector<SwingModel::NormalizedRect> marked;
    SimProfileLayer layer(wide,
                          [&](const SwingModel::NormalizedRect& box) { marked.push_back(box); });
    layer.resize(640, 360);

    // 0.004 of the height is drawn while dragging but dropped on release.
    send(&layer, QEvent::MouseButtonPress, at(0.2, 0.2), Qt::LeftButton, {});
    send(&layer, QEvent::MouseMove, at(0.3, 0.2 + 0.004), Qt::LeftButton, {});
    ASSERT_TRUE(layer.draft());
    send(&layer, QEvent::MouseButtonRelease, at(0.3, 0.2 + 0.004), Qt::NoButton, {});
    EXPECT_FALSE(layer.draft());
    EXPECT_TRUE(marked.empty());

    // Up and to the left gives the same box as from the other corner.
    drag(&layer, at(0.5, 0.6), at(0.3, 0.4));
    drag(&layer, at(0.3, 0.4), at(0.5, 0.6));
    ASSERT_EQ(marked.size(), 2u);
    EXPECT_NEAR(marked[0].x, 0.3, 1e-9);
    EXPECT_NEAR(marked[0].y, 0.4, 1e-9);
    EXPECT_NEAR(marked[0].width, 0.2, 1e-9);
    EXPECT_NEAR(marked[0].height, 0.2, 1e-9);
    EXPECT_EQ(marked[0], marked[1]);

    // A click is no drag.
    drag(&layer, at(0.5, 0.5), at(0.5, 0.5), {}, 1);
    EXPECT_EQ(marked.size(), 2u);
}

TEST(SimProfileLayer, MarkedFieldsStayDrawnUnderTheBoxBeingDragged)
{
    SimProfileLayer layer(wide, [](const SwingModel::NormalizedRect&) {});
    layer.resize(640, 360);
    const SwingModel::SimField field{"F1", "Ball speed", "mph",
                                     SwingModel::SimFieldKind::decimal({2, 3}, 1),
                                     *SwingModel::NormalizedRect::make(0.1, 0.1, 0.2, 0.2)};
    layer.setExisting({field});
    send(&layer, QEvent::MouseButtonPress, at(0.5, 0.5), Qt::LeftButton, {});
    send(&layer, QEvent::MouseMove, at(0.8, 0.8), Qt::LeftButton, {});
    const QImage picture = layer.grab().toImage();
    const auto isGreen = [](QColor c) { return c.alpha() > 0 && c.green() > c.red() + 40; };
    EXPECT_TRUE(isGreen(picture.pixelColor(int(0.1 * 640), int(0.2 * 360)))); // solid edge
    EXPECT_TRUE(isGreen(picture.pixelColor(int(0.2 * 640), int(0.2 * 360)))); // its fill
    EXPECT_FALSE(isGreen(picture.pixelColor(int(0.4 * 640), int(0.4 * 360))));
    send(&layer, QEvent::MouseButtonRelease, at(0.8, 0.8), Qt::NoButton, {});
}
