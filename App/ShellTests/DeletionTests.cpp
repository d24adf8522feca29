#include "RefusedWritesFixture.h"
#include "SmallDisk.h"

#include "Persistence/DatabaseError.h"
#include "ReviewUI/LibrarySidebar.h"
#include "SwingModel/Club.h"

#include <QMenu>
#include <QPushButton>

using namespace ShellTest;
using SwingModel::LibrarySelection;
using SwingModel::SwingRecord;

namespace {

/// Swings and sessions deleted from the sidebar of the real window, as the golfer does it.
class Deletion : public RefusedWrites {
protected:
    /// `kept` alone in its session; `doomed` and `other` together in a second one.
    std::optional<SwingRecord> kept, doomed, other;

    void addSwings()
    {
        kept = addSwing();
        doomed = addSwing();
        other = addSwing();
        environment()->swings().update(other->id, [&](SwingRecord& swing) {
            swing.sessionID = doomed->sessionID;
            swing.ordinal = 1;
        });
        library().model().reload();
    }

    /// Opens the library again as a restart does, once its lists are loaded.
    void reopen()
    {
        ASSERT_NO_FATAL_FAILURE(restart());
        ASSERT_TRUE(AppTestSupport::waitUntil([&] { return listed(*kept); }));
    }

    ReviewUI::LibrarySidebar& sidebar() { return library().sidebar(); }
    void deleteSwing(const SwingRecord& swing)
    {
        QMenu* menu =
            sidebar().openMenu(sidebar().model()->indexOf(LibrarySelection::forSwing(swing.id)));
        ASSERT_NE(menu, nullptr);
        ASSERT_EQ(menu->actions().at(0)->text(), "Delete Swing");
        menu->actions().at(0)->trigger();
    }
    void deleteSession(const std::string& sessionID)
    {
        QMenu* menu =
            sidebar().openMenu(sidebar().model()->indexOf(LibrarySelection::forSession(sessionID)));
        ASSERT_NE(menu, nullptr);
        ASSERT_EQ(menu->actions().at(0)->text(), "Delete Session…");
        menu->actions().at(0)->trigger();
        auto* dialog = sidebar().findChild<QMessageBox*>("deleteSessionDialog");
        ASSERT_NE(dialog, nullptr);
        dialog->findChild<QPushButton*>("confirmDelete")->click();
    }

    bool listed(const SwingRecord& swing)
    {
        return sidebar().model()->indexOf(LibrarySelection::forSwing(swing.id)).isValid();
    }
    bool hasMedia(const SwingRecord& swing)
    {
        return fs::exists(environment()->mediaFolder() / swing.id);
    }
    bool storedLiving(const SwingRecord& swing)
    {
        return environment()->swings().fetch(swing.id).has_value();
    }
    bool sessionStoredLiving(const SwingRecord& swing)
    {
        return environment()->sessions().fetch(swing.sessionID).has_value();
    }

    /// What is left of the swings the golfer deleted (`gone`) and of those not (`staying`), in
    /// the window's lists, the media folder and the library, as one line per swing.
    std::vector<std::string> state(const std::vector<SwingRecord>& swings)
    {
        std::vector<std::string> lines;
        for (const SwingRecord& swing : swings)
            lines.push_back(std::string(listed(swing) ? "listed" : "not listed") +
                            (hasMedia(swing) ? ", media" : ", no media") +
                            (storedLiving(swing) ? ", living" : ", deleted"));
        return lines;
    }
};

const std::string living = "listed, media, living";
const std::string deleted = "not listed, no media, deleted";
/// Gone from the window and its media with it, while the library still holds the row.
const std::string waiting = "not listed, no media, living";

struct Case {
    const char* name;
    bool session;
};
const Case cases[] = {{"a swing", false}, {"a session", true}};

} // namespace

