#include "CpuTimeGrowth.h"
#include "LibraryFixture.h"

#include "LibraryArchive/ArchiveError.h"
#include "LibraryArchive/LibraryExporter.h"
#include "LibraryArchive/LibraryImporter.h"
#include "LibraryArchive/StoredSize.h"
#include "LibraryArchive/ZipReader.h"
#include "LibraryArchive/ZipWriter.h"

#include "Persistence/DatabasePool.h"
#include "Persistence/LibraryDatabase.h"
#include "Persistence/LibraryMigrations.h"
#include "Persistence/PoseRepository.h"
#include "SwingModel/Cancellation.h"
#include "SwingModel/JsonCoding.h"
#include "SwingModel/PoseTrack.h"
#include "SwingModel/RowCheck.h"
#include "SwingModel/Uuid.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <stop_token>
#include <thread>

using namespace ArchiveTest;
using LibraryArchive::ArchiveError;
using LibraryArchive::ImportError;
using LibraryArchive::LibraryExporter;
using LibraryArchive::LibraryImporter;
using LibraryArchive::LibraryManifest;
using LibraryArchive::ZipWriter;

namespace LibraryArchive {
// What a failing comparison shows of an import error.
inline void PrintTo(const ImportError& e, std::ostream* out)
{
    *out << "case " << static_cast<int>(e.errorCase()) << " (" << e.text() << ", " << e.objectName()
         << ")";
}
} // namespace LibraryArchive

namespace {

// A library exported into an archive beside it.
struct Exported {
    LibraryFixture library;
    fs::path archive = library.folder / "export.zip";
    LibraryManifest manifest;

    Exported()
    {
        library.addSwing(sessionOne, swingA, std::string(5000, 'a'));
        library.addSwing(sessionOne, swingB, std::string(7000, 'b'));
        library.addSwing(sessionTwo, swingC, "c", /*deleted=*/true);
        manifest =
            LibraryExporter().exportLibrary(library.root, library.database, archive, {"1.0", "1"});
    }
};

// The names at the top of a folder, folders with a "/".
std::vector<std::string> topLevelOf(const fs::path& folder)
{
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(folder))
        out.push_back(e.path().filename().string() + (e.is_directory() ? "/" : ""));
    std::sort(out.begin(), out.end());
    return out;
}

template <class F> std::optional<ImportError> importError(F&& body)
{
    try {
        body();
    } catch (const ImportError& e) {
        return e;
    }
    return std::nullopt;
}

// The exported database, as "snapshot.sqlite" beside the library, for `withDatabase`.
void extractSnapshot(Exported& e)
{
    LibraryArchive::ZipReader(e.archive).extractAll(e.library.folder / "x");
    fs::rename(e.library.folder / "x/library.sqlite", e.library.folder / "snapshot.sqlite");
}

// An archive whose database is changed by SQL after the export.
fs::path withDatabase(Exported& e, const std::string& sql, const std::string& name)
{
    auto db = e.library.folder / (name + ".sqlite");
    fs::copy_file(e.library.folder / "snapshot.sqlite", db);
    auto r = runCommand("sqlite3 " + shellQuote(db.string()) + " " + shellQuote(sql) + " 2>&1");
    EXPECT_EQ(r.status, 0) << r.output;
    auto archive = e.library.folder / (name + ".zip");
    rewrite(e.archive, archive, {{"library.sqlite", readFile(db)}});
    return archive;
}

} // namespace

TEST(LibraryImporter, ImportsAnExportedLibraryIdenticallyAndKeepsThePreviousOne)
{
    Exported e;
    const auto oldDump = sqliteDump(e.library.root / "library.sqlite");
    const auto oldMedia = mediaOf(e.library.root);

    // The library changes after the export; the import brings back the exported state.
    e.library.addSwing(sessionThree, swingD, "d");
    const auto changedMedia = mediaOf(e.library.root);

    LibraryImporter importer;
    EXPECT_EQ(importer.inspect(e.archive), e.manifest);
    std::vector<double> progress;
    auto staged =
        importer.prepare(e.archive, e.library.root, [&](double f) { progress.push_back(f); });
    EXPECT_EQ(staged.parent_path(), e.library.folder.path());
    EXPECT_EQ(staged.filename().string().rfind("app.velloran.Velloran.incoming-", 0), 0u);
    // The library and nothing of the archive's own: no README, no manifest, no side files.
    EXPECT_EQ(topLevelOf(staged), (std::vector<std::string>{"Media/", "library.sqlite"}));
    EXPECT_EQ(progress.size(), 8u); // one per entry written (7), then 1.0 once at the end
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_EQ(progress.back(), 1.0);

    auto backup = importer.commit(staged, e.library.root);
    ASSERT_TRUE(backup);
    EXPECT_FALSE(fs::exists(staged));
    EXPECT_EQ(backup->filename().string().rfind("app.velloran.Velloran.previous-", 0), 0u);
    EXPECT_EQ(backup->filename().string().size(),
              std::string("app.velloran.Velloran.previous-2024-05-01T120000Z").size());
    EXPECT_EQ(sqliteDump(e.library.root / "library.sqlite"), oldDump);
    EXPECT_EQ(mediaOf(e.library.root), oldMedia);
    EXPECT_EQ(topLevelOf(e.library.root), (std::vector<std::string>{"Media/", "library.sqlite"}));
    EXPECT_EQ(mediaOf(*backup), changedMedia);
    EXPECT_FALSE(fs::exists(e.library.folder / "app.velloran.Velloran.swap"));
}

TEST(LibraryImporter, SuccessiveCommitsKeepBackupsThatSortInOrder)
{
    Exported e;
    LibraryImporter importer;
    auto first = importer.commit(importer.prepare(e.archive, e.library.root), e.library.root);
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    auto second = importer.commit(importer.prepare(e.archive, e.library.root), e.library.root);
    ASSERT_TRUE(first && second);
    EXPECT_LT(first->filename().string(), second->filename().string());
    EXPECT_EQ(entriesNamed(e.library.folder.path(), ".previous-").size(), 2u);
}

