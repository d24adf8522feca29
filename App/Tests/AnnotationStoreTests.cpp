#include "App/AnnotationStore.h"
#include "App/AnnotationStores.h"

#include "App/Scheduler.h"
#include "App/UndoManager.h"

#include "ReviewFixtures.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace App;
using namespace ReviewFixtures;
using namespace std::chrono_literals;
using SwingModel::Annotation;

namespace {

Annotation line(const std::string& id, double y = 0.5)
{
    return {id,
            Annotation::Kind::line,
            {{0.1, y}, {0.9, y}},
            Annotation::Style::defaultStyle(),
            Annotation::Binding::all(),
            std::nullopt,
            std::nullopt,
            std::nullopt,
            1.0};
}

Annotation twoPointAngle()
{
    auto angle = line("ANGLE");
    angle.kind = Annotation::Kind::angle;
    return angle;
}

struct StoreTest : ::testing::Test {
    Library library;
    SwingModel::SwingRecord swing = library.addSwing("A");
    std::shared_ptr<ManualScheduler> clock = std::make_shared<ManualScheduler>();
    UndoManager undo;
    std::unique_ptr<AnnotationStore> store =
        std::make_unique<AnnotationStore>(swing, library.environment, clock);

    std::vector<Annotation> stored() { return library.swings.fetch("A")->annotations.annotations; }
    std::int64_t revision() { return library.revisionOf("A"); }
    void edit(std::vector<Annotation> list)
    {
        store->commit(std::move(list), &undo, "Edit Annotation");
    }
};

} // namespace

TEST_F(StoreTest, EditsAreSavedOnceAfterTheyComeToRest)
{
    const auto before = revision();
    edit({line("L1")});
    clock->advance(200ms);
    edit({line("L1"), line("L2")});
    clock->advance(200ms);
    edit({line("L1"), line("L2", 0.7)});
    clock->advance(599ms);
    EXPECT_EQ(revision(), before);
    EXPECT_TRUE(store->isSavePending());
    clock->advance(1ms);
    EXPECT_EQ(revision(), before + 1);
    EXPECT_EQ(stored(), (std::vector{line("L1"), line("L2", 0.7)}));
    EXPECT_EQ(library.swings.fetch("A")->annotations.schemaVersion, 1);
    clock->advance(5s);
    EXPECT_EQ(revision(), before + 1);
    EXPECT_FALSE(store->isSavePending());
}

TEST_F(StoreTest, AnUnchangedListIsNoEdit)
{
    edit({line("L1")});
    clock->advance(1s);
    undo.removeAllActions();
    QSignalSpy changed(store.get(), &AnnotationStore::annotationsChanged);
    edit({line("L1")});
    EXPECT_FALSE(undo.canUndo());
    EXPECT_FALSE(store->isSavePending());
    EXPECT_EQ(changed.count(), 0);
}

TEST_F(StoreTest, UndoAndRedoRestoreAndSaveEachList)
{
    const std::vector<Annotation> first{line("L1")};
    const std::vector<Annotation> second{line("L1"), line("L2")};
    edit(first);
    edit(second);
    clock->advance(600ms);
    ASSERT_EQ(stored(), second);

    EXPECT_EQ(undo.undoActionName(), "Edit Annotation");
    undo.undo();
    EXPECT_EQ(store->annotations(), first);
    clock->advance(600ms);
    EXPECT_EQ(stored(), first);

    // Redo after an undo that was saved.
    EXPECT_EQ(undo.redoActionName(), "Edit Annotation");
    undo.redo();
    EXPECT_EQ(store->annotations(), second);
    clock->advance(600ms);
    EXPECT_EQ(stored(), second);

    undo.undo();
    undo.undo();
    EXPECT_TRUE(store->annotations().empty());
    clock->advance(600ms);
    EXPECT_TRUE(stored().empty());
    EXPECT_FALSE(undo.canUndo());
    undo.redo();
    undo.redo();
    EXPECT_EQ(store->annotations(), second);
}

TEST_F(StoreTest, WithoutAnUndoManagerAnEditIsStillSaved)
{
    store->commit({line("L1")}, nullptr, "Edit Annotation");
    EXPECT_FALSE(undo.canUndo());
    clock->advance(600ms);
    EXPECT_EQ(stored(), std::vector{line("L1")});
}

TEST_F(StoreTest, FlushSavesAtOnceAndOnlyOnce)
{
    auto before = revision();
    // Nothing pending: the document as stored is the one to keep, and an unchanged row is not
    // stored again under a new revision (a screen left without an edit changes nothing).
    store->flush();
    EXPECT_EQ(revision(), before);

    edit({line("L1")});
    store->flush();
    EXPECT_EQ(stored(), std::vector{line("L1")});
    EXPECT_EQ(revision(), before + 1);
    clock->advance(2s);
    EXPECT_EQ(revision(), before + 1);
    EXPECT_EQ(clock->pendingCount(), 0u);

    // Quitting or replacing the library saves only what is not saved yet.
    store->flushPending();
    EXPECT_EQ(revision(), before + 1);
    edit({line("L1"), line("L2")});
    store->flushPending();
    EXPECT_EQ(stored(), (std::vector{line("L1"), line("L2")}));
}

