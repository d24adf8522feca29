/*
 * Runs the pool, its connections, the migrator and the stop scope against real SQLite databases,
 * most of them files in a temporary folder. Many of the pool tests start from openPool, which lays
 * down a small schema, then pass lambdas to write and read and judge the result by what a later
 * read returns. Where threads meet, promises or atomic flags fix the moments that matter. The last
 * test leaves the pool's transactions aside and shows which connections a requested stop reaches.
 */
#include "Persistence/DatabaseError.h"
#include "Persistence/DatabasePool.h"
#include "Persistence/Migrator.h"
#include "PersistenceTestSupport.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <atomic>
#include <functional>
#include <future>
#include <optional>
#include <stop_token>
#include <thread>

using namespace Persistence;
using PersistenceTest::TemporaryFolder;

namespace {

// The schema gives each test something to lean on: child rows need a parent, so an orphan insert
// must fail, and counter holds exactly one row that starts at 0. Write-ahead logging goes on
// before the first table is made, because readers that keep seeing the last commit during an open
// write depend on it.
std::shared_ptr<DatabasePool> openPool(const TemporaryFolder& folder)
{
    auto pool = DatabasePool::open(folder / "test.sqlite");
    pool->enableWriteAheadLog();
    pool->write([](Connection& c) {
        c.execute("CREATE TABLE parent (id TEXT PRIMARY KEY NOT NULL)");
        c.execute("CREATE TABLE child (id TEXT PRIMARY KEY NOT NULL, parent_id TEXT NOT NULL "
                  "REFERENCES parent(id) ON DELETE CASCADE)");
        c.execute("CREATE TABLE counter (n INTEGER NOT NULL)");
        c.execute("INSERT INTO counter (n) VALUES (0)");
    });
    return pool;
}

// The table name is joined into the SQL because SQLite binds values, not names, so pass only
// literal table names. COUNT(*) yields a row even for an empty table, which is why the result can
// be dereferenced.
std::int64_t count(DatabasePool& pool, const char* table)
{
    return pool.read(
        [&](Connection& c) { return *c.fetchInt64(std::string("SELECT COUNT(*) FROM ") + table); });
}

TEST(DatabasePool, WriteRollsBackEverythingWhenTheBodyThrows)
{
    TemporaryFolder folder;
    auto pool = openPool(folder);
    // The insert itself succeeds, so a count of 0 afterwards can only come from the rollback. The
    // body's own exception type has to reach the caller unchanged.
    EXPECT_THROW(pool->write([](Connection& c) {
        c.execute("INSERT INTO parent (id) VALUES (?)", {"A"});
        throw std::runtime_error("stop");
    }),
                 std::runtime_error);
    EXPECT_EQ(count(*pool, "parent"), 0);

    // A failing statement part-way through also undoes the statements before it.
    EXPECT_THROW(pool->write([](Connection& c) {
        c.execute("INSERT INTO parent (id) VALUES (?)", {"A"});
        // The foreign key is checked when this statement ends, so the failure comes from execute
        // inside the body and not from the commit.
        c.execute("INSERT INTO child (id, parent_id) VALUES (?, ?)", {"C", "missing"});
    }),
                 DatabaseError);
    EXPECT_EQ(count(*pool, "parent"), 0);

    // The writer is usable again afterwards.
    pool->write([](Connection& c) { c.execute("INSERT INTO parent (id) VALUES (?)", {"A"}); });
    EXPECT_EQ(count(*pool, "parent"), 1);
}

TEST(DatabasePool, ForeignKeysAreEnforcedOnEveryConnection)
{
    TemporaryFolder folder;
    auto pool = openPool(folder);
    try {
        pool->write([](Connection& c) {
            c.execute("INSERT INTO child (id, parent_id) VALUES (?, ?)", {"C", "nobody"});
        });
        FAIL() << "an orphan child was stored";
    } catch (const DatabaseError& e) {
        // The primary code is the low byte of SQLite's extended one: a broken foreign key is 787,
        // which is 3 * 256 + 19.
        EXPECT_EQ(e.primaryResultCode(), 19 /* SQLITE_CONSTRAINT */);
    }
    // Enforcement is a setting of each SQLite connection, so the refused write above proves
    // nothing about the connection that serves reads.
    auto readerEnforces =
        pool->read([](Connection& c) { return c.fetchInt64("PRAGMA foreign_keys").value_or(0); });
    EXPECT_EQ(readerEnforces, 1);
}

TEST(DatabasePool, NestedAccessOnTheWritingThreadFailsInsteadOfHanging)
{
    TemporaryFolder folder;
    auto pool = openPool(folder);
    // The outer write holds the writer until its body returns, so an inner write that waited for
    // its turn on this thread would wait for itself for ever.
    EXPECT_THROW(pool->write([&](Connection&) { pool->write([](Connection&) {}); }), DatabaseError);

    // In memory even a read inside a write is refused.
    auto memory = DatabasePool::openInMemory();
    EXPECT_THROW(memory->write([&](Connection&) { memory->read([](Connection&) {}); }),
                 DatabaseError);
}

TEST(DatabasePool, ConcurrentWritesAreSerialisedAndReadsSeeOneSnapshot)
{
    TemporaryFolder folder;
    auto pool = openPool(folder);
    constexpr int threads = 4, increments = 50;
    std::vector<std::thread> workers;
    // Workers only ever set this to true, so one torn read in one thread is still visible after
    // the joins.
    std::atomic<bool> snapshotBroken{false};
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&] {
            for (int i = 0; i < increments; ++i) {
                // Read-modify-write: lost updates would show if writes overlapped.
                pool->write([](Connection& c) {
                    auto n = *c.fetchInt64("SELECT n FROM counter");
                    c.execute("UPDATE counter SET n = ?", {n + 1});
                });
                // The yield invites another worker to commit between the two selects. They must
                // agree all the same, because both belong to one read.
                pool->read([&](Connection& c) {
                    auto a = *c.fetchInt64("SELECT n FROM counter");
                    std::this_thread::yield();
                    auto b = *c.fetchInt64("SELECT n FROM counter");
                    if (a != b)
                        snapshotBroken = true;
                });
            }
        });
    for (auto& w : workers)
        w.join();
    // 4 threads of 50 increments make 200. Had two writes both read 7, both would have stored 8
    // and the total would fall short.
    EXPECT_EQ(pool->read([](Connection& c) { return *c.fetchInt64("SELECT n FROM counter"); }),
              threads * increments);
    EXPECT_FALSE(snapshotBroken);
}

