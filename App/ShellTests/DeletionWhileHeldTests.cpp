#include "AfterCommit.h"
#include "HostileMovie.h"
#include "RefusedWritesFixture.h"
#include "SmallDisk.h"

#include "LibraryArchive/LibraryImporter.h"
#include "ReviewUI/LibrarySidebar.h"
#include "ReviewUI/VideoSurface.h"
#include "SwingModel/DeletionTrace.h"
#include "SwingModel/MediaHolds.h"
#include "Sync/MediaSync.h"
#include "ZuruvEri/MediaInput.h"
#include "ZuruvEri/MediaJobGate.h"
#include "ZuruvEri/VideoFrameReader.h"

#include <QElapsedTimer>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <random>
#include <string_view>
#include <utility>

using namespace ShellTest;
using SwingModel::LibrarySelection;
using SwingModel::SwingRecord;

namespace {

/// Holds the library export's worker just before it writes one entry, until the test lets it
/// go; lets it go on its own when the test ends early.
class ExportStop {
public:
    ~ExportStop() { letGo(); }
    std::string entry;
    /// How long the export takes over each entry: a slow disk, so that it lasts.
    std::chrono::milliseconds pace{0};
    /// On the exporting thread.
    void writing(const std::string& name)
    {
        std::unique_lock lock(mutex_);
        if (pace.count() > 0)
            turn_.wait_for(lock, pace, [&] { return go_; });
        if (name != entry)
            return;
        reached_ = true;
        turn_.notify_all();
        turn_.wait(lock, [&] { return go_; });
    }
    bool reached()
    {
        const std::lock_guard lock(mutex_);
        return reached_;
    }
    /// Waits without turning the event loop (for a caller inside a write of the library).
    bool reachedWithin(std::chrono::milliseconds guard)
    {
        std::unique_lock lock(mutex_);
        return turn_.wait_for(lock, guard, [&] { return reached_; });
    }
    void letGo()
    {
        {
            const std::lock_guard lock(mutex_);
            go_ = true;
        }
        turn_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable turn_;
    bool reached_ = false;
    bool go_ = false;
};

std::string bytesOf(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::map<std::string, std::string> filesUnder(const fs::path& folder)
{
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file())
            files[entry.path().lexically_relative(folder).string()] = bytesOf(entry.path());
    return files;
}

/// What holds the deleted swing's media while the golfer deletes it, and lets go later.
struct Holder {
    const char* name;
    /// Takes hold; returns what lets go.
    std::function<std::function<void()>(const SwingRecord& doomed)> hold;
    /// The library export, which reads the media folder by its names.
    bool libraryExport = false;
    /// It holds a folder around the swing's folder, and finds the swing's files by its name.
    bool aroundTheFolder = false;
};

class DeletionWhileHeld : public RefusedWrites {
protected:
    std::shared_ptr<ExportStop> exportStop = std::make_shared<ExportStop>();
    /// `kept` with a second, larger file, and `doomed`, whose identifier sorts after it: an
    /// export writes the whole of `kept` before it reaches `doomed`.
    std::optional<SwingRecord> kept, doomed;
    /// Done as the save panel answers, in the turn that chooses the export's destination.
    std::function<void()> asTheDestinationIsChosen;

    void SetUp() override
    {
        RefusedWrites::SetUp();
        App::LibraryPortabilityCoordinator::Platform platform;
        platform.chooseExportDestination = [this](const std::string& name) {
            auto answer = chooser.chooseExportDestination(name);
            if (auto done = std::exchange(asTheDestinationIsChosen, {}))
                done();
            return answer;
        };
        platform.startNewInstance = [] { return true; };
        platform.terminate = [] {};
        platform.appVersion = {"1.0", "1"};
        // Read on the exporting thread while an export runs, and replaced only between them.
        platform.exportWriting = [this](const std::string& entry) { exportStop->writing(entry); };
        portability = std::make_unique<App::LibraryPortabilityCoordinator>(platform);
    }

    void TearDown() override
    {
        exportStop->letGo();
        window.reset();
        portability.reset();
        RefusedWrites::TearDown();
    }

    void addSwings()
    {
        ASSERT_TRUE(
            AppTestSupport::waitUntil([&] { return bool(library().model().onSessionImported()); }));
        kept = addSwing();
        doomed = addSwing();
        if (doomed->id < kept->id)
            std::swap(kept, doomed);
        std::string bytes(1 << 20, '\0');
        std::mt19937 noise(7);
        for (char& byte : bytes)
            byte = static_cast<char>(noise());
        std::ofstream(environment()->mediaFolder() / kept->id / "filmstrip.heic", std::ios::binary)
            << bytes;
    }

    void deleteSwing(const SwingRecord& swing)
    {
        auto& sidebar = library().sidebar();
        QMenu* menu =
            sidebar.openMenu(sidebar.model()->indexOf(LibrarySelection::forSwing(swing.id)));
        ASSERT_NE(menu, nullptr);
        ASSERT_EQ(menu->actions().at(0)->text(), "Delete Swing");
        menu->actions().at(0)->trigger();
    }