// On a disk with no byte free the library refuses every write, a deletion's too. The movies of
// the swings the golfer deletes make the room their rows need: the deletion goes through without
// a word, the disk has room again, and the library holds them deleted when opened again.
TEST_F(Deletion, OnAFullDiskTheMoviesMakeTheRoomTheDeletedRowsNeed)
{
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SmallDisk disk(home.dataHome(), "4m");
        if (!disk.ready())
            GTEST_SKIP() << disk.why;
        ASSERT_NO_FATAL_FAILURE(open());
        addSwings();
        disk.fill();
        ASSERT_TRUE(disk.full()) << "the disk still takes bytes";
        ASSERT_THROW(
            environment()->swings().update(
                kept->id, [](SwingRecord& swing) { swing.club = SwingModel::Club::driver; }),
            Persistence::DatabaseError)
            << "the library still takes writes";

        if (c.session)
            ASSERT_NO_FATAL_FAILURE(deleteSession(doomed->sessionID));
        else
            ASSERT_NO_FATAL_FAILURE(deleteSwing(*doomed));
        EXPECT_EQ(alertsNow(), std::vector<std::string>{});
        EXPECT_FALSE(library().model().isNotSaved());
        const std::vector<std::string> after{living, deleted, c.session ? deleted : living};
        EXPECT_EQ(state({*kept, *doomed, *other}), after);
        EXPECT_EQ(sessionStoredLiving(*doomed), !c.session);
        EXPECT_FALSE(disk.full());

        disk.empty();
        ASSERT_NO_FATAL_FAILURE(reopen());
        EXPECT_EQ(state({*kept, *doomed, *other}), after);
        EXPECT_EQ(sessionStoredLiving(*doomed), !c.session);
        window.reset();
        App::AppEnvironment::setCurrent(nullptr);
    }
}

// Where the library refuses the rows even in the room their movies made, the deletion is an
// edit not stored yet: the swings are gone from the window and their media from the disk, one
// alert says why, quitting asks first, and the first try once the library takes writes stores
// it, so the library holds them deleted when opened again.
TEST_F(Deletion, RowsStillRefusedAreKeptAskedAboutAtQuitAndStoredOnceTheLibraryTakesThem)
{
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(open());
        addSwings();
        refuse("swing");
        refuse("session");

        if (c.session)
            ASSERT_NO_FATAL_FAILURE(deleteSession(doomed->sessionID));
        else
            ASSERT_NO_FATAL_FAILURE(deleteSwing(*doomed));
        EXPECT_EQ(alertsNow(), std::vector<std::string>{std::string("Could not delete that ") +
                                                        (c.session ? "session" : "swing") +
                                                        ": The library refused the change."});
        EXPECT_TRUE(library().model().isNotSaved());
        EXPECT_EQ(state({*kept, *doomed, *other}),
                  (std::vector<std::string>{living, waiting, c.session ? waiting : living}));
        EXPECT_TRUE(sessionStoredLiving(*doomed));
        // Another look at the library shows it as the golfer left it, and says nothing again.
        library().model().reload();
        library().model().flushPending();
        EXPECT_EQ(alertsNow(), std::vector<std::string>{});
        EXPECT_FALSE(listed(*doomed));

        window->findChild<QAction*>("quit")->trigger();
        ASSERT_TRUE(AppTestSupport::waitUntil(
            [&] { return visibleAlert(*window, "unsavedAlert") != nullptr; }));
        // A deletion waits, not a tag: the question names it as what is lost.
        EXPECT_EQ(visibleAlert(*window, "unsavedAlert")->informativeText().toStdString(),
                  "The library could not store some of your deletions. If you quit now, they "
                  "are lost.");
        QTest::keyClick(visibleAlert(*window, "unsavedAlert"), Qt::Key_Escape);
        ASSERT_TRUE(AppTestSupport::waitUntil(
            [&] { return visibleAlert(*window, "unsavedAlert") == nullptr; }));
        EXPECT_EQ(quits, 0);
        allow("swing");
        allow("session");
        window->findChild<QAction*>("quit")->trigger();
        EXPECT_EQ(quits, 1);
        EXPECT_EQ(visibleAlert(*window, "unsavedAlert"), nullptr);
        const std::vector<std::string> after{living, deleted, c.session ? deleted : living};
        EXPECT_EQ(state({*kept, *doomed, *other}), after);
        EXPECT_EQ(sessionStoredLiving(*doomed), !c.session);

        ASSERT_NO_FATAL_FAILURE(reopen());
        EXPECT_EQ(state({*kept, *doomed, *other}), after);
        EXPECT_EQ(sessionStoredLiving(*doomed), !c.session);
        window.reset();
        App::AppEnvironment::setCurrent(nullptr);
        quits = 0;
    }
}