TEST(DatabasePool, ReadersDoNotWaitForAnOpenWrite)
{
    TemporaryFolder folder;
    auto pool = openPool(folder);
    pool->write([](Connection& c) { c.execute("INSERT INTO parent (id) VALUES ('before')"); });
    // The two promises fix the order: the row is inserted, the main thread counts, and only then
    // may the write commit.
    std::promise<void> inserted, readDone;
    std::thread writer([&] {
        pool->write([&](Connection& c) {
            c.execute("INSERT INTO parent (id) VALUES ('during')");
            inserted.set_value();
            // The write stays open until the reader has finished.
            readDone.get_future().wait();
        });
    });
    // Without this wait the count could run before the insert and would show nothing about an open
    // write.
    inserted.get_future().wait();
    // If reads did wait for the writer, this line would hang and not fail, since the writer waits
    // for readDone, which is set only below.
    EXPECT_EQ(count(*pool, "parent"), 1) << "the reader sees the last commit, not the open write";
    readDone.set_value();
    // Once the thread is joined its write has returned and so has committed, which makes the
    // second row visible.
    writer.join();
    EXPECT_EQ(count(*pool, "parent"), 2);
}

// A copy taken while another thread writes holds the database whole, whether the pool has
// readers, serves every read from its writer (opened alone) or lives in memory: every row there
// before, and of the rows written meanwhile (each its own commit, numbered in order) the first
// ones up to some commit and none after it. The copy keeps a plain rollback journal.
TEST(DatabasePool, ACopyTakenWhileWritesGoOnHoldsTheDatabaseWhole)
{
    const struct {
        const char* name;
        std::function<std::shared_ptr<DatabasePool>(const std::filesystem::path&)> open;
    } pools[] = {
        {"with readers",
         [](const std::filesystem::path& file) { return DatabasePool::open(file); }},
        {"alone", [](const std::filesystem::path& file) { return DatabasePool::openAlone(file); }},
        {"in memory", [](const std::filesystem::path&) { return DatabasePool::openInMemory(); }},
    };
    // The first rows are numbered 0 to 1999 and the concurrent ones from 100000 up, so n alone
    // tells the two groups apart. Keep before below firstWritten, or the counts below would mix
    // them.
    constexpr std::int64_t before = 2000;
    constexpr std::int64_t firstWritten = 100'000;
    for (const auto& c : pools) {
        SCOPED_TRACE(c.name);
        TemporaryFolder folder;
        auto pool = c.open(folder / "test.sqlite");
        pool->enableWriteAheadLog();
        // Some hundreds of pages: the copy takes many steps.
        pool->write([&](Connection& w) {
            w.execute("CREATE TABLE row (n INTEGER PRIMARY KEY, payload BLOB NOT NULL)");
            for (std::int64_t n = 0; n < before; ++n)
                w.execute("INSERT INTO row (n, payload) VALUES (?, zeroblob(2000))", {n});
        });
        // The writer looks at this flag between commits, so it goes on writing for the whole copy
        // and stops soon after.
        std::atomic<bool> copied = false;
        std::thread writer([&] {
            for (std::int64_t n = firstWritten; !copied; ++n)
                pool->write([&](Connection& w) {
                    w.execute("INSERT INTO row (n, payload) VALUES (?, randomblob(3000))", {n});
                });
        });
        const auto file = folder / "copy.sqlite";
        pool->copyInto(file);
        copied = true;
        writer.join();

        // The copy is opened directly and read-only, so the journal mode read below is the one
        // copyInto left in the file.
        auto copy = Connection::open(file, Connection::Mode::readOnly);
        EXPECT_EQ(copy.fetchText("PRAGMA integrity_check"), "ok");
        EXPECT_EQ(copy.fetchText("PRAGMA journal_mode"), "delete");
        EXPECT_EQ(copy.fetchInt64("SELECT count(*) FROM row WHERE n < ?", {firstWritten}), before);
        // How many concurrent rows were caught depends on timing, and none is a valid answer.
        const auto written =
            *copy.fetchInt64("SELECT count(*) FROM row WHERE n >= ?", {firstWritten});
        // Three caught rows must be 100000 to 100002, so the largest is 100000 + 3 - 1. A missing
        // row in between would push the maximum above that. With none caught the maximum would be
        // 1999, so the check does not apply.
        if (written > 0) {
            EXPECT_EQ(copy.fetchInt64("SELECT max(n) FROM row"), firstWritten + written - 1);
        }
    }
}

