#include "LibraryTestSupport.h"

#include "App/LibraryPortabilityCoordinator.h"
#include "LibraryArchive/LibraryExporter.h"
#include "LibraryArchive/ZipReader.h"
#include "LibraryArchive/ZipWriter.h"
#include "ZuruvEri/MediaJobGate.h"

#include <gtest/gtest.h>

#include <atomic>

using App::LibraryPortabilityCoordinator;
using AppTestSupport::waitUntil;
namespace fs = std::filesystem;

namespace {

// A real library with two living swings and a deleted one, and a coordinator whose desktop is
// recorded instead of shown.
class PortabilityTest : public LibraryTest::LibraryFixture {
protected:
    std::optional<fs::path> exportChoice;
    std::optional<fs::path> archiveChoice;
    std::vector<std::string> proposedNames;
    std::vector<fs::path> revealed;
    std::atomic<int> instancesStarted = 0;
    bool newInstanceStarts = true;
    int terminated = 0;
    std::shared_ptr<App::AppEnvironment> open = environment;
    MediaFixtures::TempFolder outside;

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
            return newInstanceStarts;
        };
        p.terminate = [this] { ++terminated; };
        p.appVersion = {"0", "0"};
        return std::make_unique<LibraryPortabilityCoordinator>(p, [this] { return open; });
    }();

    void SetUp() override
    {
        auto session = addSession("Range");
        addSwing(session.id, 0, 0);
        addSwing(session.id, 1, 100);
        auto gone = addSwing(session.id, 2, 200);
        environment->swings().softDelete(gone.id);
    }

    fs::path exportArchive(const std::string& name)
    {
        auto path = outside / name;
        LibraryArchive::LibraryExporter().exportLibrary(
            environment->libraryRoot(), environment->database(), path, {"2.1", "9"});
        return path;
    }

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

TEST_F(PortabilityTest, ExportsTheOpenLibraryAndReportsItsLivingSwings)
{
    exportChoice = outside / "Swing Library.zip";
    coordinator->exportLibrary();
    EXPECT_EQ(coordinator->statusMessage(), "Exporting library…");
    EXPECT_EQ(coordinator->progress(), 0.0);
    ASSERT_TRUE(waitUntil([&] { return idle(); }));

    EXPECT_EQ(coordinator->statusMessage(), "Exported 2 swings.");
    EXPECT_EQ(coordinator->progress(), std::nullopt);
    EXPECT_EQ(coordinator->errorMessage(), std::nullopt);
    EXPECT_EQ(revealed, std::vector<fs::path>{*exportChoice});
    ASSERT_EQ(proposedNames.size(), 1u);
    EXPECT_EQ(proposedNames[0].rfind("Swing Library ", 0), 0u);
    EXPECT_NO_THROW(MediaFixtures::run("unzip -tqq " + MediaFixtures::quoted(*exportChoice)));
    auto manifest = SwingModel::decodeJsonText<LibraryArchive::LibraryManifest>(
        LibraryArchive::ZipReader(*exportChoice).data("manifest.json"));
    EXPECT_EQ(manifest.app.shortVersion, "0");
    EXPECT_EQ(manifest.app.build, "0");
}

TEST_F(PortabilityTest, ExportWaitsForTheMediaJobGate)
{
    exportChoice = outside / "a.zip";
    {
        auto lease = ZuruvEri::MediaJobGate::shared().acquire();
        coordinator->exportLibrary();
        waitUntil([] { return false; }, 300);
        EXPECT_FALSE(fs::exists(*exportChoice));
        EXPECT_EQ(coordinator->progress(), 0.0);
    }
    ASSERT_TRUE(waitUntil([&] { return idle(); }));
    EXPECT_TRUE(fs::exists(*exportChoice));
}

TEST_F(PortabilityTest, ExportFailuresAndRefusalsSaySo)
{
    // The user cancels the dialog: nothing happens.
    coordinator->exportLibrary();
    EXPECT_EQ(coordinator->statusMessage(), std::nullopt);
    EXPECT_EQ(coordinator->progress(), std::nullopt);

    exportChoice = outside / "missing folder" / "a.zip";
    coordinator->exportLibrary();
    ASSERT_TRUE(waitUntil([&] { return idle(); }));
    ASSERT_TRUE(coordinator->errorMessage());
    EXPECT_EQ(coordinator->errorMessage()->rfind("Could not export the library: ", 0), 0u);
    EXPECT_EQ(coordinator->progress(), std::nullopt);
    EXPECT_TRUE(revealed.empty());

    // From the recovery screen, with no library open: declined, with a word.
    open = nullptr;
    coordinator->setErrorMessage(std::nullopt);
    coordinator->exportLibrary();
    EXPECT_EQ(coordinator->errorMessage(), "Could not export the library: no library is open.");
}