    void deleteSession(const std::string& sessionID)
    {
        auto& sidebar = library().sidebar();
        QMenu* menu =
            sidebar.openMenu(sidebar.model()->indexOf(LibrarySelection::forSession(sessionID)));
        ASSERT_NE(menu, nullptr);
        ASSERT_EQ(menu->actions().at(0)->text(), "Delete Session…");
        menu->actions().at(0)->trigger();
        auto* dialog = sidebar.findChild<QMessageBox*>("deleteSessionDialog");
        ASSERT_NE(dialog, nullptr);
        dialog->findChild<QPushButton*>("confirmDelete")->click();
    }

    bool listed(const SwingRecord& swing)
    {
        return library().sidebar().model()->indexOf(LibrarySelection::forSwing(swing.id)).isValid();
    }
    bool hasMedia(const SwingRecord& swing)
    {
        return fs::exists(environment()->mediaFolder() / swing.id);
    }

    /// Deletes `doomed` (or its `session`) from the sidebar while `holder` holds its media, on a
    /// disk that is `full` or not, lets go, and closes the window.
    void deleteWhileHeld(const Holder& c, bool full, bool session = false)
    {
        std::optional<SmallDisk> disk;
        if (full) {
            disk.emplace(home.dataHome(), "16m");
            if (!disk->ready())
                GTEST_SKIP() << disk->why;
        }
        ASSERT_NO_FATAL_FAILURE(open());
        ASSERT_NO_FATAL_FAILURE(addSwings());
        const auto keptFiles = filesUnder(environment()->mediaFolder() / kept->id);
        const auto keptRow = environment()->swings().fetch(kept->id);
        QSignalSpy removed(&library().model(), &App::LibraryViewModel::mediaRemoved);
        const std::function<void()> letGo = c.hold(*doomed);
        if (full) {
            disk->fill();
            ASSERT_TRUE(disk->full()) << "the disk still takes bytes";
        }

        if (session) {
            ASSERT_NO_FATAL_FAILURE(deleteSession(doomed->sessionID));
        } else {
            ASSERT_NO_FATAL_FAILURE(deleteSwing(*doomed));
        }
        EXPECT_FALSE(listed(*doomed));
        // A full disk stores the row in the room the media makes once it goes.
        EXPECT_EQ(environment()->swings().fetch(doomed->id).has_value(), full);
        // Held: a while of the event loop removes nothing. A reader of the folder by its names
        // finds it where it was; a reader of an open file reads on wherever a full disk's
        // trace took it.
        EXPECT_FALSE(AppTestSupport::waitUntil([&] { return removed.count() > 0; }, 300));
        const fs::path stays =
            environment()->mediaFolder() / (full && !c.aroundTheFolder
                                                ? SwingModel::DeletionTrace::folderName(
                                                      doomed->id, session ? doomed->sessionID : "")
                                                : doomed->id);
        EXPECT_EQ(fs::exists(stays) ? filesUnder(stays).size() : 0u, 1u);

        letGo();
        ASSERT_TRUE(AppTestSupport::waitUntil([&] { return removed.count() > 0; }))
            << "the media never went";
        EXPECT_FALSE(hasMedia(*doomed));
        EXPECT_FALSE(environment()->swings().fetch(doomed->id).has_value());
        EXPECT_FALSE(library().model().isNotSaved());
        EXPECT_TRUE(listed(*kept));
        EXPECT_EQ(filesUnder(environment()->mediaFolder() / kept->id), keptFiles);

        if (c.libraryExport) {
            ASSERT_TRUE(AppTestSupport::waitUntil([&] { return !portability->isTaskRunning(); }));
            EXPECT_EQ(portability->errorMessage(), std::nullopt);
            // Written before the golfer deleted, the archive holds both swings.
            EXPECT_EQ(portability->statusMessage(), "Exported 2 swings.");
            const fs::path archive = home.dataHome().parent_path() / "Swing Library.zip";
            ASSERT_TRUE(fs::exists(archive));
            EXPECT_NO_THROW(MediaFixtures::run("unzip -tqq " + MediaFixtures::quoted(archive)));
            const fs::path root = home.dataHome().parent_path() / "Restored";
            LibraryArchive::LibraryImporter importer;
            ASSERT_NO_THROW(importer.commit(importer.prepare(archive, root), root));
            {
                App::AppEnvironment restored(root);
                EXPECT_EQ(restored.swings().fetch(kept->id), keptRow);
            }
            EXPECT_EQ(filesUnder(root / "Media" / kept->id), keptFiles);
            fs::remove_all(root);
            fs::remove(archive);
        }
        window.reset();
        App::AppEnvironment::setCurrent(nullptr);
    }

    /// When the deletion comes: `turns` as in the test; `slow`: in the `turns`th turn of a slow
    /// export that does not wait at its first media file.
    struct Moment {
        int turns;
        bool slow;
    };
    static constexpr std::chrono::milliseconds slowEntry{100};

