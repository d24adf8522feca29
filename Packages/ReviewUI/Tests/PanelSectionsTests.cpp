/*
 * Drives the inspector's sections for shapes, annotations, markers and the shaft as real Qt
 * widgets, and checks what they show and what they report. The tests stand in for the screen: they
 * hand state to a section through show(), act on its controls with keys, clicks or signals, and
 * read the vectors that the callbacks fill. Edits to a shape come back on two paths, live changes
 * while an edit runs and a commit when it ends, and much of the first half is about which one
 * fires when. Widgets are looked up by object name, so those names are part of what is tested.
 */
#include "WidgetTestEnvironment.h"

#include "ReviewUI/AnnotationListSection.h"
#include "ReviewUI/AnnotationShapeSection.h"
#include "ReviewUI/MarkerListSection.h"
#include "ReviewUI/ShaftPanel.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace ReviewUI;
using SwingModel::Annotation;
using SwingModel::ShaftPlacement;
using Kind = SwingModel::Annotation::Kind;

namespace {

// Builds an annotation from fixed values, so two calls with the same arguments compare equal. The
// picker test relies on that to show that a neighbour was left untouched. Both points are set
// whatever the kind.
Annotation shape(const std::string& id, Kind kind,
                 Annotation::Binding binding = Annotation::Binding::all())
{
    Annotation a;
    a.id = id;
    a.kind = kind;
    a.points = {{0.1, 0.1}, {0.5, 0.5}};
    a.style = Annotation::Style::defaultStyle();
    a.binding = binding;
    a.opacity = 1;
    return a;
}

// Searches the whole tree under the widget by object name. findChild returns null when nothing
// matches and callers use the result at once, so the name must be one the section really sets.
template <class T> T* child(QWidget& in, const char* name)
{
    return in.findChild<T*>(QString::fromLatin1(name));
}

/// A shape section in a shown window, with the screen's list it edits and what it reported.
struct ShapeFixture {
    // The screen's copy of the list. Live changes overwrite it; commits are recorded but do not
    // touch it.
    std::vector<Annotation> list;
    std::optional<std::string> selected;
    // Passed to show() as the current frame, which is the frame that "This frame only" binds to.
    std::int64_t frame = 0;
    // One entry per live change, holding the whole list as it was reported.
    std::vector<std::vector<Annotation>> changes;
    std::vector<std::vector<Annotation>> commits;
    // Declared after the vectors so that it is destroyed before them. The section is its child and
    // may commit as it is destroyed, and that callback still needs a living vector to write to.
    QWidget window;
    // A second field that can take the focus, so a test can leave the section's label without
    // pressing Return.
    QLineEdit* elsewhere = nullptr;
    AnnotationShapeSection* section = nullptr;

    explicit ShapeFixture(std::vector<Annotation> annotations, std::optional<std::string> id)
        : list(std::move(annotations)), selected(std::move(id))
    {
        auto* layout = new QVBoxLayout(&window);
        // The callbacks capture this fixture by address, so it has to stay where it was built for
        // as long as the section lives.
        section = new AnnotationShapeSection(
            {.onChange =
                 [this](std::vector<Annotation> l) {
                     // Stores the new list without showing it again. A test that wants the list to
                     // come back to the section, as it does from the screen, calls refresh()
                     // itself.
                     list = l;
                     changes.push_back(l);
                 },
             .onCommit = [this](const std::vector<Annotation>& l) { commits.push_back(l); },
             .onSelect = [this](std::optional<std::string> id) { selected = id; }});
        layout->addWidget(section);
        elsewhere = new QLineEdit(&window);
        layout->addWidget(elsewhere);
        refresh();
        window.show();
        // Keyboard focus goes to widgets of the active window, so the focus and key steps in the
        // tests depend on this wait.
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
    }
    // Plays the screen's part of handing the current list, selection and frame back to the
    // section.
    void refresh() { section->show(list, selected, frame); }
};

} // namespace

// MARK: the shape section

TEST(AnnotationShapeSection, WithoutASelectionItShowsNothingSelected)
{
    // Two ways to have nothing selected: no id at all, and an id that no longer belongs to an
    // element of the list.
    for (const std::optional<std::string>& id :
         {std::optional<std::string>(), std::optional<std::string>("GONE")}) {
        ShapeFixture f({shape("A", Kind::circle)}, id);
        EXPECT_EQ(f.section->title(), "Shape");
        EXPECT_TRUE(child<QLabel>(*f.section, "nothingSelected")->isVisible());
        EXPECT_FALSE(child<QComboBox>(*f.section, "colour")->isVisible());
        // Delete has no button to press, so its key does nothing.
        f.window.setFocus();
        QTest::keyClick(&f.window, Qt::Key_Backspace);
        EXPECT_TRUE(f.commits.empty());
    }
}

