/*
 * Runs the library's export and import commands on a real library, with dialogs, file manager,
 * relaunch and exit replaced by recorders. An export asks for a destination, waits for the media
 * job gate and writes the archive. An import has two stages: an inspection that ends in a pending
 * import or an error, and, once confirmed, a replacement that keeps the previous library and
 * starts a new instance. Both stages work in the background, so the tests poll for their end.
 * Faulty archives are made from a good one by changing entries, raw bytes or the database, and the
 * last tests hook into the check's steps to follow or stop it.
 */
#include "ArchiveTestSupport.h"
#include "LibraryFixture.h"
#include "LibraryTestSupport.h"

#include "App/ArchiveFailureText.h"
#include "App/LibraryPortabilityCoordinator.h"
#include "LibraryArchive/ImportError.h"
#include "LibraryArchive/LibraryExporter.h"
#include "LibraryArchive/ZipReader.h"
#include "LibraryArchive/ZipWriter.h"
#include "Persistence/PoseRepository.h"
#include "Persistence/ShaftPlacementRepository.h"
#include "SwingModel/JsonCoding.h"
#include "Sync/LibraryTransfer.h"
#include "ZuruvEri/MediaJobGate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>

using App::LibraryPortabilityCoordinator;
using AppTestSupport::waitUntil;
namespace fs = std::filesystem;

namespace {

// A real library with two living swings and a deleted one, and a coordinator whose desktop is
// recorded instead of shown.
class PortabilityTest : public LibraryTest::LibraryFixture {
protected:
    // What the replaced dialogs answer. Empty stands for a dialog the user cancelled.
    std::optional<fs::path> exportChoice;
    std::optional<fs::path> archiveChoice;
    std::vector<std::string> proposedNames;
    std::vector<fs::path> revealed;
    std::atomic<int> instancesStarted = 0;
    bool newInstanceStarts = true;
    int terminated = 0;
    // The library the coordinator is told is open. It is asked for again when needed, so a test
    // can set it to null to stand on the recovery screen.
    std::shared_ptr<App::AppEnvironment> open = environment;
    MediaFixtures::TempFolder outside;

    // Has to stay the last member. Members are destroyed in reverse order, so the coordinator and
    // its background work go first, while the fields its callbacks write to still exist.
    std::unique_ptr<LibraryPortabilityCoordinator> coordinator = [this] {
        LibraryPortabilityCoordinator::Platform p;
        p.chooseExportDestination = [this](const std::string& name) {
            proposedNames.push_back(name);
            return exportChoice;
        };
        p.chooseArchive = [this] { return archiveChoice; };
        p.reveal = [this](const fs::path& file) { revealed.push_back(file); };
        p.startNewInstance = [this] {
            ++instancesStarted;
            // False plays a relaunch that fails.
            return newInstanceStarts;
        };
        p.terminate = [this] { ++terminated; };
        p.appVersion = {"0", "0"};
        return std::make_unique<LibraryPortabilityCoordinator>(p, [this] { return open; });
    }();

    // Leaves two living swings and one soft-deleted, so a count that forgets the deletion shows up
    // as 3 instead of 2.
    void SetUp() override
    {
        auto session = addSession("Range");
        addSwing(session.id, 0, 0);
        addSwing(session.id, 1, 100);
        auto gone = addSwing(session.id, 2, 200);
        environment->swings().softDelete(gone.id);
    }

    // Calls the exporter directly and not through the coordinator. The version 2.1 differs from
    // the coordinator's own 0, so a test can tell whose version an inspection reports.
    fs::path exportArchive(const std::string& name)
    {
        auto path = outside / name;
        LibraryArchive::LibraryExporter().exportLibrary(
            environment->libraryRoot(), environment->database(), path, {"2.1", "9"});
        return path;
    }

    // Turns true only when a command's background task has ended, after which its messages and
    // files can be compared.
    bool idle() { return !coordinator->hasUnfinishedTasks(); }
};

} // namespace

TEST(LibraryPortabilityCoordinatorNames, ProposesTheDateInUtc)
{
    // 31 December, 23:30 at five hours west of Greenwich, is already 1 January in UTC.
    auto time = std::chrono::sys_days(std::chrono::year(2025) / 1 / 1) + std::chrono::hours(4) +
                std::chrono::minutes(30);
    EXPECT_EQ(LibraryPortabilityCoordinator::proposedExportName(time),
              "Swing Library 2025-01-01.zip");
}