    /// Three swings, each with a filmstrip of 1 MB, ordered by identifier.
    std::vector<SwingRecord> addThreeSwings()
    {
        std::vector<SwingRecord> swings{addSwing(), addSwing(), addSwing()};
        std::ranges::sort(swings, {}, &SwingRecord::id);
        std::mt19937 noise(7);
        std::string bytes(1 << 20, '\0');
        for (const SwingRecord& swing : swings) {
            for (char& byte : bytes)
                byte = static_cast<char>(noise());
            std::ofstream(environment()->mediaFolder() / swing.id / "filmstrip.heic",
                          std::ios::binary)
                << bytes;
        }
        return swings;
    }

    /// One turn of the event loop as the window has them: it waits for something to do (a
    /// timer wakes it at least every 50 ms).
    static void oneTurn() { QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents); }

    /// How many turns the first second of a slow export of `addThreeSwings` takes (all of them
    /// when it ends sooner). Measured, not judged: it only says which turns to try.
    int turnsOfASlowExportsFirstSecond()
    {
        exportStop = std::make_shared<ExportStop>();
        exportStop->pace = slowEntry;
        open();
        if (HasFatalFailure() ||
            !AppTestSupport::waitUntil([&] { return bool(library().model().onSessionImported()); }))
            return 0;
        addThreeSwings();
        const fs::path archive = home.dataHome().parent_path() / "Swing Library.zip";
        chooser.answers.push_back(archive);
        QTimer wake;
        wake.start(50);
        window->findChild<QAction*>("exportLibrary")->trigger();
        QElapsedTimer clock;
        clock.start();
        int turns = 0;
        while (portability->isTaskRunning() && clock.elapsed() < 1000) {
            oneTurn();
            ++turns;
        }
        exportStop->letGo();
        AppTestSupport::waitUntil([&] { return !portability->isTaskRunning(); });
        window.reset();
        App::AppEnvironment::setCurrent(nullptr);
        portability->setErrorMessage(std::nullopt);
        fs::remove(archive);
        fs::remove_all(home.libraryRoot());
        return turns;
    }

    /// Exports a library of three swings and deletes the middle one, or its session, at
    /// `when`; judges the archive.
    void deleteAsTheExportStarts(bool session, Moment when)
    {
        SCOPED_TRACE(std::string(session ? "its session" : "the swing") + " deleted " +
                     std::to_string(when.turns) + " turns after the " + (when.slow ? "slow " : "") +
                     "export started");
        const fs::path archive = home.dataHome().parent_path() / "Swing Library.zip";
        const fs::path restoredRoot = home.dataHome().parent_path() / "Restored";
        exportStop = std::make_shared<ExportStop>();
        ASSERT_NO_FATAL_FAILURE(open());
        ASSERT_TRUE(
            AppTestSupport::waitUntil([&] { return bool(library().model().onSessionImported()); }));
        const std::vector<SwingRecord> swings = addThreeSwings();
        const SwingRecord doomed = swings[1];
        std::map<std::string, std::map<std::string, std::string>> files;
        std::map<std::string, std::optional<SwingRecord>> keptRows;
        for (const SwingRecord& swing : swings)
            files[swing.id] = filesUnder(environment()->mediaFolder() / swing.id);
        for (const SwingRecord& swing : {swings[0], swings[2]})
            keptRows[swing.id] = environment()->swings().fetch(swing.id);
        QSignalSpy removed(&library().model(), &App::LibraryViewModel::mediaRemoved);
        const auto remove = [&] {
            if (session)
                deleteSession(doomed.sessionID);
            else
                deleteSwing(doomed);
        };

        if (when.slow)
            exportStop->pace = slowEntry;
        else
            exportStop->entry = "Media/" + swings[0].id + "/filmstrip.heic";
        chooser.answers.push_back(archive);
        if (when.turns == -2)
            asTheDestinationIsChosen = [&] { ASSERT_NO_FATAL_FAILURE(remove()); };
        if (when.turns == -1) {
            ASSERT_NO_FATAL_FAILURE(remove());
        }
        QTimer wake;
        wake.start(50);
        window->findChild<QAction*>("exportLibrary")->trigger();
        for (int turn = 0; turn < when.turns; ++turn)
            when.slow ? oneTurn() : QCoreApplication::processEvents();
        if (when.turns >= 0) {
            ASSERT_NO_FATAL_FAILURE(remove());
        }
        // The export waits at its first media file, or writes on slowly, while the deletion
        // goes on as far as it may.
        AppTestSupport::waitUntil([&] { return removed.count() > 0; }, 300);
        exportStop->letGo();

        ASSERT_TRUE(AppTestSupport::waitUntil([&] { return !portability->isTaskRunning(); }));
        EXPECT_EQ(portability->errorMessage(), std::nullopt);
        const auto said = portability->statusMessage().value_or("");
        EXPECT_TRUE(said == "Exported 2 swings." || said == "Exported 3 swings.") << said;
        ASSERT_TRUE(AppTestSupport::waitUntil([&] { return removed.count() > 0; }))
            << "the media never went";
        EXPECT_FALSE(hasMedia(doomed));
        EXPECT_FALSE(environment()->swings().fetch(doomed.id).has_value());

        ASSERT_TRUE(fs::exists(archive));
        EXPECT_NO_THROW(MediaFixtures::run("unzip -tqq " + MediaFixtures::quoted(archive)));
        LibraryArchive::LibraryImporter importer;
        ASSERT_NO_THROW(importer.commit(importer.prepare(archive, restoredRoot), restoredRoot));
        {
            App::AppEnvironment restored(restoredRoot);
            for (const auto& [id, row] : keptRows) {
                EXPECT_EQ(restored.swings().fetch(id), row);
                EXPECT_EQ(filesUnder(restoredRoot / "Media" / id), files[id]);
            }
            // Living in the archive, the swing has every file; deleted, it has them all (the
            // library held them still) or none.
            const fs::path doomedMedia = restoredRoot / "Media" / doomed.id;
            if (restored.swings().fetch(doomed.id) || fs::exists(doomedMedia)) {
                EXPECT_EQ(filesUnder(doomedMedia), files[doomed.id]);
            }
        }
        window.reset();
        App::AppEnvironment::setCurrent(nullptr);
        portability->setErrorMessage(std::nullopt);
        fs::remove_all(restoredRoot);
        fs::remove(archive);
        fs::remove_all(home.libraryRoot());
    }

