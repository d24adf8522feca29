#include "LibraryFixtures.h"
#include "Persistence/DeviceIdentity.h"
#include "Persistence/MarkerRepository.h"
#include "Persistence/OwnedRows.h"
#include "Persistence/SessionRepository.h"
#include "Persistence/SwingRepository.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <csignal>
#include <functional>
#include <map>
#include <set>
#include <sys/wait.h>
#include <unistd.h>

using namespace Persistence;
using namespace PersistenceTest;

namespace {

// Two sessions, S with the swings W and X, T with the swing V; each swing with a marker, a shaft
// placement and a living pose track; W with a marker and a pose track deleted long ago.
struct OwnedLibrary : TestLibrary {
    SessionRepository sessions{database};
    SwingRepository swings{database};
    MarkerRepository markers{database};

    static constexpr const char* longAgo = "2023-01-01T00:00:00.000Z";

    OwnedLibrary()
    {
        sessions.save(makeSession("S"));
        sessions.save(makeSession("T"));
        for (const auto& [swing, session] : {std::pair{"W", "S"}, {"X", "S"}, {"V", "T"}}) {
            swings.save(makeSwing(swing, session));
            markers.save(makeMarker(std::string("M") + swing, swing, 40));
            insertShaftRow(std::string(swing) + ":shaft:3", swing, 3, 1, "DEVICE");
            insertTrackRow(std::string("P") + swing, swing, std::nullopt);
        }
        markers.save(makeMarker("OLD-MARKER", "W", 50));
        execute("UPDATE marker SET deleted_at = ?, updated_at = ? WHERE id = 'OLD-MARKER'",
                {longAgo, longAgo});
        insertTrackRow("OLD-TRACK", "W", longAgo);
    }

    // Every row of every table, as stored.
    std::string rows()
    {
        std::string all;
        for (const char* table : {"session", "swing", "marker", "shaft_placement", "pose_track"})
            database.writer().read([&](Connection& c) {
                c.forEachRow(std::string("SELECT id, deleted_at, updated_at FROM ") + table +
                                 " ORDER BY id",
                             {}, [&](const Row& row) {
                                 all += row.text("id") + " " +
                                        row.optionalText("deleted_at").value_or("living") + " " +
                                        row.text("updated_at") + "\n";
                             });
            });
        return all;
    }

    // Every row of every table by its identifier: its deletion and update times and revision.
    std::map<std::string, std::string> stamps()
    {
        std::map<std::string, std::string> all;
        for (const char* table : {"session", "swing", "marker", "shaft_placement", "pose_track"})
            database.writer().read([&](Connection& c) {
                const std::string revision = std::string(table) == "pose_track"
                                                 ? ""
                                                 : " || ' ' || revision_counter || ' ' || "
                                                   "revision_device";
                c.forEachRow("SELECT id, coalesce(deleted_at, 'living') || ' ' || updated_at" +
                                 revision + " AS stamp FROM " + table,
                             {}, [&](const Row& row) { all[row.text("id")] = row.text("stamp"); });
            });
        return all;
    }

    // The rows of `table` (markers, placements, tracks) owned by `swing` still living.
    std::int64_t livingOf(const std::string& table, const std::string& swing)
    {
        return *integer("SELECT COUNT(*) FROM " + table +
                            " WHERE swing_id = ? AND deleted_at "
                            "IS NULL",
                        {swing});
    }
};

// Every row a swing owns is deleted with it, at its time and revision.
void expectDeletedWith(OwnedLibrary& library, const std::string& swing, const std::string& table)
{
    const auto stamp = library.text("SELECT deleted_at || updated_at || revision_counter || "
                                    "revision_device FROM " +
                                        table + " WHERE id = ?",
                                    {swing});
    ASSERT_TRUE(stamp) << swing << " is living";
    EXPECT_EQ(library.text("SELECT deleted_at || updated_at || revision_counter || "
                           "revision_device FROM marker WHERE id = ?",
                           {"M" + swing}),
              stamp);
    EXPECT_EQ(library.text("SELECT deleted_at || updated_at || revision_counter || "
                           "revision_device FROM shaft_placement WHERE swing_id = ?",
                           {swing}),
              stamp);
    const auto time = library.text("SELECT deleted_at FROM " + table + " WHERE id = ?", {swing});
    EXPECT_EQ(
        library.text("SELECT deleted_at || updated_at FROM pose_track WHERE id = ?", {"P" + swing}),
        *time + *time);
}

} // namespace