// The title names the drawing in the toolbar's words.
TEST(AnnotationShapeSection, TheTitleNamesTheKindInTheToolsWords)
{
    const std::pair<Kind, const char*> cases[] = {
        {Kind::line, "Line"},
        {Kind::rect, "Rectangle"},
        {Kind::planeLine, "Plane line"},
        {Kind::freehand, "Freehand"},
        {Kind::pinnedStill, "Pinned still"},
        {Kind::guide, "Guide"},
    };
    for (const auto& [kind, words] : cases) {
        SCOPED_TRACE(words);
        ShapeFixture f({shape("P", kind)}, "P");
        EXPECT_EQ(f.section->title(), words);
    }
}

// Compares both the order of the names and the painted icons, because the pickers are driven by
// index: entry 1 has to be Red in the text and in the pixels.
TEST(AnnotationShapeSection, TheSwatchesShowTheirOwnColours)
{
    ShapeFixture f({shape("A", Kind::line)}, "A");
    auto* colour = child<QComboBox>(*f.section, "colour");
    const std::vector<std::pair<QString, QRgb>> expected = {
        {"Yellow", qRgb(0xFF, 0xD4, 0x00)}, {"Red", qRgb(0xFF, 0x3B, 0x30)},
        {"Green", qRgb(0x34, 0xC7, 0x59)},  {"Blue", qRgb(0x0A, 0x84, 0xFF)},
        {"White", qRgb(0xFF, 0xFF, 0xFF)},
    };
    ASSERT_EQ(colour->count(), int(expected.size()));
    for (int i = 0; i < colour->count(); ++i) {
        SCOPED_TRACE(expected[i].first.toStdString());
        EXPECT_EQ(colour->itemText(i), expected[i].first);
        const QImage swatch = colour->itemIcon(i).pixmap(14, 14).toImage();
        // Samples the middle of the 14 by 14 icon. Setting the top byte leaves only the colour to
        // compare, since qRgb gives full alpha; the swatch's real alpha is checked on its own
        // afterwards.
        EXPECT_EQ(swatch.pixel(7, 7) | 0xFF000000u, expected[i].second);
        EXPECT_EQ(qAlpha(swatch.pixel(7, 7)), 255);
    }
}

// Every commit carries the whole list, so the selected B is read at index 1 while A at index 0
// must stay as it was built.
TEST(AnnotationShapeSection, PickersCommitAtOnceAndChangeOnlyTheSelectedElement)
{
    ShapeFixture f(
        {shape("A", Kind::line), shape("B", Kind::circle, Annotation::Binding::range(3, 9))}, "B");
    auto* colour = child<QComboBox>(*f.section, "colour");
    auto* visibleOn = child<QComboBox>(*f.section, "visibleOn");
    EXPECT_EQ(colour->currentText(), "Yellow");
    // The picker has two states for three kinds of binding: a range such as 3 to 9 is not "all",
    // so it reads as the second entry.
    EXPECT_EQ(visibleOn->currentText(), "This frame only");

    // Emits the signal that a user's choice would send. Entry 1 is Red, which is stored as its RGB
    // digits followed by FF for full alpha.
    colour->activated(1);
    ASSERT_EQ(f.commits.size(), 1u);
    EXPECT_EQ(f.commits[0][1].style.color, "#FF3B30FF");
    EXPECT_EQ(f.commits[0][0], shape("A", Kind::line));

    visibleOn->activated(0);
    EXPECT_EQ(f.commits.back()[1].binding, Annotation::Binding::all());
    // The frame has to reach the section through show() before the choice, since the new binding
    // takes the frame shown last: 42, and not the 0 it began with.
    f.frame = 42;
    f.refresh();
    visibleOn->activated(1);
    EXPECT_EQ(f.commits.back()[1].binding, Annotation::Binding::single(42));
    // Three choices gave three commits, so refreshing the section in between did not count as an
    // edit.
    EXPECT_EQ(f.commits.size(), 3u);
}