TEST_F(PortabilityTest, InspectingOffersEachInspectionForConfirmation)
{
    archiveChoice = exportArchive("a.zip");
    coordinator->beginImport();
    ASSERT_TRUE(waitUntil([&] { return coordinator->pendingImport().has_value(); }));
    auto first = *coordinator->pendingImport();
    EXPECT_EQ(first.archive, *archiveChoice);
    EXPECT_EQ(first.currentSessions, 1);
    EXPECT_EQ(first.currentSwings, 2);
    EXPECT_EQ(first.manifest.database.counts.swingsLiving, 2);
    EXPECT_EQ(first.manifest.app.shortVersion, "2.1");
    EXPECT_EQ(coordinator->progress(), std::nullopt);

    coordinator->beginImport();
    ASSERT_TRUE(waitUntil([&] { return coordinator->pendingImport()->id != first.id; }));

    coordinator->setPendingImport(std::nullopt); // "Cancel"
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
    manifest.database.appliedMigrations.push_back("v99_future");
    archiveChoice = outside / "newer.zip";
    {
        LibraryArchive::ZipWriter writer(*archiveChoice);
        for (const auto& e : reader.entries())
            if (e.name != "manifest.json")
                writer.addData(reader.data(e.name), e.name);
        writer.addData(manifest.encodedForArchive(), "manifest.json");
        writer.finish();
    }
    coordinator->beginImport();
    ASSERT_TRUE(waitUntil([&] { return coordinator->errorMessage().has_value(); }));
    EXPECT_EQ(*coordinator->errorMessage(),
              "That archive cannot be imported: The operation couldn\u2019t be completed. "
              "(LibraryArchive.LibraryManifest.ManifestError error 1.)");
    EXPECT_EQ(coordinator->pendingImport(), std::nullopt);
}

TEST_F(PortabilityTest, AConfirmedImportReplacesTheLibraryAndStartsAgain)
{
    archiveChoice = exportArchive("a.zip");
    auto session = addSession("Added after the export");
    addSwing(session.id, 0, 0);
    coordinator->beginImport();
    ASSERT_TRUE(waitUntil([&] { return coordinator->pendingImport().has_value(); }));
    EXPECT_EQ(coordinator->pendingImport()->currentSwings, 3);

    coordinator->confirmImport(*coordinator->pendingImport());
    EXPECT_EQ(coordinator->pendingImport(), std::nullopt);
    EXPECT_EQ(coordinator->statusMessage(), "Preparing import…");
    ASSERT_TRUE(waitUntil([&] { return idle(); }));

    EXPECT_EQ(instancesStarted, 1);
    EXPECT_EQ(terminated, 1);
    EXPECT_EQ(coordinator->progress(), std::nullopt);
    EXPECT_EQ(coordinator->statusMessage(), std::nullopt);
    EXPECT_EQ(coordinator->errorMessage(), std::nullopt);
    EXPECT_EQ(App::AppEnvironment::previousLibraries().size(), 1u);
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
    for (auto& e : fs::directory_iterator(home.dataHome()))
        EXPECT_EQ(e.path().filename().string().find(".incoming-"), std::string::npos);

    // A new instance that does not start: the import happened, the message says what failed.
    newInstanceStarts = false;
    coordinator->setErrorMessage(std::nullopt);
    coordinator->confirmImport({pending.id, exportArchive("b.zip"), pending.manifest,
                                pending.currentSwings, pending.currentSessions});
    ASSERT_TRUE(waitUntil([&] { return idle(); }));
    EXPECT_EQ(coordinator->errorMessage(),
              "Could not import that library: A new instance of Velloran could not be started.");
    EXPECT_EQ(terminated, 0);
    EXPECT_EQ(App::AppEnvironment::previousLibraries().size(), 1u);
}
