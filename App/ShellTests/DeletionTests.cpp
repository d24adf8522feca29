#include "EventLoopWatch.h"
#include "HeldOpening.h"
#include "RefusedWritesFixture.h"
#include "SmallDisk.h"

#include "App/SessionAnalysis.h"
#include "LibraryArchive/LibraryImporter.h"
#include "Persistence/DatabaseError.h"
#include "Persistence/PoseRepository.h"
#include "Persistence/ShaftPlacementRepository.h"
#include "Persistence/Timestamp.h"
#include "ReviewUI/LibrarySidebar.h"
#include "SwingModel/Annotation.h"
#include "SwingModel/Club.h"
#include "SwingModel/DeletionTrace.h"
#include "SwingModel/Uuid.h"
#include "ZuruvEri/MediaJobGate.h"
#include "ZuruvEri/PoseDetector.h"

#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <future>
#include <optional>
#include <set>
#include <thread>

using namespace ShellTest;
using AppTestSupport::EventLoopWatch;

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
        // After the window's start-up, whose background analysis would take up the swings.
        ASSERT_TRUE(
            AppTestSupport::waitUntil([&] { return bool(library().model().onSessionImported()); }));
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
        ASSERT_NO_FATAL_FAILURE(addSwings());
        if (held)
            for (const SwingRecord& swing : held())
                readers.emplace_back(environment()->libraryRoot() / swing.proxyPath);
        disk.fill();
        ASSERT_TRUE(disk.full()) << "the disk still takes bytes";
    }

    /// Closes the window and its library, for the next case to start afresh.
    void closeWindow()
    {
        window.reset();
        App::AppEnvironment::setCurrent(nullptr);
        quits = 0;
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

    /// Deletes `doomed`, or with `session` its whole session, which holds `other` too.
    void deleteDoomed(bool session)
    {
        if (session)
            deleteSession(doomed->sessionID);
        else
            deleteSwing(*doomed);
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

        ASSERT_NO_FATAL_FAILURE(deleteDoomed(c.session));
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
        closeWindow();
    }
}

// Where the movies make no room (something else still reads them), the full disk refuses the
// rows all the same and the deletion is an edit not stored yet: the swings are gone from the
// window and their media from the disk, one alert says why, and the first try once the disk
// has room (quitting tries) stores it, so the library holds them deleted when opened again.
TEST_F(Deletion, RowsStillRefusedAreKeptAndStoredOnceTheLibraryTakesThem)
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
        ASSERT_NO_FATAL_FAILURE(deleteDoomed(c.session));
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
        closeWindow();
    }
}

