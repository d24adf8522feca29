#include "ShellTestSupport.h"

#include "AnalysisFixtures.h"

#include "App/AnnotationStores.h"
#include "App/LibraryViewModel.h"
#include "Persistence/ShaftPlacementRepository.h"
#include "ReviewUI/AnnotationEditingLayer.h"
#include "ReviewUI/LibrarySidebar.h"
#include "ReviewUI/PlayerView.h"
#include "Sync/LibrarySync.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>

#include <algorithm>

using namespace ShellTest;
using App::RootView;
using SwingModel::Annotation;
using SwingModel::LibrarySelection;
using SwingModel::ShaftPlacement;

namespace {

ShaftPlacement shaft(std::int64_t frame, bool suggested)
{
    return {frame, {0.5, 0.5}, {0.5, 0.5 + 0.01 * static_cast<double>(frame)}, suggested};
}

/// The real main window reviewing a swing while its rows change in the library: a phone sync
/// merged while the swing is on screen, a background job, another swing's undo.
class ReviewFollowsLibrary : public WindowFixture {
protected:
    ReviewUI::PlayerView* screen()
    {
        return qobject_cast<ReviewUI::PlayerView*>(library().detail());
    }
    Persistence::ShaftPlacementRepository shafts()
    {
        return Persistence::ShaftPlacementRepository(environment()->database());
    }

    void restart()
    {
        WindowFixture::restart();
        ASSERT_TRUE(
            AppTestSupport::waitUntil([&] { return !library().model().sessions().empty(); }));
    }

    /// A swing of `addSessionWithSwing` with a real proxy and `drawings`, in the library's
    /// lists.
    SwingModel::SwingRecord addSwing(const std::vector<Annotation>& drawings = {})
    {
        auto swing = addSessionWithSwing();
        fs::copy_file(swingMovie(), environment()->libraryRoot() / swing.proxyPath,
                      fs::copy_options::overwrite_existing);
        environment()->swings().update(
            swing.id, [&](SwingModel::SwingRecord& s) { s.annotations.annotations = drawings; });
        library().model().reload();
        return swing;
    }

    ReviewUI::PlayerView* review(const SwingModel::SwingRecord& swing)
    {
        library().model().setSelection(LibrarySelection::forSwing(swing.id));
        return screen();
    }

    /// The window in front, so that a field given the focus has it.
    void activate()
    {
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }

    ReviewUI::AnnotationEditingLayer* drawingLayer()
    {
        return screen()->findChild<ReviewUI::AnnotationEditingLayer*>();
    }

    /// Drags a line over the video with the mouse, from `from` to `to` (fractions of the
    /// picture); `midway` runs while the button is still down.
    void drawLine(QPointF from, QPointF to, const std::function<void()>& midway = {})
    {
        screen()->setTool(ReviewUI::AnnotationTool::line);
        auto* layer = drawingLayer();
        ASSERT_NE(layer, nullptr);
        const auto at = [&](QPointF p) { return pictureAt(*layer, screen()->aspectRatio(), p); };
        QTest::mousePress(layer, Qt::LeftButton, {}, at(from));
        QTest::mouseMove(layer, at((from + to) / 2));
        if (midway)
            midway();
        QTest::mouseRelease(layer, Qt::LeftButton, {}, at(to));
    }

    /// A phone sync's merge of the library's rows as `change` leaves the phone's copy of them:
    /// each row it changed carries a revision of the phone's above every one stored here.
    /// Returns the rows merged.
    std::int64_t mergeFromPhone(const std::function<void(Sync::SyncPayload&)>& change)
    {
        const Sync::LibrarySync sync(environment()->database());
        const auto before = sync.payload();
        phoneRows = before;
        change(phoneRows);
        const SwingModel::Revision phone{1'000'000, "0E6F3C1A-7B2D-4C55-9A1E-3D4B5C6D7E8F"};
        const auto stampChanged = [&](auto& rows, const auto& old) {
            for (auto& row : rows)
                if (std::find(old.begin(), old.end(), row) == old.end())
                    row.revision = phone;
        };
        stampChanged(phoneRows.sessions, before.sessions);
        stampChanged(phoneRows.swings, before.swings);
        stampChanged(phoneRows.markers, before.markers);
        stampChanged(phoneRows.shaftPlacements, before.shaftPlacements);
        return sync.merge(phoneRows);
    }