    /// Two sessions of two swings, each with a filmstrip of 1 MB, in the open library.
    std::vector<SwingRecord> addTwoSessionsOfTwoSwings()
    {
        std::vector<SwingRecord> swings;
        std::mt19937 noise(11);
        std::string bytes(1 << 20, '\0');
        for (int session = 0; session < 2; ++session) {
            const SwingRecord first = addSwing();
            SwingRecord second = first;
            second.id = SwingModel::Uuid::random();
            second.ordinal = 1;
            second.proxyPath = "Media/" + second.id + "/proxy.mov";
            environment()->swings().save(second);
            fs::create_directories(environment()->mediaFolder() / second.id);
            fs::copy_file(environment()->libraryRoot() / first.proxyPath,
                          environment()->libraryRoot() / second.proxyPath);
            for (const SwingRecord& swing : {first, second}) {
                for (char& byte : bytes)
                    byte = static_cast<char>(noise());
                std::ofstream(environment()->mediaFolder() / swing.id / "filmstrip.heic",
                              std::ios::binary)
                    << bytes;
                swings.push_back(*environment()->swings().fetch(swing.id));
            }
        }
        library().model().reload();
        return swings;
    }

    /// Exports a library of two sessions of two swings on a small disk, its writing undelayed,
    /// and deletes the first session's second swing, or that session, `turns` turns of the event
    /// loop after the export's action was triggered (-1: as the save panel answers). The export
    /// either says it exported the library and leaves an archive that imports whole, every
    /// other swing in it as it was, or says it could not and leaves no archive.
    void deleteInTheTurnsOfTheExportsStart(bool session, int turns)
    {
        SCOPED_TRACE(std::string(session ? "its session" : "the swing") + " deleted " +
                     (turns < 0 ? std::string("as the save panel answered")
                                : std::to_string(turns) + " turns after the export's action"));
        SmallDisk disk(home.dataHome(), "96m");
        exportStop = std::make_shared<ExportStop>();
        ASSERT_NO_FATAL_FAILURE(open());
        ASSERT_TRUE(
            AppTestSupport::waitUntil([&] { return bool(library().model().onSessionImported()); }));
        const std::vector<SwingRecord> swings = addTwoSessionsOfTwoSwings();
        const SwingRecord doomed = swings[1];
        std::map<std::string, std::map<std::string, std::string>> files;
        std::map<std::string, std::optional<SwingRecord>> rows;
        for (const SwingRecord& swing : swings) {
            files[swing.id] = filesUnder(environment()->mediaFolder() / swing.id);
            rows[swing.id] = environment()->swings().fetch(swing.id);
        }
        const auto goneWithIt = [&](const SwingRecord& swing) {
            return swing.id == doomed.id || (session && swing.sessionID == doomed.sessionID);
        };
        const fs::path folder = home.dataHome().parent_path() / "Backups";
        fs::create_directories(folder);
        const fs::path archive = folder / "Swing Library.zip";
        const fs::path restoredRoot = home.dataHome().parent_path() / "Restored";
        const auto remove = [&] {
            if (session)
                deleteSession(doomed.sessionID);
            else
                deleteSwing(doomed);
        };
        chooser.answers.push_back(archive);
        if (turns < 0)
            asTheDestinationIsChosen = [&] { ASSERT_NO_FATAL_FAILURE(remove()); };
        window->findChild<QAction*>("exportLibrary")->trigger();
        for (int turn = 0; turn < turns; ++turn)
            QCoreApplication::processEvents();
        if (turns >= 0) {
            ASSERT_NO_FATAL_FAILURE(remove());
        }
        ASSERT_TRUE(AppTestSupport::waitUntil([&] { return !portability->isTaskRunning(); }));
        const auto error = portability->errorMessage();
        if (error) {
            EXPECT_TRUE(error->starts_with("Could not export the library: ")) << *error;
            EXPECT_FALSE(fs::exists(archive)) << "an archive is left after: " << *error;
        } else {
            const auto said = portability->statusMessage().value_or("");
            EXPECT_TRUE(said == "Exported 4 swings." ||
                        said == (session ? "Exported 2 swings." : "Exported 3 swings."))
                << said;
            ASSERT_TRUE(fs::exists(archive));
            EXPECT_NO_THROW(MediaFixtures::run("unzip -tqq " + MediaFixtures::quoted(archive)));
            LibraryArchive::LibraryImporter importer;
            ASSERT_NO_THROW(importer.commit(importer.prepare(archive, restoredRoot), restoredRoot));
            App::AppEnvironment restored(restoredRoot);
            std::int64_t living = 0;
            for (const SwingRecord& swing : swings) {
                const auto row = restored.swings().fetch(swing.id);
                const fs::path media = restoredRoot / "Media" / swing.id;
                living += row ? 1 : 0;
                if (!goneWithIt(swing)) {
                    EXPECT_EQ(row, rows[swing.id]);
                    EXPECT_EQ(filesUnder(media), files[swing.id]);
                } else if (row || fs::exists(media)) {
                    // Living in the archive, the swing has every file; deleted, it has them all
                    // (the library held them still) or none.
                    EXPECT_EQ(filesUnder(media), files[swing.id]);
                }
            }
            EXPECT_EQ(said, "Exported " + std::to_string(living) + " swings.");
        }
        // Everything the export staged beside its destination is gone.
        for (const auto& entry : fs::directory_iterator(folder))
            EXPECT_EQ(entry.path(), archive);
        window.reset();
        App::AppEnvironment::setCurrent(nullptr);
        portability->setErrorMessage(std::nullopt);
        fs::remove_all(restoredRoot);
        fs::remove_all(folder);
        fs::remove_all(home.libraryRoot());
    }
};

} // namespace

