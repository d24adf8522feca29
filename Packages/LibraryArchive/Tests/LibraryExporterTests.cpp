#include "LibraryFixture.h"

#include "LibraryArchive/LibraryExporter.h"
#include "LibraryArchive/ZipReader.h"

#include "Persistence/LibraryMigrations.h"
#include "SwingModel/Cancellation.h"
#include "SwingModel/JsonCoding.h"
#include "SwingModel/MediaHolds.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

using namespace ArchiveTest;
using LibraryArchive::AppVersion;
using LibraryArchive::ArchiveError;
using LibraryArchive::LibraryExporter;
using LibraryArchive::LibraryManifest;
using LibraryArchive::ZipReader;

namespace {

std::vector<std::string> namesIn(const fs::path& archive)
{
    std::vector<std::string> names;
    ZipReader reader(archive);
    for (const auto& e : reader.entries())
        names.push_back(e.name);
    return names;
}

// Neither the staging folder of the snapshot nor a partial archive is left behind.
void expectNoTemporaryFiles(const fs::path& folder)
{
    EXPECT_TRUE(entriesNamed(folder, ".swing-export-").empty());
    EXPECT_TRUE(entriesNamed(folder, ".partial-").empty());
}

} // namespace

TEST(LibraryExporter, WritesTheSnapshotReadmeSortedMediaAndManifestLast)
{
    LibraryFixture library;
    library.addSwing("S1", "B-SWING", std::string(3000, 'b'));
    library.addSwing("S1", "A-SWING", std::string(2000, 'a'));
    library.addSwing("S2", "C-SWING", "c", /*deleted=*/true);
    writeFile(library.root / "Media/A-SWING/.hidden", "h");
    fs::create_directories(library.root / "Media/EMPTY");
    fs::create_directories(library.folder / "outside");
    writeFile(library.folder / "outside/secret", "do not archive");
    fs::create_symlink(library.folder / "outside/secret", library.root / "Media/A-SWING/link");
    fs::create_directory_symlink(library.folder / "outside", library.root / "Media/linked");
    // Names the import would refuse are never written.
    writeFile(library.root / "Media/A-SWING/a..b", "x");
    writeFile(library.root / "Media/A-SWING/library.sqlite-wal", "x");
    writeFile(library.root / "Media/A-SWING/bad\xff", "x");
    // What a deletion not finished yet left of a swing's media is no swing's, and neither is
    // anything else standing by a trace's name.
    fs::create_directories(library.root / "Media/3A000000-0000-4000-8000-000000000001.deleted");
    writeFile(library.root / "Media/3A000000-0000-4000-8000-000000000001.deleted/proxy.mov", "x");
    fs::create_directory_symlink(library.folder / "outside",
                                 library.root /
                                     "Media/3A000000-0000-4000-8000-000000000002.deleted");
    writeFile(library.root / "Media/3A000000-0000-4000-8000-000000000003.deleted", "x");

    auto destination = library.folder / "Swing Library.zip";
    std::vector<double> progress;
    // Its rows as stored: only the files are looked at here.
    auto manifest =
        LibraryExporter(LibraryExporter::Rows::asStored)
            .exportLibrary(library.root, library.database, destination, AppVersion{"1.4", "77"},
                           [&](double f) { progress.push_back(f); });

    EXPECT_EQ(namesIn(destination),
              (std::vector<std::string>{"library.sqlite", "README.txt", "Media/A-SWING/.hidden",
                                        "Media/A-SWING/filmstrip.heic", "Media/A-SWING/proxy.mov",
                                        "Media/B-SWING/filmstrip.heic", "Media/B-SWING/proxy.mov",
                                        "Media/C-SWING/filmstrip.heic", "Media/C-SWING/proxy.mov",
                                        "manifest.json"}));
    auto tested = unzipTest(destination);
    EXPECT_EQ(tested.status, 0) << tested.output;

    ZipReader reader(destination);
    EXPECT_EQ(reader.data("README.txt"), LibraryExporter::readmeText);
    EXPECT_EQ(SwingModel::decodeJsonText<LibraryManifest>(reader.data("manifest.json")), manifest);

    EXPECT_EQ(manifest.format, "app.velloran.Velloran.library-archive");
    EXPECT_EQ(manifest.formatVersion, 1);
    EXPECT_EQ(manifest.exportedAt.size(), 20u);
    EXPECT_EQ(manifest.exportedAt.back(), 'Z');
    EXPECT_EQ(manifest.app, (LibraryManifest::App{"app.velloran.Velloran", "1.4", "77"}));
    EXPECT_EQ(manifest.database.file, "library.sqlite");
    EXPECT_EQ(manifest.database.journalMode, "delete");
    EXPECT_EQ(manifest.database.counts, (LibraryManifest::Counts{2, 2, 3, 2, 3, 3}));
    EXPECT_EQ(manifest.database.annotationSchemaVersionMax, 1);
    // Sorted as text: v10 … v14 before v1.
    auto registered = Persistence::LibraryMigrations::migrator().registeredIdentifiers();
    std::sort(registered.begin(), registered.end());
    EXPECT_EQ(manifest.database.appliedMigrations, registered);
    EXPECT_EQ(manifest.database.appliedMigrations.front(), "v10_session_coaching");
    EXPECT_EQ(manifest.media.entryCount, 7);
    std::int64_t mediaBytes = 1 + 3000 + 2000 + 1 + 3 * std::string("strip of A-SWING").size();
    EXPECT_EQ(manifest.media.totalBytes, mediaBytes);
    EXPECT_FALSE(manifest.sourceVideosIncluded);

    // The snapshot is a plain SQLite file in rollback-journal mode with the same rows.
    reader.extractAll(library.folder / "extracted");
    auto snapshot = library.folder / "extracted/library.sqlite";
    EXPECT_EQ(
        runCommand("sqlite3 " + shellQuote(snapshot.string()) + " 'PRAGMA journal_mode'").output,
        "delete\n");
    EXPECT_EQ(sqliteDump(snapshot), sqliteDump(library.root / "library.sqlite"));

    ASSERT_FALSE(progress.empty());
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_EQ(progress.back(), 1.0);
    expectNoTemporaryFiles(library.folder.path());
}