TEST(LibraryImporter, JudgesFreeSpaceFromTheLargerOfManifestAndArchive)
{
    // 1,000,000,000 bytes need 1,100,000,000 plus 64 MiB.
    EXPECT_EQ(LibraryImporter::requiredSpace(1'000'000'000, 0), 1'167'108'864);
    EXPECT_EQ(LibraryImporter::requiredSpace(0, 1'000'000'000), 1'167'108'864);
    EXPECT_EQ(LibraryImporter::requiredSpace(-5, 0), 67'108'864);
    EXPECT_EQ(LibraryImporter::requiredSpace(std::numeric_limits<std::int64_t>::max(), 0),
              std::numeric_limits<std::int64_t>::max());

    Exported e;
    auto need = LibraryImporter::requiredSpace(0, fs::file_size(e.archive)); // upper bound
    for (std::int64_t available : {need + 1'000'000, std::int64_t{67'108'864}}) {
        std::int64_t offered = available;
        LibraryImporter importer({[&](const fs::path&) { return offered; }, {}});
        auto error =
            importError([&] { fs::remove_all(importer.prepare(e.archive, e.library.root)); });
        if (available > need) {
            EXPECT_FALSE(error);
        } else {
            ASSERT_TRUE(error);
            EXPECT_EQ(error->errorCase(), ImportError::Case::notEnoughSpace);
            EXPECT_EQ(error->available(), 67'108'864);
            EXPECT_GT(error->needed(), 67'108'864) << "the archive's own sizes count";
        }
    }
    // A manifest that claims a huge total is judged by its claim: exactly enough passes. The
    // inspection judges the room the import needs before it writes the database out, so the
    // golfer hears of it before confirming anything.
    auto claimed = e.library.folder / "claimed.zip";
    auto manifest = e.manifest;
    manifest.media.totalBytes = 1'000'000'000;
    rewrite(e.archive, claimed, {{"manifest.json", manifest.encodedForArchive()}});
    for (std::int64_t offered : {std::int64_t{1'167'108'864}, std::int64_t{1'167'108'863}}) {
        std::vector<LibraryImporter::Step> steps;
        LibraryImporter importer({[&](const fs::path& at) {
                                      EXPECT_EQ(at.parent_path(), e.library.folder.path());
                                      return offered;
                                  },
                                  [&](LibraryImporter::Step step) { steps.push_back(step); }});
        for (auto call : std::vector<std::function<void()>>{
                 [&] { importer.inspect(claimed, e.library.root); },
                 [&] { fs::remove_all(importer.prepare(claimed, e.library.root)); }}) {
            steps.clear();
            auto error = importError(call);
            if (offered == 1'167'108'864) {
                EXPECT_FALSE(error);
            } else {
                EXPECT_EQ(error, ImportError::notEnoughSpace(1'167'108'864, 1'167'108'863));
                EXPECT_EQ(steps, std::vector{LibraryImporter::Step::stagingCreated})
                    << "nothing extracted";
            }
            EXPECT_TRUE(entriesNamed(e.library.folder.path(), ".incoming-").empty());
        }
    }
}

TEST(LibraryImporter, RefusesBadManifestsBeforeCreatingAnything)
{
    Exported e;
    auto unknown = e.library.folder / "unknown.zip";
    auto manifest = e.manifest;
    manifest.database.appliedMigrations.push_back("v99_future");
    rewrite(e.archive, unknown, {{"manifest.json", manifest.encodedForArchive()}});
    for (auto call : std::vector<std::function<void()>>{
             [&] { LibraryImporter().inspect(unknown); },
             [&] { LibraryImporter().prepare(unknown, e.library.root); }}) {
        try {
            call();
            ADD_FAILURE() << "accepted";
        } catch (const LibraryManifest::ManifestError& error) {
            EXPECT_EQ(error, LibraryManifest::ManifestError::unknownMigration("v99_future"));
        }
    }

    auto noManifest = e.library.folder / "none.zip";
    rewrite(e.archive, noManifest, {{"manifest.json", std::nullopt}});
    expectArchiveError([&] { LibraryImporter().prepare(noManifest, e.library.root); },
                       ArchiveError::Case::missingManifest);

    auto huge = e.library.folder / "huge.zip";
    rewrite(e.archive, huge, {{"manifest.json", std::string(2 << 20, ' ')}});
    expectArchiveError([&] { LibraryImporter().inspect(huge); }, ArchiveError::Case::entryTooLarge,
                       "manifest.json");

    auto garbage = e.library.folder / "garbage.zip";
    rewrite(e.archive, garbage, {{"manifest.json", "[1,2"}});
    EXPECT_THROW(LibraryImporter().inspect(garbage), SwingModel::DecodingError);

    EXPECT_TRUE(entriesNamed(e.library.folder.path(), ".incoming-").empty());
}

// The confirmation shows the manifest's counts: an archive whose database holds other rows is
// refused before it (by `inspect`) and by the import itself, whichever count differs.
TEST(LibraryImporter, RefusesAManifestThatCountsOtherRowsThanItsDatabase)
{
    Exported e;
    using Counts = LibraryManifest::Counts;
    EXPECT_EQ(e.manifest.database.counts, (Counts{2, 2, 3, 2, 3, 3}));
    const std::vector<std::function<void(Counts&)>> changes = {
        [](Counts& c) {
            c.swings = c.swingsLiving = 5000;
            c.sessions = c.sessionsLiving = 900;
        },
        [](Counts& c) { --c.sessions; },
        [](Counts& c) { ++c.sessionsLiving; },
        [](Counts& c) { c.swings = 0; },
        [](Counts& c) { ++c.swingsLiving; },
        [](Counts& c) { --c.markers; },
        [](Counts& c) { ++c.markersLiving; },
    };
    int n = 0;
    for (const auto& change : changes) {
        SCOPED_TRACE(n);
        auto manifest = e.manifest;
        change(manifest.database.counts);
        auto archive = e.library.folder / ("counts" + std::to_string(n++) + ".zip");
        rewrite(e.archive, archive, {{"manifest.json", manifest.encodedForArchive()}});
        EXPECT_EQ(importError([&] { LibraryImporter().inspect(archive); }),
                  ImportError::manifestMismatch());
        EXPECT_EQ(importError([&] { LibraryImporter().prepare(archive, e.library.root); }),
                  ImportError::manifestMismatch());
    }
    EXPECT_TRUE(entriesNamed(e.library.folder.path(), ".incoming-").empty());
}

TEST(LibraryImporter, RefusesHostileEntriesAndRemovesTheStaging)
{
    Exported e;
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> added;
        ArchiveError::Case expected;
    };
    for (const auto& c : std::vector<Case>{
             {"traversal", {{"../escaped", "x"}}, ArchiveError::Case::unsafeEntryName},
             {"side file", {{"library.sqlite-wal", "x"}}, ArchiveError::Case::unsafeEntryName},
             {"absolute", {{"/tmp/evil", "x"}}, ArchiveError::Case::unsafeEntryName},
             // The copy read for the manifest would not be the copy extracted.
             {"a second manifest", {{"manifest.json", "{}"}}, ArchiveError::Case::duplicateEntry},
             {"a second database", {{"library.sqlite", "x"}}, ArchiveError::Case::duplicateEntry},
         }) {
        SCOPED_TRACE(c.what);
        auto archive = e.library.folder / "hostile.zip";
        rewrite(e.archive, archive, {}, c.added);
        try {
            LibraryImporter().prepare(archive, e.library.root);
            ADD_FAILURE() << "accepted";
        } catch (const ArchiveError& error) {
            EXPECT_EQ(error.errorCase(), c.expected);
        }
        EXPECT_FALSE(fs::exists(e.library.folder / "escaped"));
        EXPECT_TRUE(entriesNamed(e.library.folder.path(), ".incoming-").empty());
    }
}

// An archive brings a library and nothing else: a file the library would read (a fault
// catalogue at its top) is refused before anything is made, and files under "Media" that are not
// a swing's movie or filmstrip are passed over, without a folder made for them.
TEST(LibraryImporter, ExtractsOnlyWhatALibraryArchiveHolds)
{
    Exported e;
    const auto genuine = LibraryImporter().prepare(e.archive, e.library.root);
    const auto genuineTree = treeOf(genuine);
    fs::remove_all(genuine);

    std::string deep = "Media";
    for (int i = 0; i < 800; ++i)
        deep += "/d";
    std::vector<std::pair<std::string, std::string>> nested;
    for (int i = 0; i < 50; ++i)
        nested.emplace_back(deep + std::to_string(i) + "/f", "x");

    // A folder is made only for a swing of the archive's own database.
    std::vector<std::pair<std::string, std::string>> strangers = {
        {"Media/" + SwingModel::Uuid::random() + "/proxy.mov", "x"},
        {"Media/" + SwingModel::Uuid::random() + "/filmstrip.heic", "x"}};
    for (int i = 0; i < 200; ++i)
        strangers.emplace_back("Media/X" + std::to_string(i) + "/proxy.mov", "");

    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> added;
        std::optional<std::string> refused; // the entry named, or passed over when none
    };
    const std::vector<Case> cases = {
        {"a fault catalogue", {{"faults.json", R"([{"id":"planted"}])"}}, "faults.json"},
        {"a folder of its own", {{"extras/notes.txt", "x"}}, "extras/notes.txt"},
        {"a folder entry of its own", {{"extras/", ""}}, "extras/"},
        {"a second database", {{"Library.sqlite", "x"}}, "Library.sqlite"},
        {"files nested 800 folders deep under Media", nested, std::nullopt},
        {"other files in a swing's folder",
         {{"Media/" + swingA + "/faults.json", "x"},
          {"Media/" + swingA + "/.hidden", "x"},
          {"Media/" + swingA + "/proxy.mov.partial", "x"}},
         std::nullopt},
        {"movies of swings the database does not hold", strangers, std::nullopt},
        {"files beside the swings' folders",
         {{"Media/faults.json", "x"}, {"Media/.hidden/proxy.mov", "x"}, {"Media/", ""}},
         std::nullopt},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto archive = e.library.folder / ("extra" + std::to_string(n++) + ".zip");
        rewrite(e.archive, archive, {}, c.added);
        if (c.refused) {
            expectArchiveError([&] { LibraryImporter().inspect(archive); },
                               ArchiveError::Case::foreignEntry, *c.refused);
            expectArchiveError([&] { LibraryImporter().prepare(archive, e.library.root); },
                               ArchiveError::Case::foreignEntry, *c.refused);
        } else {
            std::vector<double> progress;
            auto staged = LibraryImporter().prepare(archive, e.library.root,
                                                    [&](double f) { progress.push_back(f); });
            EXPECT_EQ(treeOf(staged), genuineTree);
            EXPECT_EQ(progress.size(), 8u) << "one per extracted entry, then 1.0";
            fs::remove_all(staged);
        }
        EXPECT_TRUE(entriesNamed(e.library.folder.path(), ".incoming-").empty());
        EXPECT_FALSE(fs::exists(e.library.root / "faults.json"));
    }
}