// A deletion removes a swing's media only once nothing holds it, whoever that is: an export of
// the library writing its archive, a comparison showing it beside the swing on screen, a reader
// of its movie the window does not know, a phone being sent its movie. The swing leaves the window
// at once; its media stays where its reader finds it while held and goes once the holder let go.
// Its row is stored deleted at once, or on a full disk in the room its media makes. The export goes
// on undisturbed: its archive is whole, and a library made from it holds every other swing as it
// was.
TEST_F(DeletionWhileHeld, TheMediaWaitsForWhoeverHoldsItAndTheExportIsWritten)
{
    std::optional<ZuruvEri::VideoFrameReader> reader;
    std::optional<Sync::MediaSync::Outgoing> sending;
    const Holder holders[] = {
        {"an export of the library",
         [this](const SwingRecord&) -> std::function<void()> {
             exportStop->entry = "Media/" + kept->id + "/proxy.mov";
             chooser.answers.push_back(home.dataHome().parent_path() / "Swing Library.zip");
             window->findChild<QAction*>("exportLibrary")->trigger();
             EXPECT_TRUE(AppTestSupport::waitUntil([&] { return exportStop->reached(); }))
                 << "the export never reached the kept swing's movie";
             return [this] { exportStop->letGo(); };
         },
         true, true},
        {"a reader of the media folder",
         [this](const SwingRecord&) -> std::function<void()> {
             auto held = std::make_shared<SwingModel::MediaHolds::Hold>(
                 SwingModel::MediaHolds::shared().hold(environment()->mediaFolder()));
             return [held] { held->release(); };
         },
         false, true},
        {"a comparison beside the swing on screen",
         [this](const SwingRecord& doomed) -> std::function<void()> {
             review(*kept);
             EXPECT_NE(screen(), nullptr);
             if (!screen())
                 return [] {};
             screen()->findChild<QAction*>("compareAction")->trigger();
             auto* picker = window->findChild<ReviewUI::ComparisonPicker*>();
             auto* comparison = picker ? compareWithFirstOffered(*window, *picker) : nullptr;
             EXPECT_NE(comparison, nullptr);
             EXPECT_TRUE(AppTestSupport::waitUntil([&] {
                 return !AppTestSupport::openFilesUnder(environment()->mediaFolder() / doomed.id)
                             .empty();
             })) << "the comparison never opened the other movie";
             return [this] {
                 if (auto* comparison = window->findChild<ReviewUI::ComparisonView*>())
                     comparison->close();
             };
         }},
        {"a reader of its movie",
         [&](const SwingRecord& doomed) -> std::function<void()> {
             reader.emplace(environment()->libraryRoot() / doomed.proxyPath,
                            ZuruvEri::VideoFrameReader::Options{});
             return [&] { reader.reset(); };
         }},
        {"a phone being sent its movie",
         [&](const SwingRecord& doomed) -> std::function<void()> {
             auto opened =
                 Sync::MediaSync(environment()->libraryRoot()).openForSending(doomed.proxyPath);
             EXPECT_TRUE(opened.has_value());
             if (opened)
                 sending.emplace(std::move(*opened));
             return [&] { sending.reset(); };
         }},
    };
    for (const bool full : {false, true}) {
        for (const Holder& c : holders) {
            SCOPED_TRACE(std::string(c.name) + (full ? ", the disk full" : ""));
            exportStop = std::make_shared<ExportStop>();
            deleteWhileHeld(c, full);
            exportStop->letGo();
            window.reset();
            App::AppEnvironment::setCurrent(nullptr);
            fs::remove_all(home.libraryRoot());
        }
    }
}