TEST(DatabasePool, RowReadingRefusesMissingColumnsAndNulls)
{
    auto pool = DatabasePool::openInMemory();
    pool->write([](Connection& c) {
        c.forEachRow("SELECT NULL AS a, 'x' AS b, 2.5 AS r", {}, [](const Row& row) {
            // A null is an ordinary answer for optionalText and an error for text.
            EXPECT_FALSE(row.optionalText("a").has_value());
            EXPECT_THROW(row.text("a"), DatabaseError);
            EXPECT_THROW(row.text("nope"), DatabaseError);
            // SQLite's own conversion would read 'x' as 0 and 2.5 as 2. The row refuses both, so a
            // value of the wrong type cannot pass as a number.
            EXPECT_THROW(row.int64("b"), DatabaseError);
            EXPECT_THROW(row.int64("r"), DatabaseError);
            EXPECT_EQ(row.text("b"), "x");
            EXPECT_DOUBLE_EQ(row.real("r"), 2.5);
        });
    });
    // Positional arguments must match the statement's parameters.
    EXPECT_THROW(pool->write([](Connection& c) { c.execute("SELECT ?, ?", {1}); }), DatabaseError);
}

// Three migrations are registered and the second breaks a foreign key. The first must stay
// applied, the second must leave no trace, and the third must not start.
TEST(Migrator, AppliesInOrderOnceAndStopsAtTheFirstFailure)
{
    TemporaryFolder folder;
    auto pool = DatabasePool::open(folder / "m.sqlite");
    // This list lives outside the database, so it still shows that a body ran after its work was
    // rolled back.
    std::vector<std::string> ran;
    Migrator m;
    m.registerMigration("a", [&](Connection& c) {
        ran.push_back("a");
        c.execute("CREATE TABLE p (id TEXT PRIMARY KEY NOT NULL)");
    });
    m.registerMigration("b", [&](Connection& c) {
        ran.push_back("b");
        c.execute("CREATE TABLE q (id TEXT PRIMARY KEY NOT NULL, p_id TEXT REFERENCES p(id))");
        // Enforcement is suspended inside a migration; the check before commit catches this.
        c.execute("INSERT INTO q (id, p_id) VALUES ('1', 'missing')");
    });
    m.registerMigration("c", [&](Connection&) { ran.push_back("c"); });

    EXPECT_THROW(m.migrate(*pool), DatabaseError);
    EXPECT_EQ(ran, (std::vector<std::string>{"a", "b"}));
    auto state = pool->read([](Connection& c) {
        return std::pair{Migrator::appliedIdentifiers(c), c.tableExists("q")};
    });
    // Only "a" is recorded: it was committed on its own, and the failure of "b" does not undo it.
    EXPECT_EQ(state.first, (std::set<std::string>{"a"}));
    EXPECT_FALSE(state.second) << "the failed migration was not rolled back";
    // Enforcement must be back on after a failed migration too. The reading and the writing side
    // are asked separately because the setting belongs to a connection.
    EXPECT_EQ(pool->read([](Connection& c) { return c.fetchInt64("PRAGMA foreign_keys"); }), 1);
    EXPECT_EQ(pool->writeWithoutTransaction(
                  [](Connection& c) { return c.fetchInt64("PRAGMA foreign_keys"); }),
              1);
}

} // namespace