    /// The rows the phone holds after its last sync.
    Sync::SyncPayload phoneRows;
};

} // namespace

// Swing A is on screen while a phone sync adds a drawing, moves a marker and confirms a shaft
// on it; the golfer then draws, renames the marker and clears the suggestions. Every change of
// both sides is stored, shown after a restart, and offered to the phone at the next sync.
TEST_F(ReviewFollowsLibrary, APhoneSyncAndTheGolfersNextEditsBothSurvive)
{
    open();
    const Annotation desk = line(0.2), fromPhone = line(0.4);
    const auto swing = addSwing({desk});
    const auto marker =
        SwingModel::MarkerRecord(SwingModel::Uuid::random(), swing.id, 10, "Marker 1",
                                 swing.createdAt, swing.createdAt, std::nullopt);
    environment()->markers().save(marker);
    for (const auto& placement :
         {shaft(2, false), shaft(4, true), shaft(5, true), shaft(6, true), shaft(8, false)})
        shafts().save(placement, swing.id);
    ASSERT_NE(review(swing), nullptr);
    ASSERT_EQ(screen()->liveAnnotations(), std::vector{desk});
    ASSERT_TRUE(
        screen()->player().waitUntilReady(std::chrono::milliseconds(AppTestSupport::hangMs)));

    // The phone syncs while the sheet is up; closing it goes back to the swing.
    window->findChild<QAction*>("syncWithPhone")->trigger();
    QDialog* sheet = nullptr;
    ASSERT_TRUE(AppTestSupport::waitUntil([&] {
        sheet = window->findChild<QDialog*>("receiveFromPhoneSheet");
        return sheet && sheet->isVisible();
    }));
    EXPECT_EQ(mergeFromPhone([&](Sync::SyncPayload& rows) {
                  rows.swings.at(0).annotations.annotations.push_back(fromPhone);
                  rows.markers.at(0).frame = 42;
                  for (auto& row : rows.shaftPlacements)
                      if (row.placement.frame == 5)
                          row.placement.isSuggested = false;
              }),
              3);
    QTest::keyClick(sheet, Qt::Key_Escape);
    EXPECT_EQ(screen()->liveAnnotations(), (std::vector{desk, fromPhone}));
    EXPECT_EQ(screen()->inputs().markers.at(0).frame, 42);
    EXPECT_EQ(screen()->inputs().shaftPlacements.at(2), shaft(5, false));

    // The golfer draws with the mouse, renames the marker in the inspector and clears the
    // suggestions.
    drawLine({0.2, 0.7}, {0.8, 0.7});
    const Annotation drawn = screen()->liveAnnotations().back();
    ASSERT_EQ(drawn.kind, Annotation::Kind::line);
    auto* label = screen()->findChild<QLineEdit*>("markerLabel");
    ASSERT_NE(label, nullptr);
    label->setFocus();
    label->selectAll();
    QTest::keyClicks(label, "Top");
    auto* clear = screen()->findChild<QPushButton*>("clearSuggestions");
    ASSERT_NE(clear, nullptr);
    clear->click();

    restart();
    const auto stored = environment()->swings().fetch(swing.id);
    EXPECT_EQ(stored->annotations.annotations, (std::vector{desk, fromPhone, drawn}));
    const auto markers = environment()->markers().fetchAll(swing.id);
    ASSERT_EQ(markers.size(), 1u);
    EXPECT_EQ(markers[0].frame, 42);
    EXPECT_EQ(markers[0].label, "Top");
    const std::vector expectedShafts{shaft(2, false), shaft(5, false), shaft(8, false)};
    EXPECT_EQ(shafts().fetchAll(swing.id), expectedShafts);
    ASSERT_NE(review(swing), nullptr);
    EXPECT_EQ(screen()->liveAnnotations(), stored->annotations.annotations);
    EXPECT_EQ(screen()->inputs().markers, markers);
    EXPECT_EQ(screen()->inputs().shaftPlacements, expectedShafts);

    // What the phone is offered next wins over every copy it holds.
    const auto offer = Sync::LibrarySync(environment()->database()).payload();
    const auto wins = Sync::LibrarySync::incoming(offer, phoneRows);
    ASSERT_EQ(wins.swings.size(), 1u);
    EXPECT_EQ(wins.swings[0].annotations.annotations, stored->annotations.annotations);
    ASSERT_EQ(wins.markers.size(), 1u);
    EXPECT_EQ(wins.markers[0].label, "Top");
    EXPECT_EQ(wins.markers[0].frame, 42);
    std::vector<std::int64_t> cleared;
    for (const auto& row : wins.shaftPlacements)
        if (row.deletedAt)
            cleared.push_back(row.placement.frame);
    EXPECT_EQ(cleared, (std::vector<std::int64_t>{4, 6}));
}

