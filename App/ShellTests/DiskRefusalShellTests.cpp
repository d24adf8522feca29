#include "RealProgram.h"
#include "RefusedWritesFixture.h"
#include "SmallDisk.h"

#include "App/SessionAnalysis.h"
#include "App/SwingReviewModel.h"
#include "ReviewUI/LibrarySidebar.h"
#include "SwingModel/DeletionTrace.h"

#include <functional>

#include <sys/mount.h>

using namespace ShellTest;
using SwingModel::SwingRecord;

namespace {

/// How the golfer's last session with the library ended.
enum class Ending {
    /// The real program was killed with the library open.
    killed,
    /// The library was closed, as quitting closes it.
    quit,
    /// The library was closed as an earlier version closed it: with nothing beside the
    /// database, the log folded into it and removed with its index.
    quitByAnEarlierVersion,
};

/// The real window over a library on a small disk of its own, opened as the golfer's last
/// session left it, on a disk that is full or read-only: the files SQLite keeps beside the
/// database stay whether that session was killed or quit, so the library opens all the same.
class DiskRefusal : public RefusedWrites {
protected:
    /// Every line the background analysis showed since the window's library opened.
    std::vector<std::string> activities;

    /// `count` swings, each in a session of its own and without a pose track, in a library the
    /// real program then opened and was killed with.
    std::vector<SwingRecord> leftByAKill(int count) { return leftBy(Ending::killed, count); }

    /// `count` swings, each in a session of its own and without a pose track, in a library
    /// whose last session ended as `ending` says.
    std::vector<SwingRecord> leftBy(Ending ending, int count)
    {
        std::vector<SwingRecord> swings;
        open();
        for (int i = 0; i < count; ++i)
            swings.push_back(addSessionWithSwing());
        window.reset();
        App::AppEnvironment::setCurrent(nullptr);
        if (ending == Ending::quitByAnEarlierVersion)
            for (const char* side : {"library.sqlite-wal", "library.sqlite-shm"})
                fs::remove(home.libraryRoot() / side);
        if (ending != Ending::killed)
            return swings;

        // Killed once it has opened its library: the index SQLite keeps beside the database has
        // been built, and the kill leaves the files as a program using its library leaves them.
        const auto program = RealProgram::start(home.dataHome());
        EXPECT_TRUE(RealProgram::opened(*program, home.libraryRoot()));
        EXPECT_TRUE(RealProgram::kill(*program));
        return swings;
    }

    /// Opens the window, watching its background analysis from the moment the library opens.
    void openWatchingAnalysis()
    {
        activities.clear();
        window = std::make_unique<App::MainWindow>(services());
        QObject::connect(&window->root(), &App::RootView::stateChanged, [this] {
            auto* view = window->root().libraryView();
            if (!view)
                return;
            auto& analysis = view->analysis();
            QObject::connect(&analysis, &App::SessionAnalysis::activityChanged, [this, &analysis] {
                if (analysis.activity())
                    activities.push_back(*analysis.activity());
            });
        });
        window->show();
        ASSERT_TRUE(AppTestSupport::waitUntil(
            [&] { return window->root().state() != App::RootView::State::opening; }));
        ASSERT_EQ(window->root().state(), App::RootView::State::open)
            << window->root().openingError().value_or("");
    }

    void close()
    {
        window.reset();
        App::AppEnvironment::setCurrent(nullptr);
    }
};

/// Makes the disk read-only as soon as the system lets it: a program just killed may hold it
/// written to for a moment while the system lets go of its files.
bool makeReadOnly(SmallDisk& disk)
{
    return AppTestSupport::waitUntil([&] { return disk.makeReadOnly(); });
}

bool makeWritable(const SmallDisk& disk)
{
    return ::mount("tmpfs", disk.path().c_str(), "tmpfs", MS_REMOUNT, "") == 0;
}

} // namespace