TEST_F(StoreTest, AStoreThatGoesAwaySavesWhatWasDrawnWithinTheDelay)
{
    edit({line("L1")});
    store.reset();
    EXPECT_EQ(stored(), std::vector{line("L1")});
    clock->advance(1s); // the cancelled delay runs nothing
}

// A drawing that breaks the rules is said and dropped on its own: it neither waits nor holds
// back the drawings made after it.
TEST_F(StoreTest, ADrawingThatBreaksTheRulesIsSaidAndDroppedAlone)
{
    edit({line("L1")});
    clock->advance(600ms);
    edit({line("L1"), twoPointAngle(), line("L2")});
    clock->advance(600ms);
    ASSERT_TRUE(store->errorMessage());
    EXPECT_TRUE(store->errorMessage()->starts_with("Could not save annotations: "));
    EXPECT_GT(store->errorMessage()->size(), std::string("Could not save annotations: ").size());
    EXPECT_EQ(stored(), (std::vector{line("L1"), line("L2")}));
    EXPECT_EQ(store->annotations(), stored());
    EXPECT_FALSE(store->hasUnsavedEdits());
    EXPECT_FALSE(store->isNotSaved());

    // A later good save leaves the old message.
    const auto message = *store->errorMessage();
    edit({line("L3")});
    clock->advance(600ms);
    EXPECT_EQ(stored(), std::vector{line("L3")});
    EXPECT_EQ(store->errorMessage(), message);
}

// Undoing an edit the library refused cancels it: nothing is left to store or to mark, and
// nothing is written.
TEST_F(StoreTest, UndoingARefusedEditLeavesNothingWaiting)
{
    edit({line("L1")});
    clock->advance(600ms);
    library.refuse("swing", "UPDATE");
    const auto before = revision();
    edit({line("L1", 0.2)});
    edit({line("L1", 0.2), line("L2")});
    store->flush();
    ASSERT_TRUE(store->isNotSaved());
    QSignalSpy notSaved(store.get(), &AnnotationStore::isNotSavedChanged);
    undo.undo();
    EXPECT_TRUE(store->isNotSaved()); // the moved line still waits
    undo.undo();
    EXPECT_FALSE(store->hasUnsavedEdits());
    EXPECT_FALSE(store->isNotSaved());
    EXPECT_EQ(notSaved.count(), 1);
    EXPECT_EQ(store->annotations(), std::vector{line("L1")});
    clock->advance(600ms);
    EXPECT_EQ(revision(), before);
    EXPECT_EQ(stored(), std::vector{line("L1")});
}

// A store going away stores what waits but tells nobody: no signal leaves a half-destroyed
// store; the log says what the library refused.
TEST_F(StoreTest, AStoreGoingAwayTellsNobody)
{
    library.refuse("swing", "UPDATE");
    edit({line("L1")});
    QSignalSpy failed(store.get(), &AnnotationStore::errorMessageChanged);
    QSignalSpy notSaved(store.get(), &AnnotationStore::isNotSavedChanged);
    QSignalSpy changed(store.get(), &AnnotationStore::annotationsChanged);
    store.reset();
    EXPECT_EQ(failed.count(), 0);
    EXPECT_EQ(notSaved.count(), 0);
    EXPECT_EQ(changed.count(), 0);
}

TEST_F(StoreTest, AFailedWriteIsReportedAndRetriedAtTheNextFlush)
{
    library.refuse("swing", "UPDATE");
    edit({line("L1")});
    clock->advance(600ms);
    ASSERT_TRUE(store->errorMessage());
    EXPECT_NE(store->errorMessage()->find("refused"), std::string::npos);
    library.execute("DROP TRIGGER refuse_UPDATE_swing");
    store->flushPending();
    EXPECT_EQ(stored(), std::vector{line("L1")});
}

TEST_F(StoreTest, ASaveKeepsWhatOthersSavedInTheSwingMeanwhile)
{
    // Tagged and given shot data after the store was made from the record.
    library.swings.update("A", [](SwingModel::SwingRecord& r) {
        r.club = SwingModel::Club::sevenIron;
        r.view = SwingModel::ViewAngle::downTheLine;
        r.shotData = SwingModel::ShotData{
            {}, std::nullopt, std::nullopt, SwingModel::ShotData::Attribution::manual()};
    });
    edit({line("L1")});
    clock->advance(600ms);
    store->flush();
    auto row = library.swings.fetch("A");
    EXPECT_EQ(row->club, SwingModel::Club::sevenIron);
    EXPECT_EQ(row->view, SwingModel::ViewAngle::downTheLine);
    EXPECT_TRUE(row->shotData);
    EXPECT_EQ(row->annotations.annotations, std::vector{line("L1")});
}