// The library reloads while the golfer is still dragging a new line (the background analysis
// reloads it several times a second): the line being drawn stays under the mouse, and what the
// phone added meanwhile stays beside it.
TEST_F(ReviewFollowsLibrary, AReloadDuringADragKeepsTheLineBeingDrawn)
{
    open();
    const Annotation desk = line(0.2), fromPhone = line(0.4);
    const auto swing = addSwing({desk});
    ASSERT_NE(review(swing), nullptr);

    drawLine({0.1, 0.8}, {0.9, 0.9}, [&] {
        mergeFromPhone([&](Sync::SyncPayload& rows) {
            rows.swings.at(0).annotations.annotations.push_back(fromPhone);
        });
        library().model().reload();
        ASSERT_EQ(screen()->liveAnnotations().size(), 3u);
        EXPECT_EQ(screen()->liveAnnotations()[1], fromPhone);
    });
    const auto shown = screen()->liveAnnotations();
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(std::vector(shown.begin(), shown.begin() + 2), (std::vector{desk, fromPhone}));
    EXPECT_NEAR(shown[2].points.at(1).x, 0.9, 0.02);
    EXPECT_NEAR(shown[2].points.at(1).y, 0.9, 0.02);

    library().model().setSelection(std::nullopt); // leaving the swing saves at once
    EXPECT_EQ(environment()->swings().fetch(swing.id)->annotations.annotations, shown);
}