// A hold on a folder keeps everything in it where it is: whoever holds the media folder, the
// library's folder or the swing's own folder, by its names or as an open folder, finds the
// swing's folder in its place after the golfer deleted the swing or its session from the
// sidebar, with room or on a full disk, until it lets go; then the media goes.
TEST_F(DeletionWhileHeld, AHeldFolderKeepsTheSwingsFolderInPlaceUntilItLetsGo)
{
    using Reading = SwingModel::MediaHolds::Reading;
    struct FolderHold {
        const char* name;
        std::function<fs::path(App::AppEnvironment&, const SwingRecord&)> folder;
    };
    const FolderHold folders[] = {
        {"the media folder", [](App::AppEnvironment& environment,
                                const SwingRecord&) { return environment.mediaFolder(); }},
        {"the library's folder", [](App::AppEnvironment& environment,
                                    const SwingRecord&) { return environment.libraryRoot(); }},
        {"the swing's folder",
         [](App::AppEnvironment& environment, const SwingRecord& doomed) {
             return environment.mediaFolder() / doomed.id;
         }},
    };
    for (const FolderHold& folder : folders)
        for (const Reading reading : {Reading::openFile, Reading::byName})
            for (const bool session : {false, true})
                for (const bool full : {false, true}) {
                    const std::string name = std::string("a hold on ") + folder.name +
                                             (reading == Reading::byName ? " by its names" : "");
                    SCOPED_TRACE(name + (session ? ", its session deleted" : ", it deleted") +
                                 (full ? ", the disk full" : ""));
                    const Holder holder{
                        name.c_str(),
                        [&](const SwingRecord& doomed) -> std::function<void()> {
                            auto held = std::make_shared<SwingModel::MediaHolds::Hold>(
                                SwingModel::MediaHolds::shared().hold(
                                    folder.folder(*environment(), doomed), reading));
                            return [held] { held->release(); };
                        },
                        false, true};
                    deleteWhileHeld(holder, full, session);
                    window.reset();
                    App::AppEnvironment::setCurrent(nullptr);
                    fs::remove_all(home.libraryRoot());
                }
}

// What the library removes as it opens waits for whoever holds it as the sidebar's deletions
// do: the media of a deletion a killed process left traced, and of a swing a phone deleted
// (whose folder no swing owns any more). Held by a reader of the media folder, it stays whole
// while the library opens and settles; once the reader lets go, it goes. The kept swing is
// untouched either way.
TEST_F(DeletionWhileHeld, WhatTheLibraryRemovesAsItOpensWaitsForItsHolders)
{
    struct Leftover {
        const char* name;
        /// Leaves `doomed` as the case has it, the window closed; returns the folder its media
        /// is then in.
        std::function<fs::path(const SwingRecord& doomed)> leave;
    };
    const Leftover leftovers[] = {
        {"a deletion a killed process left traced",
         [this](const SwingRecord& doomed) {
             const fs::path trace =
                 environment()->mediaFolder() / SwingModel::DeletionTrace::folderName(doomed.id);
             fs::rename(environment()->mediaFolder() / doomed.id, trace);
             return trace;
         }},
        {"a swing a phone deleted",
         [this](const SwingRecord& doomed) {
             environment()->swings().softDelete(doomed.id);
             return environment()->mediaFolder() / doomed.id;
         }},
    };
    for (const Leftover& leftover : leftovers) {
        SCOPED_TRACE(leftover.name);
        ASSERT_NO_FATAL_FAILURE(open());
        ASSERT_NO_FATAL_FAILURE(addSwings());
        const auto keptFiles = filesUnder(environment()->mediaFolder() / kept->id);
        const fs::path media = environment()->mediaFolder();
        window.reset();
        const fs::path left = leftover.leave(*doomed);
        App::AppEnvironment::setCurrent(nullptr);
        auto held = std::make_optional(SwingModel::MediaHolds::shared().hold(media));

        ASSERT_NO_FATAL_FAILURE(open());
        EXPECT_FALSE(listed(*doomed));
        // Held: a while of the event loop removes nothing.
        AppTestSupport::waitUntil([&] { return !fs::exists(left); }, 300);
        EXPECT_EQ(fs::exists(left) ? filesUnder(left).size() : 0u, 1u);

        held.reset();
        EXPECT_TRUE(AppTestSupport::waitUntil([&] { return !fs::exists(left); }))
            << "the media never went";
        EXPECT_FALSE(hasMedia(*doomed));
        EXPECT_EQ(filesUnder(media / kept->id), keptFiles);
        window.reset();
        App::AppEnvironment::setCurrent(nullptr);
        fs::remove_all(home.libraryRoot());
    }
}

