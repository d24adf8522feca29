#include "RefusedWritesFixture.h"
#include "SmallDisk.h"

#include "Persistence/DatabaseError.h"
#include "ReviewUI/LibrarySidebar.h"
#include "SwingModel/Club.h"
#include "SwingModel/DeletionTrace.h"

#include <QMenu>
#include <QPushButton>

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <fstream>
#include <functional>
#include <set>

using namespace ShellTest;

namespace {
/// The alerts less the background analysis's word on the full disk, which comes whenever its
/// queue meets the disk (filled under it, or at an opening) and is not the deletion's to say.
std::vector<std::string> withoutTheAnalysis(std::vector<std::string> alerts)
{
    std::erase(alerts, "Could not analyse the swings: The disk is full.");
    return alerts;
}
} // namespace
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

    /// Opens the window with `addSwings` on `disk`, has `readers` hold the movies of the swings
    /// `held` picks open (as another program reading them would), then fills the disk.
    void openOnAFullDisk(SmallDisk& disk, std::vector<std::ifstream>& readers,
                         const std::function<std::vector<SwingRecord>()>& held = {})
    {
        ASSERT_NO_FATAL_FAILURE(open());
        addSwings();
        if (held)
            for (const SwingRecord& swing : held())
                readers.emplace_back(environment()->libraryRoot() / swing.proxyPath);
        disk.fill();
        ASSERT_TRUE(disk.full()) << "the disk still takes bytes";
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

/// The files of the process open under `folder`, removed or not.
std::vector<std::string> openUnder(const fs::path& folder)
{
    std::vector<std::string> open;
    std::error_code ignored;
    for (const auto& fd : fs::directory_iterator("/proc/self/fd", ignored)) {
        const std::string target = fs::read_symlink(fd.path(), ignored).string();
        if (target.starts_with(folder.string() + "/"))
            open.push_back(target);
    }
    return open;
}

/// The bytes a file system takes for what is under `path`.
std::int64_t allocated(const fs::path& path)
{
    std::int64_t bytes = 0;
    std::error_code ignored;
    const auto add = [&](const fs::path& file) {
        struct stat status {};
        if (::lstat(file.c_str(), &status) == 0)
            bytes += static_cast<std::int64_t>(status.st_blocks) * 512;
    };
    add(path);
    if (fs::is_directory(fs::symlink_status(path, ignored)))
        for (const auto& entry : fs::recursive_directory_iterator(path, ignored))
            add(entry.path());
    return bytes;
}

std::int64_t freeBytes(const fs::path& disk)
{
    struct statvfs status {};
    if (::statvfs(disk.c_str(), &status) != 0)
        return -1;
    return static_cast<std::int64_t>(status.f_bavail) * static_cast<std::int64_t>(status.f_frsize);
}

/// Ten seconds of test picture: body tracking takes long enough over it to be caught at work.
fs::path longSwingMovie()
{
    return MediaFixtures::sharedFixture(
        "deletion tracked swing 320x240 60 10s", "mov",
        [](const fs::path& out) { MediaFixtures::makeMovie(out, 10, "320x240", "60"); });
}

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
        std::vector<std::ifstream> readers;
        ASSERT_NO_FATAL_FAILURE(openOnAFullDisk(disk, readers));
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

// Where the movies make no room (something else still reads them), the full disk refuses the
// rows all the same and the deletion is an edit not stored yet: the swings are gone from the
// window and their media from the disk, one alert says why, quitting asks first, and the first
// try once the disk has room stores it, so the library holds them deleted when opened again.
TEST_F(Deletion, RowsStillRefusedAreKeptAskedAboutAtQuitAndStoredOnceTheLibraryTakesThem)
{
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SmallDisk disk(home.dataHome(), "4m");
        if (!disk.ready())
            GTEST_SKIP() << disk.why;
        std::vector<std::ifstream> readers;
        ASSERT_NO_FATAL_FAILURE(openOnAFullDisk(disk, readers, [&] {
            return std::vector<SwingRecord>{*doomed, *other};
        }));
        if (c.session)
            ASSERT_NO_FATAL_FAILURE(deleteSession(doomed->sessionID));
        else
            ASSERT_NO_FATAL_FAILURE(deleteSwing(*doomed));
        EXPECT_EQ(withoutTheAnalysis(alertsNow()),
                  std::vector<std::string>{std::string("Could not delete that ") +
                                           (c.session ? "session" : "swing") +
                                           ": The disk is full."});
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
        readers.clear();
        disk.empty();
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

namespace {

/// What holds a swing's media when the golfer deletes it on a full disk.
struct Reader {
    const char* name;
    /// The swing deleted, or with `session` its session (`doomed`'s, which holds `other`).
    std::optional<SwingRecord> Deletion::*deleted;
    /// The swing under review; none for the placeholder.
    std::optional<SwingRecord> Deletion::*onScreen;
    /// The background analysis is tracking the body over the deleted swing.
    bool tracked;
    bool session;
};

class DeletionWhileRead : public Deletion {
public:
    static const Reader readers[];

protected:
    void track(const SwingRecord& swing)
    {
        fs::copy_file(longSwingMovie(), environment()->libraryRoot() / swing.proxyPath,
                      fs::copy_options::overwrite_existing);
        environment()->swings().update(swing.id,
                                       [](SwingRecord& row) { row.sourceEndFrame = 599; });
        library().model().reload();
        library().analysis().analyse(swing.sessionID, [this] { library().model().reload(); });
    }
};

const Reader DeletionWhileRead::readers[] = {
    {"the swing on screen", &DeletionWhileRead::doomed, &DeletionWhileRead::doomed, false, false},
    {"another swing of its session on screen", &DeletionWhileRead::doomed,
     &DeletionWhileRead::other, false, false},
    {"a swing the background analysis tracks", &DeletionWhileRead::kept, nullptr, true, false},
    {"a session with a swing on screen", &DeletionWhileRead::doomed, &DeletionWhileRead::other,
     false, true},
};

} // namespace

// Whatever reads a swing's movie lets go of it before the movie is removed: the screen showing
// it, another screen of its session, the background body tracking. Only then does the disk get
// back the room the deleted rows are stored in, so a deletion on a full disk goes through
// without a word, and the disk's free space grows by the swing's media, less what the library
// wrote into it.
TEST_F(DeletionWhileRead, OnAFullDiskEveryReaderLetsGoOfTheMediaBeforeItIsRemoved)
{
    for (const Reader& c : readers) {
        SCOPED_TRACE(c.name);
        SmallDisk disk(home.dataHome(), "8m");
        if (!disk.ready())
            GTEST_SKIP() << disk.why;
        ASSERT_NO_FATAL_FAILURE(open());
        addSwings();
        const SwingRecord target = *(this->*c.deleted);
        const std::vector<SwingRecord> gone =
            c.session ? std::vector<SwingRecord>{*doomed, *other} : std::vector{target};
        if (c.onScreen) {
            ASSERT_NE(review(*(this->*c.onScreen)), nullptr);
            ASSERT_TRUE(AppTestSupport::waitUntil([&] {
                return !openUnder(environment()->mediaFolder() / (this->*c.onScreen)->id).empty();
            })) << "the screen never opened its movie";
        }
        if (c.tracked) {
            track(target);
            ASSERT_TRUE(AppTestSupport::waitUntil([&] {
                return !openUnder(environment()->mediaFolder() / target.id).empty();
            })) << "the body was never tracked over the movie";
        }
        disk.fill();
        ASSERT_TRUE(disk.full()) << "the disk still takes bytes";
        std::int64_t media = 0;
        for (const SwingRecord& swing : gone)
            media += allocated(environment()->mediaFolder() / swing.id);
        ASSERT_GT(media, 0);
        const std::int64_t freeBefore = freeBytes(disk.path());
        const std::int64_t restBefore = allocated(disk.path()) - media;

        if (c.session)
            ASSERT_NO_FATAL_FAILURE(deleteSession(target.sessionID));
        else
            ASSERT_NO_FATAL_FAILURE(deleteSwing(target));
        const std::int64_t freeAfter = freeBytes(disk.path());
        const std::int64_t written = allocated(disk.path()) - restBefore;
        EXPECT_EQ(freeAfter - freeBefore, media - written);
        for (const SwingRecord& swing : gone)
            EXPECT_EQ(openUnder(environment()->mediaFolder() / swing.id),
                      std::vector<std::string>{});
        EXPECT_EQ(alertsNow(), std::vector<std::string>{});
        EXPECT_FALSE(library().model().isNotSaved());
        for (const SwingRecord& swing : {*kept, *doomed, *other}) {
            const bool isGone = std::any_of(gone.begin(), gone.end(),
                                            [&](const SwingRecord& g) { return g.id == swing.id; });
            EXPECT_EQ(state({swing}), std::vector<std::string>{isGone ? deleted : living});
        }
        EXPECT_EQ(sessionStoredLiving(target), !c.session);
        // A swing left under review stays there.
        const bool reviewedStays =
            c.onScreen && std::none_of(gone.begin(), gone.end(), [&](const SwingRecord& g) {
                return g.id == (this->*c.onScreen)->id;
            });
        EXPECT_EQ(library().model().selectedSwing().has_value(), reviewedStays);
        EXPECT_EQ(screen() != nullptr, reviewedStays);

        library().analysis().cancel();
        library().analysis().waitForTasks();
        window.reset();
        App::AppEnvironment::setCurrent(nullptr);
    }
}

// A library holding the largest revision counter (a deleted session a phone brought) can mark
// no row deleted. That refusal is not the disk's: the swing stays whole, its movie with it,
// and the golfer is told why, then and after a restart.
TEST_F(Deletion, AtTheLargestRevisionCounterTheSwingStaysWholeAndTheWhyIsSaid)
{
    const std::string why = "This library can store no more changes, because something it "
                            "received from a library archive or from your phone carries the "
                            "largest revision number there is and each change needs a larger "
                            "one. Everything in it can still be watched, synced with your phone "
                            "and exported.";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(open());
        addSwings();
        const auto received = addSessionWithSwing();
        sql("UPDATE session SET revision_counter = 9007199254740991, deleted_at = updated_at "
            "WHERE id = '" +
            received.sessionID + "'");
        library().model().reload();

        if (c.session)
            ASSERT_NO_FATAL_FAILURE(deleteSession(doomed->sessionID));
        else
            ASSERT_NO_FATAL_FAILURE(deleteSwing(*doomed));
        EXPECT_EQ(alertsNow(),
                  std::vector<std::string>{std::string("Could not delete that ") +
                                           (c.session ? "session: " : "swing: ") + why});
        EXPECT_FALSE(library().model().isNotSaved());
        const std::vector<std::string> whole{living, living, living};
        EXPECT_EQ(state({*kept, *doomed, *other}), whole);
        EXPECT_TRUE(sessionStoredLiving(*doomed));

        ASSERT_NO_FATAL_FAILURE(reopen());
        EXPECT_EQ(state({*kept, *doomed, *other}), whole);
        EXPECT_EQ(alertsNow(), std::vector<std::string>{});
        // The next case starts below the limit again.
        sql("UPDATE session SET revision_counter = 1 WHERE id = '" + received.sessionID + "'");
        window.reset();
        App::AppEnvironment::setCurrent(nullptr);
    }
}

// A swing deleted on a full disk whose movie gives no room (something else still reads it)
// waits as a deletion not stored yet. The process then ends without storing it, killed or
// quit anyway: the next start shows the swing deleted, never back without its movie. With room
// again its row is stored deleted and nothing is left of it; on a disk still full the deletion
// keeps waiting, said once, and is stored as soon as the library takes it.
TEST_F(Deletion, ADeletionThatWaitedWhenTheProcessEndedIsFinishedAtTheNextStart)
{
    enum class Ending { killed, quitAnyway };
    const struct {
        const char* name;
        Ending ending;
        bool roomAgain;
    } endings[] = {
        {"killed, room again", Ending::killed, true},
        {"killed, still full", Ending::killed, false},
        {"quit anyway, still full", Ending::quitAnyway, false},
    };
    const std::string full = "Could not delete that swing: The disk is full.";
    for (const auto& c : endings) {
        SCOPED_TRACE(c.name);
        SmallDisk disk(home.dataHome(), "4m");
        if (!disk.ready())
            GTEST_SKIP() << disk.why;
        std::vector<std::ifstream> readers;
        ASSERT_NO_FATAL_FAILURE(
            openOnAFullDisk(disk, readers, [&] { return std::vector<SwingRecord>{*doomed}; }));
        ASSERT_TRUE(readers.at(0).is_open());

        ASSERT_NO_FATAL_FAILURE(deleteSwing(*doomed));
        EXPECT_EQ(withoutTheAnalysis(alertsNow()), std::vector<std::string>{full});
        EXPECT_TRUE(library().model().deletionsNotSaved());
        EXPECT_EQ(state({*kept, *doomed, *other}),
                  (std::vector<std::string>{living, waiting, living}));

        if (c.ending == Ending::quitAnyway) {
            EXPECT_TRUE(quitAnswering("Quit Anyway"));
            EXPECT_TRUE(AppTestSupport::waitUntil([&] { return quits == 1; }));
        }
        // The process ends with nothing more stored: its window goes, and its connections to
        // the library stay as a kill leaves them, with the database's side files on the disk.
        auto ended = App::AppEnvironment::current();
        window.reset();
        App::AppEnvironment::setCurrent(nullptr);
        quits = 0;
        if (c.roomAgain) {
            readers.clear();
            disk.empty();
        }

        ASSERT_NO_FATAL_FAILURE(open());
        ASSERT_TRUE(AppTestSupport::waitUntil([&] { return listed(*kept); }));
        if (c.roomAgain) {
            EXPECT_EQ(alertsNow(), std::vector<std::string>{});
            EXPECT_FALSE(library().model().isNotSaved());
            EXPECT_EQ(state({*kept, *doomed, *other}),
                      (std::vector<std::string>{living, deleted, living}));
        } else {
            EXPECT_EQ(withoutTheAnalysis(alertsNow()), std::vector<std::string>{full});
            EXPECT_TRUE(library().model().deletionsNotSaved());
            EXPECT_EQ(state({*kept, *doomed, *other}),
                      (std::vector<std::string>{living, waiting, living}));
            // The first try once the disk has room stores it.
            readers.clear();
            disk.empty();
            library().model().flushPending();
            EXPECT_EQ(alertsNow(), std::vector<std::string>{});
            EXPECT_FALSE(library().model().isNotSaved());
            ASSERT_NO_FATAL_FAILURE(reopen());
            EXPECT_EQ(state({*kept, *doomed, *other}),
                      (std::vector<std::string>{living, deleted, living}));
        }
        // Nothing of the deleted swing is left in the media folder.
        std::set<std::string> folders;
        for (const auto& entry : fs::directory_iterator(environment()->mediaFolder()))
            folders.insert(entry.path().filename().string());
        EXPECT_EQ(folders, (std::set<std::string>{kept->id, other->id}));
        window.reset();
        App::AppEnvironment::setCurrent(nullptr);
        ended.reset();
    }
}

// A golfer who moved a swing's recordings to another disk left a link as the swing's folder.
// Deleting that swing gives back the link alone: the folder it leads to and every video in it
// stay. With room the deletion is stored at once. On a full disk a link frees nothing, so the
// row waits, said as the full disk it is; its trace is a folder of the library's own, never the
// link, and the next start finishes the deletion without reaching the other disk.
TEST_F(Deletion, ASwingWhoseFolderIsALinkGivesBackOnlyTheLink)
{
    for (const bool full : {false, true}) {
        SCOPED_TRACE(full ? "a full disk" : "with room");
        SmallDisk disk(home.dataHome(), "4m");
        if (!disk.ready())
            GTEST_SKIP() << disk.why;
        ASSERT_NO_FATAL_FAILURE(open());
        addSwings();
        // The swing's folder moved to the other disk, where the golfer keeps another video in it.
        const fs::path otherDisk =
            home.dataHome().parent_path() / (full ? "Other disk full" : "Other disk");
        const fs::path moved = otherDisk / "Swings" / doomed->id;
        const fs::path folder = environment()->mediaFolder() / doomed->id;
        fs::create_directories(moved);
        fs::copy(folder, moved, fs::copy_options::recursive);
        fs::remove_all(folder);
        fs::create_directory_symlink(moved, folder);
        fs::copy_file(swingMovie(), moved / "lesson.mov");
        const auto onTheOtherDisk = [&] {
            std::vector<std::string> files;
            for (const auto& entry : fs::recursive_directory_iterator(otherDisk))
                files.push_back(entry.path().lexically_relative(otherDisk).string() + " " +
                                (entry.is_regular_file() ? std::to_string(entry.file_size())
                                                         : std::string("folder")));
            std::sort(files.begin(), files.end());
            return files;
        };
        const auto before = onTheOtherDisk();
        ASSERT_EQ(before.size(), 4u);
        library().model().reload();
        if (full) {
            disk.fill();
            ASSERT_TRUE(disk.full()) << "the disk still takes bytes";
        }

        ASSERT_NO_FATAL_FAILURE(deleteSwing(*doomed));
        const fs::path trace =
            environment()->mediaFolder() / SwingModel::DeletionTrace::folderName(doomed->id);
        EXPECT_FALSE(fs::exists(fs::symlink_status(folder)));
        EXPECT_EQ(onTheOtherDisk(), before);
        if (full) {
            EXPECT_EQ(withoutTheAnalysis(alertsNow()),
                      std::vector<std::string>{"Could not delete that swing: The disk is full."});
            EXPECT_TRUE(library().model().deletionsNotSaved());
            EXPECT_TRUE(fs::is_directory(fs::symlink_status(trace)));
            // The process ends with the deletion waiting; the next start has room.
            auto ended = App::AppEnvironment::current();
            window.reset();
            App::AppEnvironment::setCurrent(nullptr);
            disk.empty();
            ASSERT_NO_FATAL_FAILURE(open());
            ASSERT_TRUE(AppTestSupport::waitUntil([&] { return listed(*kept); }));
            ended.reset();
        }
        EXPECT_EQ(alertsNow(), std::vector<std::string>{});
        EXPECT_FALSE(library().model().isNotSaved());
        EXPECT_EQ(state({*kept, *doomed, *other}),
                  (std::vector<std::string>{living, deleted, living}));
        EXPECT_FALSE(fs::exists(fs::symlink_status(trace)));
        EXPECT_EQ(onTheOtherDisk(), before);
        window.reset();
        App::AppEnvironment::setCurrent(nullptr);
    }
}