TEST_F(StoreTest, ADeletedSwingStaysDeleted)
{
    edit({line("L1")});
    library.swings.softDelete("A");
    const auto before = revision();
    store->flush();
    store.reset();
    EXPECT_FALSE(library.swings.fetch("A"));
    EXPECT_EQ(revision(), before);
}

// A phone sync changes the swing's drawings while the store holds an older list: the golfer's
// edit, taken from that list, lands on the drawings as they are stored when it is saved.
TEST(AnnotationStoreEdits, AnEditLandsOnTheDrawingsAsStoredNow)
{
    const auto d = line("D"), e = line("E"), p = line("P"), n = line("N");
    const auto moved = [](Annotation a) {
        a.points.front().x = 0.3;
        return a;
    };
    // `undone`: after the golfer's undo, which takes back the golfer's edit alone.
    const struct {
        const char* what;
        std::vector<Annotation> start, phone, golfer, expected, undone;
    } cases[] = {
        {"a drawing added elsewhere stays", {d}, {d, p}, {d, n}, {d, p, n}, {d, p}},
        {"a drawing removed elsewhere is not revived by a change",
         {d, e},
         {e},
         {moved(d), e},
         {e},
         {e}},
        {"each side's change of its own drawing stays",
         {d, e},
         {moved(d), e},
         {d, moved(e)},
         {moved(d), moved(e)},
         {moved(d), e}},
        {"a removal leaves what was added elsewhere; undone, the drawing is on top again",
         {d},
         {d, p},
         {},
         {p},
         {p, d}},
        {"an addition goes in front of the drawing it was drawn under",
         {d},
         {d, p},
         {n, d},
         {n, d, p},
         {d, p}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Library library;
        auto swing = library.addSwing("A");
        library.swings.update(
            "A", [&](SwingModel::SwingRecord& r) { r.annotations.annotations = c.start; });
        auto clock = std::make_shared<ManualScheduler>();
        UndoManager undo;
        AnnotationStore store(*library.swings.fetch("A"), library.environment, clock);
        library.swings.update(
            "A", [&](SwingModel::SwingRecord& r) { r.annotations.annotations = c.phone; });
        store.commit(c.golfer, &undo, "Edit Annotation");
        clock->advance(AnnotationStore::saveDelay);
        EXPECT_EQ(library.swings.fetch("A")->annotations.annotations, c.expected);
        EXPECT_EQ(store.annotations(), c.expected);

        undo.undo();
        clock->advance(AnnotationStore::saveDelay);
        EXPECT_EQ(library.swings.fetch("A")->annotations.annotations, c.undone);
    }
}

// The library changes while an edit waits for its save: the store shows the drawings as stored
// now with the edit on top, saves nothing for it, and undo still takes back the edit alone.
TEST_F(StoreTest, ARefreshShowsTheLibraryWithTheUnsavedEditOnTop)
{
    edit({line("D")});
    clock->advance(600ms);
    edit({line("D"), line("N")});
    library.swings.update("A", [](SwingModel::SwingRecord& r) {
        r.annotations.annotations = {line("D"), line("P")};
    });
    const auto before = revision();
    QSignalSpy changed(store.get(), &AnnotationStore::annotationsChanged);

    store->refresh();
    EXPECT_EQ(store->annotations(), (std::vector{line("D"), line("P"), line("N")}));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(revision(), before);
    EXPECT_TRUE(store->isSavePending());
    store->refresh(); // nothing new
    EXPECT_EQ(changed.count(), 1);

    undo.undo();
    EXPECT_EQ(store->annotations(), (std::vector{line("D"), line("P")}));
    clock->advance(600ms);
    EXPECT_EQ(stored(), (std::vector{line("D"), line("P")}));
    undo.undo();
    clock->advance(600ms);
    EXPECT_EQ(stored(), std::vector{line("P")});
}

TEST(AnnotationStores, OneStorePerSwingAndEveryPendingEditSavedBeforeQuitting)
{
    Library library;
    auto a = library.addSwing("A");
    auto b = library.addSwing("B", "S1", 1);
    auto clock = std::make_shared<ManualScheduler>();
    AnnotationStores stores(library.environment, clock);

    auto& storeA = stores.storeFor(a);
    EXPECT_EQ(&stores.storeFor(a), &storeA);
    EXPECT_EQ(stores.find("B"), nullptr);
    storeA.commit({line("L1")}, nullptr, "Edit Annotation");
    stores.storeFor(b).commit({line("L2")}, nullptr, "Edit Annotation");
    clock->advance(600ms);
    const auto savedA = library.revisionOf("A");
    stores.storeFor(b).commit({line("L3")}, nullptr, "Edit Annotation");

    // Quitting within B's save delay: only B is saved again.
    emit QCoreApplication::instance()->aboutToQuit({});
    EXPECT_EQ(library.revisionOf("A"), savedA);
    EXPECT_EQ(library.swings.fetch("B")->annotations.annotations, std::vector{line("L3")});
    EXPECT_FALSE(stores.find("B")->isSavePending());
}