// A swing of a library of two sessions of two swings, or its session, deleted from the sidebar
// as the save panel answers, in the very call that triggered the export, or in any of the next
// 20 turns of the event loop, on a small disk and with the export written as fast as it goes:
// the export either says it exported the library and its archive imports whole, every other swing
// in it byte for byte, or it says it could not and leaves no archive.
TEST_F(DeletionWhileHeld, ADeletionInTheExportsFirstTurnsLeavesAWholeArchiveOrNone)
{
    if (const SmallDisk probe(home.dataHome(), "96m"); !probe.ready())
        GTEST_SKIP() << probe.why;
    for (const bool session : {true, false})
        for (int turns = -1; turns <= 20; ++turns)
            ASSERT_NO_FATAL_FAILURE(deleteInTheTurnsOfTheExportsStart(session, turns));
}

// A session of two swings deleted from the sidebar while an export of the library waits for its
// turn, the export copying the database right after the library stored the deletion's first
// write: the archive holds that session with both its swings or, as here, none of it, and says
// so; the other session is in it whole, every swing as it was, byte for byte.
TEST_F(DeletionWhileHeld, TheExportsCopyAfterADeletionsFirstWriteHoldsTheSessionWholeOrNone)
{
    ASSERT_NO_FATAL_FAILURE(open());
    ASSERT_TRUE(
        AppTestSupport::waitUntil([&] { return bool(library().model().onSessionImported()); }));
    const std::vector<SwingRecord> swings = addTwoSessionsOfTwoSwings();
    const std::string doomed = swings[0].sessionID;
    std::map<std::string, std::map<std::string, std::string>> files;
    std::map<std::string, std::optional<SwingRecord>> rows;
    for (const SwingRecord& swing : swings) {
        files[swing.id] = filesUnder(environment()->mediaFolder() / swing.id);
        rows[swing.id] = environment()->swings().fetch(swing.id);
    }
    // Reached once the export has copied the database: its media follows, in identifier order.
    exportStop->entry =
        "Media/" + std::ranges::min(swings, {}, &SwingRecord::id).id + "/filmstrip.heic";
    const fs::path archive = home.dataHome().parent_path() / "Swing Library.zip";
    const fs::path restoredRoot = home.dataHome().parent_path() / "Restored";

    // The export waits for its turn at the media gate, before it copies anything.
    std::optional<ZuruvEri::MediaJobGate::Lease> turn(ZuruvEri::MediaJobGate::shared().acquire());
    chooser.answers.push_back(archive);
    window->findChild<QAction*>("exportLibrary")->trigger();
    ASSERT_TRUE(AppTestSupport::waitUntil(
        [] { return ZuruvEri::MediaJobGate::shared().waitingCount() > 0; }));
    bool copied = false;
    {
        const AfterCommit firstWrite(environment()->database().writer(), [&] {
            if (!turn)
                return;
            turn.reset();
            copied = exportStop->reachedWithin(std::chrono::milliseconds(AppTestSupport::hangMs));
        });
        ASSERT_NO_FATAL_FAILURE(deleteSession(doomed));
    }
    turn.reset();
    EXPECT_TRUE(copied) << "the export never copied the library after the deletion's first write";
    exportStop->letGo();

    ASSERT_TRUE(AppTestSupport::waitUntil([&] { return !portability->isTaskRunning(); }));
    EXPECT_EQ(portability->errorMessage(), std::nullopt);
    EXPECT_EQ(portability->statusMessage(), "Exported 2 swings.");
    ASSERT_TRUE(fs::exists(archive));
    LibraryArchive::LibraryImporter importer;
    ASSERT_NO_THROW(importer.commit(importer.prepare(archive, restoredRoot), restoredRoot));
    {
        App::AppEnvironment restored(restoredRoot);
        EXPECT_EQ(restored.sessions().fetch(doomed), std::nullopt);
        for (const SwingRecord& swing : swings) {
            SCOPED_TRACE(swing.id);
            if (swing.sessionID == doomed) {
                EXPECT_EQ(restored.swings().fetch(swing.id), std::nullopt);
            } else {
                EXPECT_EQ(restored.swings().fetch(swing.id), rows[swing.id]);
                EXPECT_EQ(filesUnder(restoredRoot / "Media" / swing.id), files[swing.id]);
            }
        }
    }
    window.reset();
    App::AppEnvironment::setCurrent(nullptr);
    fs::remove_all(restoredRoot);
}

