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
    store->flush(); // nothing pending: saves all the same
    EXPECT_EQ(revision(), before + 1);

    edit({line("L1")});
    store->flush();
    EXPECT_EQ(stored(), std::vector{line("L1")});
    EXPECT_EQ(revision(), before + 2);
    clock->advance(2s);
    EXPECT_EQ(revision(), before + 2);
    EXPECT_EQ(clock->pendingCount(), 0u);

    // Quitting or replacing the library saves only what is not saved yet.
    store->flushPending();
    EXPECT_EQ(revision(), before + 2);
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

TEST_F(StoreTest, AnInvalidListIsNotSavedAndStaysOnScreen)
{
    edit({line("L1")});
    clock->advance(600ms);
    edit({line("L1"), twoPointAngle()});
    clock->advance(600ms);
    ASSERT_TRUE(store->errorMessage());
    EXPECT_TRUE(store->errorMessage()->starts_with("Could not save annotations: "));
    EXPECT_GT(store->errorMessage()->size(), std::string("Could not save annotations: ").size());
    EXPECT_EQ(store->annotations().size(), 2u);
    EXPECT_EQ(stored(), std::vector{line("L1")});
    EXPECT_TRUE(store->hasUnsavedEdits());

    // A later good save leaves the old message.
    const auto message = *store->errorMessage();
    edit({line("L3")});
    clock->advance(600ms);
    EXPECT_EQ(stored(), std::vector{line("L3")});
    EXPECT_EQ(store->errorMessage(), message);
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