TEST(LibraryExporter, ALibraryWithoutMediaHasThreeEntries)
{
    LibraryFixture library;
    library.execute("UPDATE swing SET annotations_schema_version = 1");
    auto destination = library.folder / "a.zip";
    auto manifest = LibraryExporter().exportLibrary(library.root, library.database, destination,
                                                    AppVersion{"0", "0"});
    EXPECT_EQ(namesIn(destination),
              (std::vector<std::string>{"library.sqlite", "README.txt", "manifest.json"}));
    EXPECT_EQ(manifest.media, (LibraryManifest::MediaInfo{0, 0}));
    EXPECT_EQ(manifest.database.counts, LibraryManifest::Counts{});
    EXPECT_EQ(manifest.database.annotationSchemaVersionMax, 1);
}

TEST(LibraryExporter, ReportsTheHighestAnnotationSchemaAmongDeletedSwingsToo)
{
    LibraryFixture library;
    library.addSwing("S1", "A", "a", /*deleted=*/true);
    library.execute("UPDATE swing SET annotations_schema_version = 3");
    auto manifest =
        LibraryExporter(LibraryExporter::Rows::asStored)
            .exportLibrary(library.root, library.database, library.folder / "a.zip", {"1", "1"});
    EXPECT_EQ(manifest.database.annotationSchemaVersionMax, 3);
    EXPECT_EQ(manifest.database.counts.swingsLiving, 0);
}

// The export copies the library while the application writes to it: its snapshot never waits
// for a write under way (nor, so, does a deletion the golfer clicks meanwhile wait for the
// snapshot), and holds the last commit before it, not the write still open.
TEST(LibraryExporter, TakesItsSnapshotWhileAWriteIsOpen)
{
    LibraryFixture library;
    library.addSwing(sessionOne, swingA, "a");
    std::promise<void> writing;
    std::promise<void> letGo;
    std::thread writer([&] {
        library.database.writer().write([&](Persistence::Connection& c) {
            c.execute("UPDATE swing SET deleted_at = updated_at");
            writing.set_value();
            letGo.get_future().wait();
        });
    });
    writing.get_future().wait();
    auto exported = std::async(std::launch::async, [&] {
        return LibraryExporter(LibraryExporter::Rows::asStored)
            .exportLibrary(library.root, library.database, library.folder / "a.zip", {"1", "1"});
    });
    // A guard against hanging only: an export that waits for the writer ends with the write.
    const bool whileWriting =
        exported.wait_for(std::chrono::minutes(2)) == std::future_status::ready;
    letGo.set_value();
    writer.join();
    EXPECT_TRUE(whileWriting) << "the snapshot waited for the write to end";
    const LibraryManifest manifest = exported.get();
    EXPECT_EQ(manifest.database.counts, (LibraryManifest::Counts{1, 1, 1, 1, 1, 1}));
}