TEST(LibraryPortabilityCoordinatorNames, WordsTheFreeSpaceAnImportNeedsAndKeepsOtherTexts)
{
    // Sizes are worded in decimal units: 1,167,108,864 bytes round to 1.2 GB, where binary units
    // would give 1.1, and 800,000,000 bytes are exactly 800 MB.
    EXPECT_EQ(App::archiveFailureText(
                  LibraryArchive::ImportError::notEnoughSpace(1'167'108'864, 800'000'000)),
              "The import needs 1.2 GB of free space, but only 800 MB is free.");
    // The two edges of the wording: nothing free has a sentence of its own, and one byte takes the
    // singular.
    for (const auto& [available, said] : std::vector<std::pair<std::int64_t, std::string>>{
             {0, "The import needs 12 MB of free space, but the disk is full."},
             {1, "The import needs 12 MB of free space, but only 1 byte is free."},
         })
        EXPECT_EQ(App::archiveFailureText(
                      LibraryArchive::ImportError::notEnoughSpace(12'000'000, available)),
                  said);
    // The last argument selects the sentence: true for something the schema lacks, false for
    // something it should not have.
    EXPECT_EQ(App::archiveFailureText(
                  LibraryArchive::ImportError::notOurSchema("index", "idx_marker_swing", true)),
              "The database in the archive is not a Velloran library: its index "
              "\u201cidx_marker_swing\u201d is missing.");
    // A virtual table is not the golfer's library failing: the archive is not one of ours.
    EXPECT_EQ(App::archiveFailureText(
                  LibraryArchive::ImportError::notOurSchema("virtual table", "planted", false)),
              "The database in the archive is not a Velloran library: its virtual table "
              "\u201cplanted\u201d is not one Velloran makes.");
    EXPECT_EQ(App::archiveFailureText(
                  LibraryArchive::ImportError::refusedRow("A session row's title is missing.")),
              "The archive holds rows this library cannot take. A session row's title is "
              "missing.");
    // SQLite's own words never reach the golfer.
    EXPECT_EQ(App::archiveFailureText(LibraryArchive::ImportError::migrationFailed(
                  "SQLite error 1: duplicate column name: revision_counter - while executing "
                  "`ALTER TABLE shaft_placement ADD COLUMN revision_counter INTEGER`",
                  1)),
              "The library in the archive could not be brought up to date: its database refused "
              "one of the changes this version makes.");
    EXPECT_EQ(App::archiveFailureText(LibraryArchive::ImportError::integrityCheckFailed(
                  "*** in database main ***\nOn tree page 6 cell 1: invalid page number 99")),
              "The library in the archive is damaged: its database fails its integrity check.");
    EXPECT_EQ(
        App::archiveFailureText(LibraryArchive::ArchiveError::duplicateEntry("manifest.json")),
        "The archive is damaged: it holds more than one file named "
        "\u201cmanifest.json\u201d.");
    // An error of no special kind keeps its own words.
    const std::runtime_error own("A new instance of Velloran could not be started.");
    EXPECT_EQ(App::archiveFailureText(own), own.what());
    // The disk's refusals without the staging folder's name.
    auto refused = [](int error) {
        // Built like the filesystem's own error, with a long path inside. None of the expected
        // sentences contains that path, so it must not leak into the text.
        return App::archiveFailureText(std::filesystem::filesystem_error(
            "cannot create", "/data/app.velloran.Velloran.incoming-1/" + std::string(300, 'n'),
            std::error_code(error, std::generic_category())));
    };
    EXPECT_EQ(refused(ENAMETOOLONG), "A file name is too long for the disk.");
    EXPECT_EQ(refused(ENOSPC), "The disk is full.");
    EXPECT_EQ(refused(EACCES), "Velloran is not allowed to write to the disk there.");
    EXPECT_EQ(refused(EROFS), "The disk is read-only.");
    // A code without a sentence of its own falls back to a general one that ends in the system's
    // description.
    EXPECT_EQ(refused(EIO), "A file could not be read or written: Input/output error.");
}

TEST_F(PortabilityTest, ExportsTheOpenLibraryAndReportsItsLivingSwings)
{
    exportChoice = outside / "Swing Library.zip";
    coordinator->exportLibrary();
    // Shown as soon as the command returns, before the export itself has done anything.
    EXPECT_EQ(coordinator->statusMessage(), "Exporting library…");
    EXPECT_EQ(coordinator->progress(), 0.0);
    ASSERT_TRUE(waitUntil([&] { return idle(); }));

    EXPECT_EQ(coordinator->statusMessage(), "Exported 2 swings.");
    EXPECT_EQ(coordinator->progress(), std::nullopt);
    EXPECT_EQ(coordinator->errorMessage(), std::nullopt);
    // The finished file is shown to the user once, at the place the dialog returned.
    EXPECT_EQ(revealed, std::vector<fs::path>{*exportChoice});
    ASSERT_EQ(proposedNames.size(), 1u);
    // Tests only the start of the name, since the rest is the current date. rfind with position 0
    // can match nowhere but at the beginning.
    EXPECT_EQ(proposedNames[0].rfind("Swing Library ", 0), 0u);
    // An independent program reads the archive and checks the entries against their checksums, so
    // a fault shared by the project's own writer and reader would still show.
    EXPECT_NO_THROW(MediaFixtures::run("unzip -tqq " + MediaFixtures::quoted(*exportChoice)));
    auto manifest = SwingModel::decodeJsonText<LibraryArchive::LibraryManifest>(
        LibraryArchive::ZipReader(*exportChoice).data("manifest.json"));
    // The manifest carries the version handed in through the platform.
    EXPECT_EQ(manifest.app.shortVersion, "0");
    EXPECT_EQ(manifest.app.build, "0");
}

TEST_F(PortabilityTest, ExportWaitsForTheMediaJobGate)
{
    exportChoice = outside / "a.zip";
    {
        // Held only for this block; when it closes, the lease goes and the export may proceed.
        auto lease = ZuruvEri::MediaJobGate::shared().acquire();
        coordinator->exportLibrary();
        // A condition that never holds makes this a plain wait of 300 ms, time enough for an
        // export that ignored the gate to create its file.
        waitUntil([] { return false; }, 300);
        EXPECT_FALSE(fs::exists(*exportChoice));
        EXPECT_EQ(coordinator->progress(), 0.0);
    }
    ASSERT_TRUE(waitUntil([&] { return idle(); }));
    EXPECT_TRUE(fs::exists(*exportChoice));
}

// An export still waiting for the gate behind a long job ends when its coordinator goes (the
// program ending), without waiting for the gate to come round, and writes nothing.
TEST_F(PortabilityTest, AnExportWaitingForTheGateEndsWhenItsCoordinatorGoes)
{
    exportChoice = outside / "a.zip";
    auto& gate = ZuruvEri::MediaJobGate::shared();
    // Shared, because either the guard thread or the end of the test may have to give it back.
    auto lease = std::make_shared<ZuruvEri::MediaJobGate::Lease>(gate.acquire());
    coordinator->exportLibrary();
    ASSERT_TRUE(waitUntil([&] { return gate.waitingCount() > 0; }));
    // Only keeps a fault from hanging the run: gives the gate back, and says it had to.
    std::atomic<bool> deleted{false}, rescued{false};
    // Sleeps until it is asked to stop or 60 seconds have passed. Nobody notifies the condition
    // variable; the stop request is what wakes it in a good run, and the mutex is there only
    // because the wait needs one.
    std::jthread guard([&, lease](std::stop_token stop) {
        std::mutex mutex;
        std::unique_lock lock(mutex);
        std::condition_variable_any().wait_for(lock, stop, std::chrono::seconds(60),
                                               [&] { return deleted.load(); });
        if (!deleted) {
            rescued = true;
            lease->release();
        }
    });
    coordinator.reset();
    // Set before the stop is requested, so that the woken guard finds it true and leaves the lease
    // alone.
    deleted = true;
    EXPECT_FALSE(rescued) << "the coordinator's end waited for the gate";
    guard.request_stop();
    // Joined before the lease is released below, so that two threads never handle the lease at the
    // same time.
    guard.join();
    // The abandoned export has also left the gate's queue, while the gate itself is still held.
    EXPECT_EQ(gate.waitingCount(), 0u);
    EXPECT_FALSE(fs::exists(*exportChoice));
    lease->release();
}

TEST_F(PortabilityTest, ExportFailuresAndRefusalsSaySo)
{
    // The user cancels the dialog: nothing happens.
    coordinator->exportLibrary();
    // No task was started either, so this can be read without waiting.
    EXPECT_EQ(coordinator->statusMessage(), std::nullopt);
    EXPECT_EQ(coordinator->progress(), std::nullopt);

    // The parent folder does not exist, so the archive cannot be created.
    exportChoice = outside / "missing folder" / "a.zip";
    coordinator->exportLibrary();
    ASSERT_TRUE(waitUntil([&] { return idle(); }));
    ASSERT_TRUE(coordinator->errorMessage());
    EXPECT_EQ(coordinator->errorMessage()->rfind("Could not export the library: ", 0), 0u);
    EXPECT_EQ(coordinator->progress(), std::nullopt);
    // Nothing is shown in the file manager for an export that failed.
    EXPECT_TRUE(revealed.empty());

    // From the recovery screen, with no library open: declined, with a word.
    open = nullptr;
    // Clears the previous failure, so that the message below can only come from this call.
    coordinator->setErrorMessage(std::nullopt);
    coordinator->exportLibrary();
    // Declined at once, without a task, so no wait is needed.
    EXPECT_EQ(coordinator->errorMessage(), "Could not export the library: no library is open.");
}

TEST_F(PortabilityTest, InspectingOffersEachInspectionForConfirmation)
{
    archiveChoice = exportArchive("a.zip");
    coordinator->beginImport();
    ASSERT_TRUE(waitUntil([&] { return coordinator->pendingImport().has_value(); }));
    // A copy, because the next inspection replaces the coordinator's own.
    auto first = *coordinator->pendingImport();
    EXPECT_EQ(first.archive, *archiveChoice);
    EXPECT_EQ(first.currentSessions, 1);
    // The soft-deleted swing does not count among those the import would replace.
    EXPECT_EQ(first.currentSwings, 2);
    EXPECT_EQ(first.manifest.database.counts.swingsLiving, 2);
    // The version of the program that wrote the archive, not of the one reading it.
    EXPECT_EQ(first.manifest.app.shortVersion, "2.1");
    EXPECT_EQ(coordinator->progress(), std::nullopt);

    coordinator->beginImport();
    // The same archive inspected again is offered under a new id, which is how the wait tells the
    // second offer from the first.
    ASSERT_TRUE(waitUntil([&] { return coordinator->pendingImport()->id != first.id; }));

    coordinator->setPendingImport(std::nullopt); // "Cancel"
    // The dialog is now cancelled, so beginImport() returns without starting a check.
    archiveChoice = std::nullopt;
    coordinator->beginImport();
    EXPECT_EQ(coordinator->pendingImport(), std::nullopt);
}

TEST_F(PortabilityTest, AnArchiveFromANewerProgramNeverReachesConfirmation)
{
    auto archive = exportArchive("a.zip");
    LibraryArchive::ZipReader reader(archive);
    auto manifest =
        SwingModel::decodeJsonText<LibraryArchive::LibraryManifest>(reader.data("manifest.json"));
    // Only the manifest names the unknown migration and the database stays as it was, so the
    // refusal is decided from the manifest's list.
    manifest.database.appliedMigrations.push_back("v99_future");
    archiveChoice = outside / "newer.zip";
    {
        LibraryArchive::ZipWriter writer(*archiveChoice);
        // Copies the other entries as they are. The manifest is left out here and added in its
        // changed form afterwards, since a second entry of that name would be a fault of a
        // different kind.
        for (const auto& e : reader.entries())
            if (e.name != "manifest.json")
                writer.addData(reader.data(e.name), e.name);
        writer.addData(manifest.encodedForArchive(), "manifest.json");
        // Completes the archive before the coordinator opens it.
        writer.finish();
    }
    coordinator->beginImport();
    ASSERT_TRUE(waitUntil([&] { return coordinator->errorMessage().has_value(); }));
    EXPECT_EQ(*coordinator->errorMessage(),
              "That archive cannot be imported: The archive was made by a newer version of "
              "Velloran, whose library this version cannot read. Update Velloran to import it.");
    EXPECT_EQ(coordinator->pendingImport(), std::nullopt);
}

TEST_F(PortabilityTest, AConfirmedImportReplacesTheLibraryAndStartsAgain)
{
    archiveChoice = exportArchive("a.zip");
    // Makes the open library differ from the archive: three living swings here, two there. The
    // final count then tells which of them is in place.
    auto session = addSession("Added after the export");
    addSwing(session.id, 0, 0);
    coordinator->beginImport();
    ASSERT_TRUE(waitUntil([&] { return coordinator->pendingImport().has_value(); }));
    // The confirmation counts the library as it is now, with the swing added after the export.
    EXPECT_EQ(coordinator->pendingImport()->currentSwings, 3);

    coordinator->confirmImport(*coordinator->pendingImport());
    // The offer is taken back as the import starts, so it cannot be confirmed a second time.
    EXPECT_EQ(coordinator->pendingImport(), std::nullopt);
    EXPECT_EQ(coordinator->statusMessage(), "Preparing import…");
    ASSERT_TRUE(waitUntil([&] { return idle(); }));

    EXPECT_EQ(instancesStarted, 1);
    // This instance ends only because the new one reported that it had started; the failure case
    // further down expects no exit.
    EXPECT_EQ(terminated, 1);
    EXPECT_EQ(coordinator->progress(), std::nullopt);
    EXPECT_EQ(coordinator->statusMessage(), std::nullopt);
    EXPECT_EQ(coordinator->errorMessage(), std::nullopt);
    // The replaced library is kept beside the new one and not deleted.
    EXPECT_EQ(App::AppEnvironment::previousLibraries().size(), 1u);
    // Asks the file at the library's place directly, because the test's environment was opened on
    // the library that has just been replaced.
    auto swings = MediaFixtures::run("sqlite3 " +
                                     MediaFixtures::quoted(home.libraryRoot() / "library.sqlite") +
                                     " 'SELECT count(*) FROM swing WHERE deleted_at IS NULL'");
    EXPECT_EQ(swings, "2\n");
}

TEST_F(PortabilityTest, AFailedImportLeavesTheLibraryAndSaysWhy)
{
    archiveChoice = exportArchive("a.zip");
    coordinator->beginImport();
    ASSERT_TRUE(waitUntil([&] { return coordinator->pendingImport().has_value(); }));
    // A copy, because confirming clears the coordinator's own pending import.
    auto pending = *coordinator->pendingImport();
    fs::remove(pending.archive); // gone before the user confirmed
    coordinator->confirmImport(pending);
    ASSERT_TRUE(waitUntil([&] { return idle(); }));
    ASSERT_TRUE(coordinator->errorMessage());
    EXPECT_EQ(coordinator->errorMessage()->rfind("Could not import that library: ", 0), 0u);
    EXPECT_EQ(coordinator->progress(), std::nullopt);
    EXPECT_EQ(coordinator->statusMessage(), std::nullopt);
    EXPECT_EQ(instancesStarted, 0);
    EXPECT_TRUE(App::AppEnvironment::previousLibraries().empty());
    // The import unpacks into a staging folder next to the library, and a failure has to take that
    // folder away again.
    for (auto& e : fs::directory_iterator(home.dataHome()))
        EXPECT_EQ(e.path().filename().string().find(".incoming-"), std::string::npos);

    // A new instance that does not start: the import happened, the message says what failed.
    newInstanceStarts = false;
    coordinator->setErrorMessage(std::nullopt);
    // Reuses the inspected manifest with a freshly written archive. The library has not changed
    // since, so the manifest still describes its contents.
    coordinator->confirmImport({pending.id, exportArchive("b.zip"), pending.manifest,
                                pending.currentSwings, pending.currentSessions});
    ASSERT_TRUE(waitUntil([&] { return idle(); }));
    EXPECT_EQ(coordinator->errorMessage(),
              "Could not import that library: A new instance of Velloran could not be started.");
    // With no new instance running, ending this one would leave the user with no program at all.
    EXPECT_EQ(terminated, 0);
    // The replacement itself went through, so the previous library has been set aside although the
    // command reports an error.
    EXPECT_EQ(App::AppEnvironment::previousLibraries().size(), 1u);
}

namespace {

// Four bytes with the lowest first, as ZIP stores its numbers: 0x06064b50 becomes 50 4b 06 06,
// which starts with the letters PK.
std::string le32(std::uint32_t v)
{
    std::string s;
    for (int i = 0; i < 4; ++i)
        s.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
    return s;
}

// Where the central directory header of the named entry starts, in an archive of our writer.
std::size_t centralHeaderOf(const std::string& bytes, const std::string& name)
{
    // The archive ends in an end record of 22 bytes, as long as it has no comment; the directory's
    // offset is stored 16 bytes into that record.
    auto at = static_cast<std::size_t>(ArchiveTest::le(bytes, bytes.size() - 22 + 16, 4));
    // A directory header is 46 fixed bytes followed by the name, whose length is stored at byte
    // 28. Comparing the length as well keeps a name from matching a longer one that begins with
    // it. The step adds only the name, so entries with extra fields or comments would throw it
    // off, and the name has to exist.
    while (bytes.compare(at + 46, name.size(), name) != 0 ||
           ArchiveTest::le(bytes, at + 28, 2) != name.size())
        at += 46 + ArchiveTest::le(bytes, at + 28, 2);
    return at;
}

} // namespace

// Each refusal words what is wrong with the archive after the prefix of the step that refused
// it: the inspection before the confirmation, or the import after it.
TEST_F(PortabilityTest, RefusalsSayWhatIsWrongWithTheArchive)
{
    const auto good = exportArchive("good.zip");
    LibraryArchive::ZipReader reader(good);
    const auto manifest =
        SwingModel::decodeJsonText<LibraryArchive::LibraryManifest>(reader.data("manifest.json"));
    // The movie of a living swing: the import looks for those only.
    const auto session = environment->sessions().fetchAll().at(0);
    // The database stores the movie's path relative to the library, and the archive uses the same
    // text as the entry's name, so it serves for both.
    const std::string proxy = environment->swings().fetchAll(session.id).at(0).proxyPath;
    // Numbers the files, so that no case overwrites the archive of another.
    int made = 0;
    // The good archive with entries replaced (nothing drops one).
    auto rewritten = [&](const std::map<std::string, std::optional<std::string>>& changes) {
        auto path = outside / ("case" + std::to_string(++made) + ".zip");
        ArchiveTest::rewrite(good, path, changes);
        return path;
    };
    // Encodes the changed manifest and writes it as a regular entry. The archive remains well
    // formed, and only what the manifest says is wrong.
    auto withManifest = [&](const std::function<void(LibraryArchive::LibraryManifest&)>& change) {
        auto changed = manifest;
        change(changed);
        return rewritten({{"manifest.json", changed.encodedForArchive()}});
    };
    // Edits the raw bytes of the file. Checksums and offsets are not brought up to date, which is
    // the point of the cases that use it.
    auto patched = [&](const std::function<void(std::string&)>& change) {
        auto bytes = ArchiveTest::readFile(good);
        change(bytes);
        auto path = outside / ("case" + std::to_string(++made) + ".zip");
        ArchiveTest::writeFile(path, bytes);
        return path;
    };
    // Keeps the entries as they are and adds one more.
    auto withAdded = [&](const std::string& name, const std::string& bytes) {
        auto path = outside / ("case" + std::to_string(++made) + ".zip");
        ArchiveTest::rewrite(good, path, {}, {{name, bytes}});
        return path;
    };
    // Runs the SQL with the sqlite3 program on a copy of the archived database and puts the result
    // back under the same name. The manifest is not adjusted.
    auto withDatabase = [&](const std::string& sql) {
        auto database = outside / ("case" + std::to_string(++made) + ".sqlite");
        ArchiveTest::writeFile(database, reader.data("library.sqlite"));
        MediaFixtures::run("sqlite3 " + MediaFixtures::quoted(database) + " " +
                           MediaFixtures::quoted(sql));
        return rewritten({{"library.sqlite", ArchiveTest::readFile(database)}});
    };

    const std::string inspecting = "That archive cannot be imported: ";
    const std::string importing = "Could not import that library: ";
    const std::string notOurs = "The archive is not a Velloran library archive";
    // The start of `message` also decides how a case is run: with the inspection's prefix it goes
    // through beginImport(), otherwise straight into confirmImport().
    struct Case {
        const char* what;
        // A function, so that the archive is built only when its turn in the loop comes.
        std::function<fs::path()> archive;
        std::string message; // with the prefix; only its start when `startOnly`
        bool startOnly = false;
    };
    const std::vector<Case> cases = {
        {"not a ZIP file",
         [&] {
             ArchiveTest::writeFile(outside / "notes.zip", "just some notes");
             return outside / "notes.zip";
         },
         inspecting + "\u201cnotes.zip\u201d is not a Velloran library archive."},
        {"no manifest",
         [&] {
             return rewritten({{"manifest.json", std::nullopt}});
         },
         inspecting + notOurs + ": it has no manifest."},
        {"a manifest that is not JSON",
         [&] {
             return rewritten({{"manifest.json", "{["}});
         },
         inspecting + notOurs + ": its manifest cannot be read."},
        {"another program's archive",
         [&] { return withManifest([](auto& m) { m.format = "org.example.Other.archive"; }); },
         inspecting + notOurs + "."},
        {"a newer archive format",
         [&] { return withManifest([](auto& m) { m.formatVersion = 2; }); },
         inspecting + "The archive was made by a newer version of Velloran. Update Velloran to "
                      "import it."},
        {"newer drawings",
         [&] { return withManifest([](auto& m) { m.database.annotationSchemaVersionMax = 2; }); },
         inspecting + "The archive was made by a newer version of Velloran, whose drawings this "
                      "version cannot read. Update Velloran to import it."},
        {"a damaged manifest",
         [&] {
             // The search works on the archive's raw bytes because the manifest is stored there as
             // plain text. Turning one letter into a capital keeps the length and spoils only the
             // checksum.
             return patched([](std::string& bytes) {
                 auto at = bytes.rfind("\"format\"");
                 bytes[at + 1] = 'F';
             });
         },
         inspecting + "The archive is damaged: \u201cmanifest.json\u201d does not match its "
                      "checksum."},
        {"bytes cut out of its middle",
         [&] {
             auto bytes = ArchiveTest::readFile(good);
             // The directory now begins 100 bytes earlier than the end record says, so the
             // recorded positions no longer fit the file.
             bytes.erase(bytes.size() / 3, 100);
             ArchiveTest::writeFile(outside / "cut.zip", bytes);
             return outside / "cut.zip";
         },
         inspecting + "The archive is incomplete: \u201ccut.zip\u201d is cut short."},
        {"two entries sharing their bytes",
         [&] {
             return patched([](std::string& bytes) {
                 // Byte 42 of a directory header holds the position of the entry's data. Zero
                 // sends README.txt to the start of the archive, where another entry already lies.
                 bytes.replace(centralHeaderOf(bytes, "README.txt") + 42, 4, le32(0));
             });
         },
         inspecting +
             "The archive is damaged: \u201cREADME.txt\u201d overlaps another file in it."},
        {"a directory claiming a million entries",
         [&] {
             return patched([](std::string& bytes) {
                 // A ZIP64 end record and locator whose count is a million.
                 const auto end = bytes.size() - 22;
                 const auto start = ArchiveTest::le(bytes, end + 16, 4);
                 const auto size = ArchiveTest::le(bytes, end + 12, 4);
                 // The ZIP64 end record is 56 bytes long and states its length without the first
                 // 12, hence 44. Its 64-bit fields are written as a low and a high half; the
                 // million appears twice, as the count on this disk and as the total.
                 std::string zip64 = le32(0x06064b50) + le32(44) + le32(0) + le32(0x002d002d) +
                                     le32(0) + le32(0) + le32(1'000'000) + le32(0) +
                                     le32(1'000'000) + le32(0) +
                                     le32(static_cast<std::uint32_t>(size)) + le32(0) +
                                     le32(static_cast<std::uint32_t>(start)) + le32(0);
                 // The locator gives the position of the ZIP64 record, which goes exactly where
                 // the old end record used to start.
                 std::string locator = le32(0x07064b50) + le32(0) +
                                       le32(static_cast<std::uint32_t>(end)) + le32(0) + le32(1);
                 std::string record = bytes.substr(end);
                 // Fills both 16-bit entry counts with 0xFFFF, the value that sends a reader to
                 // the ZIP64 record for the real number.
                 record.replace(8, 4, std::string(4, '\xff'));
                 // The order is fixed by the format: directory, ZIP64 record, locator and, at the
                 // very end, the ordinary end record.
                 bytes = bytes.substr(0, end) + zip64 + locator + record;
             });
         },
         inspecting + notOurs + ": it lists more than 500,000 files."},
        // The confirmation shows the manifest's counts: they must be the database's.
        {"a manifest counting another library",
         [&] {
             return withManifest([](auto& m) {
                 // Total and living counts are changed together, so the manifest agrees with
                 // itself and is wrong only against the database.
                 m.database.counts.swings = m.database.counts.swingsLiving = 5000;
                 m.database.counts.sessions = m.database.counts.sessionsLiving = 900;
             });
         },
         inspecting + "The archive is damaged: its manifest does not count the swings, sessions "
                      "and markers of the library in it."},
        {"a manifest counting markers the database does not hold",
         [&] { return withManifest([](auto& m) { m.database.counts.markers = 7; }); },
         inspecting + "The archive is damaged: its manifest does not count the swings, sessions "
                      "and markers of the library in it."},
        {"a fault catalogue of its own",
         [&] { return withAdded("faults.json", R"({"faults":[{"id":"planted"}]})"); },
         inspecting + notOurs + ": \u201cfaults.json\u201d is no part of a library."},
        // Judged before the golfer is asked to confirm anything.
        {"a movie renamed, the media still as the manifest lists them",
         [&] {
             // Turns proxy.mov into Proxy.mov with the same bytes. Number and size of the media
             // files still fit the manifest, so the fault shows only when the paths in the
             // database are looked up among the entries.
             auto path = outside / ("case" + std::to_string(++made) + ".zip");
             auto renamed = proxy;
             renamed.replace(renamed.rfind("proxy.mov"), 1, "P");
             ArchiveTest::rewrite(good, path, {{proxy, std::nullopt}},
                                  {{renamed, reader.data(proxy)}});
             return path;
         },
         inspecting + "The archive is incomplete: the movie \u201c" + proxy +
             "\u201d of one of its swings is missing."},
        {"a CHECK of its own, with a migration's record removed so that it would run",
         [&] {
             // With the record of one migration gone, while later ones are still recorded,
             // bringing the library up to date would run that migration over an altered table. The
             // refusal names the gap in the records before that can happen.
             return withDatabase(
                 "DELETE FROM kesa_migrations WHERE identifier = 'v12_orphaned_pose_tracks'; "
                 "PRAGMA writable_schema = ON; UPDATE sqlite_schema SET sql = replace(sql, "
                 "'\"frames_json\" TEXT NOT NULL', "
                 "'\"frames_json\" TEXT NOT NULL CHECK (length(deleted_at) < 99)') "
                 "WHERE name = 'pose_track';");
         },
         inspecting + "The library in the archive could not be brought up to date: The library "
                      "database does not record a schema change its later ones build on: "
                      "v12_orphaned_pose_tracks"},
        {"media larger than any disk, seen by the inspection",
         [&] { return withManifest([](auto& m) { m.media.totalBytes = 1'000'000'000'000'000; }); },
         inspecting + "The import needs 1.1 PB of free space, but only ", true},
        // Refused after the confirmation, while the archive is unpacked and checked.
        {"a damaged movie",
         [&] {
             return patched([&](std::string& bytes) {
                 // The movie's first byte follows its local header of 30 bytes and its name.
                 // Flipping one bit there changes the content and leaves every length as it was.
                 for (const auto& e : reader.entries())
                     if (e.name == proxy)
                         bytes[e.localHeaderOffset + 30 + e.name.size()] ^= 1;
             });
         },
         importing + "The archive is damaged: \u201c" + proxy +
             "\u201d does not match its checksum."},
        {"a missing movie",
         [&] {
             return rewritten({{proxy, std::nullopt}});
         },
         importing + "The archive is incomplete: the movie \u201c" + proxy +
             "\u201d of one of its swings is missing."},
        {"a trigger planted in its database",
         [&] {
             // The trigger would empty the session table at the first update of a swing. It is
             // found by comparing the schema, without having to fire.
             return withDatabase(
                 "CREATE TRIGGER wipe AFTER UPDATE ON swing BEGIN DELETE FROM session; END;");
         },
         importing + "The database in the archive is not a Velloran library: its trigger "
                     "\u201cwipe\u201d is not one Velloran makes."},
        {"its swings replaced by a view",
         [&] {
             // The view offers the columns that a search for missing movies would need but returns
             // no rows, so such a search alone would find nothing wrong.
             return withDatabase("PRAGMA foreign_keys = OFF; DROP TABLE swing; CREATE VIEW swing "
                                 "AS SELECT '' AS proxy_path, NULL AS deleted_at WHERE 0;");
         },
         importing + "The database in the archive is not a Velloran library: its view "
                     "\u201cswing\u201d is not one Velloran makes."},
        {"NOT NULL quoted into a type name",
         [&] {
             // In quotes the two words become part of the column's type name and no longer form a
             // constraint, so the column would accept nulls although its definition reads almost
             // the same.
             return withDatabase("PRAGMA writable_schema = ON; UPDATE sqlite_schema SET sql = "
                                 "replace(sql, '\"ordinal\" INTEGER NOT NULL', "
                                 "'\"ordinal\" INTEGER \"NOT\" \"NULL\"') WHERE name = 'swing';");
         },
         importing + "The database in the archive is not a Velloran library: its table "
                     "\u201cswing\u201d is not one Velloran makes."},
        {"a database file that is not a database",
         [&] {
             // A file of plausible size whose first bytes are not the header of an SQLite
             // database.
             return rewritten({{"library.sqlite", std::string(8192, 'x')}});
         },
         importing + "The library in the archive is damaged: its database file is not a database."},
        {"a database whose schema cannot be read",
         [&] {
             // A definition broken off after its bracket: the file still has a database's header,
             // but SQLite fails when it parses the schema.
             return withDatabase("PRAGMA writable_schema = ON; UPDATE sqlite_schema SET sql = "
                                 "'CREATE TABLE marker (' WHERE name = 'marker';");
         },
         importing + "The library in the archive is damaged: its database cannot be read."},
        {"media larger than any disk",
         [&] { return withManifest([](auto& m) { m.media.totalBytes = 1'000'000'000'000'000; }); },
         importing + "The import needs 1.1 PB of free space, but only ", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Without this, the message of the case before would satisfy the wait at once and be
        // compared in place of the new one.
        coordinator->setErrorMessage(std::nullopt);
        const auto archive = c.archive();
        // The inspection leaves its result either as an offer or as a message; for these archives
        // it has to be the message.
        if (c.message.starts_with(inspecting)) {
            archiveChoice = archive;
            coordinator->beginImport();
            ASSERT_TRUE(waitUntil([&] { return coordinator->errorMessage().has_value(); }));
            EXPECT_EQ(coordinator->pendingImport(), std::nullopt);
        } else {
            // A pending import put together by hand from the good manifest. It skips the
            // inspection, so the refusal has to come from the import's own checks.
            coordinator->confirmImport({SwingModel::Uuid::random(), archive, manifest, 2, 1});
            ASSERT_TRUE(waitUntil([&] { return idle(); }));
            EXPECT_EQ(instancesStarted, 0);
        }
        ASSERT_TRUE(coordinator->errorMessage());
        // For messages that end in a figure of the machine, the full text is printed when the
        // start does not fit.
        if (c.startOnly)
            EXPECT_TRUE(coordinator->errorMessage()->starts_with(c.message))
                << *coordinator->errorMessage();
        else
            EXPECT_EQ(*coordinator->errorMessage(), c.message);
    }
    // Checked once for all the cases: none of them got as far as setting the open library aside.
    EXPECT_TRUE(App::AppEnvironment::previousLibraries().empty());
    // No staging folder remains next to the library either.
    EXPECT_TRUE(ArchiveTest::entriesNamed(home.libraryRoot().parent_path(), ".incoming-").empty());
}

namespace {

// Everything the library file holds of one swing, as the sqlite3 command line quotes it.
std::string storedRowsOf(const fs::path& database, const std::string& swingID)
{
    // The quoted output keeps NULL apart from empty text, and numbers apart from strings. Tables
    // with several rows per swing are sorted by id, so that two outputs can be compared as plain
    // text. Soft-deleted rows are included, as no query filters on deletion.
    const std::string id = "'" + swingID + "'";
    return MediaFixtures::run(
        "sqlite3 -readonly -quote " + MediaFixtures::quoted(database) + " " +
        MediaFixtures::quoted(
            "SELECT * FROM swing WHERE id = " + id + "; SELECT * FROM marker WHERE swing_id = " +
            id + " ORDER BY id; SELECT * FROM shaft_placement WHERE swing_id = " + id +
            " ORDER BY id; SELECT * FROM pose_track WHERE swing_id = " + id + ";"));
}

// The ids of the living swings still waiting for their movie.
std::vector<std::string> waitingForVideo(const Persistence::LibraryDatabase& database,
                                         const fs::path& root)
{
    // Sorted, so that the lists taken before and after the round trip can be compared directly.
    std::vector<std::string> ids;
    for (const auto& swing : Sync::LibraryTransfer(database, root).swingsMissingMedia())
        ids.push_back(swing.id);
    std::sort(ids.begin(), ids.end());
    return ids;
}

} // namespace

// Whatever state a swing is in, the library's own archive brings it back as it was, through
// the commands the golfer uses: export, then import and confirm.
TEST_F(PortabilityTest, EveryStateOfASwingComesBackThroughTheLibrarysOwnArchive)
{
    using SwingModel::SwingRecord;
    const auto session = addSession("States");
    const auto& swings = environment->swings();
    const Persistence::PoseRepository poses(environment->database());
    const Persistence::ShaftPlacementRepository shafts(environment->database());
    std::int64_t ordinal = 10;
    // A swing of the session with its movie (unless `withMovie` is false), changed as given.
    auto swing = [&](const std::function<void(SwingRecord&)>& change, bool withMovie = true) {
        // The last argument is the size of the movie; 0 adds the row without a file, as for a
        // swing whose video has yet to arrive.
        auto added = addSwing(session.id, ordinal++, 0, withMovie ? 100 : 0);
        // The change is applied after the swing has been added, so it can use the id the swing was
        // given.
        if (change)
            swings.update(added.id, change);
        return added.id;
    };
    // An angle at the knee, drawn on every frame.
    SwingModel::Annotation angle;
    angle.id = "ANGLE";
    angle.kind = SwingModel::Annotation::Kind::angle;
    angle.points = {{0.2, 0.2}, {0.5, 0.5}, {0.8, 0.2}};
    angle.style = SwingModel::Annotation::Style::defaultStyle();
    angle.binding = SwingModel::Annotation::Binding::all();
    angle.opacity = 1.0;
    SwingModel::ShotReading carry;
    carry.fieldID = "carry";
    carry.fieldName = "Carry";
    carry.rawString = "152.5";
    carry.value = 152.5;
    carry.confidence = 1;

    struct State {
        const char* what;
        // Deferred, so that each swing is created and its rows are recorded in the same turn of
        // the loop.
        std::function<std::string()> make; // the swing's id
    };
    const std::vector<State> states = {
        {"waiting for its video (offered by a phone that never sent the movie)",
         [&] { return swing({}, false); }},
        {"deleted",
         [&] {
             auto id = swing({});
             swings.softDelete(id);
             return id;
         }},
        {"deleted while waiting for its video",
         [&] {
             auto id = swing({}, false);
             swings.softDelete(id);
             return id;
         }},
        {"trimmed",
         [&] {
             // Twenty frames out of a longer recording. The impact at 12 counts from the swing's
             // start and lies within it.
             return swing([](SwingRecord& r) {
                 r.sourceStartFrame = 1000;
                 r.sourceEndFrame = 1019;
                 r.impactDetectedFrame = 12;
                 r.impactSoundsLikeContact = true;
             });
         }},
        {"with a filmstrip",
         [&] {
             auto id = swing(
                 [](SwingRecord& r) { r.filmstripPath = "Media/" + r.id + "/filmstrip.heic"; });
             // The content need not be a real picture, since the media are compared without being
             // decoded.
             std::ofstream(media() / id / "filmstrip.heic", std::ios::binary) << "strip";
             return id;
         }},
        {"waiting for its video, with a filmstrip",
         [&] {
             auto id = swing(
                 [](SwingRecord& r) { r.filmstripPath = "Media/" + r.id + "/filmstrip.heic"; },
                 false);
             // Without a movie the swing's folder may not be there yet, and the stream below would
             // not create it.
             fs::create_directories(media() / id);
             std::ofstream(media() / id / "filmstrip.heic", std::ios::binary) << "strip";
             return id;
         }},
        {"with a pose track",
         [&] {
             auto id = swing({});
             SwingModel::PoseFrame frame{3, {}};
             frame.joints[SwingModel::PoseJointName::leftWrist] = {{0.4, 0.6}, 0.9};
             poses.save(SwingModel::PoseTrack{id, {frame}, "pose.model", 1});
             return id;
         }},
        {"with shafts drawn and suggested",
         [&] {
             auto id = swing({});
             // Two placements that differ in their last flag, on different frames, so both kinds
             // are carried through.
             shafts.save({5, {0.4, 0.5}, {0.6, 0.9}, false}, id);
             shafts.save({6, {0.4, 0.5}, {0.65, 0.9}, true}, id);
             return id;
         }},
        {"with markers, one deleted",
         [&] {
             auto id = swing({});
             const auto now = Persistence::Timestamp::now();
             environment->markers().save(
                 {SwingModel::Uuid::random(), id, 4, "Impact", now, now, std::nullopt});
             // The id is kept, because the marker is soft-deleted below. Its row remains in the
             // table and has to come back with its deletion mark.
             const auto top = SwingModel::Uuid::random();
             environment->markers().save({top, id, 2, "Top", now, now, std::nullopt});
             environment->markers().softDelete(top);
             return id;
         }},
        {"with drawings",
         [&] { return swing([&](SwingRecord& r) { r.annotations.annotations = {angle}; }); }},
        {"with shot data",
         [&] {
             return swing([&](SwingRecord& r) {
                 r.shotData = SwingModel::ShotData{{carry},
                                                   std::nullopt,
                                                   std::nullopt,
                                                   SwingModel::ShotData::Attribution::manual()};
             });
         }},
        {"with coaching",
         [&] {
             return swing([](SwingRecord& r) {
                 r.coaching = SwingModel::CoachingReport{
                     1,
                     "model",
                     "Stay in posture.",
                     {{std::nullopt, "Early extension", "Hips move in at P6.", "", "p6",
                       SwingModel::CoachingSeverity::major}},
                     "2026-04-01T09:00:00.000Z"};
             });
         }},
    };

    const auto database = home.libraryRoot() / "library.sqlite";
    std::vector<std::pair<std::string, std::string>> before; // id, stored rows
    for (const auto& state : states) {
        auto id = state.make();
        // Taken straight after the swing was made, from the library file, before any export could
        // have touched it.
        before.emplace_back(id, storedRowsOf(database, id));
    }
    const auto mediaBefore = ArchiveTest::mediaOf(home.libraryRoot());
    const auto waitingBefore = waitingForVideo(environment->database(), environment->libraryRoot());
    // Three states have no movie, but the deleted one is not waited for, which leaves two.
    ASSERT_EQ(waitingBefore.size(), 2u);

    exportChoice = outside / "Swing Library.zip";
    coordinator->exportLibrary();
    ASSERT_TRUE(waitUntil([&] { return idle(); }));
    ASSERT_EQ(coordinator->errorMessage(), std::nullopt);
    archiveChoice = exportChoice;
    coordinator->beginImport();
    // Waits for either outcome, so that a refusal shows its message at the next check instead of
    // running into the time limit.
    ASSERT_TRUE(waitUntil([&] {
        return coordinator->pendingImport().has_value() || coordinator->errorMessage().has_value();
    }));
    ASSERT_EQ(coordinator->errorMessage(), std::nullopt);
    coordinator->confirmImport(*coordinator->pendingImport());
    ASSERT_TRUE(waitUntil([&] { return idle(); }));
    EXPECT_EQ(coordinator->errorMessage(), std::nullopt);
    // Has to stop the test on failure: if the library had not been replaced, the comparisons below
    // would only compare it with itself.
    ASSERT_EQ(instancesStarted, 1);
    ASSERT_EQ(App::AppEnvironment::previousLibraries().size(), 1u);

    for (std::size_t i = 0; i < states.size(); ++i) {
        SCOPED_TRACE(states[i].what);
        // The path is the same as before, but the file there is now the imported one.
        EXPECT_EQ(storedRowsOf(database, before[i].first), before[i].second);
    }
    // The media files have to match as well, including the filmstrips of swings that have no
    // movie.
    EXPECT_EQ(ArchiveTest::mediaOf(home.libraryRoot()), mediaBefore);
    // The swings waiting for their video still wait, for the phone's next sync to bring it.
    App::AppEnvironment imported(home.libraryRoot());
    // Asked through an environment opened after the import, since the fixture's own still belongs
    // to the replaced library.
    EXPECT_EQ(waitingForVideo(imported.database(), imported.libraryRoot()), waitingBefore);
}

namespace {

// A coordinator over the same library whose archive checks pass `reached` at each step (a piece
// of the database written out, the database found sound, brought up to date).
std::unique_ptr<LibraryPortabilityCoordinator>
checkingCoordinator(std::optional<fs::path>& archive,
                    std::function<void(LibraryArchive::LibraryImporter::Step)> reached,
                    std::shared_ptr<App::AppEnvironment> open)
{
    // Sets only what a check needs. The export dialog, the reveal and the relaunch stay unset, so
    // this coordinator is for inspecting and not for exporting or confirming.
    LibraryPortabilityCoordinator::Platform p;
    // Holds a reference to the caller's variable, which therefore has to outlive the coordinator.
    p.chooseArchive = [&archive] { return archive; };
    p.appVersion = {"0", "0"};
    // Called while the check is at work in the background, so whatever a test shares with it has
    // to be atomic.
    p.importer.reached = std::move(reached);
    return std::make_unique<LibraryPortabilityCoordinator>(p, [open] { return open; });
}

} // namespace

// From the moment the archive is chosen the check says how far it is, until the archive is
// offered for confirmation.
TEST_F(PortabilityTest, TheCheckOfAChosenArchiveShowsAtOnceUntilItIsOffered)
{
    archiveChoice = exportArchive("a.zip");
    std::vector<std::optional<double>> shown;
    // Records the value at each announcement. Polling alone could miss a step that passes quickly.
    QObject::connect(coordinator.get(), &LibraryPortabilityCoordinator::archiveCheckChanged,
                     [&] { shown.push_back(coordinator->archiveCheck()); });
    coordinator->beginImport();
    // Visible as soon as beginImport() returns, before the check has reported a first step.
    EXPECT_EQ(coordinator->archiveCheck(), 0.0);
    ASSERT_TRUE(waitUntil([&] { return coordinator->pendingImport().has_value(); }));
    EXPECT_EQ(coordinator->archiveCheck(), std::nullopt);
    // The values only rise, and the empty one that hides the display comes last and once.
    EXPECT_EQ(shown, (std::vector<std::optional<double>>{0.0, 0.5, 0.6, 0.9, 1.0, std::nullopt}));
    // The export's own progress and status are not the check's.
    EXPECT_EQ(coordinator->progress(), std::nullopt);
    EXPECT_EQ(coordinator->statusMessage(), std::nullopt);
}

// Cancelled, the check stops showing at once, and when it has ended nothing is offered, nothing
// is said and nothing of it is left in the temporary folder.
TEST_F(PortabilityTest, ACancelledCheckReturnsToIdleWithNothingLeft)
{
    const ArchiveTest::OwnTemporaryFolder temporary;
    archiveChoice = exportArchive("a.zip");
    // Both flags are declared before the coordinator, so they outlive it and the worker that may
    // still be reading them.
    std::atomic<bool> entered = false;
    std::atomic<bool> released = false;
    auto checking = checkingCoordinator(
        archiveChoice,
        [&](LibraryArchive::LibraryImporter::Step step) {
            // Holds the check at its first written piece and lets the other steps pass.
            if (step != LibraryArchive::LibraryImporter::Step::entryExtracted)
                return;
            entered = true;
            // Gives up after 60,000 sleeps of a millisecond, at least a minute, so a test that
            // fails before the release does not hang for good.
            for (int i = 0; i < 60000 && !released; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        },
        open);
    checking->beginImport();
    ASSERT_TRUE(waitUntil([&] { return entered.load(); }));
    // How far it has come depends on which of its posts have arrived: some way, never done.
    const auto running = checking->archiveCheck();
    ASSERT_TRUE(running.has_value());
    EXPECT_GE(*running, 0.0);
    EXPECT_LT(*running, 1.0);
    checking->cancelArchiveCheck();
    // The worker is still held in the hook at this point, which shows that the display does not
    // wait for it to stop.
    EXPECT_EQ(checking->archiveCheck(), std::nullopt);
    // Only now can the worker go on and notice that it has been cancelled.
    released = true;
    // The end of a task arrives after everything its worker posted before it.
    ASSERT_TRUE(waitUntil([&] { return !checking->hasUnfinishedChecks(); }));
    EXPECT_EQ(checking->archiveCheck(), std::nullopt);
    // The check had got as far as writing out the database, yet its late results must neither
    // offer the archive nor report an error.
    EXPECT_EQ(checking->pendingImport(), std::nullopt);
    EXPECT_EQ(checking->errorMessage(), std::nullopt);
    EXPECT_EQ(temporary.left(), std::vector<std::string>{});
}

// Quitting while a large database is being checked ends the check where it is: deleting the
// coordinator returns once the check has given up, long before the database is written out.
TEST_F(PortabilityTest, DeletingTheCoordinatorDuringASlowCheckEndsIt)
{
    const ArchiveTest::OwnTemporaryFolder temporary;
    // A database of 256 pieces, each of which the check takes its time over.
    const auto exported = exportArchive("a.zip");
    const auto sparse = outside / "large.sqlite";
    // 256 shifted by 20 bits is 268,435,456 bytes, which makes 256 pieces of one mebibyte. The
    // file is sparse, so creating it costs little time and space.
    ArchiveTest::makeSparseFile(sparse, 256u << 20);
    archiveChoice = outside / "large.zip";
    {
        LibraryArchive::ZipReader reader(exported);
        LibraryArchive::ZipWriter writer(*archiveChoice);
        // Swaps only the database for the large file; the other entries, the manifest among them,
        // are copied unchanged.
        for (const auto& e : reader.entries()) {
            if (e.name == "library.sqlite")
                writer.add(sparse, e.name);
            else
                writer.addData(reader.data(e.name), e.name);
        }
        writer.finish();
    }
    std::atomic<int> pieces = 0;
    std::atomic<bool> validated = false;
    auto checking = checkingCoordinator(
        archiveChoice,
        [&](LibraryArchive::LibraryImporter::Step step) {
            if (step == LibraryArchive::LibraryImporter::Step::entryExtracted) {
                ++pieces;
                // At 5 ms for each of 256 pieces the whole database takes at least 1.28 s, which
                // leaves time to delete the coordinator in the middle.
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            } else if (step != LibraryArchive::LibraryImporter::Step::stagingCreated) {
                // Steps other than creating the staging folder and writing pieces come after the
                // database is complete, so reaching one means that the check ran too far.
                validated = true;
            }
        },
        open);
    checking->beginImport();
    ASSERT_TRUE(waitUntil([&] { return pieces > 0; }));
    // Returns only when the check has ended, so the values below can no longer change.
    checking.reset();
    // Below the full 256, so the writing was broken off and did not merely finish quickly.
    EXPECT_LT(pieces, 255);
    EXPECT_FALSE(validated);
    // The partly written database has been removed from the temporary folder as well.
    EXPECT_EQ(temporary.left(), std::vector<std::string>{});
}