// The slider counts in half units: position 11 is a width of 5.5, and one key step to 12 gives
// 6.0.
TEST(AnnotationShapeSection, TheWidthFollowsLiveAndCommitsOnceWhenTheDragEnds)
{
    ShapeFixture f({shape("A", Kind::line)}, "A");
    auto* width = child<QSlider>(*f.section, "width");
    // Stands for pressing the handle. Until it is released, new values count as parts of one drag.
    width->setSliderDown(true);
    for (int v : {5, 7, 9, 11})
        width->setValue(v);
    // Four distinct values give four live changes, and the list already holds the last width
    // although nothing has been committed.
    EXPECT_EQ(f.changes.size(), 4u);
    EXPECT_EQ(f.list[0].style.width, 5.5);
    EXPECT_TRUE(f.commits.empty());
    // Letting go ends the drag, and that is what turns the last live value into a single commit.
    width->setSliderDown(false);
    ASSERT_EQ(f.commits.size(), 1u);
    EXPECT_EQ(f.commits[0][0].style.width, 5.5);

    // A key press is a whole edit of its own.
    width->setFocus();
    QTest::keyClick(width, Qt::Key_Right);
    ASSERT_EQ(f.commits.size(), 2u);
    EXPECT_EQ(f.commits[1][0].style.width, 6.0);
}

TEST(AnnotationShapeSection, ALabelIsCommittedOnReturnAndNeverLostWhenTheScreenCloses)
{
    {
        ShapeFixture f({shape("T", Kind::text)}, "T");
        f.list[0].text = "Label";
        f.refresh();
        auto* label = child<QLineEdit>(*f.section, "label");
        ASSERT_TRUE(label->isVisible());
        label->setFocus();
        // Selecting the old text makes the typed word replace "Label" instead of being added to
        // it.
        label->selectAll();
        QTest::keyClicks(label, "Hips");
        EXPECT_EQ(f.list[0].text, "Hips"); // the drawing follows as the user types
        // The screen's list comes back while typing: the field keeps what is typed.
        f.refresh();
        EXPECT_EQ(label->text(), "Hips");
        // Moving the focus away does not commit by itself. The edit stays open until Return, or
        // until the section is destroyed as in the second half of this test.
        f.elsewhere->setFocus();
        EXPECT_TRUE(f.commits.empty());
        label->setFocus();
        QTest::keyClick(label, Qt::Key_Return);
        ASSERT_EQ(f.commits.size(), 1u);
        EXPECT_EQ(f.commits[0][0].text, "Hips");
    }
    // Typed and left without Return, then the screen goes away: the label is committed.
    std::vector<std::vector<Annotation>> commits;
    {
        ShapeFixture f({shape("T", Kind::text)}, "T");
        auto* label = child<QLineEdit>(*f.section, "label");
        label->setFocus();
        QTest::keyClicks(label, "Knees");
        f.elsewhere->setFocus();
        EXPECT_TRUE(f.commits.empty());
        // The section knows that it still holds uncommitted text, which is what its destruction
        // acts on next.
        EXPECT_TRUE(f.section->hasPendingEdit());
        // Deletes the section while the fixture, and so the vector its callback writes to, is
        // still alive. Qt takes a deleted child out of its parent, so the window will not delete
        // it a second time.
        delete f.section;
        // Copied out because the fixture ends with this block.
        commits = f.commits;
    }
    ASSERT_EQ(commits.size(), 1u);
    EXPECT_EQ(commits[0][0].text, "Knees");
}

// Two of the three elements share the id A. Both go in one commit, which leaves B alone in the
// list.
TEST(AnnotationShapeSection, DeleteRemovesEveryElementWithTheSelectedID)
{
    ShapeFixture f({shape("A", Kind::line), shape("B", Kind::rect), shape("A", Kind::circle)}, "A");
    f.window.setFocus();
    // Sent to the window and not to the section, so the key has to work without the focus being on
    // one of the section's own controls.
    QTest::keyClick(&f.window, Qt::Key_Delete);
    ASSERT_EQ(f.commits.size(), 1u);
    ASSERT_EQ(f.commits[0].size(), 1u);
    EXPECT_EQ(f.commits[0][0].id, "B");
    EXPECT_EQ(f.selected, std::nullopt);
    // No refresh() has run since the key, so the section went to its empty state on its own and
    // did not wait for the screen.
    EXPECT_TRUE(child<QLabel>(*f.section, "nothingSelected")->isVisible());
}

// MARK: the annotations list