// A swing or its session deleted as the library export starts, as the save panel answers, in
// the very turn its destination is chosen (before the export or after it), in any of its first
// turns, or in any turn of the first second of a slow export, keeps its media until the archive
// is written: the export says it exported the library, its archive is whole, and a library made
// from it holds every other swing as it was, and the deleted one wholly or not at all, as its
// rows say. The deleted swing sorts between the others. In its first turns the export waits at
// its first media file while the deletion has every chance to go on; in its first second it
// writes slowly, and the deletion comes in a turn drawn at random from those the export's first
// second took (VELLORAN_EXPORT_TURN_SEED draws again; VELLORAN_EVERY_EXPORT_TURN=1 tries every
// one).
TEST_F(DeletionWhileHeld, ADeletionAsTheExportStartsLeavesTheArchiveWhole)
{
    // -2: deleted as the save panel answers; -1: in the turn the destination is chosen, just
    // before the export starts; n >= 0: after n turns of the event loop from there.
    const int turnsAfterStart[] = {-2, -1, 0, 1, 2, 3, 5, 8, 13, 21};
    std::vector<Moment> moments;
    for (const int turns : turnsAfterStart)
        moments.push_back({turns, false});

    const int firstSecond = turnsOfASlowExportsFirstSecond();
    ASSERT_GT(firstSecond, 0);
    std::cerr << "The slow export's first second took " << firstSecond << " turns";
    if (const char* every = std::getenv("VELLORAN_EVERY_EXPORT_TURN");
        every && std::string_view(every) == "1") {
        std::cerr << "; every one is tried\n";
        for (int turn = 0; turn <= firstSecond; ++turn)
            moments.push_back({turn, true});
    } else {
        const char* given = std::getenv("VELLORAN_EXPORT_TURN_SEED");
        const auto seed = given ? std::stoul(given) : std::random_device()();
        std::cerr << "; VELLORAN_EXPORT_TURN_SEED=" << seed << "\n";
        RecordProperty("exportTurnSeed", std::to_string(seed));
        std::mt19937 draw(seed);
        moments.push_back({std::uniform_int_distribution(0, firstSecond)(draw), true});
    }
    for (const bool session : {false, true})
        for (const Moment& moment : moments)
            ASSERT_NO_FATAL_FAILURE(deleteAsTheExportStarts(session, moment));
}

// A swing whose movie's index claims 100,000 pictures past its 120: on screen, a jump to any
// frame the movie only claims says the picture is missing, as soon as the jump is answered, and
// the pictures it holds show as ever. Deleted, its media goes once its readers stopped, having
// read no more than the file holds after the deletion.
TEST_F(DeletionWhileHeld, ASwingWhoseMovieClaimsPicturesItLacksSaysSoAndGoesWhenDeleted)
{
    const fs::path movie = MediaFixtures::claimingPastFourSeconds(1);
    ASSERT_NO_FATAL_FAILURE(open());
    ASSERT_TRUE(
        AppTestSupport::waitUntil([&] { return bool(library().model().onSessionImported()); }));
    SwingRecord swing = addSessionWithSwing();
    swing.frameDuration = *SwingModel::FrameDuration::make(1, 30);
    swing.sourceEndFrame = 100'119;
    swing.displaySize = *SwingModel::DisplaySize::make(64, 48);
    environment()->swings().save(swing);
    fs::copy_file(movie, environment()->libraryRoot() / swing.proxyPath,
                  fs::copy_options::overwrite_existing);
    library().model().reload();
    ReviewUI::PlayerView* view = review(swing);
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(view->player().waitUntilReady(std::chrono::milliseconds(AppTestSupport::hangMs)));
    ReviewUI::VideoSurface& surface = *view->videoSurface();
    const struct {
        std::int64_t frame;
        bool held;
    } jumps[] = {{119, true}, {120, false},     {121, false}, {50'060, false},
                 {0, true},   {100'118, false}, {119, true},  {120, false}};
    for (const auto& jump : jumps) {
        SCOPED_TRACE(jump.frame);
        view->seek(jump.frame);
        ASSERT_TRUE(AppTestSupport::waitUntil([&] { return surface.paintedFrame() == jump.frame; }))
            << "the jump was never answered";
        EXPECT_EQ(surface.noPictureText(),
                  jump.held ? QString() : QString("This picture is missing from the recording."));
    }

    QSignalSpy removed(&library().model(), &App::LibraryViewModel::mediaRemoved);
    const auto size = static_cast<std::int64_t>(fs::file_size(movie));
    const auto before = ZuruvEri::MediaInput::workSoFar();
    ASSERT_NO_FATAL_FAILURE(deleteSwing(swing));
    ASSERT_TRUE(AppTestSupport::waitUntil([&] { return removed.count() > 0; }))
        << "the swing's readers never stopped";
    EXPECT_FALSE(hasMedia(swing));
    const auto after = ZuruvEri::MediaInput::workSoFar();
    EXPECT_LE(after.bytes - before.bytes, 32 * size);
    EXPECT_LE(after.zeros - before.zeros, size);
}