// "Find impacts" on the session's summary moves swing 2's "Impact" marker from 33 to 32; back on
// swing 2, renaming the marker keeps it at 32.
TEST_F(ReviewFollowsLibrary, FindImpactsThenARenameKeepsTheMarkerWhereTheSearchPutIt)
{
    open();
    using namespace AnalysisTest;
    const auto recording = clickRecording({1.0, 4.0}, 5);
    const auto root = environment()->libraryRoot();
    const std::string sessionID = SwingModel::Uuid::random();
    environment()->sessions().save(session(sessionID, (root / "moved away.mov").string()));
    std::vector<SwingModel::SwingRecord> swings;
    for (const auto& [ordinal, first, impactMarker] :
         {std::tuple{0, 0, 32}, std::tuple{1, 90, 33}}) {
        auto record = AnalysisTest::swing(SwingModel::Uuid::random(), sessionID, ordinal, first,
                                          first + 59, std::nullopt, true, 64, 48);
        placeProxy(root, record, cut(recording, first, 60));
        environment()->swings().save(record);
        environment()->markers().save(
            SwingModel::MarkerRecord(SwingModel::Uuid::random(), record.id, impactMarker, "Impact",
                                     record.createdAt, record.createdAt, std::nullopt));
        swings.push_back(record);
    }
    library().model().reload();
    ASSERT_NE(review(swings[1]), nullptr);
    ASSERT_EQ(screen()->inputs().markers.at(0).frame, 33);

    library().model().setSelection(LibrarySelection::forSession(sessionID));
    auto* find = library().detail()->findChild<QPushButton*>("findImpacts");
    ASSERT_NE(find, nullptr);
    QTest::mouseClick(find, Qt::LeftButton);
    ASSERT_TRUE(AppTestSupport::waitUntil(
        [&] {
            return textOf(*library().detail(), "impactNote") ==
                   "Found 2 strikes and reconciled 1 session.";
        },
        60000));
    ASSERT_EQ(environment()->markers().fetchAll(swings[1].id).at(0).frame, 32);

    ASSERT_NE(review(swings[1]), nullptr);
    EXPECT_EQ(screen()->inputs().markers.at(0).frame, 32);
    auto* label = screen()->findChild<QLineEdit*>("markerLabel");
    ASSERT_NE(label, nullptr);
    label->setFocus();
    QTest::keyClicks(label, " 1");
    const auto markers = environment()->markers().fetchAll(swings[1].id);
    ASSERT_EQ(markers.size(), 1u);
    EXPECT_EQ(markers[0].label, "Impact 1");
    EXPECT_EQ(markers[0].frame, 32);
}

// Swing 1's drawing is undone while swing 2 is on screen, and redone while the session's
// summary is: each time swing 1 comes on screen first, showing what changed.
TEST_F(ReviewFollowsLibrary, UndoAndRedoOfAnotherSwingsDrawingShowThatSwingFirst)
{
    open();
    const auto first = addSwing();
    const auto second = addSwing();
    const Annotation drawn = line(0.3);
    ASSERT_NE(review(first), nullptr);
    screen()->setLiveAnnotations({drawn}, true); // as the drawing tools hand a drawing over
    ASSERT_NE(review(second), nullptr);
    ASSERT_EQ(environment()->swings().fetch(first.id)->annotations.annotations, std::vector{drawn});

    auto* undo = window->findChild<QAction*>("undo");
    auto* redo = window->findChild<QAction*>("redo");
    ASSERT_TRUE(undo->isEnabled());
    undo->trigger();
    ASSERT_NE(screen(), nullptr);
    EXPECT_EQ(screen()->swing().id, first.id);
    EXPECT_EQ(library().model().selection(), LibrarySelection::forSwing(first.id));
    EXPECT_TRUE(screen()->liveAnnotations().empty());

    library().model().setSelection(LibrarySelection::forSession(second.sessionID));
    ASSERT_EQ(screen(), nullptr);
    EXPECT_TRUE(environment()->swings().fetch(first.id)->annotations.annotations.empty());
    ASSERT_TRUE(redo->isEnabled());
    redo->trigger();
    ASSERT_NE(screen(), nullptr);
    EXPECT_EQ(screen()->swing().id, first.id);
    EXPECT_EQ(screen()->liveAnnotations(), std::vector{drawn});
    library().model().setSelection(std::nullopt);
    EXPECT_EQ(environment()->swings().fetch(first.id)->annotations.annotations, std::vector{drawn});
    // The second swing was never touched.
    EXPECT_TRUE(environment()->swings().fetch(second.id)->annotations.annotations.empty());
}