TEST(AnnotationListSection, RowsDescribeEachAnnotationAndSelectWhenPressed)
{
    std::vector<std::string> selected;
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* section =
        new AnnotationListSection([&](const std::string& id) { selected.push_back(id); });
    // Adding the section to the layout makes it a child of the window, which deletes it at the end
    // of the test.
    layout->addWidget(section);
    section->show({}, std::nullopt, 0);
    window.show();
    EXPECT_TRUE(child<QLabel>(*section, "noAnnotations")->isVisible());

    auto still = shape("S", Kind::pinnedStill);
    // The row names two different things here: frame 42, where the picture comes from, and "every
    // frame", where it is shown.
    still.sourceFrame = 42;
    auto text = shape("T", Kind::text, Annotation::Binding::single(5));
    text.text = "Hips";
    // A text element without words has to read "Text", with no empty pair of quotes.
    auto untitled = shape("U", Kind::text);
    const std::vector<Annotation> list = {
        shape("C", Kind::circle, Annotation::Binding::range(10, 20)), shape("P", Kind::planeLine),
        still, text, untitled};
    section->show(list, "T", 10);
    EXPECT_FALSE(child<QLabel>(*section, "noAnnotations")->isVisible());
    const std::vector<QString> expected = {"Circle, frames 10 to 20", "Plane line, every frame",
                                           "Pinned still of frame 42, every frame",
                                           "Text \"Hips\", frame 5", "Text, every frame"};
    ASSERT_EQ(section->rowCount(), 5);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(section->row(i)->text(), expected[std::size_t(i)]);
        EXPECT_EQ(section->row(i)->accessibleName(), expected[std::size_t(i)]);
    }
    EXPECT_EQ(section->row(3)->accessibleDescription(), "selected");
    EXPECT_EQ(section->row(0)->accessibleDescription(), "");

    // The eye of the range 10 to 20 at its ends and just outside.
    QAbstractButton* first = section->row(0);
    for (const auto& [frame, open] :
         std::vector<std::pair<int, bool>>{{9, false}, {10, true}, {20, true}, {21, false}}) {
        // Only the frame differs between these calls. Both ends belong to the range, so the eye is
        // open at 10 and 20 and shut at 9 and 21.
        section->show(list, "T", frame);
        EXPECT_EQ(section->rowShowsEye(0), open) << frame;
    }
    EXPECT_EQ(section->row(0), first); // the rows stay; only what they show changes

    QTest::mouseClick(section->row(1), Qt::LeftButton);
    EXPECT_EQ(selected, std::vector<std::string>{"P"});
    // A shorter list takes the surplus rows away: five rows become one.
    section->show({list[0]}, std::nullopt, 0);
    EXPECT_EQ(section->rowCount(), 1);
}

// MARK: the markers list

TEST(MarkerListSection, EveryKeystrokeRenamesAndAFocusedLabelIsNotOverwritten)
{
    // Keeps the order of the calls, so the test sees one report per keystroke and not just the
    // final label.
    std::vector<std::pair<std::string, std::string>> renames;
    std::vector<std::string> deletions;
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* section = new MarkerListSection(
        {.onRename = [&](const std::string& id,
                         const std::string& label) { renames.emplace_back(id, label); },
         .onDelete = [&](const std::string& id) { deletions.push_back(id); }});
    layout->addWidget(section);
    section->show({});
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    EXPECT_EQ(child<QLabel>(*section, "noMarkers")->text(), "None yet. Press M to add one.");

    SwingModel::MarkerRecord impact("M1", "SW", 30, "Impact", "t", "t", std::nullopt);
    SwingModel::MarkerRecord top("M2", "SW", 12, "Top", "t", "t", std::nullopt);
    section->show({top, impact});
    // Row 0 is Top at frame 12 and row 1 is Impact at frame 30; the steps below depend on that
    // order.
    ASSERT_EQ(section->rowCount(), 2);
    EXPECT_FALSE(child<QLabel>(*section, "noMarkers")->isVisible());
    EXPECT_EQ(section->row(1)->accessibleName(), "Impact, frame 30");
    EXPECT_EQ(section->row(1)->findChild<QLabel*>("markerFrame")->text(), "30");
    EXPECT_EQ(section->row(1)->findChild<QToolButton*>("deleteMarker")->accessibleName(),
              "Delete marker Impact");

    auto* field = section->row(0)->findChild<QLineEdit*>("markerLabel");
    field->setFocus();
    // Puts the cursor at the end with nothing selected, so the letters are appended to "Top".
    field->end(false);
    QTest::keyClicks(field, "abc");
    // Each report carries the marker's id and the field's whole text, not the letter that was
    // typed.
    EXPECT_EQ(renames, (std::vector<std::pair<std::string, std::string>>{
                           {"M2", "Topa"}, {"M2", "Topab"}, {"M2", "Topabc"}}));
    // The stored label arrives a keystroke behind: the field being typed in keeps its text.
    top.label = "Topab";
    section->show({top, impact});
    EXPECT_EQ(field->text(), "Topabc");
    // The same field object must survive show(). A rebuilt one would lose the focus and the cursor
    // in the middle of a word.
    EXPECT_EQ(section->row(0)->findChild<QLineEdit*>("markerLabel"), field);

    field->selectAll();
    QTest::keyClick(field, Qt::Key_Backspace);
    // One Backspace over the selected text is one rename, and an empty label is reported like any
    // other.
    EXPECT_EQ(renames.back(), (std::pair<std::string, std::string>{"M2", ""}));

    QTest::mouseClick(section->row(1)->findChild<QToolButton*>("deleteMarker"), Qt::LeftButton);
    EXPECT_EQ(deletions, std::vector<std::string>{"M1"});
}