// A library that opens on a read-only disk says so once, and every edit the disk then refuses
// says it in the same words as every other writer, after its own beginning.
TEST_F(DiskRefusal, OnAReadOnlyDiskTheOpeningAndEachEditSayTheDiskIsReadOnly)
{
    const struct {
        const char* name;
        std::function<void(const SwingRecord&, const SwingRecord&)> edit;
        std::string said;
    } cases[] = {
        {"a drawing",
         [this](const SwingRecord& a, const SwingRecord& b) {
             ASSERT_NE(review(a), nullptr);
             screen()->setLiveAnnotations({line(0.3)}, true);
             // Leaving the swing saves at once.
             ASSERT_NE(review(b), nullptr);
         },
         "Could not save annotations: The disk is read-only."},
        {"a marker",
         [this](const SwingRecord& a, const SwingRecord&) {
             ASSERT_NE(review(a), nullptr);
             library().review().addMarker(a.id, 12);
         },
         "Could not add a marker at frame 12: The disk is read-only."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SmallDisk disk(home.dataHome(), "16m");
        if (!disk.ready())
            GTEST_SKIP() << disk.why;
        const auto swings = leftByAKill(2);
        ASSERT_TRUE(makeReadOnly(disk)) << std::strerror(errno);

        ASSERT_NO_FATAL_FAILURE(openWatchingAnalysis());
        EXPECT_EQ(alertsNow(), std::vector<std::string>{"The disk is read-only."});
        ASSERT_NO_FATAL_FAILURE(c.edit(swings[0], swings[1]));
        EXPECT_EQ(alertsNow(), std::vector<std::string>{c.said});
        close();
    }
}

// The background analysis stores what it finds in the library: on a disk that can take none
// of it, it does not start, and the golfer hears once why. The library opens on such a disk
// however the golfer's last session ended, killed or quit, and at every opening after. Once the
// disk takes writes again, the next opening tracks the bodies.
TEST_F(DiskRefusal, TrackingTheBodyOnAFullOrReadOnlyDiskSaysWhyOnceAndDoesNotStart)
{
    const struct {
        const char* name;
        bool readOnly;
        Ending ending;
        std::vector<std::string> said;
    } cases[] = {
        {"a full disk after a kill",
         false,
         Ending::killed,
         {"Could not analyse the swings: The disk is full."}},
        {"a full disk after quitting",
         false,
         Ending::quit,
         {"Could not analyse the swings: The disk is full."}},
        // Nothing beside the database, as an earlier version's close left it.
        {"a full disk after an earlier version quit",
         false,
         Ending::quitByAnEarlierVersion,
         {"Could not analyse the swings: The disk is full."}},
        // The opening says what keeps the analysis from storing anything.
        {"a read-only disk after a kill", true, Ending::killed, {"The disk is read-only."}},
        {"a read-only disk after quitting", true, Ending::quit, {"The disk is read-only."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SmallDisk disk(home.dataHome(), "16m");
        if (!disk.ready())
            GTEST_SKIP() << disk.why;
        const auto swings = leftBy(c.ending, 2);
        if (c.readOnly) {
            ASSERT_TRUE(makeReadOnly(disk)) << std::strerror(errno);
        }

        // Every opening says it once, and none starts the work.
        for (int opening = 0; opening < 2; ++opening) {
            SCOPED_TRACE(opening);
            // Full to the last byte at each opening: closing the library gives back the room its
            // log took.
            if (!c.readOnly) {
                disk.fill();
                ASSERT_TRUE(disk.full()) << "the disk still takes bytes";
            }
            ASSERT_NO_FATAL_FAILURE(openWatchingAnalysis());
            EXPECT_EQ(alertsNow(), c.said);
            EXPECT_EQ(activities, std::vector<std::string>{});
            EXPECT_FALSE(library().analysis().isPending(swings[0].sessionID));
            EXPECT_FALSE(library().analysis().isPending(swings[1].sessionID));
            close();
        }

        if (c.readOnly)
            ASSERT_TRUE(makeWritable(disk)) << std::strerror(errno);
        else
            disk.empty();
        ASSERT_NO_FATAL_FAILURE(openWatchingAnalysis());
        ASSERT_TRUE(AppTestSupport::waitUntil([&] { return !activities.empty(); }));
        EXPECT_EQ(activities.front(), App::SessionAnalysis::trackingText);
        EXPECT_EQ(alertsNow(), std::vector<std::string>{});
        close();
    }
}

// A process killed while a deletion waited for room left its trace; the next start finishes it,
// and when the disk refuses that too (still full, or read-only now) the golfer hears of the disk
// once, in the words of what was deleted: the analysis, which the same disk refuses, and the
// opening's word on a read-only disk join that alert.
TEST_F(DiskRefusal, AtTheStartAfterAKillADiskThatRefusesIsOneAlert)
{
    const struct {
        const char* name;
        bool readOnly;
        bool session;
        std::string said;
    } cases[] = {
        {"a swing, the disk full", false, false, "Could not delete that swing: The disk is full."},
        {"a session, the disk full", false, true,
         "Could not delete that session: The disk is full."},
        {"a swing, the disk read-only", true, false,
         "Could not delete that swing: The disk is read-only."},
        {"a session, the disk read-only", true, true,
         "Could not delete that session: The disk is read-only."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SmallDisk disk(home.dataHome(), "16m");
        if (!disk.ready())
            GTEST_SKIP() << disk.why;
        const auto swings = leftByAKill(2);
        // What the killed process left of the deletion: the swing's folder renamed into its
        // trace (with the session the golfer deleted) and emptied, the rows still living.
        const fs::path media = home.libraryRoot() / "Media";
        const fs::path trace = media / SwingModel::DeletionTrace::folderName(
                                           swings[0].id, c.session ? swings[0].sessionID : "");
        fs::rename(media / swings[0].id, trace);
        for (const auto& entry : fs::directory_iterator(trace))
            fs::remove_all(entry.path());
        if (c.readOnly) {
            ASSERT_TRUE(disk.makeReadOnly()) << std::strerror(errno);
        } else {
            disk.fill();
            ASSERT_TRUE(disk.full()) << "the disk still takes bytes";
        }

        ASSERT_NO_FATAL_FAILURE(openWatchingAnalysis());
        EXPECT_EQ(alertsNow(), std::vector<std::string>{c.said});
        EXPECT_EQ(activities, std::vector<std::string>{});
        EXPECT_TRUE(library().model().deletionsNotSaved());
        const auto listed = [&](const SwingRecord& swing) {
            return library()
                .sidebar()
                .model()
                ->indexOf(SwingModel::LibrarySelection::forSwing(swing.id))
                .isValid();
        };
        EXPECT_FALSE(listed(swings[0]));
        EXPECT_TRUE(listed(swings[1]));
        close();
    }
}