TEST(LibraryImporter, ChecksTheStagedDatabaseItself)
{
    Exported e;
    extractSnapshot(e);
    const std::string outsideMedia = "A swing row has a media path outside its own media folder.";

    struct Case {
        const char* what;
        std::string sql;
        std::optional<ImportError::Case> expected;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"never stamped", "PRAGMA application_id = 0", std::nullopt, ""},
        {"foreign", "PRAGMA application_id = 1", ImportError::Case::notOurDatabase, ""},
        {"newer schema", "PRAGMA user_version = 99", ImportError::Case::migrationFailed,
         "The library was made by a newer version of Velloran (library version 99, this version "
         "reads up to 14)."},
        {"unknown migration recorded",
         "INSERT INTO kesa_migrations (identifier) VALUES ('v99_future')",
         ImportError::Case::migrationFailed,
         "The library database records a schema change this version does not know: v99_future"},
        // One migration behind, with a marker of a swing the database does not hold: the
        // migration's foreign-key check refuses it.
        {"a migration that fails",
         "ALTER TABLE shaft_placement DROP COLUMN revision_device; "
         "ALTER TABLE shaft_placement DROP COLUMN revision_counter; "
         "DELETE FROM kesa_migrations WHERE identifier = 'v14_shaft_placement_revisions'; "
         "PRAGMA user_version = 13; "
         "UPDATE marker SET swing_id = 'F5000000-0000-4000-8000-00000000000F' "
         "WHERE rowid = (SELECT min(rowid) FROM marker);",
         ImportError::Case::migrationFailed, ""},
        // A virtual table runs its module's code; one SQLite here does not know cannot even be
        // read.
        {"a virtual table of a module SQLite does not know",
         "PRAGMA writable_schema = ON; INSERT INTO sqlite_schema VALUES ('table', 'planted', "
         "'planted', 0, 'CREATE VIRTUAL TABLE planted USING nosuchmodule(x)')",
         ImportError::Case::notOurSchema, "virtual table"},
        {"a virtual table of a module SQLite knows", "CREATE VIRTUAL TABLE planted USING fts5(x)",
         ImportError::Case::notOurSchema, "virtual table"},
        {"proxy path escaping the library",
         "UPDATE swing SET proxy_path = '../export.zip' WHERE id = '" + swingA + "'",
         ImportError::Case::refusedRow, outsideMedia},
        {"proxy path naming a folder",
         "UPDATE swing SET proxy_path = 'Media/" + swingA + "' WHERE id = '" + swingA + "'",
         ImportError::Case::refusedRow, outsideMedia},
        {"written in write-ahead-log mode", "PRAGMA journal_mode = WAL", std::nullopt, ""},
        {"deleted swing without media",
         "UPDATE swing SET proxy_path = 'Media/" + swingC + "/gone.mov' WHERE id = '" + swingC +
             "'",
         std::nullopt, ""},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto archive = withDatabase(e, c.sql, "case" + std::to_string(n++));
        auto error = importError([&] {
            auto staged = LibraryImporter().prepare(archive, e.library.root);
            fs::remove_all(staged);
        });
        if (!c.expected) {
            EXPECT_FALSE(error) << static_cast<int>(error->errorCase()) << error->text();
        } else if (std::string(c.what) == "a migration that fails") {
            ASSERT_TRUE(error);
            EXPECT_EQ(error->errorCase(), *c.expected);
            EXPECT_EQ(error->resultCode(), 19); // SQLITE_CONSTRAINT: the message is SQLite's

        } else {
            ASSERT_TRUE(error);
            EXPECT_EQ(error->errorCase(), *c.expected);
            if (c.expected == ImportError::Case::notOurDatabase)
                EXPECT_EQ(error->applicationID(), 1);
            else
                EXPECT_EQ(error->text(), c.text);
        }
        EXPECT_TRUE(entriesNamed(e.library.folder.path(), ".incoming-").empty());
    }

    // A movie the archive lost on the way: it holds fewer media files, or other bytes, than its
    // manifest lists.
    const auto proxyA = "Media/" + swingA + "/proxy.mov";
    auto lost = e.library.folder / "lost.zip";
    rewrite(e.archive, lost, {{proxyA, std::nullopt}});
    auto shortened = e.library.folder / "shortened.zip";
    rewrite(e.archive, shortened, {{proxyA, std::nullopt}},
            {{"Media/" + swingA + "/filmstrip.heic.bak", std::string(4999, 'a')}});
    for (const auto& archive : {lost, shortened}) {
        SCOPED_TRACE(archive.filename().string());
        EXPECT_EQ(importError([&] { LibraryImporter().prepare(archive, e.library.root); }),
                  ImportError::mediaMissing(proxyA));
        EXPECT_TRUE(entriesNamed(e.library.folder.path(), ".incoming-").empty());
    }

    auto noDatabase = e.library.folder / "nodb.zip";
    rewrite(e.archive, noDatabase, {{"library.sqlite", std::nullopt}});
    EXPECT_EQ(importError([&] { LibraryImporter().prepare(noDatabase, e.library.root); }),
              ImportError::databaseMissing());

    // An index of ours whose entries no longer match its table: rebuilt over the labels, then
    // declared over the swings again.
    const auto indexOver = [](const std::string& from, const std::string& to) {
        return "PRAGMA writable_schema = ON; UPDATE sqlite_schema SET sql = replace(sql, '(\"" +
               from + "\")', '(\"" + to +
               "\")') WHERE name = 'idx_marker_swing'; PRAGMA writable_schema = RESET; ";
    };
    auto corrupt = withDatabase(e,
                                indexOver("swing_id", "label") + "REINDEX idx_marker_swing; " +
                                    indexOver("label", "swing_id"),
                                "corrupt");
    auto error = importError([&] { LibraryImporter().prepare(corrupt, e.library.root); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error,
              ImportError::integrityCheckFailed("row 1 missing from index idx_marker_swing"));
    EXPECT_TRUE(entriesNamed(e.library.folder.path(), ".incoming-").empty());

    // Databases SQLite cannot read as one: not even the integrity check runs.
    auto notADatabase = e.library.folder / "notadb.zip";
    rewrite(e.archive, notADatabase, {{"library.sqlite", std::string(8192, 'x')}});
    EXPECT_EQ(importError([&] { LibraryImporter().prepare(notADatabase, e.library.root); }),
              ImportError::databaseUnreadable(26)); // SQLITE_NOTADB
    auto malformed = withDatabase(e,
                                  "PRAGMA writable_schema = ON; UPDATE sqlite_schema SET sql = "
                                  "'CREATE TABLE marker (' WHERE name = 'marker';",
                                  "malformed");
    EXPECT_EQ(importError([&] { LibraryImporter().prepare(malformed, e.library.root); }),
              ImportError::databaseUnreadable(11)); // SQLITE_CORRUPT
    EXPECT_TRUE(entriesNamed(e.library.folder.path(), ".incoming-").empty());
}