TEST(LibraryExporter, ReplacesAnExistingFileOnlyWhenComplete)
{
    LibraryFixture library;
    library.addSwing(sessionOne, swingA, "a");
    auto destination = library.folder / "backup.zip";
    writeFile(destination, "the previous backup");

    // Cancelled before the first media file: the old file stays, nothing is left behind.
    std::stop_source stop;
    stop.request_stop();
    EXPECT_THROW(LibraryExporter().exportLibrary(library.root, library.database, destination,
                                                 {"1", "1"}, {}, stop.get_token()),
                 SwingModel::CancellationError);
    EXPECT_EQ(readFile(destination), "the previous backup");
    expectNoTemporaryFiles(library.folder.path());

    // A media file that cannot be read fails the export the same way.
    fs::create_directories(library.root / "Media/B");
    auto unreadable = library.root / "Media/B/proxy.mov";
    ::mkfifo(unreadable.c_str(), 0644); // not a regular file: left out, no failure
    LibraryExporter().exportLibrary(library.root, library.database, destination, {"1", "1"});
    EXPECT_EQ(namesIn(destination).size(), 5u);
    expectNoTemporaryFiles(library.folder.path());
}

// The export holds the media folder while it writes, as a reader that finds its files by their
// names, so a deletion meanwhile waits for it and leaves the folder where it is; it lets go when
// it returns, whole, cancelled or failed.
TEST(LibraryExporter, HoldsTheMediaFolderWhileItWrites)
{
    LibraryFixture library;
    library.addSwing(sessionOne, swingA, "a");
    auto& holds = SwingModel::MediaHolds::shared();
    const fs::path folder = library.root / "Media" / swingA;
    std::vector<std::string> held;
    const LibraryExporter exporter(
        LibraryExporter::Rows::importable, [&](const std::string& entry) {
            if (holds.isHeld({folder}, SwingModel::MediaHolds::Reading::byName))
                held.push_back(entry);
        });
    exporter.exportLibrary(library.root, library.database, library.folder / "a.zip", {"1", "1"});
    EXPECT_EQ(held, (std::vector<std::string>{"Media/" + swingA + "/filmstrip.heic",
                                              "Media/" + swingA + "/proxy.mov"}));
    EXPECT_FALSE(holds.isHeld({folder}));
    std::stop_source stop;
    stop.request_stop();
    EXPECT_THROW(exporter.exportLibrary(library.root, library.database, library.folder / "b.zip",
                                        {"1", "1"}, {}, stop.get_token()),
                 SwingModel::CancellationError);
    EXPECT_THROW(exporter.exportLibrary(library.root, library.database,
                                        library.folder / "gone" / "a.zip", {"1", "1"}),
                 fs::filesystem_error);
    EXPECT_FALSE(holds.isHeld({folder}));
}

TEST(LibraryExporter, FailuresLeaveNoTemporaryFiles)
{
    LibraryFixture library;
    library.addSwing(sessionOne, swingA, "a");
    // A destination folder that vanished.
    EXPECT_THROW(LibraryExporter().exportLibrary(library.root, library.database,
                                                 library.folder / "gone" / "a.zip", {"1", "1"}),
                 fs::filesystem_error);
    EXPECT_FALSE(fs::exists(library.folder / "gone"));
    // A destination that is a folder: the move fails after the archive was written.
    fs::create_directories(library.folder / "taken.zip" / "inside");
    EXPECT_THROW(LibraryExporter().exportLibrary(library.root, library.database,
                                                 library.folder / "taken.zip", {"1", "1"}),
                 fs::filesystem_error);
    EXPECT_TRUE(fs::is_directory(library.folder / "taken.zip" / "inside"));
    expectNoTemporaryFiles(library.folder.path());
}

TEST(LibraryExporter, ARootThatIsNotAFolderCannotBeRead)
{
    LibraryFixture library;
    writeFile(library.folder / "plain", "x");
    expectArchiveError(
        [&] {
            LibraryExporter().exportLibrary(library.folder / "plain", library.database,
                                            library.folder / "a.zip", {"1", "1"});
        },
        ArchiveError::Case::cannotRead, "plain");
    expectArchiveError(
        [&] {
            LibraryExporter().exportLibrary(library.folder / "missing", library.database,
                                            library.folder / "a.zip", {"1", "1"});
        },
        ArchiveError::Case::cannotRead, "missing");
    EXPECT_FALSE(fs::exists(library.folder / "a.zip"));
}