// The golfer is typing in the "Top" label when a phone sync moves "Top" past "Impact" and the
// library reloads: the field being typed in goes with "Top", and the next keystrokes still
// rename "Top", never "Impact".
TEST_F(ReviewFollowsLibrary, ALabelBeingTypedInStaysWithItsMarkerWhenAReloadReordersThem)
{
    open();
    const auto swing = addSwing();
    const auto marker = [&](std::int64_t frame, const char* label) {
        SwingModel::MarkerRecord record(SwingModel::Uuid::random(), swing.id, frame, label,
                                        swing.createdAt, swing.createdAt, std::nullopt);
        environment()->markers().save(record);
        return record;
    };
    const auto top = marker(20, "Top"), impact = marker(40, "Impact");
    ASSERT_NE(review(swing), nullptr);
    activate();
    QLineEdit* field = nullptr;
    for (auto* label : screen()->findChildren<QLineEdit*>("markerLabel"))
        if (label->isVisible() && label->text() == "Top")
            field = label;
    ASSERT_NE(field, nullptr);
    field->setFocus();
    field->end(false);
    QTest::keyClicks(field, " (new");

    mergeFromPhone([&](Sync::SyncPayload& rows) {
        for (auto& row : rows.markers)
            if (row.id == top.id)
                row.frame = 60;
    });
    library().model().reload(); // as the sync sheet closing does
    ASSERT_EQ(screen()->inputs().markers.at(0).id, impact.id);

    auto* typingIn = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    ASSERT_NE(typingIn, nullptr);
    EXPECT_EQ(typingIn->text(), "Top (new");
    QTest::keyClicks(typingIn, " grip)");

    const auto stored = environment()->markers().fetchAll(swing.id);
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[0].id, impact.id);
    EXPECT_EQ(stored[0].label, "Impact");
    EXPECT_EQ(stored[0].frame, 40);
    EXPECT_EQ(stored[1].id, top.id);
    EXPECT_EQ(stored[1].label, "Top (new grip)");
    EXPECT_EQ(stored[1].frame, 60);
    // On screen in the new order, each field with its own marker's label.
    std::vector<QString> shown;
    for (auto* label : screen()->findChildren<QLineEdit*>("markerLabel"))
        if (label->isVisible())
            shown.push_back(label->text());
    std::sort(shown.begin(), shown.end());
    EXPECT_EQ(shown, (std::vector<QString>{"Impact", "Top (new grip)"}));
}