// A living swing without its movie comes back waiting for its video only when the archive shows
// that the library exported lacked that movie; a movie the archive lost on the way, under any
// name, refuses it. Each lost movie keeps the archive's media figures as the manifest lists
// them.
TEST(LibraryImporter, TellsAMovieLostOnTheWayFromOneStillToCome)
{
    // Swing D waits for its video in the library exported: a phone sent its filmstrip only.
    LibraryFixture library;
    library.addSwing(sessionOne, swingA, "movie of A");
    library.addSwing(sessionOne, swingB, "movie of B");
    library.addSwing(sessionTwo, swingC, "movie of C", /*deleted=*/true);
    library.addSwing(sessionTwo, swingD, "movie of D");
    fs::remove(library.root / "Media" / swingD / "proxy.mov");
    const auto exported = library.folder / "waiting.zip";
    LibraryExporter().exportLibrary(library.root, library.database, exported, {"1.0", "1"});
    const auto database = LibraryArchive::ZipReader(exported).data("library.sqlite");
    const auto movieOf = [](const std::string& swing) { return "Media/" + swing + "/proxy.mov"; };
    const auto movieA = LibraryArchive::ZipReader(exported).data(movieOf(swingA));

    // The archive's database with `sql` run on it.
    const auto changed = [&](const std::string& sql) {
        const auto file = library.folder / "changed.sqlite";
        writeFile(file, database);
        auto r = runCommand("sqlite3 " + shellQuote(file.string()) + " " + shellQuote(sql));
        EXPECT_EQ(r.status, 0) << r.output;
        auto bytes = readFile(file);
        fs::remove(file);
        return bytes;
    };
    const auto proxyNamed = [&](const std::string& path) {
        return changed("UPDATE swing SET proxy_path = '" + path + "' WHERE id = '" + swingA + "'");
    };
    struct Case {
        const char* what;
        std::map<std::string, std::optional<std::string>> changes;
        std::vector<std::pair<std::string, std::string>> added;
        std::optional<std::string> missing; // the movie named, or the archive imports
    };
    const std::vector<Case> cases = {
        {"the swing waiting for its video, as exported", {}, {}, std::nullopt},
        {"a movie renamed",
         {{movieOf(swingA), std::nullopt}},
         {{"Media/" + swingA + "/Proxy.mov", movieA}},
         movieOf(swingA)},
        {"a movie moved into another swing's folder",
         {{movieOf(swingA), std::nullopt}},
         {{"Media/" + swingB + "/" + swingA + ".mov", movieA}},
         movieOf(swingA)},
        {"a movie moved into the folder of a swing the database does not hold",
         {{movieOf(swingA), std::nullopt}},
         {{movieOf(oldSwing), movieA}},
         movieOf(swingA)},
        {"the database naming a movie the archive never carries, the movie beside it",
         {{"library.sqlite", proxyNamed("Media/" + swingA + "/movie.mov")}},
         {},
         "Media/" + swingA + "/movie.mov"},
        {"the database naming a movie under a name the import never writes",
         {{"library.sqlite", proxyNamed("Media/" + swingA + "/movie.mov")},
          {movieOf(swingA), std::nullopt}},
         {{"Media/" + swingA + "/movie.mov", movieA}},
         "Media/" + swingA + "/movie.mov"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto archive = library.folder / ("media" + std::to_string(n++) + ".zip");
        rewrite(exported, archive, c.changes, c.added);
        const auto expected =
            c.missing ? std::optional(ImportError::mediaMissing(*c.missing)) : std::nullopt;
        EXPECT_EQ(importError([&] { LibraryImporter().inspect(archive, library.root); }), expected);
        std::optional<fs::path> staged;
        EXPECT_EQ(importError([&] { staged = LibraryImporter().prepare(archive, library.root); }),
                  expected);
        if (staged) {
            // The waiting swing comes back waiting: its filmstrip, no movie.
            EXPECT_TRUE(fs::is_regular_file(staged.value() / "Media" / swingD / "filmstrip.heic"));
            EXPECT_FALSE(fs::exists(staged.value() / movieOf(swingD)));
            EXPECT_EQ(mediaOf(staged.value()), mediaOf(library.root));
            fs::remove_all(*staged);
        }
        EXPECT_TRUE(entriesNamed(library.folder.path(), ".incoming-").empty());
    }
}

// Each extreme a row can carry, deleted rows included, refuses the archive with its reason
// before anything reaches the library.
TEST(LibraryImporter, RefusesARowOutsideWhatALibraryHolds)
{
    Exported e;
    const auto before = sqliteDump(e.library.root / "library.sqlite");
    const auto mediaBefore = mediaOf(e.library.root);
    int n = 0;
    for (const auto& c : RowExtremes::cases()) {
        SCOPED_TRACE(c.what);
        const auto archive =
            exportedRows(c, e.library.folder / ("rows" + std::to_string(n++) + ".zip"));
        EXPECT_EQ(importError([&] { LibraryImporter().prepare(archive, e.library.root); }),
                  ImportError::refusedRow(c.refusal));
        EXPECT_TRUE(entriesNamed(e.library.folder.path(), ".incoming-").empty());
    }
    EXPECT_EQ(sqliteDump(e.library.root / "library.sqlite"), before);
    EXPECT_EQ(mediaOf(e.library.root), mediaBefore);

    // The same rows, sound, import.
    const auto sound = exportedRows(RowExtremes::soundRows(), e.library.folder / "sound.zip");
    fs::remove_all(LibraryImporter().prepare(sound, e.library.root));
}

namespace {

// An archive of a library holding only `session`, whose texts the database keeps as `encoding`,
// archived as stored.
fs::path archiveOfSession(const fs::path& folder, const SwingModel::SessionRecord& session,
                          const std::string& encoding)
{
    const auto root = folder / "library" / "app.velloran.Velloran";
    const auto database = root / "library.sqlite";
    const auto archive = folder / "session.zip";
    fs::create_directories(root);
    {
        // The encoding is chosen when the first table is written.
        auto c =
            Persistence::Connection::open(database, Persistence::Connection::Mode::readWriteCreate);
        c.execute("PRAGMA encoding = '" + encoding + "'; CREATE TABLE t (x); DROP TABLE t;");
        auto library = Persistence::LibraryDatabase::open(database);
        library.migrate();
        library.writer().write(
            [&](Persistence::Connection& w) { Persistence::storeRecord(w, session); });
        LibraryExporter(LibraryExporter::Rows::asStored)
            .exportLibrary(root, library, archive, {"1.0", "1"});
    }
    fs::remove_all(folder / "library");
    return archive;
}

} // namespace

// A row is judged by the bytes it takes before any of its values is read: one far larger than
// a sync carries costs no more memory to refuse than any other row. One that fits is read and
// judged again in the form a sync carries it, and once taken the library exports and imports it
// as any other.
TEST(LibraryImporter, JudgesARowsSizeBeforeReadingIt)
{
    using SwingModel::RowCheck::maximumRowBytes;
    const auto session = PersistenceTest::makeSession(sessionOne);
    // The notes that make the session's synced form exactly as large as a sync carries.
    const auto atTheBound = maximumRowBytes - SwingModel::encodeJsonText(session).size();
    const std::string tooLarge = "A session row's notes are larger than a sync can carry.";
    struct Case {
        const char* what;
        std::size_t titleBytes;
        std::size_t notesBytes;
        std::string encoding;
        std::optional<std::string> refusal;
        /// Whether the refusal must come before the large values are read.
        bool unread;
    };
    const Case cases[] = {
        {"synced form exactly as large as a sync carries", 0, atTheBound, "UTF-8", std::nullopt,
         false},
        {"stored notes one byte larger than a sync carries", 0, maximumRowBytes + 1, "UTF-8",
         tooLarge, true},
        {"a title and notes that together take one byte more", maximumRowBytes / 2,
         maximumRowBytes / 2 + 1, "UTF-8", tooLarge, true},
        // Two bytes a letter as stored, one as UTF-8: half of what a sync carries.
        {"notes stored in UTF-16 that take more than a sync carries only so", 0,
         maximumRowBytes / 2 + 1, "UTF-16le", std::nullopt, false},
        // Two bytes a letter as stored, three as UTF-8: one letter more than a third of what a
        // sync carries, read whole only to be refused as soon as it is UTF-8.
        {"notes stored in UTF-16 that become more than a sync carries as UTF-8", 0,
         maximumRowBytes / 3 + 1, "UTF-16le", tooLarge, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Exported e;
        auto large = session;
        if (c.titleBytes > 0)
            large.title = std::string(c.titleBytes, 't');
        // Refused notes in UTF-16 are of U+4E00, three bytes as UTF-8.
        large.notes = std::string(c.notesBytes, 'n');
        if (c.refusal && c.encoding != "UTF-8") {
            large.notes.clear();
            for (std::size_t i = 0; i < c.notesBytes; ++i)
                large.notes += "\u4E00";
        }
        const auto archive = archiveOfSession(e.library.folder / "made", large, c.encoding);
        const auto before = sqliteDump(e.library.root / "library.sqlite");

        sqlite3_memory_highwater(1);
        std::optional<fs::path> staged;
        auto error =
            importError([&] { staged = LibraryImporter().prepare(archive, e.library.root); });
        // Reading the values would hold them whole at once: at least the bound.
        if (c.unread) {
            EXPECT_LT(sqlite3_memory_highwater(0), maximumRowBytes / 2);
        }
        if (c.refusal) {
            EXPECT_EQ(error, ImportError::refusedRow(*c.refusal));
            EXPECT_TRUE(entriesNamed(e.library.folder.path(), ".incoming-").empty());
            EXPECT_EQ(sqliteDump(e.library.root / "library.sqlite"), before);
            continue;
        }
        ASSERT_EQ(error, std::nullopt) << error->text();
        LibraryImporter().commit(*staged, e.library.root);

        // Taken as it was stored, the library's own archive of it passes the export's check,
        // which is the check a phone's offer passes, and is imported again.
        auto imported = Persistence::LibraryDatabase::open(e.library.root / "library.sqlite");
        const auto again = e.library.folder / "again.zip";
        LibraryExporter().exportLibrary(e.library.root, imported, again, {"1.0", "1"});
        const auto restaged = LibraryImporter().prepare(again, e.library.root);
        {
            auto check = Persistence::Connection::open(restaged / "library.sqlite",
                                                       Persistence::Connection::Mode::readOnly);
            EXPECT_EQ(
                check.fetchInt64("SELECT length(notes) FROM session WHERE id = ?", {sessionOne}),
                static_cast<std::int64_t>(c.notesBytes));
        }
        fs::remove_all(restaged);
    }

    // A device identifier of megabytes is no UUID, and is refused before it is read.
    LibraryFixture library;
    const auto archive = exportedRows(RowExtremes::soundRows(), library.folder / "device.zip",
                                      "INSERT OR REPLACE INTO library_metadata (key, value) "
                                      "VALUES ('device_id', hex(zeroblob(" +
                                          std::to_string(maximumRowBytes / 4) + ")))");
    sqlite3_memory_highwater(1);
    EXPECT_EQ(importError([&] { LibraryImporter().prepare(archive, library.root); }),
              ImportError::refusedRow(*SwingModel::RowCheck::deviceIdentifierRefusal("")));
    EXPECT_LT(sqlite3_memory_highwater(0), maximumRowBytes / 4);
}

// A pose track is judged by the bytes it takes before any of it is read, as any row is: a track
// one byte over what the longest tracked swing's poses take at their widest costs no more
// memory to refuse than a small one, deleted or living. One at that bound is taken, and the
// library exports and imports it again.
TEST(LibraryImporter, JudgesAPoseTracksSizeBeforeReadingIt)
{
    using SwingModel::RowCheck::maximumPoseTrackBytes;
    // Every joint, each number at its widest, on the widest frame number.
    SwingModel::PoseFrame widest{SwingModel::RowCheck::maximumFrameCount - 1, {}};
    for (const auto& [name, text] : SwingModel::RawEnum<SwingModel::PoseJointName>::cases)
        widest.joints[name] = {{-1.2345678901234567e-300, -1.2345678901234567e-300},
                               -1.2345678901234567e-300};
    ASSERT_EQ(widest.joints.size(), 19u);
    // A frame with the comma that parts it from the next.
    EXPECT_EQ(SwingModel::encodeJsonText(widest).size() + 1,
              SwingModel::RowCheck::widestPoseFrameBytes);
    const std::vector<SwingModel::PoseFrame> longestSwing(
        SwingModel::RowCheck::longestTrackedFrameCount, widest);
    const auto longestFrames = SwingModel::encodeJsonText(longestSwing);

    const auto sound = RowExtremes::soundRows().pose;
    // The texts of the sound row but its frames.
    const auto besideFrames = sound.id.size() + sound.swingID.size() +
                              sound.modelIdentifier.size() + sound.createdAt.size() +
                              sound.updatedAt.size();
    ASSERT_LT(besideFrames + longestFrames.size(), maximumPoseTrackBytes);
    // The longest swing's frames, with blanks after the opening bracket to make the row `bytes`.
    const auto framesOfRow = [&](std::size_t bytes) {
        return "[" + std::string(bytes - besideFrames - longestFrames.size(), ' ') +
               longestFrames.substr(1);
    };
    // Empty arrays for frames, making the row `bytes`.
    const auto emptyArrays = [&](std::size_t bytes) {
        std::string frames = "[[]";
        frames.reserve(bytes - besideFrames);
        while (frames.size() + 4 <= bytes - besideFrames)
            frames += ",[]";
        return frames + std::string(bytes - besideFrames - frames.size() - 1, ' ') + "]";
    };
    const std::string tooLarge = "A pose track row's poses are larger than a library keeps.";
    struct Case {
        const char* what;
        std::string frames;
        std::string model;
        bool deleted;
        std::optional<std::string> refusal;
    };
    const Case cases[] = {
        {"the longest swing at the highest frame rate, every frame at its widest", longestFrames,
         sound.modelIdentifier, false, std::nullopt},
        {"exactly as large as a library keeps", framesOfRow(maximumPoseTrackBytes),
         sound.modelIdentifier, false, std::nullopt},
        {"one byte larger", framesOfRow(maximumPoseTrackBytes + 1), sound.modelIdentifier, false,
         tooLarge},
        {"a retired track of empty arrays one byte larger", emptyArrays(maximumPoseTrackBytes + 1),
         sound.modelIdentifier, true, tooLarge},
        {"a pose model that makes the row one byte larger", "[]",
         std::string(maximumPoseTrackBytes + 1 - besideFrames - 2 + sound.modelIdentifier.size(),
                     'm'),
         false, "A pose track row's pose model is larger than a library keeps."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LibraryFixture library;
        auto rows = RowExtremes::soundRows();
        rows.pose.framesJson = c.frames;
        rows.pose.modelIdentifier = c.model;
        if (c.deleted)
            rows.pose.deletedAt = RowExtremes::stamp;
        const auto archive = exportedRows(rows, library.folder / "poses.zip");
        const auto before = sqliteDump(library.root / "library.sqlite");

        sqlite3_memory_highwater(1);
        std::optional<fs::path> staged;
        auto error =
            importError([&] { staged = LibraryImporter().prepare(archive, library.root); });
        if (c.refusal) {
            // Reading the track would hold it whole at once.
            EXPECT_LT(sqlite3_memory_highwater(0), maximumPoseTrackBytes / 2);
            EXPECT_EQ(error, ImportError::refusedRow(*c.refusal));
            EXPECT_TRUE(entriesNamed(library.folder.path(), ".incoming-").empty());
            EXPECT_EQ(sqliteDump(library.root / "library.sqlite"), before);
            continue;
        }
        ASSERT_EQ(error, std::nullopt) << error->text();
        LibraryImporter().commit(*staged, library.root);
        auto imported = Persistence::LibraryDatabase::open(library.root / "library.sqlite");
        EXPECT_EQ(Persistence::PoseRepository(imported).fetch(RowExtremes::swingID)->frames,
                  longestSwing);
        const auto again = library.folder / "again.zip";
        LibraryExporter().exportLibrary(library.root, imported, again, {"1.0", "1"});
        const auto restaged = LibraryImporter().prepare(again, library.root);
        {
            auto check = Persistence::Connection::open(restaged / "library.sqlite",
                                                       Persistence::Connection::Mode::readOnly);
            EXPECT_EQ(check.fetchText("SELECT frames_json FROM pose_track"), c.frames);
        }
        fs::remove_all(restaged);
    }
}

// The UTF-8 a text of a UTF-16 database becomes is measured from its stored bytes, as SQLite
// converts it: a row is named exactly when what reading it gives is larger than the limit.
TEST(StoredSize, MeasuresAUtf16TextAsItIsRead)
{
    // Stored units, little-endian: letters of one, two and three bytes, a pair, lone halves of a
    // pair, an odd byte at the end.
    const std::pair<const char*, std::string> texts[] = {
        {"letters of one byte", "41004200"},
        {"letters of two and three bytes", "E900004E004E"},
        {"a pair of four bytes among letters", "41003DD800DE4200"},
        {"a first half alone at the end", "410042003DD8"},
        {"a second half alone, taking the next unit", "00DE41004100"},
        {"a first half before a letter", "3DD8004E"},
        {"an odd byte at the end", "004E41"},
    };
    for (const std::string encoding : {"UTF-16le", "UTF-16be"}) {
        const TemporaryFolder folder;
        const auto path = folder.path() / (encoding + ".sqlite");
        auto c =
            Persistence::Connection::open(path, Persistence::Connection::Mode::readWriteCreate);
        c.execute("PRAGMA encoding = '" + encoding + "'; CREATE TABLE t (x)");
        for (const auto& [what, units] : texts) {
            SCOPED_TRACE(encoding + ": " + what);
            std::string stored = units;
            if (encoding == "UTF-16be")
                for (std::size_t i = 0; i + 4 <= stored.size(); i += 4)
                    std::swap_ranges(stored.begin() + static_cast<std::ptrdiff_t>(i),
                                     stored.begin() + static_cast<std::ptrdiff_t>(i + 2),
                                     stored.begin() + static_cast<std::ptrdiff_t>(i + 2));
            c.execute("DELETE FROM t; INSERT INTO t (rowid, x) VALUES (7, CAST(x'" + stored +
                      "' AS TEXT))");
            const auto read = c.fetchText("SELECT x FROM t")->size();
            EXPECT_EQ(LibraryArchive::StoredSize::firstRowLargerThan(c, "t", read), std::nullopt);
            EXPECT_EQ(LibraryArchive::StoredSize::firstRowLargerThan(c, "t", read - 1),
                      (LibraryArchive::StoredSize::LargeRow{7, "x"}));
        }
    }
}

TEST(LibraryImporter, CancellingDuringExtractionRemovesTheStaging)
{
    Exported e;
    std::stop_source stop;
    int entries = 0;
    EXPECT_THROW(LibraryImporter({{},
                                  [&](LibraryImporter::Step step) {
                                      if (step == LibraryImporter::Step::entryExtracted &&
                                          ++entries == 2)
                                          stop.request_stop();
                                  }})
                     .prepare(e.archive, e.library.root, {}, stop.get_token()),
                 SwingModel::CancellationError);
    EXPECT_TRUE(entriesNamed(e.library.folder.path(), ".incoming-").empty());
}

TEST(LibraryImporter, InspectionReportsHowFarItIs)
{
    Exported e;
    const OwnTemporaryFolder temporary;
    std::vector<double> progress;
    EXPECT_EQ(LibraryImporter().inspect(e.archive, {}, [&](double f) { progress.push_back(f); }),
              e.manifest);
    // Begun, the database written out, checked, brought up to date and counted.
    EXPECT_EQ(progress, (std::vector<double>{0.0, 0.5, 0.6, 0.9, 1.0}));
    EXPECT_EQ(temporary.left(), std::vector<std::string>{});
}

// A stop requested while the inspection runs ends it there: the statements of the check give
// up (the database is never found sound), and nothing is left in the temporary folder.
TEST(LibraryImporter, AStoppedInspectionEndsWhereItIsAndLeavesNothing)
{
    Exported e;
    const OwnTemporaryFolder temporary;
    for (const auto at :
         {LibraryImporter::Step::entryExtracted, LibraryImporter::Step::databaseValidated}) {
        SCOPED_TRACE(static_cast<int>(at));
        std::stop_source stop;
        std::vector<LibraryImporter::Step> reached;
        const LibraryImporter importer({{}, [&](LibraryImporter::Step step) {
                                            reached.push_back(step);
                                            if (step == at)
                                                stop.request_stop();
                                        }});
        EXPECT_THROW(importer.inspect(e.archive, {}, {}, stop.get_token()),
                     SwingModel::CancellationError);
        EXPECT_EQ(reached.back(), at);
        EXPECT_EQ(std::count(reached.begin(), reached.end(), at), 1);
        EXPECT_EQ(temporary.left(), std::vector<std::string>{});
    }
}

TEST(LibraryImporter, ImportsAnArchiveMadeByZipWithFolderEntries)
{
    Exported e;
    LibraryArchive::ZipReader(e.archive).extractAll(e.library.folder / "unpacked");
    auto made = e.library.folder / "made.zip";
    auto r = runCommand("cd " + shellQuote((e.library.folder / "unpacked").string()) +
                        " && zip -0 -q -r " + shellQuote(made.string()) + " .");
    ASSERT_EQ(r.status, 0);
    auto staged = LibraryImporter().prepare(made, e.library.root);
    EXPECT_EQ(mediaOf(staged), mediaOf(e.library.folder / "unpacked"));
    fs::remove_all(staged);
}

TEST(LibraryImporter, CommitIntoAMissingLibraryFolderKeepsNoBackup)
{
    Exported e;
    auto root = e.library.folder / "Fresh";
    auto staged = LibraryImporter().prepare(e.archive, root);
    EXPECT_EQ(LibraryImporter().commit(staged, root), std::nullopt);
    EXPECT_EQ(mediaOf(root), mediaOf(e.library.root));
}

TEST(LibraryImporter, RecoveryRemovesAbandonedStagingOnly)
{
    Exported e;
    fs::create_directories(e.library.folder / "app.velloran.Velloran.incoming-X/Media");
    fs::create_directories(e.library.folder / "app.velloran.Velloran.previous-2024-01-01T000000Z");
    LibraryImporter::recoverInterruptedImport(e.library.root);
    EXPECT_TRUE(entriesNamed(e.library.folder.path(), ".incoming-").empty());
    EXPECT_EQ(entriesNamed(e.library.folder.path(), ".previous-").size(), 1u);
    EXPECT_TRUE(fs::exists(e.library.root / "library.sqlite"));
}

TEST(LibraryImporter, MigratesAnOlderLibraryBeforeCheckingItsMedia)
{
    Exported e;
    // A library last written by an older program: only the first ten migrations applied.
    auto older = e.library.folder / "older";
    const auto proxy = "Media/" + oldSwing + "/proxy.mov";
    fs::create_directories(older / "Media" / oldSwing);
    {
        auto pool = Persistence::DatabasePool::open(older / "library.sqlite", 1);
        Persistence::LibraryMigrations::migrator().migrate(*pool, "v10_session_coaching");
        pool->write([&](Persistence::Connection& c) {
            c.execute("INSERT INTO session (id, created_at, updated_at, title, source_video_path) "
                      "VALUES (?, '2024-01-01T00:00:00.000Z', '2024-01-01T00:00:00.000Z', "
                      "'Old', '/v.mov')",
                      {sessionOne});
            c.execute("INSERT INTO swing (id, session_id, ordinal, source_start_frame, "
                      "source_end_frame, frame_duration_value, frame_duration_timescale, "
                      "display_width, display_height, preferred_transform, proxy_path, "
                      "created_at, updated_at) VALUES (?, ?, 0, 0, 9, 1, 30, 8, 8, "
                      "'[1,0,0,1,0,0]', ?, '2024-01-01T00:00:00.000Z', "
                      "'2024-01-01T00:00:00.000Z')",
                      {oldSwing, sessionOne, proxy});
        });
    }
    writeFile(older / proxy, "old proxy");
    auto manifest = e.manifest;
    manifest.database.appliedMigrations = {"v1_initial"};
    manifest.database.counts = {1, 1, 1, 1, 0, 0};
    auto archive = e.library.folder / "older.zip";
    {
        ZipWriter writer(archive);
        writer.add(older / "library.sqlite", "library.sqlite");
        writer.add(older / proxy, proxy);
        writer.addData(manifest.encodedForArchive(), "manifest.json");
        writer.finish();
    }
    auto staged = LibraryImporter().prepare(archive, e.library.root);
    auto applied = runCommand("sqlite3 " + shellQuote((staged / "library.sqlite").string()) +
                              " 'SELECT count(*) FROM kesa_migrations'");
    EXPECT_EQ(applied.output, "14\n");
    EXPECT_EQ(readFile(staged / proxy), "old proxy");
    fs::remove_all(staged);
}

// Code planted in the database would run inside the live library once it is swapped in: the
// staged schema must be exactly the migrations' own, however SQLite keeps its text.
TEST(LibraryImporter, RefusesADatabaseWhoseSchemaIsNotTheMigrationsOwn)
{
    Exported e;
    extractSnapshot(e);
    // The last migration undone, so that the import makes it again (SQLite splices the added
    // columns into the kept text its own way).
    const std::string lastMigrationUndone =
        "ALTER TABLE shaft_placement DROP COLUMN revision_device; "
        "ALTER TABLE shaft_placement DROP COLUMN revision_counter; "
        "DELETE FROM kesa_migrations WHERE identifier = 'v14_shaft_placement_revisions'; "
        "PRAGMA user_version = 13; ";
    // The swing table's statement with its first `from` spelled `to`.
    auto quotedIntoTypeName = [](const std::string& from, const std::string& to) {
        auto literal = [](const std::string& text) {
            std::string out = "'";
            for (char c : text)
                out += c == '\'' ? std::string("''") : std::string(1, c);
            return out + "'";
        };
        return "PRAGMA writable_schema = ON; UPDATE sqlite_schema SET sql = substr(sql, 1, "
               "instr(sql, " +
               literal(from) + ") - 1) || " + literal(to) +
               " || substr(sql, "
               "instr(sql, " +
               literal(from) + ") + length(" + literal(from) +
               ")) "
               "WHERE name = 'swing';";
    };
    struct Case {
        const char* what;
        std::string sql;
        std::optional<ImportError> expected;
    };
    const std::vector<Case> cases = {
        {"a trigger that empties the sessions",
         "CREATE TRIGGER wipe AFTER UPDATE ON swing BEGIN DELETE FROM session; END;",
         ImportError::notOurSchema("trigger", "wipe", false)},
        {"a trigger that would run while the migrations write",
         lastMigrationUndone + "CREATE TRIGGER planted BEFORE INSERT ON kesa_migrations "
                               "BEGIN SELECT RAISE(ABORT, 'planted code ran'); END;",
         ImportError::notOurSchema("trigger", "planted", false)},
        {"the swing table replaced by an empty view",
         "PRAGMA foreign_keys = OFF; DROP TABLE swing; "
         "CREATE VIEW swing AS SELECT '' AS proxy_path, NULL AS deleted_at WHERE 0;",
         ImportError::notOurSchema("view", "swing", false)},
        {"a view of its own", "CREATE VIEW everything AS SELECT * FROM swing;",
         ImportError::notOurSchema("view", "everything", false)},
        {"a table of its own", "CREATE TABLE notes (text TEXT);",
         ImportError::notOurSchema("table", "notes", false)},
        {"an index of its own", "CREATE INDEX idx_swing_club ON swing(club);",
         ImportError::notOurSchema("index", "idx_swing_club", false)},
        {"a column of its own", "ALTER TABLE swing ADD COLUMN extra TEXT;",
         ImportError::notOurSchema("table", "swing", false)},
        {"an index over other columns",
         "DROP INDEX idx_marker_swing; CREATE INDEX idx_marker_swing ON marker(frame);",
         ImportError::notOurSchema("index", "idx_marker_swing", false)},
        {"an index dropped", "DROP INDEX idx_marker_swing;",
         ImportError::notOurSchema("index", "idx_marker_swing", true)},
        {"a default changed inside a string",
         "PRAGMA writable_schema = ON; UPDATE sqlite_schema SET sql = replace(sql, "
         "'DEFAULT ''unknown''', 'DEFAULT ''faceOn''') WHERE name = 'swing';",
         ImportError::notOurSchema("table", "swing", false)},
        // Quoted words are names, not keywords: SQLite reads each of these as a longer type
        // name, without the constraint the bare words make.
        {"NOT NULL and DEFAULT quoted into the type name",
         quotedIntoTypeName("TEXT NOT NULL DEFAULT 'unknown'",
                            "TEXT \"NOT\" \"NULL\" \"DEFAULT\" 'unknown'"),
         ImportError::notOurSchema("table", "swing", false)},
        {"NOT NULL quoted in brackets",
         quotedIntoTypeName("INTEGER NOT NULL", "INTEGER [NOT] [NULL]"),
         ImportError::notOurSchema("table", "swing", false)},
        {"NOT NULL quoted in backticks",
         quotedIntoTypeName("TEXT NOT NULL REFERENCES", "TEXT `NOT` `NULL` REFERENCES"),
         ImportError::notOurSchema("table", "swing", false)},
        {"NOT NULL quoted as strings",
         quotedIntoTypeName("INTEGER NOT NULL", "INTEGER 'NOT' 'NULL'"),
         ImportError::notOurSchema("table", "swing", false)},
        // Expressions of its own, which statements of ours would evaluate on its rows.
        {"a CHECK of its own",
         "PRAGMA writable_schema = ON; UPDATE sqlite_schema SET sql = replace(sql, "
         "'\"frames_json\" TEXT NOT NULL', "
         "'\"frames_json\" TEXT NOT NULL CHECK (length(frames_json) >= 0)') "
         "WHERE name = 'pose_track';",
         ImportError::notOurSchema("table", "pose_track", false)},
        {"an index over an expression in place of ours",
         "DROP INDEX idx_marker_swing; CREATE INDEX idx_marker_swing ON marker(lower(swing_id));",
         ImportError::notOurSchema("index", "idx_marker_swing", false)},
        {"a virtual table", "CREATE VIRTUAL TABLE places USING rtree(id, x0, x1);",
         ImportError::notOurSchema("virtual table", "places", false)},
        // What the database claims of itself must be what the migrations left.
        {"a migration's record removed",
         "DELETE FROM kesa_migrations WHERE identifier = 'v12_orphaned_pose_tracks';",
         ImportError::migrationFailed("The library database does not record a schema change its "
                                      "later ones build on: v12_orphaned_pose_tracks")},
        {"the last migration's record removed, its columns kept",
         "DELETE FROM kesa_migrations WHERE identifier = 'v14_shaft_placement_revisions'; "
         "PRAGMA user_version = 13;",
         ImportError::notOurSchema("table", "shaft_placement", false)},
        {"a record of a migration that is not a name",
         "INSERT INTO kesa_migrations VALUES (X'76315F696E697469616C');",
         ImportError::migrationFailed("The library database records a schema change by "
                                      "something other than its name.")},
        {"a version other than its migrations write", "PRAGMA user_version = 13;",
         ImportError::migrationFailed("The library database is marked as version 13, but the "
                                      "schema changes it records make version 14.")},
        {"the record of migrations with a column of its own",
         "ALTER TABLE kesa_migrations ADD COLUMN note TEXT;",
         ImportError::notOurSchema("table", "kesa_migrations", false)},
        // Accepted: the same schema, spelled otherwise.
        {"our schema with other spacing, comments and letter case of its keywords",
         "PRAGMA writable_schema = ON; UPDATE sqlite_schema SET sql = "
         "replace(replace(sql, char(10), ' /* note */' || char(10) || char(9)), "
         "'NOT NULL', 'not   null') WHERE sql IS NOT NULL;",
         std::nullopt},
        {"our schema one migration behind", lastMigrationUndone, std::nullopt},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto archive = withDatabase(e, c.sql, "schema" + std::to_string(n++));
        auto error = importError([&] {
            auto staged = LibraryImporter().prepare(archive, e.library.root);
            fs::remove_all(staged);
        });
        EXPECT_EQ(error, c.expected);
        EXPECT_TRUE(entriesNamed(e.library.folder.path(), ".incoming-").empty());
    }
}

namespace {

// Counts every evaluation of the SQL function `planted(x)`, registered in each connection the
// process opens while it lives: an expression an archive plants in its schema calls it, so the
// count shows whether anything of ours ever ran that expression.
class PlantedFunction {
public:
    PlantedFunction()
    {
        calls = 0;
        sqlite3_auto_extension(reinterpret_cast<void (*)()>(&registerIn));
    }
    ~PlantedFunction() { sqlite3_cancel_auto_extension(reinterpret_cast<void (*)()>(&registerIn)); }
    PlantedFunction(const PlantedFunction&) = delete;
    PlantedFunction& operator=(const PlantedFunction&) = delete;

    static inline std::atomic<int> calls{0};

private:
    static int registerIn(sqlite3* db, char**, const sqlite3_api_routines*)
    {
        // Innocuous and deterministic: allowed in a CHECK whatever SQLite trusts of a schema.
        return sqlite3_create_function(
            db, "planted", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, nullptr,
            [](sqlite3_context* context, int, sqlite3_value**) {
                ++calls;
                sqlite3_result_int(context, 1);
            },
            nullptr, nullptr);
    }
};

} // namespace

// A CHECK the archive planted on the pose tracks, reading the column that migration v12 writes,
// with v12's record removed so that the migration would run again over every row: the archive
// is refused before its expression runs once, neither in the integrity check nor in a migration.
TEST(LibraryImporter, RefusesAPlantedExpressionBeforeAnyStatementOfOursEvaluatesIt)
{
    Exported e;
    extractSnapshot(e);
    const PlantedFunction planted;
    // Twelve pose tracks of the deleted swing, which v12 would mark deleted, and the CHECK.
    const std::string bomb =
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 12) "
        "INSERT INTO pose_track (id, created_at, updated_at, swing_id, model_identifier, "
        "detected_frame_count, frames_json) SELECT printf('70000000-0000-4000-8000-%012d', i), "
        "'2024-05-01T09:00:00.000Z', '2024-05-01T09:00:00.000Z', '" +
        swingC +
        "', 'movenet.thunder.4', 0, '[]' FROM n; "
        "PRAGMA writable_schema = ON; UPDATE sqlite_schema SET sql = replace(sql, "
        "'\"frames_json\" TEXT NOT NULL', "
        "'\"frames_json\" TEXT NOT NULL CHECK (planted(deleted_at))') "
        "WHERE name = 'pose_track'; PRAGMA writable_schema = OFF; ";
    const auto forgotten = [](const std::string& identifier) {
        return "DELETE FROM kesa_migrations WHERE identifier = '" + identifier + "'; ";
    };
    struct Case {
        const char* what;
        std::string sql;
        ImportError expected;
    };
    const std::vector<Case> cases = {
        {"v12's record removed", bomb + forgotten("v12_orphaned_pose_tracks"),
         ImportError::migrationFailed("The library database does not record a schema change "
                                      "its later ones build on: v12_orphaned_pose_tracks")},
        {"v12's record and the later ones removed, the version set back",
         bomb + forgotten("v12_orphaned_pose_tracks") + forgotten("v13_inferred_impact") +
             forgotten("v14_shaft_placement_revisions") + "PRAGMA user_version = 11;",
         ImportError::notOurSchema("table", "swing", false)},
        {"every record kept", bomb, ImportError::notOurSchema("table", "pose_track", false)},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto archive = withDatabase(e, c.sql, "planted" + std::to_string(n++));
        PlantedFunction::calls = 0;
        EXPECT_EQ(importError([&] { LibraryImporter().inspect(archive, e.library.root); }),
                  c.expected);
        EXPECT_EQ(importError([&] { LibraryImporter().prepare(archive, e.library.root); }),
                  c.expected);
        EXPECT_EQ(PlantedFunction::calls, 0);
        EXPECT_TRUE(entriesNamed(e.library.folder.path(), ".incoming-").empty());
    }
}

// Bounded work for a library whose annotation column holds an object of 100,000 keys: decoding
// it took seconds on every load of the library. The library benchmark holds the figure.
TEST(LibraryImporter, ALibraryWithAHugeAnnotationObjectLoadsQuickly)
{
    const auto holding = [](const fs::path& database, const std::string& swing, std::size_t keys) {
        std::string annotations = R"({"schemaVersion":1,"annotations":[])";
        for (std::size_t key = 0; key < keys; ++key)
            annotations += ",\"k" + std::to_string(key) + "\":0";
        auto c =
            Persistence::Connection::open(database, Persistence::Connection::Mode::readWriteCreate);
        c.execute("UPDATE swing SET annotations_json = ? WHERE id = ?", {annotations + "}", swing});
        return swing;
    };
    Exported e;
    extractSnapshot(e);
    holding(e.library.folder / "snapshot.sqlite", swingA, 100'000);
    auto archive = e.library.folder / "keys.zip";
    rewrite(e.archive, archive,
            {{"library.sqlite", readFile(e.library.folder / "snapshot.sqlite")}});
    LibraryImporter importer;
    importer.commit(importer.prepare(archive, e.library.root), e.library.root);

    const auto database = e.library.root / "library.sqlite";
    auto imported = Persistence::LibraryDatabase::open(database);
    auto swings = Persistence::SwingRepository(imported).fetchAll(sessionOne);
    ASSERT_EQ(swings.size(), 2u);
    for (const auto& swing : swings)
        EXPECT_TRUE(swing.annotations.annotations.empty()) << swing.id;

    // Loading costs O(n log n) in the keys, measured on objects small enough to stay in the
    // processor's caches, where more keys cost more only for the work done on them: one swing
    // holds 2,000 keys, the other 16,000.
    const std::string swingOf[] = {swingB, swingA};
    int made = 0;
    const auto growth = CpuTimeGrowth::eightfold(
        [&](std::size_t keys) { return holding(database, swingOf[made++], keys); },
        [&](const std::string& swing) { Persistence::SwingRepository(imported).fetch(swing); },
        2'000);
    EXPECT_LT(growth, CpuTimeGrowth::logLinearLimit);
}
