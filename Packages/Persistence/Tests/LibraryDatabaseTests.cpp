#include "Persistence/DatabaseError.h"
#include "Persistence/LibraryDatabase.h"
#include "Persistence/LibraryIdentity.h"
#include "Persistence/LibraryMigrations.h"
#include "PersistenceTestSupport.h"
#include "SmallDisk.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

#include <sys/wait.h>
#include <unistd.h>

using namespace Persistence;
using namespace PersistenceTest;

namespace {

std::vector<std::string> columns(LibraryDatabase& db, const std::string& table)
{
    return db.writer().read([&](Connection& c) {
        std::vector<std::string> out;
        c.forEachRow("SELECT name FROM pragma_table_info(?)", {table},
                     [&](const Row& r) { out.push_back(r.text("name")); });
        return out;
    });
}

std::int64_t pragma(LibraryDatabase& db, const std::string& name)
{
    return db.writer().read([&](Connection& c) { return *c.fetchInt64("PRAGMA " + name); });
}

TEST(LibraryDatabase, AFreshLibraryIsBuiltToTheCurrentSchema)
{
    TemporaryFolder folder;
    auto file = folder / "nested/deeper/library.sqlite";
    auto db = LibraryDatabase::open(file);
    EXPECT_TRUE(std::filesystem::exists(file.parent_path()));
    EXPECT_EQ(pragma(db, "user_version"), 0);
    EXPECT_TRUE(db.appliedMigrations().empty());

    db.migrate();
    EXPECT_EQ(pragma(db, "user_version"), 14);
    EXPECT_EQ(pragma(db, "application_id"), 1398230599);
    auto applied = db.appliedMigrations();
    auto registered = LibraryMigrations::migrator().registeredIdentifiers();
    EXPECT_EQ(registered.size(), 14u);
    EXPECT_EQ(applied, std::set<std::string>(registered.begin(), registered.end()));
    EXPECT_EQ(registered.front(), "v1_initial");
    EXPECT_EQ(registered.back(), "v14_shaft_placement_revisions");

    std::map<std::string, std::vector<std::string>> expected = {
        {"session",
         {"id", "created_at", "updated_at", "deleted_at", "title", "notes", "captured_at",
          "source_video_path", "source_bookmark", "source_fingerprint", "impact_offset_frames",
          "sim_profile", "coaching", "revision_counter", "revision_device"}},
        {"swing",
         {"id",
          "session_id",
          "ordinal",
          "view",
          "source_start_frame",
          "source_end_frame",
          "frame_duration_value",
          "frame_duration_timescale",
          "display_width",
          "display_height",
          "preferred_transform",
          "transfer_function",
          "color_primaries",
          "is_dolby_vision",
          "has_audio",
          "proxy_path",
          "filmstrip_path",
          "annotations_json",
          "annotations_schema_version",
          "created_at",
          "updated_at",
          "deleted_at",
          "impact_detected_frame",
          "impact_sounds_like_contact",
          "club",
          "shot_data",
          "coaching",
          "revision_counter",
          "revision_device",
          "impact_is_inferred"}},
        {"marker",
         {"id", "swing_id", "frame", "label", "created_at", "updated_at", "deleted_at",
          "revision_counter", "revision_device"}},
        {"pose_track",
         {"id", "created_at", "updated_at", "deleted_at", "swing_id", "model_identifier",
          "detected_frame_count", "frames_json"}},
        {"shaft_placement",
         {"id", "created_at", "updated_at", "deleted_at", "swing_id", "frame", "grip_x", "grip_y",
          "head_x", "head_y", "is_suggested", "revision_counter", "revision_device"}},
        {"library_metadata", {"key", "value"}},
        {"kesa_migrations", {"identifier"}},
    };
    for (const auto& [table, cols] : expected)
        EXPECT_EQ(columns(db, table), cols) << table;

    auto indexes = db.writer().read([](Connection& c) {
        std::map<std::string, std::string> out;
        c.forEachRow("SELECT name, tbl_name FROM sqlite_master WHERE type = 'index' AND name "
                     "LIKE 'idx_%'",
                     {}, [&](const Row& r) { out[r.text("name")] = r.text("tbl_name"); });
        return out;
    });
    EXPECT_EQ(indexes, (std::map<std::string, std::string>{
                           {"idx_swing_session", "swing"},
                           {"idx_marker_swing", "marker"},
                           {"idx_pose_track_swing", "pose_track"},
                           {"idx_shaft_placement_swing", "shaft_placement"}}));

    // Defaults fill columns that a foreign writer leaves out.
    db.writer().write([](Connection& c) {
        c.execute("INSERT INTO session (id, created_at, updated_at, title, source_video_path) "
                  "VALUES ('S', 't', 't', 'T', '/v.mov')");
        c.execute("INSERT INTO swing (id, session_id, ordinal, source_start_frame, "
                  "source_end_frame, frame_duration_value, frame_duration_timescale, "
                  "display_width, display_height, preferred_transform, proxy_path, created_at, "
                  "updated_at) VALUES ('W', 'S', 0, 0, 9, 1, 30, 1920, 1080, '[]', 'p', 't', 't')");
    });
    auto defaults = db.writer().read([](Connection& c) {
        return *c.fetchText("SELECT notes || '|' || view || '|' || transfer_function || '|' || "
                            "color_primaries || '|' || is_dolby_vision || '|' || has_audio || '|' "
                            "|| annotations_json || '|' || annotations_schema_version FROM swing "
                            "JOIN session ON session.id = swing.session_id");
    });
    EXPECT_EQ(defaults, R"(|unknown|sdr|ITU_R_709_2|0|0|{"schemaVersion":1,"annotations":[]}|1)");
}

// A golfer whose disk filled up after the library was last used can still open it (and delete
// something to make room), whether the last session closed the library or ended without closing
// it (killed, a power cut): either way the files SQLite keeps beside it are still there, so
// opening needs no new room. A library an earlier version closed has none of them beside it, and
// opens all the same. Opened on the full disk and closed again, it opens once more; once the
// disk has room, it takes writes again.
TEST(LibraryDatabase, OpensOnAFullDiskHoweverItsLastSessionEnded)
{
    enum class Ending { closed, endedWithoutClosing, closedByAnEarlierVersion };
    const auto useAndEnd = [](const std::filesystem::path& file, Ending ending) {
        const auto use = [&] {
            auto db = LibraryDatabase::open(file);
            db.migrate();
            db.writer().write([](Connection& c) {
                c.execute("INSERT INTO library_metadata (key, value) VALUES ('used', 'yes')");
            });
            return db;
        };
        if (ending != Ending::endedWithoutClosing) {
            use();
            // An earlier version's close folded the log into the database and removed both
            // files, as SQLite does by default.
            if (ending == Ending::closedByAnEarlierVersion)
                for (const char* side : {"-wal", "-shm"})
                    std::filesystem::remove(file.string() + side);
            return;
        }
        // A process of its own that ends with the library open.
        const pid_t child = ::fork();
        if (child == 0) {
            try {
                auto db = use();
                ::_exit(0);
            } catch (...) {
                ::_exit(1);
            }
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    };
    const struct {
        const char* name;
        Ending ending;
    } cases[] = {{"closed", Ending::closed},
                 {"ended without closing", Ending::endedWithoutClosing},
                 {"closed by an earlier version", Ending::closedByAnEarlierVersion}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryFolder folder;
        SmallDisk disk(folder / "disk", "2m");
        if (!disk.ready())
            GTEST_SKIP() << disk.why;
        const auto file = disk.path() / "library.sqlite";
        ASSERT_NO_FATAL_FAILURE(useAndEnd(file, c.ending));
        const bool besideIt = c.ending != Ending::closedByAnEarlierVersion;
        EXPECT_EQ(std::filesystem::exists(disk.path() / "library.sqlite-wal"), besideIt);
        EXPECT_EQ(std::filesystem::exists(disk.path() / "library.sqlite-shm"), besideIt);
        // Closed, everything is in the database itself and the log holds nothing.
        if (c.ending == Ending::closed) {
            EXPECT_EQ(std::filesystem::file_size(disk.path() / "library.sqlite-wal"), 0u);
        }
        for (int opening = 0; opening < 2; ++opening) {
            SCOPED_TRACE(opening);
            disk.fill();
            ASSERT_TRUE(disk.full());
            try {
                auto db = LibraryDatabase::open(file);
                db.migrate();
                EXPECT_EQ(db.writer().read([](Connection& c) {
                    return c.fetchText("SELECT value FROM library_metadata WHERE key = 'used'");
                }),
                          "yes");
                // The full disk refuses a write for want of room, as it refuses every writer's.
                try {
                    db.writer().write([](Connection& c) {
                        c.execute("INSERT INTO library_metadata (key, value) VALUES ('full', "
                                  "randomblob(65536))");
                    });
                    ADD_FAILURE() << "a full disk took a write";
                } catch (const DatabaseError& e) {
                    EXPECT_TRUE(e.lacksRoom()) << e.detail();
                    EXPECT_STREQ(e.what(), "The disk is full.");
                }
                // With room made, the same opening stores it.
                disk.empty();
                db.writer().write([](Connection& c) {
                    c.execute("INSERT OR REPLACE INTO library_metadata (key, value) VALUES "
                              "('opened', ?)",
                              {std::to_string(c.fetchInt64("SELECT COUNT(*) FROM "
                                                           "library_metadata")
                                                  .value_or(0))});
                });
            } catch (const DatabaseError& e) {
                ADD_FAILURE() << e.what() << " " << e.detail();
            }
        }
        auto db = LibraryDatabase::open(file);
        EXPECT_TRUE(db.writer()
                        .read([](Connection& c) {
                            return c.fetchText(
                                "SELECT value FROM library_metadata WHERE key = 'opened'");
                        })
                        .has_value());
    }
}

TEST(LibraryDatabase, MigratingAnUpToDateLibraryWritesNothing)
{
    TemporaryFolder folder;
    auto file = folder / "library.sqlite";
    {
        auto db = LibraryDatabase::open(file);
        db.migrate();
    }
    auto db = LibraryDatabase::open(file);
    auto walSize = [&] {
        std::error_code ec;
        auto size = std::filesystem::file_size(folder / "library.sqlite-wal", ec);
        return ec ? 0 : size;
    };
    auto totalChanges = [&] {
        return db.writer().writeWithoutTransaction(
            [](Connection& c) { return *c.fetchInt64("SELECT total_changes()"); });
    };
    auto mainBefore = readFile(file);
    auto walBefore = walSize();
    auto changesBefore = totalChanges();
    db.migrate();
    EXPECT_EQ(totalChanges(), changesBefore);
    EXPECT_EQ(walSize(), walBefore);
    EXPECT_EQ(readFile(file), mainBefore);
    auto applied = db.appliedMigrations();
    EXPECT_EQ(applied.size(), 14u);
    EXPECT_EQ(db.writer().read([](Connection& c) {
        return *c.fetchInt64("SELECT COUNT(*) FROM kesa_migrations");
    }),
              14);
}

TEST(LibraryDatabase, AnOlderLibraryMigratesAndOrphanedPoseTracksAreRetired)
{
    TemporaryFolder folder;
    auto file = folder / "library.sqlite";
    {
        auto db = LibraryDatabase::open(file);
        auto migrator = LibraryMigrations::migrator();
        migrator.migrate(db.writer(), "v2_source_fingerprint");
        EXPECT_EQ(pragma(db, "user_version"), 0);
        migrator.migrate(db.writer(), "v11_revisions");
        EXPECT_EQ(pragma(db, "user_version"), 11);
        db.writer().write([](Connection& c) {
            c.execute("INSERT INTO session (id, created_at, updated_at, title, "
                      "source_video_path) VALUES ('S', 't', 't', 'T', '/v.mov')");
            const char* swing =
                "INSERT INTO swing (id, session_id, ordinal, source_start_frame, "
                "source_end_frame, frame_duration_value, frame_duration_timescale, "
                "display_width, display_height, preferred_transform, proxy_path, created_at, "
                "updated_at, deleted_at) VALUES (?, 'S', 0, 0, 9, 1, 30, 1920, 1080, '[]', 'p', "
                "'t', 't', ?)";
            c.execute(swing, {"LIVE", nullptr});
            c.execute(swing, {"GONE", "2024-01-01T00:00:00.000Z"});
            const char* track = "INSERT INTO pose_track (id, created_at, updated_at, deleted_at, "
                                "swing_id, model_identifier, detected_frame_count, frames_json) "
                                "VALUES (?, 'c', 'u', ?, ?, 'm', 0, '[]')";
            c.execute(track, {"T-live", nullptr, "LIVE"});
            c.execute(track, {"T-of-deleted", nullptr, "GONE"});
            c.execute(track, {"T-earlier", "2023-01-01T00:00:00.000Z", "GONE"});
        });
    }
    auto db = LibraryDatabase::open(file);
    db.migrate();
    EXPECT_EQ(pragma(db, "user_version"), 14);
    EXPECT_EQ(db.appliedMigrations().size(), 14u);
    auto tracks = db.writer().read([](Connection& c) {
        std::map<std::string, std::pair<std::optional<std::string>, std::string>> out;
        c.forEachRow("SELECT id, deleted_at, updated_at FROM pose_track", {}, [&](const Row& r) {
            out[r.text("id")] = {r.optionalText("deleted_at"), r.text("updated_at")};
        });
        return out;
    });
    EXPECT_EQ(tracks["T-live"], std::pair(std::optional<std::string>(), std::string("u")));
    EXPECT_EQ(tracks["T-earlier"].first, "2023-01-01T00:00:00.000Z");
    EXPECT_EQ(tracks["T-earlier"].second, "u");
    ASSERT_TRUE(tracks["T-of-deleted"].first.has_value());
    EXPECT_EQ(tracks["T-of-deleted"].first->size(), 24u);
    EXPECT_EQ(*tracks["T-of-deleted"].first, tracks["T-of-deleted"].second);
}

TEST(LibraryDatabase, AMigratedOldLibraryHasTheSchemaOfAFreshOne)
{
    auto schema = [](LibraryDatabase& db) {
        return db.writer().read([](Connection& c) {
            std::vector<std::string> out;
            c.forEachRow("SELECT type || ' ' || name || ': ' || sql AS entry FROM sqlite_master "
                         "WHERE sql IS NOT NULL ORDER BY type, name",
                         {}, [&](const Row& r) { out.push_back(r.text("entry")); });
            return out;
        });
    };
    TemporaryFolder folder;
    auto fresh = LibraryDatabase::open(folder / "fresh.sqlite");
    fresh.migrate();
    auto old = LibraryDatabase::open(folder / "old.sqlite");
    LibraryMigrations::migrator().migrate(old.writer(), "v2_source_fingerprint");
    old.migrate();
    EXPECT_EQ(schema(old), schema(fresh));
    EXPECT_EQ(old.appliedMigrations(), fresh.appliedMigrations());
    EXPECT_EQ(pragma(old, "application_id"), pragma(fresh, "application_id"));
}

TEST(LibraryDatabase, ANewerLibraryIsRefusedAndLeftByteForByte)
{
    TemporaryFolder folder;
    auto file = folder / "library.sqlite";
    // Made by the sqlite3 tool in its default rollback-journal mode, as another program would.
    auto made = runCommand("sqlite3 " + shellQuote(file.string()) +
                           " 'CREATE TABLE future (x); PRAGMA application_id = 1398230599; "
                           "PRAGMA user_version = 15;'");
    ASSERT_EQ(made.status, 0);
    auto before = readFile(file);
    try {
        LibraryDatabase::open(file);
        FAIL() << "a version 15 library was opened";
    } catch (const LibraryDatabase::TooNewError& e) {
        EXPECT_EQ(e, LibraryDatabase::TooNewError(15, 14));
        EXPECT_EQ(e.libraryVersion(), 15);
        EXPECT_EQ(e.supportedVersion(), 14);
    }
    EXPECT_EQ(readFile(file), before);
    EXPECT_FALSE(std::filesystem::exists(folder / "library.sqlite-wal"));

    // A newer program keeps its library in write-ahead-log mode and may have left committed
    // pages in the log (it crashed, or it is still running): the refusal must not fold them
    // into the file.
    TemporaryFolder newer;
    {
        auto writer = Connection::open(newer / "library.sqlite", Connection::Mode::readWriteCreate);
        writer.execute("PRAGMA journal_mode = WAL; PRAGMA wal_autocheckpoint = 0; "
                       "CREATE TABLE future (x); INSERT INTO future VALUES (1); "
                       "PRAGMA application_id = 1398230599; PRAGMA user_version = 15;");
        std::filesystem::copy_file(newer / "library.sqlite", folder / "copy.sqlite");
        std::filesystem::copy_file(newer / "library.sqlite-wal", folder / "copy.sqlite-wal");
    }
    auto mainBefore = readFile(folder / "copy.sqlite");
    auto logBefore = readFile(folder / "copy.sqlite-wal");
    ASSERT_FALSE(logBefore.empty());
    EXPECT_THROW(LibraryDatabase::open(folder / "copy.sqlite"), LibraryDatabase::TooNewError);
    EXPECT_TRUE(readFile(folder / "copy.sqlite") == mainBefore);
    EXPECT_TRUE(readFile(folder / "copy.sqlite-wal") == logBefore);
}

TEST(LibraryDatabase, AHighVersionInAFileThatIsNotOursIsADamagedHeaderNotANewerLibrary)
{
    // Another program's file, or a header whose version bytes were overwritten.
    for (int applicationID : {0, 7}) {
        SCOPED_TRACE(applicationID);
        TemporaryFolder folder;
        auto file = folder / "library.sqlite";
        ASSERT_EQ(runCommand("sqlite3 " + shellQuote(file.string()) +
                             " 'CREATE TABLE t (x); PRAGMA application_id = " +
                             std::to_string(applicationID) + "; PRAGMA user_version = 808464432;'")
                      .status,
                  0);
        auto before = readFile(file);
        try {
            LibraryDatabase::open(file);
            FAIL() << "a damaged header was opened";
        } catch (const LibraryDatabase::TooNewError&) {
            FAIL() << "a damaged header was reported as a newer library";
        } catch (const LibraryDatabase::DamagedError& e) {
            EXPECT_STREQ(
                e.what(),
                "The library is damaged and cannot be opened by this version of Velloran.");
            EXPECT_THAT(e.detail(), testing::HasSubstr("808464432"));
        }
        EXPECT_EQ(readFile(file), before);
    }
}

TEST(LibraryDatabase, ALibraryWhoseMigrationRecordLostRowsIsReportedAsDamaged)
{
    struct Case {
        const char* what;
        const char* spoil;
    };
    const Case cases[] = {
        {"every row lost", "DELETE FROM kesa_migrations"},
        {"the first row lost", "DELETE FROM kesa_migrations WHERE identifier = 'v1_initial'"},
        {"a middle row lost", "DELETE FROM kesa_migrations WHERE identifier = 'v4_pose_track'"},
        {"the table lost", "DROP TABLE kesa_migrations"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TemporaryFolder folder;
        auto file = folder / "library.sqlite";
        LibraryDatabase::open(file).migrate();
        ASSERT_EQ(
            runCommand("sqlite3 " + shellQuote(file.string()) + " \"" + c.spoil + "\"").status, 0);
        auto db = LibraryDatabase::open(file);
        try {
            db.migrate();
            FAIL() << "migrated a library whose record does not fit it";
        } catch (const LibraryDatabase::DamagedError& e) {
            EXPECT_THAT(e.what(), testing::HasSubstr("damaged"));
            EXPECT_THAT(e.what(), testing::Not(testing::HasSubstr("SQLite")));
        }
        // Nothing was run again: the tables are as they were.
        EXPECT_TRUE(db.writer().read([](Connection& conn) { return conn.tableExists("swing"); }));
        EXPECT_EQ(pragma(db, "user_version"), 14);
    }
}

TEST(LibraryDatabase, VersionsUpToTheSchemaOpenWithoutLookingAtTheApplicationId)
{
    for (int version : {-3, 0, 14}) {
        TemporaryFolder folder;
        auto file = folder / "foreign.sqlite";
        ASSERT_EQ(runCommand("sqlite3 " + shellQuote(file.string()) +
                             " 'CREATE TABLE other (x); PRAGMA application_id = 7; "
                             "PRAGMA user_version = " +
                             std::to_string(version) + ";'")
                      .status,
                  0);
        auto db = LibraryDatabase::open(file);
        EXPECT_EQ(pragma(db, "user_version"), version);
        EXPECT_EQ(pragma(db, "application_id"), 7);
    }
}

TEST(LibraryDatabase, AFileThatIsNoDatabaseFailsClearlyAndStaysAsItWas)
{
    TemporaryFolder folder;
    auto file = folder / "library.sqlite";
    std::string junk = "this is not a database, just some text that is long enough to matter\n";
    for (int i = 0; i < 6; ++i)
        junk += junk;
    writeFile(file, junk);
    try {
        auto db = LibraryDatabase::open(file);
        db.migrate();
        FAIL() << "a text file opened as a library";
    } catch (const LibraryDatabase::DamagedError& e) {
        EXPECT_STREQ(e.what(),
                     "The library is damaged and cannot be opened by this version of Velloran.");
        EXPECT_NE(e.detail().find("file is not a database"), std::string::npos);
    }
    EXPECT_EQ(readFile(file), junk);
}

TEST(LibraryDatabase, AForeignDatabaseThatClashesFailsToMigrateAndKeepsItsData)
{
    TemporaryFolder folder;
    auto file = folder / "foreign.sqlite";
    ASSERT_EQ(runCommand("sqlite3 " + shellQuote(file.string()) +
                         " \"CREATE TABLE session (name TEXT); INSERT INTO session VALUES "
                         "('theirs');\"")
                  .status,
              0);
    auto db = LibraryDatabase::open(file);
    EXPECT_THROW(db.migrate(), DatabaseError);
    EXPECT_TRUE(db.appliedMigrations().empty());
    EXPECT_EQ(pragma(db, "user_version"), 0);
    EXPECT_EQ(
        db.writer().read([](Connection& c) { return c.fetchText("SELECT name FROM session"); }),
        "theirs");
    EXPECT_FALSE(db.writer().read([](Connection& c) { return c.tableExists("swing"); }));
}

TEST(LibraryDatabase, TheFinishedFileSatisfiesTheSqliteTool)
{
    TemporaryFolder folder;
    auto file = folder / "library.sqlite";
    {
        auto db = LibraryDatabase::open(file);
        db.migrate();
    }
    auto result = runCommand("sqlite3 " + shellQuote(file.string()) +
                             " 'PRAGMA integrity_check; PRAGMA application_id; PRAGMA "
                             "user_version; PRAGMA journal_mode; PRAGMA foreign_key_check;'");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, "ok\n1398230599\n14\nwal\n");
}

TEST(LibraryDatabase, InMemoryDatabaseMigratesToo)
{
    auto db = LibraryDatabase::inMemory();
    EXPECT_TRUE(db.appliedMigrations().empty());
    db.migrate();
    EXPECT_EQ(pragma(db, "user_version"), LibraryIdentity::schemaVersion);
    EXPECT_EQ(pragma(db, "foreign_keys"), 1);
}

} // namespace