// Quitting with a deletion the library has not stored asks only about what would be lost. A
// deletion whose trace is on the disk is finished by the next start, so it is named nowhere:
// alone it asks nothing, beside a refused tag the question names the tags. One whose trace is
// gone would be lost, and the question says so.
TEST_F(Deletion, TheQuitQuestionNamesOnlyWhatTheNextStartWouldNotFinish)
{
    const struct {
        const char* name;
        bool session;
        bool tagRefused;
        bool traceRemoved;
        /// The question's text; empty when quitting asks nothing.
        std::string asked;
    } cases[] = {
        {"a swing's deletion", false, false, false, ""},
        {"a session's deletion", true, false, false, ""},
        {"a deletion and a tag", false, true, false,
         "The library could not store some of your tags. If you quit now, they are lost."},
        {"a deletion whose trace is gone", false, false, true,
         "The library could not store some of your deletions. If you quit now, they are lost."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SmallDisk disk(home.dataHome(), "4m");
        if (!disk.ready())
            GTEST_SKIP() << disk.why;
        std::vector<std::ifstream> readers;
        ASSERT_NO_FATAL_FAILURE(openOnAFullDisk(disk, readers, [&] {
            return std::vector<SwingRecord>{*doomed, *other};
        }));
        ASSERT_NO_FATAL_FAILURE(deleteDoomed(c.session));
        if (c.tagRefused)
            library().model().tag(*kept, SwingModel::Club::driver, std::nullopt);
        ASSERT_FALSE(withoutTheAnalysis(alertsNow()).empty());
        ASSERT_TRUE(library().model().deletionsNotSaved());
        if (c.traceRemoved) {
            std::set<std::string> traces;
            for (const auto& entry : fs::directory_iterator(environment()->mediaFolder()))
                if (entry.path().extension() == ".deleted")
                    traces.insert(entry.path().filename().string());
            ASSERT_EQ(traces, std::set<std::string>{doomed->id + ".deleted"});
            fs::remove_all(environment()->mediaFolder() / (doomed->id + ".deleted"));
        }

        window->findChild<QAction*>("quit")->trigger();
        if (c.asked.empty()) {
            EXPECT_EQ(quits, 1);
            EXPECT_EQ(visibleAlert(*window, "unsavedAlert"), nullptr);
        } else {
            ASSERT_TRUE(AppTestSupport::waitUntil(
                [&] { return visibleAlert(*window, "unsavedAlert") != nullptr; }));
            EXPECT_EQ(visibleAlert(*window, "unsavedAlert")->informativeText().toStdString(),
                      c.asked);
            QTest::keyClick(visibleAlert(*window, "unsavedAlert"), Qt::Key_Escape);
            ASSERT_TRUE(AppTestSupport::waitUntil(
                [&] { return visibleAlert(*window, "unsavedAlert") == nullptr; }));
            EXPECT_EQ(quits, 0);
        }
        closeWindow();
    }
}

// The background analysis that a full disk stopped waits for room, not for the next start: once
// the library takes a write again (a deletion made room and stored its row, or an edit the
// disk refused is stored after the golfer made room elsewhere), it goes on with its work.
TEST_F(Deletion, TheAnalysisAFullDiskStoppedGoesOnOnceTheLibraryTakesAWriteAgain)
{
    const struct {
        const char* name;
        bool deletion;
    } cases[] = {{"a deletion makes room", true}, {"a refused tag is stored", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SmallDisk disk(home.dataHome(), "4m");
        if (!disk.ready())
            GTEST_SKIP() << disk.why;
        std::vector<std::ifstream> readers;
        ASSERT_NO_FATAL_FAILURE(openOnAFullDisk(disk, readers));
        std::vector<std::string> activities;
        auto& analysis = library().analysis();
        QObject::connect(&analysis, &App::SessionAnalysis::activityChanged, window.get(), [&] {
            if (analysis.activity())
                activities.push_back(*analysis.activity());
        });
        analysis.analyse(kept->sessionID, [this] { library().model().reload(); });
        EXPECT_EQ(alertsNow(),
                  std::vector<std::string>{"Could not analyse the swings: The disk is full."});
        EXPECT_EQ(analysis.queue().size(), 0u);

        if (c.deletion) {
            ASSERT_NO_FATAL_FAILURE(deleteSwing(*doomed));
        } else {
            // Refused by the disk the analysis's alert has just named: the tag joins it.
            library().model().tag(*kept, SwingModel::Club::driver, std::nullopt);
            EXPECT_EQ(alertsNow(), std::vector<std::string>{});
            EXPECT_TRUE(library().model().isNotSaved());
            disk.empty();
            library().model().flushPending();
        }
        ASSERT_TRUE(AppTestSupport::waitUntil([&] { return !activities.empty(); }))
            << "the analysis never went on";
        EXPECT_EQ(activities.front(), App::SessionAnalysis::trackingText);
        EXPECT_EQ(alertsNow(), std::vector<std::string>{});
        EXPECT_FALSE(library().model().isNotSaved());

        analysis.cancel();
        analysis.waitForTasks();
        closeWindow();
    }
}

// One disk is one alert while the program runs, as at a start: the background analysis and a
// deletion that the full disk both refuse say it once, in the words of whichever came first,
// whether the golfer closed that alert before the second refusal or it is still up.
TEST_F(Deletion, OneFullDiskIsOneAlertWhicheverItRefusesFirst)
{
    const struct {
        const char* name;
        bool analysisFirst;
        bool closedBetween;
    } cases[] = {
        {"the analysis, then the deletion", true, false},
        {"the analysis, its alert closed, then the deletion", true, true},
        {"the deletion, then the analysis", false, false},
        {"the deletion, its alert closed, then the analysis", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SmallDisk disk(home.dataHome(), "4m");
        if (!disk.ready())
            GTEST_SKIP() << disk.why;
        // Something else still reads the doomed swing's movie: its room does not suffice.
        std::vector<std::ifstream> readers;
        ASSERT_NO_FATAL_FAILURE(
            openOnAFullDisk(disk, readers, [&] { return std::vector<SwingRecord>{*doomed}; }));
        const auto analyse = [&] {
            library().analysis().analyse(kept->sessionID, [this] { library().model().reload(); });
        };
        const auto first = [&] { return c.analysisFirst ? analyse() : deleteSwing(*doomed); };
        const auto second = [&] { return c.analysisFirst ? deleteSwing(*doomed) : analyse(); };

        ASSERT_NO_FATAL_FAILURE(first());
        std::vector<std::string> said;
        if (c.closedBetween)
            said = alertsNow();
        ASSERT_NO_FATAL_FAILURE(second());
        for (std::string& text : alertsNow())
            said.push_back(std::move(text));
        EXPECT_EQ(said, std::vector<std::string>{c.analysisFirst
                                                     ? "Could not analyse the swings: The disk "
                                                       "is full."
                                                     : "Could not delete that swing: The disk is "
                                                       "full."});
        EXPECT_TRUE(library().model().deletionsNotSaved());
        EXPECT_EQ(state({*kept, *doomed, *other}),
                  (std::vector<std::string>{living, waiting, living}));
        closeWindow();
    }
}

// A swing or its session deleted while the library export copies the database, whose copy a
// slow disk holds: the deletion never waits for the copy, whether the library opened as usual or
// alone (on a disk full as it opened, where its one connection serves every read). The swing
// leaves the window, and the deletion is stored, while the copy is still held; once it goes on,
// the archive holds the library whole, as it was before the deletion or after it, the library
// holds the deletion, and undoing the deletion brings back all it took.
TEST_F(Deletion, ADeletionNeverWaitsForTheExportsCopyOfTheLibrary)
{
    // A hang guard only: a deletion that waits for the copy comes back when the disk gives up.
    constexpr std::chrono::milliseconds guard(10'000);
    const struct {
        const char* name;
        bool alone;
        bool session;
    } cases[] = {
        {"a swing, the library opened as usual", false, false},
        {"a session, the library opened as usual", false, true},
        {"a swing, the library opened alone", true, false},
        {"a session, the library opened alone", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SmallDisk disk(home.dataHome(), "16m");
        if (!disk.ready())
            GTEST_SKIP() << disk.why;
        SmallDisk backups(home.dataHome().parent_path() / "Backups", "64m");
        ASSERT_NO_FATAL_FAILURE(open());
        ASSERT_NO_FATAL_FAILURE(addSwings());
        if (c.alone) {
            // Closed as an earlier version closed it, with nothing beside the database, and
            // opened again on a full disk.
            closeWindow();
            for (const char* side : {"library.sqlite-wal", "library.sqlite-shm"})
                fs::remove(home.libraryRoot() / side);
            disk.fill();
            ASSERT_NO_FATAL_FAILURE(reopen());
            disk.empty();
        }
        ASSERT_EQ(environment()->database().writer().isAlone(), c.alone);
        const auto before = allRows(environment()->database());

        HeldOpening copy(backups.path(), "library.sqlite", guard);
        if (!copy.ready())
            GTEST_SKIP() << copy.why;
        const fs::path archive = backups.path() / "Swing Library.zip";
        chooser.answers.push_back(archive);
        window->findChild<QAction*>("exportLibrary")->trigger();
        ASSERT_TRUE(AppTestSupport::waitUntil([&] { return copy.reached(); }))
            << "the export never began its copy";

        // Deleted from the event loop, as the golfer's click is, with the loop watched.
        QSignalSpy removed(&library().model(), &App::LibraryViewModel::mediaRemoved);
        EventLoopWatch watch;
        std::optional<std::size_t> deletionTurn;
        bool copyHeldAfter = false;
        bool listedAfter = true;
        bool storedAfter = true;
        QTimer::singleShot(0, window.get(), [&] {
            deletionTurn = watch.turns().size();
            deleteDoomed(c.session);
            copyHeldAfter = copy.holding();
            listedAfter = listed(*doomed);
            storedAfter = storedLiving(*doomed);
        });
        watch.start();
        ASSERT_TRUE(AppTestSupport::waitUntil(
            [&] { return deletionTurn && watch.turns().size() > *deletionTurn; }));
        const auto afterDeletion = allRows(environment()->database());
        copy.letGo();
        ASSERT_TRUE(AppTestSupport::waitUntil([&] { return !portability->isTaskRunning(); }));
        watch.stop();
        const EventLoopWatch::Turn turn = watch.turns().at(*deletionTurn);
        const auto ms = [](std::chrono::nanoseconds t) {
            return std::chrono::duration_cast<std::chrono::milliseconds>(t).count();
        };
        RecordProperty(std::string("deletionTurnOwnMs ") + c.name, static_cast<int>(ms(turn.own)));
        RecordProperty(std::string("deletionTurnAsleepMs ") + c.name,
                       static_cast<int>(ms(turn.asleep())));
        EXPECT_TRUE(copyHeldAfter) << "the deletion waited for the export's copy, its turn "
                                   << ms(turn.clock) << " ms by the clock (" << ms(turn.own)
                                   << " ms its own time, " << ms(turn.asleep()) << " ms asleep)\n"
                                   << watch.longTurnStacks();
        EXPECT_FALSE(listedAfter);
        EXPECT_FALSE(storedAfter);

        EXPECT_EQ(portability->errorMessage(), std::nullopt);
        ASSERT_TRUE(fs::exists(archive));
        EXPECT_NO_THROW(MediaFixtures::run("unzip -tqq " + MediaFixtures::quoted(archive)));
        const fs::path copied = home.dataHome().parent_path() / "copied.sqlite";
        MediaFixtures::run("unzip -p " + MediaFixtures::quoted(archive) + " library.sqlite > " +
                           MediaFixtures::quoted(copied));
        {
            const auto inArchive = allRows(Persistence::LibraryDatabase::open(copied));
            EXPECT_TRUE(inArchive == before || inArchive == afterDeletion)
                << "before the deletion:\n"
                << ::testing::PrintToString(rowChanges(before, inArchive)) << "\nafter it:\n"
                << ::testing::PrintToString(rowChanges(afterDeletion, inArchive));
        }
        const fs::path restoredRoot = home.dataHome().parent_path() / "Restored";
        LibraryArchive::LibraryImporter importer;
        EXPECT_NO_THROW(importer.commit(importer.prepare(archive, restoredRoot), restoredRoot));

        // The deleted media goes once the export, which held it, is done.
        ASSERT_TRUE(AppTestSupport::waitUntil([&] { return removed.count() > 0; }))
            << "the media never went";
        EXPECT_EQ(state({*kept, *doomed, *other}),
                  (std::vector<std::string>{living, deleted, c.session ? deleted : living}));
        if (c.session)
            environment()->sessions().restore(doomed->sessionID);
        else
            environment()->swings().restore(doomed->id);
        EXPECT_TRUE(storedLiving(*doomed));
        EXPECT_TRUE(storedLiving(*other));
        EXPECT_TRUE(sessionStoredLiving(*doomed));
        closeWindow();
        fs::remove_all(restoredRoot);
        fs::remove(copied);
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
    /// Another heavy media job (a library export) holds the media job gate: the tracker waits
    /// for its turn, deaf to its stop, until that job is done.
    bool behindAnotherJob = false;
};

class DeletionWhileRead : public Deletion {
public:
    static const Reader readers[];

protected:
    void SetUp() override
    {
        Deletion::SetUp();
        // Loaded beforehand, so that the tracker holds the movie open from its first look to
        // its last frame, never letting go while the model loads; and before any turn of the
        // window is watched, since loading it here is this thread's own work (seconds on a
        // cold, busy machine), not something the window waits for.
        ZuruvEri::PoseDetector::model(ZuruvEri::MoveNetModel::Variant::thunder);
        // So is the movie tracked: made by the first test to want it (by `ffmpeg`, seconds on a
        // busy machine), which would otherwise be inside a watched turn.
        longSwingMovie();
    }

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
    {"a swing the background analysis tracks once an export is done", &DeletionWhileRead::kept,
     nullptr, true, false, true},
    {"a session with a swing on screen", &DeletionWhileRead::doomed, &DeletionWhileRead::other,
     false, true},
};

} // namespace

// Whatever reads a swing's movie lets go of it before the movie is removed: the screen showing
// it, another screen of its session, the background body tracking. Only then does the disk get
// back the room the deleted rows are stored in, so a deletion on a full disk goes through
// without a word, and the disk's free space grows by the swing's media, less what the library
// wrote into it. The window never waits for a reader meanwhile: the swing leaves the list at
// once, every turn of the event loop stays short while the tracker still holds on (at work
// over the movie, or waiting for another job to be done), and the media goes when the last
// reader has let go.
TEST_F(DeletionWhileRead, OnAFullDiskEveryReaderLetsGoOfTheMediaBeforeItIsRemoved)
{
    for (const Reader& c : readers) {
        SCOPED_TRACE(c.name);
        SmallDisk disk(home.dataHome(), "8m");
        if (!disk.ready())
            GTEST_SKIP() << disk.why;
        ASSERT_NO_FATAL_FAILURE(open());
        ASSERT_NO_FATAL_FAILURE(addSwings());
        const SwingRecord target = *(this->*c.deleted);
        const std::vector<SwingRecord> gone =
            c.session ? std::vector<SwingRecord>{*doomed, *other} : std::vector{target};
        const auto reading = [&](const SwingRecord& swing) {
            return !AppTestSupport::openFilesUnder(environment()->mediaFolder() / swing.id).empty();
        };
        auto& gate = ZuruvEri::MediaJobGate::shared();
        std::optional<ZuruvEri::MediaJobGate::Lease> otherJob;
        if (c.behindAnotherJob)
            otherJob = gate.acquire();
        if (c.onScreen) {
            ASSERT_NE(review(*(this->*c.onScreen)), nullptr);
            ASSERT_TRUE(AppTestSupport::waitUntil([&] { return reading(*(this->*c.onScreen)); }))
                << "the screen never opened its movie";
        }
        const auto holdsOn = [&] {
            return c.behindAnotherJob ? gate.waitingCount() > 0 : reading(target);
        };
        if (c.tracked) {
            track(target);
            ASSERT_TRUE(AppTestSupport::waitUntil(holdsOn)) << "the body was never tracked";
        }
        disk.fill();
        ASSERT_TRUE(disk.full()) << "the disk still takes bytes";
        std::int64_t media = 0;
        for (const SwingRecord& swing : gone)
            media += allocated(environment()->mediaFolder() / swing.id);
        ASSERT_GT(media, 0);
        const std::int64_t freeBefore = freeBytes(disk.path());
        const std::int64_t restBefore = allocated(disk.path()) - media;

        // Deleted from the event loop, as the golfer's click is, with the loop watched.
        QSignalSpy removed(&library().model(), &App::LibraryViewModel::mediaRemoved);
        EventLoopWatch watch;
        bool trackedWhenDeleted = false;
        bool listedAfter = true;
        QTimer::singleShot(0, window.get(), [&] {
            trackedWhenDeleted =
                library().analysis().activity() == App::SessionAnalysis::trackingText && holdsOn();
            if (c.session)
                deleteSession(target.sessionID);
            else
                deleteSwing(target);
            listedAfter = std::any_of(gone.begin(), gone.end(),
                                      [&](const SwingRecord& g) { return listed(g); });
            // The other job is done once the golfer has deleted.
            otherJob.reset();
        });
        watch.start();
        ASSERT_TRUE(AppTestSupport::waitUntil([&] { return removed.count() > 0; }))
            << "the media never went";
        watch.stop();
        EXPECT_FALSE(listedAfter);
        if (c.tracked) {
            EXPECT_TRUE(trackedWhenDeleted) << "the tracking ended before the deletion";
        }
        // A measure, not a bound: on a busy machine a turn also waits for the disk and for
        // locks other programs hold. Whether a turn waits on a reader is what
        // `NoTurnWaitsForAReaderHeldLongAfterTheDeletion` judges.
        RecordProperty(std::string("longestTurnMs ") + c.name,
                       static_cast<int>(watch.longest().count()));

        const std::int64_t freeAfter = freeBytes(disk.path());
        const std::int64_t written = allocated(disk.path()) - restBefore;
        EXPECT_EQ(freeAfter - freeBefore, media - written);
        for (const SwingRecord& swing : gone)
            EXPECT_EQ(AppTestSupport::openFilesUnder(environment()->mediaFolder() / swing.id),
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
        closeWindow();
    }
}

namespace {

/// How many threads of this process wait, in opening a named pipe, for its other end; nothing
/// when the system does not say where its threads wait.
std::optional<int> threadsWaitingForAPipe()
{
    bool said = false;
    int waiting = 0;
    std::error_code ignored;
    for (const auto& task : fs::directory_iterator("/proc/self/task", ignored)) {
        std::string where;
        std::ifstream(task.path() / "wchan") >> where;
        waiting += where == "wait_for_partner" ? 1 : 0;
        said = said || (!where.empty() && where != "0");
    }
    return said ? std::optional<int>(waiting) : std::nullopt;
}

/// The golfer's steps before deleting the tracked swing, in each order.
enum class Step { track, open, openAnother };

} // namespace

// The window never waits for what reads a deleted swing's movie, however long that takes. The
// background tracking waits for the media gate, which another job holds, deaf to its stop; the
// screen's player waits in the opening of its movie, which a slow file holds up, and so does
// the reader of a pinned still when the swing has one. All are held for seconds after the
// golfer deletes the swing being tracked, in every order of tracking it, opening it and opening
// another one, with room and on a full disk: every turn of the event loop stays far shorter than
// that hold (a wait for any would last it whole), the media stays until all have let go, and
// then goes with nothing said.
TEST_F(DeletionWhileRead, NoTurnWaitsForAReaderHeldLongAfterTheDeletion)
{
    constexpr int heldMs = 5000;
    // A wait for a reader lasts the hold whole; half of it leaves room for a thread that a busy
    // machine kept waiting on its disk, which the watch cannot tell from the processor it lost.
    constexpr std::chrono::milliseconds farBelowTheHold(heldMs / 2);
    const struct {
        const char* name;
        std::vector<Step> steps;
        bool full;
        bool pinnedStill = false;
    } cases[] = {
        {"tracked, opened, with room", {Step::track, Step::open}, false},
        {"opened, tracked, with room", {Step::open, Step::track}, false},
        {"tracked, opened, another opened, with room",
         {Step::track, Step::open, Step::openAnother},
         false},
        {"tracked, opened, on a full disk", {Step::track, Step::open}, true},
        {"opened, tracked, on a full disk", {Step::open, Step::track}, true},
        {"tracked, opened, another opened, on a full disk",
         {Step::track, Step::open, Step::openAnother},
         true},
        {"tracked, opened with a pinned still, with room", {Step::track, Step::open}, false, true},
        {"opened with a pinned still, tracked, on a full disk",
         {Step::open, Step::track},
         true,
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SmallDisk disk(home.dataHome(), "8m");
        if (!disk.ready())
            GTEST_SKIP() << disk.why;
        ASSERT_NO_FATAL_FAILURE(open());
        ASSERT_NO_FATAL_FAILURE(addSwings());
        if (c.pinnedStill) {
            environment()->swings().update(kept->id, [](SwingRecord& swing) {
                swing.annotations.annotations.push_back(
                    {SwingModel::Uuid::random(),
                     SwingModel::Annotation::Kind::pinnedStill,
                     {},
                     SwingModel::Annotation::Style::defaultStyle(),
                     SwingModel::Annotation::Binding::all(),
                     std::nullopt,
                     std::nullopt,
                     10,
                     0.5});
            });
            library().model().reload();
        }
        const SwingRecord target = *kept;
        const fs::path movie = environment()->libraryRoot() / target.proxyPath;
        const fs::path aside = movie.parent_path() / "held aside.mov";
        const fs::path pipe = disk.path() / "slow movie";
        auto& gate = ZuruvEri::MediaJobGate::shared();
        // Another job holds the gate for as long as the test says.
        std::optional<ZuruvEri::MediaJobGate::Lease> otherJob = gate.acquire();
        // Opened from the event loop, as the golfer's click is, with the loop watched.
        EventLoopWatch watch;
        watch.start();
        for (const Step step : c.steps) {
            switch (step) {
            case Step::track:
                track(target);
                ASSERT_TRUE(AppTestSupport::waitUntil([&] {
                    return library().analysis().activity() == App::SessionAnalysis::trackingText &&
                           gate.waitingCount() > 0;
                })) << "the body was never tracked";
                break;
            case Step::open: {
                // The screen's player, and the reader of its pinned still, find a slow file where
                // the movie was, and wait in its opening until the test lets them go; the movie
                // is back for the tracker.
                fs::rename(movie, aside);
                ASSERT_EQ(::mkfifo(movie.c_str(), 0600), 0) << std::strerror(errno);
                ASSERT_NE(review(target), nullptr);
                if (!threadsWaitingForAPipe())
                    GTEST_SKIP() << "the system does not say where its threads wait";
                const int readers = c.pinnedStill ? 2 : 1;
                ASSERT_TRUE(AppTestSupport::waitUntil([&] {
                    return *threadsWaitingForAPipe() >= readers;
                })) << "the screen never opened its movie";
                fs::rename(movie, pipe);
                fs::rename(aside, movie);
                break;
            }
            case Step::openAnother:
                ASSERT_NE(review(*other), nullptr);
                break;
            }
        }
        if (c.full) {
            disk.fill();
            ASSERT_TRUE(disk.full()) << "the disk still takes bytes";
        }

        QSignalSpy removed(&library().model(), &App::LibraryViewModel::mediaRemoved);
        bool listedAfter = true;
        QTimer::singleShot(0, window.get(), [&] {
            deleteSwing(target);
            listedAfter = listed(target);
        });
        // The readers let go once the test has looked, or after a while on their own, so that
        // a window that waits for them comes back to tell.
        std::promise<void> looked;
        std::jthread letGo([&, looked = looked.get_future()] {
            looked.wait_for(std::chrono::milliseconds(heldMs * 2));
            otherJob.reset();
            // The pipe's other end, opened and closed: the openings end, on nothing.
            const int writer = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
            ::close(writer);
        });
        // The readers are held long after the deletion, the window turning meanwhile.
        AppTestSupport::waitUntil([] { return false; }, heldMs);
        EXPECT_FALSE(listedAfter);
        EXPECT_EQ(removed.count(), 0) << "the media went while its readers still held on";
        // Where it waits, in its folder or already in the trace of a deletion not stored yet.
        const fs::path trace =
            environment()->mediaFolder() / SwingModel::DeletionTrace::folderName(target.id);
        EXPECT_TRUE(fs::exists(movie) || fs::exists(trace / movie.filename()));
        looked.set_value();
        ASSERT_TRUE(AppTestSupport::waitUntil([&] { return removed.count() > 0; }))
            << "the media never went";
        watch.stop();
        letGo.join();
        EXPECT_LT(watch.longest(), farBelowTheHold) << watch.longestTurnStacks();
        RecordProperty(std::string("longestTurnMs ") + c.name,
                       static_cast<int>(watch.longest().count()));

        EXPECT_EQ(alertsNow(), std::vector<std::string>{});
        EXPECT_FALSE(library().model().isNotSaved());
        EXPECT_EQ(state({*kept, *doomed, *other}),
                  (std::vector<std::string>{deleted, living, living}));
        EXPECT_EQ(AppTestSupport::openFilesUnder(environment()->mediaFolder() / target.id),
                  std::vector<std::string>{});
        library().analysis().cancel();
        library().analysis().waitForTasks();
        closeWindow();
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
        ASSERT_NO_FATAL_FAILURE(addSwings());
        const auto received = addSessionWithSwing();
        sql("UPDATE session SET revision_counter = 9007199254740991, deleted_at = updated_at "
            "WHERE id = '" +
            received.sessionID + "'");
        library().model().reload();

        ASSERT_NO_FATAL_FAILURE(deleteDoomed(c.session));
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
        closeWindow();
    }
}

// A swing or a whole session deleted on a full disk whose movies give no room (something else
// still reads them) waits as a deletion not stored yet. The process then ends without storing
// it, killed or quit: the next start shows the swings deleted, never back without their
// movies, and a session deleted stays deleted too. With room again the rows are stored deleted
// and nothing is left of them; on a disk still full the deletion keeps waiting, said once (the
// disk's one alert, in the words of what the golfer deleted), and is stored as soon as the
// library takes it.
TEST_F(Deletion, ADeletionThatWaitedWhenTheProcessEndedIsFinishedAtTheNextStart)
{
    enum class Ending { killed, quit };
    const struct {
        const char* name;
        bool session;
        Ending ending;
        bool roomAgain;
    } endings[] = {
        {"a swing, killed, room again", false, Ending::killed, true},
        {"a swing, killed, still full", false, Ending::killed, false},
        {"a swing, quit, still full", false, Ending::quit, false},
        {"a session, killed, room again", true, Ending::killed, true},
        {"a session, killed, still full", true, Ending::killed, false},
    };
    for (const auto& c : endings) {
        SCOPED_TRACE(c.name);
        const std::vector<std::string> full{std::string("Could not delete that ") +
                                            (c.session ? "session" : "swing") +
                                            ": The disk is full."};
        SmallDisk disk(home.dataHome(), "4m");
        if (!disk.ready())
            GTEST_SKIP() << disk.why;
        std::vector<std::ifstream> readers;
        ASSERT_NO_FATAL_FAILURE(openOnAFullDisk(disk, readers, [&] {
            return c.session ? std::vector<SwingRecord>{*doomed, *other}
                             : std::vector<SwingRecord>{*doomed};
        }));
        ASSERT_TRUE(readers.at(0).is_open());

        ASSERT_NO_FATAL_FAILURE(deleteDoomed(c.session));
        EXPECT_EQ(withoutTheAnalysis(alertsNow()), full);
        EXPECT_TRUE(library().model().deletionsNotSaved());
        const std::vector<std::string> waitingNow{living, waiting, c.session ? waiting : living};
        EXPECT_EQ(state({*kept, *doomed, *other}), waitingNow);

        // The next start finishes it: quitting loses nothing and asks nothing.
        if (c.ending == Ending::quit) {
            window->findChild<QAction*>("quit")->trigger();
            EXPECT_EQ(quits, 1);
            EXPECT_EQ(visibleAlert(*window, "unsavedAlert"), nullptr);
        }
        // The process ends with nothing more stored: its window goes, and its connections to
        // the library stay as a kill leaves them, with the database's side files on the disk.
        auto ended = App::AppEnvironment::current();
        closeWindow();
        if (c.roomAgain) {
            readers.clear();
            disk.empty();
        }

        ASSERT_NO_FATAL_FAILURE(open());
        ASSERT_TRUE(AppTestSupport::waitUntil([&] { return listed(*kept); }));
        const std::vector<std::string> after{living, deleted, c.session ? deleted : living};
        if (c.roomAgain) {
            EXPECT_EQ(alertsNow(), std::vector<std::string>{});
            EXPECT_FALSE(library().model().isNotSaved());
            EXPECT_EQ(state({*kept, *doomed, *other}), after);
        } else {
            EXPECT_EQ(alertsNow(), full);
            EXPECT_TRUE(library().model().deletionsNotSaved());
            EXPECT_EQ(state({*kept, *doomed, *other}), waitingNow);
            // The first try once the disk has room stores it.
            readers.clear();
            disk.empty();
            library().model().flushPending();
            EXPECT_EQ(alertsNow(), std::vector<std::string>{});
            EXPECT_FALSE(library().model().isNotSaved());
            ASSERT_NO_FATAL_FAILURE(reopen());
            EXPECT_EQ(state({*kept, *doomed, *other}), after);
        }
        EXPECT_EQ(sessionStoredLiving(*doomed), !c.session);
        // Nothing of the deleted swings is left in the media folder.
        std::set<std::string> folders;
        for (const auto& entry : fs::directory_iterator(environment()->mediaFolder()))
            folders.insert(entry.path().filename().string());
        const std::set<std::string> left = c.session ? std::set<std::string>{kept->id}
                                                     : std::set<std::string>{kept->id, other->id};
        EXPECT_EQ(folders, left);
        closeWindow();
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

// A swing, and a session with its swing, deleted from the sidebar take every row they own with
// them (markers, shaft placements, body tracks), as the library is found after a restart; the
// swing left keeps all of its own.
TEST_F(Deletion, ASwingOrSessionDeletedFromTheSidebarLeavesNoneOfItsRowsLiving)
{
    ASSERT_NO_FATAL_FAILURE(open());
    ASSERT_NO_FATAL_FAILURE(addSwings());
    const Persistence::ShaftPlacementRepository shafts(environment()->database());
    const Persistence::PoseRepository poses(environment()->database());
    for (const SwingRecord& swing : {*kept, *doomed, *other}) {
        const auto now = Persistence::Timestamp::now();
        environment()->markers().save(
            {SwingModel::Uuid::random(), swing.id, 12, "Top", now, now, std::nullopt});
        shafts.save({5, {0.4, 0.5}, {0.6, 0.9}, false}, swing.id);
        poses.save({swing.id, {}, "pose-model-1", 30});
    }
    library().model().reload();
    // Markers, shaft placements and body tracks of the swing still living.
    const auto livingRows = [&](const SwingRecord& swing) {
        return environment()->database().writer().read([&](Persistence::Connection& c) {
            std::int64_t count = 0;
            for (const char* table : {"marker", "shaft_placement", "pose_track"})
                count += *c.fetchInt64(std::string("SELECT COUNT(*) FROM ") + table +
                                           " WHERE swing_id = ? AND deleted_at IS NULL",
                                       {swing.id});
            return count;
        });
    };
    ASSERT_EQ(livingRows(*kept), 3);

    ASSERT_NO_FATAL_FAILURE(deleteSwing(*doomed));
    ASSERT_NO_FATAL_FAILURE(deleteSession(kept->sessionID));
    ASSERT_TRUE(AppTestSupport::waitUntil([&] { return !listed(*kept) && !listed(*doomed); }));
    // Stored with the deletion itself, not left for the next opening to mend.
    EXPECT_EQ(livingRows(*kept), 0);
    EXPECT_EQ(livingRows(*doomed), 0);
    EXPECT_EQ(livingRows(*other), 3);
    ASSERT_NO_FATAL_FAILURE(restart());
    ASSERT_TRUE(AppTestSupport::waitUntil([&] { return listed(*other); }));
    EXPECT_EQ(livingRows(*kept), 0);
    EXPECT_EQ(livingRows(*doomed), 0);
    EXPECT_EQ(livingRows(*other), 3);
    EXPECT_FALSE(storedLiving(*kept));
    EXPECT_FALSE(sessionStoredLiving(*kept));
    EXPECT_FALSE(storedLiving(*doomed));
    EXPECT_TRUE(storedLiving(*other));
}