// A text on swing B, then a line on swing A; back on B the golfer types "Grip" into the text's
// label without Return and chooses Edit > Undo. The typing becomes a step of its own, and that
// is what the undo takes back: B stays on screen with its label as it was, A keeps its line.
// Redo puts "Grip" back; typing before a Redo is a new edit as well; further undos go on
// through the history in order.
TEST_F(ReviewFollowsLibrary, UndoFirstMakesTheTypingInProgressAStepOfItsOwn)
{
    open();
    const auto a = addSwing(), b = addSwing();
    auto* undo = window->findChild<QAction*>("undo");
    auto* redo = window->findChild<QAction*>("redo");
    activate();

    // The text tool: a click on B's video places a text and puts the label field in front.
    ASSERT_NE(review(b), nullptr);
    screen()->setTool(ReviewUI::AnnotationTool::text);
    auto* layer = drawingLayer();
    ASSERT_NE(layer, nullptr);
    QTest::mouseClick(layer, Qt::LeftButton, {},
                      pictureAt(*layer, screen()->aspectRatio(), {0.6, 0.3}));
    ASSERT_EQ(screen()->liveAnnotations().size(), 1u);
    const Annotation placed = screen()->liveAnnotations()[0];
    ASSERT_EQ(placed.kind, Annotation::Kind::text);
    const auto textOnB = [&] {
        return library().annotationStores().find(b.id)->annotations().at(0).text.value_or("");
    };

    ASSERT_NE(review(a), nullptr);
    drawLine({0.2, 0.7}, {0.8, 0.7});
    const auto linesOnA = [&] { return library().annotationStores().find(a.id)->annotations(); };
    ASSERT_EQ(linesOnA().size(), 1u);

    ASSERT_NE(review(b), nullptr);
    screen()->setSelectedAnnotationID(placed.id); // as its row in the inspector's list does
    auto* label = screen()->findChild<QLineEdit*>("label");
    ASSERT_NE(label, nullptr);
    label->setFocus();
    label->selectAll();
    QTest::keyClicks(label, "Grip");
    ASSERT_EQ(textOnB(), placed.text.value_or(""));

    ASSERT_TRUE(undo->isEnabled());
    undo->trigger();
    EXPECT_EQ(screen()->swing().id, b.id);
    EXPECT_EQ(textOnB(), placed.text.value_or(""));
    EXPECT_EQ(label->text(), QString::fromStdString(placed.text.value_or("")));
    EXPECT_EQ(linesOnA().size(), 1u);
    ASSERT_TRUE(redo->isEnabled());
    EXPECT_EQ(redo->text(), "Redo Edit Annotation");

    redo->trigger();
    EXPECT_EQ(screen()->swing().id, b.id);
    EXPECT_EQ(textOnB(), "Grip");
    EXPECT_EQ(label->text(), "Grip");
    EXPECT_EQ(linesOnA().size(), 1u);

    // Typing after an undo, then Redo: the typing is a new step, which like any new edit
    // leaves nothing to redo; it stays, and the next undo takes it back.
    undo->trigger();
    ASSERT_EQ(textOnB(), placed.text.value_or(""));
    label->selectAll();
    QTest::keyClicks(label, "Hold");
    ASSERT_TRUE(redo->isEnabled());
    redo->trigger();
    EXPECT_EQ(textOnB(), "Hold");
    EXPECT_EQ(label->text(), "Hold");
    EXPECT_FALSE(redo->isEnabled());
    undo->trigger();
    EXPECT_EQ(textOnB(), placed.text.value_or(""));

    // Back through the history: A's line, then B's text.
    undo->trigger();
    EXPECT_EQ(screen()->swing().id, a.id);
    EXPECT_TRUE(linesOnA().empty());
    EXPECT_EQ(library().annotationStores().find(b.id)->annotations().size(), 1u);
    undo->trigger();
    EXPECT_TRUE(library().annotationStores().find(b.id)->annotations().empty());
    EXPECT_FALSE(undo->isEnabled());
}

// A line on the kept swing, then one on the doomed swing, which the golfer deletes from the
// sidebar while it is on screen: the Edit menu then offers the kept swing's step, and undoing it
// takes that line away.
TEST_F(ReviewFollowsLibrary, DeletingASwingTakesItsStepsOutOfTheHistory)
{
    open();
    const auto kept = addSwing(), doomed = addSwing();
    auto* undo = window->findChild<QAction*>("undo");
    const Annotation keptLine = line(0.3), doomedLine = line(0.6);
    ASSERT_NE(review(kept), nullptr);
    screen()->setLiveAnnotations({keptLine}, true); // as the drawing tools hand a drawing over
    ASSERT_NE(review(doomed), nullptr);
    screen()->setLiveAnnotations({doomedLine}, true);
    ASSERT_EQ(undo->text(), "Undo Edit Annotation");

    auto* sidebar = window->findChild<ReviewUI::LibrarySidebar*>("sidebar");
    ASSERT_NE(sidebar, nullptr);
    QMenu* menu =
        sidebar->openMenu(sidebar->model()->indexOf(LibrarySelection::forSwing(doomed.id)));
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->actions().at(0)->text(), "Delete Swing");
    menu->actions().at(0)->trigger();
    ASSERT_FALSE(environment()->swings().fetch(doomed.id).has_value());
    ASSERT_EQ(screen(), nullptr);

    ASSERT_TRUE(undo->isEnabled());
    EXPECT_EQ(undo->text(), "Undo Edit Annotation");
    undo->trigger();
    ASSERT_NE(screen(), nullptr);
    EXPECT_EQ(screen()->swing().id, kept.id);
    EXPECT_TRUE(screen()->liveAnnotations().empty());
    EXPECT_FALSE(undo->isEnabled());
}