// MARK: the shaft panel

namespace {

// Keeps the grip at (0.5, 0.5) and the head's height at 0.9, so headX alone sets the direction of
// the shaft and deviations can be worked out by hand.
ShaftPlacement placed(std::int64_t frame, double headX, bool suggested = false)
{
    return {frame, {0.5, 0.5}, {headX, 0.9}, suggested};
}

} // namespace

// Walks one panel through its stages by changing the inputs: nothing placed, one placement, two,
// then two with suggestions between them. The guidance, the buttons and the deviation must follow
// at each step.
TEST(ShaftPanel, ShowsWhatTheUserCanDoNextForEachStage)
{
    // One log for all callbacks, so the test can check their order as well as their arguments.
    std::vector<std::string> calls;
    ShaftPanel panel(
        {.setPlacing = [&](bool on) { calls.push_back(on ? "place" : "stop"); },
         .setShowsShaft = [&](bool) { calls.push_back("plane"); },
         .onSeek = [&](std::int64_t f) { calls.push_back("seek " + std::to_string(f)); },
         .onDelete = [&](std::int64_t f) { calls.push_back("delete " + std::to_string(f)); },
         .onFill = [&] { calls.push_back("fill"); },
         .onConfirm = [&](std::int64_t f) { calls.push_back("confirm " + std::to_string(f)); },
         .onClearSuggestions = [&] { calls.push_back("clear"); }});
    panel.resize(260, 500);
    // The panel's own show() takes inputs and hides the one from QWidget, so the base class has to
    // be named to make the widget visible.
    panel.QWidget::show();

    EXPECT_TRUE(panel.guidanceLabel()->text().startsWith("Scrub to the top of your backswing"));
    EXPECT_TRUE(panel.placingToggle()->isVisible());
    EXPECT_FALSE(panel.planeLineToggle()->isVisible());
    EXPECT_FALSE(panel.fillButton()->isVisible());
    EXPECT_FALSE(panel.deviationLabel()->isVisible());

    ShaftPanel::Inputs inputs{
        .placements = {placed(40, 0.3)}, .frame = 40, .aspectRatio = 1, .hasPoseTrack = true};
    panel.show(inputs);
    EXPECT_TRUE(panel.guidanceLabel()->text().startsWith("One more, at a different point"));
    EXPECT_TRUE(panel.planeLineToggle()->isVisible());
    EXPECT_FALSE(panel.fillButton()->isVisible());
    EXPECT_EQ(panel.placementRows().size(), 1u);
    EXPECT_FALSE(panel.deviationLabel()->isVisible());

    inputs.placements = {placed(40, 0.3), placed(80, 0.7)};
    panel.show(inputs);
    EXPECT_TRUE(panel.guidanceLabel()->text().startsWith("Fill the frames between, then scrub"));
    EXPECT_EQ(panel.fillButton()->text(), "Fill the frames between");
    EXPECT_FALSE(panel.clearButton()->isVisible());
    EXPECT_TRUE(panel.deviationLabel()->isVisible());
    // At frame 40 the shaft is the first placement itself, so it lies exactly on the line it is
    // measured against.
    EXPECT_EQ(panel.deviationLabel()->text(), "+0.0% of frame height");

    inputs.placements = {placed(40, 0.3), placed(60, 0.5, true), placed(70, 0.6, true),
                         placed(80, 0.7)};
    // The reference runs from the grip by (-0.2, 0.4), a length of about 0.447, and the head at
    // frame 60 is (0, 0.4) from the grip. The distance from the line is 0.2 × 0.4 / 0.447 = 0.179,
    // or 17.9%. An aspect ratio of 1 lets both axes count alike.
    inputs.frame = 60;
    panel.show(inputs);
    EXPECT_TRUE(panel.guidanceLabel()->text().startsWith("The dashed line is the shaft"));
    EXPECT_EQ(panel.fillButton()->text(), "Fill again");
    EXPECT_TRUE(panel.clearButton()->isVisible());
    EXPECT_EQ(panel.suggestionsDisclosure()->text(), "2 suggested");
    const auto rows = panel.placementRows();
    // Drawn placements come first and suggestions after them, so the rows are 40, 80, 60, 70 and
    // not in frame order.
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_TRUE(rows[0]->isVisible());
    EXPECT_FALSE(rows[2]->isVisible()); // folded away at first
    QTest::mouseClick(panel.suggestionsDisclosure(), Qt::LeftButton);
    ASSERT_TRUE(rows[2]->isVisible());
    EXPECT_EQ(rows[2]->findChild<QPushButton*>("seekToPlacement")->text(), "Frame 60");
    // The head at frame 60 lies 0.2 to the right of the line from grip (0.5, 0.5) to (0.3, 0.9).
    EXPECT_EQ(panel.deviationLabel()->text(), "+17.9% of frame height");

    QTest::mouseClick(rows[2]->findChild<QToolButton*>("confirmPlacement"), Qt::LeftButton);
    // The panel reports clicks and leaves the placements to its owner. The rows fetched above
    // therefore stay valid through all these clicks, even after a delete.
    QTest::mouseClick(rows[1]->findChild<QToolButton*>("deletePlacement"), Qt::LeftButton);
    QTest::mouseClick(rows[1]->findChild<QPushButton*>("seekToPlacement"), Qt::LeftButton);
    QTest::mouseClick(panel.fillButton(), Qt::LeftButton);
    QTest::mouseClick(panel.clearButton(), Qt::LeftButton);
    // Aims 8 pixels from the left edge, since mouseClick would otherwise press the middle of the
    // widget.
    QTest::mouseClick(panel.placingToggle(), Qt::LeftButton, {},
                      QPoint(8, panel.placingToggle()->height() / 2));
    // Exactly one entry per click. There is no "plane" entry either, so filling the panel from its
    // inputs did not set off that toggle's callback.
    EXPECT_EQ(calls, (std::vector<std::string>{"confirm 60", "delete 80", "seek 80", "fill",
                                               "clear", "place"}));

    // Before the first placement there is nothing to measure.
    inputs.frame = 10;
    panel.show(inputs);
    EXPECT_FALSE(panel.deviationLabel()->isVisible());

    // Suggestions left with one drawn placement: no fill, but the suggestions stay listed.
    inputs.placements = {placed(40, 0.3), placed(60, 0.5, true)};
    panel.show(inputs);
    EXPECT_TRUE(panel.guidanceLabel()->text().startsWith("One more"));
    EXPECT_FALSE(panel.fillButton()->isVisible());
    EXPECT_TRUE(panel.suggestionsDisclosure()->isVisible());
}

TEST(ShaftPanel, FillIsDisabledWithoutABodyPose)
{
    int fills = 0;
    ShaftPanel panel({.onFill = [&] { ++fills; }});
    panel.QWidget::show();
    // The pose flag is left at its default, and this test needs that default to be false.
    ShaftPanel::Inputs inputs{.placements = {placed(40, 0.3), placed(80, 0.7)}};
    panel.show(inputs);
    EXPECT_FALSE(panel.fillButton()->isEnabled());
    QTest::mouseClick(panel.fillButton(), Qt::LeftButton);
    EXPECT_EQ(fills, 0);
    // Nothing but the flag changes, so it alone decides whether the same click fills.
    inputs.hasPoseTrack = true;
    panel.show(inputs);
    QTest::mouseClick(panel.fillButton(), Qt::LeftButton);
    EXPECT_EQ(fills, 1);
}