// A statement that would never end gives up once the stop of the scope its connection was
// opened in is requested, whenever that comes; connections opened outside the scope, and the
// scope's thread after it ended, run as before.
TEST(ConnectionStopScope, AStatementGivesUpWhenTheStopIsRequested)
{
    TemporaryFolder folder;
    const auto file = folder / "stop.sqlite";
    // The recursion has no end condition, so count(*) never gets to its one row. Only an
    // interruption can end it.
    const std::string endless = "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n) "
                                "SELECT count(*) FROM n";
    // Here the recursion stops itself: x runs from 1 to 100000, which gives a count of 100000.
    const std::string finite = "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n "
                               "WHERE x < 100000) SELECT count(*) FROM n";
    auto outside = Connection::open(file, Connection::Mode::readWriteCreate);

    std::stop_source stop;
    // The optional lets the connection be opened inside the scope and live on after it.
    std::optional<Connection> inside;
    {
        // open takes no stop argument. It picks the stop up from the scope alive on this thread,
        // so the scope must exist before the connections that should obey it.
        const Connection::StopScope scope(stop.get_token());
        inside.emplace(Connection::open(file, Connection::Mode::readWriteCreate));
        auto pool = DatabasePool::open(folder / "pool.sqlite");
        // Until the stop is requested, a statement in the scope runs to its end.
        EXPECT_EQ(inside->fetchInt64(finite), 100000);
        // The request may land before the endless statement starts or while it runs, and both must
        // end in SQLITE_INTERRUPT. The jthread joins itself when the block closes.
        std::jthread requester([&] { stop.request_stop(); });
        try {
            inside->fetchInt64(endless);
            ADD_FAILURE() << "the endless statement ended";
        } catch (const DatabaseError& error) {
            EXPECT_EQ(error.primaryResultCode(), SQLITE_INTERRUPT);
        }
        // The pool's writer was opened in the scope too.
        EXPECT_THROW(pool->write([&](Connection& c) { c.fetchInt64(finite); }), DatabaseError);
    }
    // Moved, the connection still asks the same stop.
    Connection moved = std::move(*inside);
    // This query would end by itself, so the throw shows that the stop is still in force after
    // both the move and the end of the scope.
    EXPECT_THROW(moved.fetchInt64(finite), DatabaseError);

    EXPECT_EQ(outside.fetchInt64(finite), 100000);
    // Opened on the same thread once the scope has ended, this connection is not bound to the
    // stop, although it has already been requested.
    auto after = Connection::open(file, Connection::Mode::readOnly);
    EXPECT_EQ(after.fetchInt64(finite), 100000);
}