TEST(OwnedRows, ASwingsDeletionTakesEveryLivingRowItOwnsAndNothingElse)
{
    OwnedLibrary library;
    library.swings.softDelete("W");
    const auto swing = library.text("SELECT deleted_at || updated_at || revision_counter || "
                                    "revision_device FROM swing WHERE id = 'W'");
    ASSERT_TRUE(swing);
    for (const char* table : {"marker", "shaft_placement", "pose_track"})
        EXPECT_EQ(library.livingOf(table, "W"), 0) << table;
    ASSERT_NO_FATAL_FAILURE(expectDeletedWith(library, "W", "swing"));
    // Rows deleted before keep their own times.
    EXPECT_EQ(library.text("SELECT deleted_at || updated_at FROM marker WHERE id = 'OLD-MARKER'"),
              std::string(OwnedLibrary::longAgo) + OwnedLibrary::longAgo);
    EXPECT_EQ(library.text("SELECT deleted_at FROM pose_track WHERE id = 'OLD-TRACK'"),
              OwnedLibrary::longAgo);
    // Another swing of the session keeps all of its rows.
    for (const char* table : {"marker", "shaft_placement", "pose_track"})
        EXPECT_EQ(library.livingOf(table, "X"), 1) << table;
}

// Restoring a swing or a session brings back the rows its deletion took along, on the
// restoration's own time and revision, and no other: not a row deleted on its own before the
// deletion, nor one deleted on its own after it. A second deletion and restoration do the same.
TEST(OwnedRows, ARestorationBringsBackExactlyWhatTheDeletionTook)
{
    struct Case {
        const char* name;
        std::function<void(OwnedLibrary&)> remove;
        std::function<void(OwnedLibrary&)> restore;
        std::string owner;
        std::set<std::string> taken; // what comes back, the owner aside
    };
    const std::vector<Case> cases = {
        {"swing",
         [](OwnedLibrary& l) { l.swings.softDelete("W"); },
         [](OwnedLibrary& l) { l.swings.restore("W"); },
         "W",
         {"W:shaft:3", "PW"}},
        {"session",
         [](OwnedLibrary& l) { l.sessions.softDelete("S"); },
         [](OwnedLibrary& l) { l.sessions.restore("S"); },
         "S",
         {"W", "W:shaft:3", "PW", "X", "X:shaft:3", "PX"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OwnedLibrary library;
        library.markers.softDelete("MX"); // on its own, before
        for (int round = 1; round <= 2; ++round) {
            SCOPED_TRACE(round);
            c.remove(library);
            library.markers.softDelete("MW"); // on its own, after
            const auto deleted = library.stamps();
            c.restore(library);
            const auto restored = library.stamps();

            const auto stamp = restored.at(c.owner);
            ASSERT_TRUE(stamp.starts_with("living "));
            const auto time = stamp.substr(7, stamp.find(' ', 7) - 7);
            auto expected = deleted;
            expected[c.owner] = stamp;
            for (const auto& id : c.taken)
                expected[id] = id.starts_with("P") ? "living " + time : stamp;
            EXPECT_EQ(restored, expected);
            library.markers.restore("MW");
        }
    }
}

TEST(OwnedRows, ASessionsDeletionTakesItsSwingsAndTheirRowsAndNothingElse)
{
    OwnedLibrary library;
    library.sessions.softDelete("S");
    EXPECT_TRUE(library.swings.fetchAll("S").empty());
    for (const char* swing : {"W", "X"}) {
        SCOPED_TRACE(swing);
        EXPECT_EQ(
            library.text("SELECT deleted_at || revision_counter FROM swing WHERE id = ?", {swing}),
            library.text("SELECT deleted_at || revision_counter FROM session WHERE id = "
                         "'S'"));
        ASSERT_NO_FATAL_FAILURE(expectDeletedWith(library, swing, "swing"));
    }
    EXPECT_EQ(library.swings.fetchAll("T").size(), 1u);
    for (const char* table : {"marker", "shaft_placement", "pose_track"})
        EXPECT_EQ(library.livingOf(table, "V"), 1) << table;
}

// A deletion cut short by a statement that fails, at any of the rows it takes along, leaves
// every row as it was: the swing or session too.
TEST(OwnedRows, ADeletionThatFailsPartWayChangesNoRow)
{
    for (const char* table : {"marker", "shaft_placement", "pose_track", "swing"}) {
        for (const bool session : {false, true}) {
            SCOPED_TRACE(std::string(table) + (session ? " of a session" : " of a swing"));
            OwnedLibrary library;
            if (!session && std::string(table) == "swing")
                continue;
            library.execute(std::string("CREATE TRIGGER refuse BEFORE UPDATE OF deleted_at ON ") +
                            table + " BEGIN SELECT RAISE(ABORT, 'refused'); END");
            const auto before = library.rows();
            if (session)
                EXPECT_ANY_THROW(library.sessions.softDelete("S"));
            else
                EXPECT_ANY_THROW(library.swings.softDelete("W"));
            EXPECT_EQ(library.rows(), before);
        }
    }
}

namespace {

void dieNow(sqlite3_context*, int, sqlite3_value**)
{
    ::raise(SIGKILL);
}

} // namespace

// A process killed in the middle of a deletion (after the swing's row and its markers were
// written, as its shaft placements are) leaves every row as it was for the next opening.
TEST(OwnedRows, AProcessKilledInTheMiddleOfADeletionLeavesEveryRowAsItWas)
{
    for (const bool session : {false, true}) {
        SCOPED_TRACE(session ? "a session" : "a swing");
        OwnedLibrary library;
        const auto before = library.rows();
        const pid_t child = ::fork();
        if (child == 0) {
            try {
                auto database = LibraryDatabase::open(library.file);
                database.writer().write([](Connection& c) {
                    sqlite3_create_function(c.handle(), "die_now", 0, SQLITE_UTF8, nullptr, dieNow,
                                            nullptr, nullptr);
                    c.execute("CREATE TEMP TRIGGER die BEFORE UPDATE OF deleted_at ON "
                              "shaft_placement BEGIN SELECT die_now(); END");
                });
                if (session)
                    SessionRepository(database).softDelete("S");
                else
                    SwingRepository(database).softDelete("W");
            } catch (...) {
            }
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

        auto reopened = LibraryDatabase::open(library.file);
        reopened.migrate();
        EXPECT_EQ(library.rows(), before);
        EXPECT_TRUE(SwingRepository(reopened).fetch("W"));
        EXPECT_EQ(MarkerRepository(reopened).fetchAll("W").size(), 1u);
    }
}

// A library an older version kept holds living rows of deleted swings and sessions, and rows of
// none: they are marked deleted with one time and one new revision, and nothing else changes.
TEST(OwnedRows, RowsOfDeletedOrMissingOwnersAreMendedOnceAndNothingElse)
{
    OwnedLibrary library;
    const auto untouched = library.rows();
    EXPECT_EQ(OwnedRows::mendOrphans(library.database), 0);
    EXPECT_EQ(library.rows(), untouched);

    const std::string longAgo = OwnedLibrary::longAgo;
    {
        // As an older version deleted: the row alone; and a marker whose swing is gone.
        auto c = Connection::open(library.file, Connection::Mode::readWriteCreate);
        c.execute("PRAGMA foreign_keys = OFF");
        c.execute("UPDATE swing SET deleted_at = ? WHERE id = 'W'", {longAgo});
        c.execute("UPDATE session SET deleted_at = ? WHERE id = 'T'", {longAgo});
        c.execute("UPDATE marker SET swing_id = 'GONE' WHERE id = 'MX'");
    }
    const auto counter = *library.integer(
        "SELECT MAX(revision_counter) FROM (SELECT revision_counter FROM session UNION ALL "
        "SELECT revision_counter FROM swing UNION ALL SELECT revision_counter FROM marker UNION "
        "ALL SELECT revision_counter FROM shaft_placement)");
    const std::string ofX = "SELECT group_concat(updated_at) FROM (SELECT updated_at FROM swing "
                            "WHERE id = 'X' UNION ALL SELECT updated_at FROM shaft_placement "
                            "WHERE swing_id = 'X' UNION ALL SELECT updated_at FROM pose_track "
                            "WHERE swing_id = 'X')";
    const auto xRows = library.text(ofX);

    // W's marker, placement and track; V and its three; the marker of no swing.
    EXPECT_EQ(OwnedRows::mendOrphans(library.database), 8);
    const auto time = library.text("SELECT deleted_at FROM swing WHERE id = 'V'");
    ASSERT_TRUE(time);
    EXPECT_NE(*time, longAgo);
    const auto revision =
        std::to_string(counter + 1) + DeviceIdentity(library.database).identifier();
    for (const auto& [table, id] : {std::pair{"marker", "MW"},
                                    {"shaft_placement", "W:shaft:3"},
                                    {"swing", "V"},
                                    {"marker", "MV"},
                                    {"shaft_placement", "V:shaft:3"},
                                    {"marker", "MX"}}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(library.text(std::string("SELECT deleted_at || updated_at || revision_counter "
                                           "|| revision_device FROM ") +
                                   table + " WHERE id = ?",
                               {id}),
                  *time + *time + revision);
    }
    for (const char* track : {"PW", "PV"})
        EXPECT_EQ(
            library.text("SELECT deleted_at || updated_at FROM pose_track WHERE id = ?", {track}),
            *time + *time);
    // What was deleted keeps its time; the living swing of the living session keeps its rows.
    EXPECT_EQ(library.text("SELECT deleted_at FROM swing WHERE id = 'W'"), longAgo);
    EXPECT_EQ(library.text("SELECT deleted_at FROM pose_track WHERE id = 'OLD-TRACK'"), longAgo);
    EXPECT_EQ(library.text(ofX), xRows);
    EXPECT_EQ(library.livingOf("shaft_placement", "X") + library.livingOf("pose_track", "X"), 2);

    // Mended once: the next opening finds nothing to do.
    const auto mended = library.rows();
    EXPECT_EQ(OwnedRows::mendOrphans(library.database), 0);
    EXPECT_EQ(library.rows(), mended);

    // They came back with their owner when that version kept them, and still do; the marker
    // of no swing has none to come back with.
    library.sessions.restore("T");
    library.swings.restore("W");
    for (const char* swing : {"W", "V"})
        for (const char* table : {"marker", "shaft_placement", "pose_track"})
            EXPECT_EQ(library.livingOf(table, swing), 1) << swing << " " << table;
    EXPECT_TRUE(library.swings.fetch("V"));
    EXPECT_TRUE(library.text("SELECT deleted_at FROM marker WHERE id = 'MX'"));
}
