#include "Persistence/DatabaseError.h"
#include "Persistence/DatabasePool.h"
#include "PersistenceTestSupport.h"
#include "SmallDisk.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <cerrno>
#include <cstring>

using Persistence::Connection;
using Persistence::DatabaseError;
using Persistence::DatabasePool;
using PersistenceTest::TemporaryFolder;

namespace {

const std::string full = "The disk is full.";
const std::string notAllowed = "Velloran is not allowed to write to the library.";
const std::string damaged = "The library is damaged: its database cannot be read.";
const std::string inUse = "The library is in use by another program.";
const std::string refused = "The library refused the change.";

// Whatever SQLite answered, the golfer reads a sentence about the library, never SQLite's terse
// words or the statement; both stay in the detail for the log.
TEST(DatabaseError, SaysEachKindOfFailureInASentenceAndKeepsSQLitesWordsAsTheDetail)
{
    const struct {
        int code;
        const char* message;
        std::string expected;
    } cases[] = {
        {SQLITE_FULL, "database or disk is full", full},
        {SQLITE_READONLY, "attempt to write a readonly database", notAllowed},
        {SQLITE_READONLY_DBMOVED, "attempt to write a readonly database", notAllowed},
        {SQLITE_PERM, "access permission denied", notAllowed},
        {SQLITE_CORRUPT, "database disk image is malformed", damaged},
        {SQLITE_CORRUPT_INDEX, "database disk image is malformed", damaged},
        {SQLITE_NOTADB, "file is not a database",
         "The library is damaged: its database file is not a database."},
        {SQLITE_BUSY, "database is locked", inUse},
        {SQLITE_LOCKED, "database table is locked", inUse},
        {SQLITE_IOERR_WRITE, "disk I/O error",
         "The disk failed while the library was being read or written."},
        {SQLITE_CANTOPEN, "unable to open database file",
         "The library's database file could not be opened."},
        {SQLITE_NOMEM, "out of memory", "The computer ran out of memory while using the library."},
        {SQLITE_CONSTRAINT_TRIGGER, "database or disk is full", refused},
        {SQLITE_CONSTRAINT_FOREIGNKEY, "FOREIGN KEY constraint failed", refused},
        {SQLITE_ERROR, "no such table: marker",
         "The library's database could not do what was asked."},
        {SQLITE_MISMATCH, "column frame is NULL",
         "The library's database could not do what was asked."},
    };
    const std::string statement = R"(UPDATE "marker" SET "label" = ? WHERE "id" = ?)";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        const DatabaseError error(c.code, c.message, statement);
        EXPECT_EQ(std::string(error.what()), c.expected);
        EXPECT_EQ(error.detail(), "SQLite error " + std::to_string(c.code) + ": " + c.message +
                                      " - while executing `" + statement + "`");
        EXPECT_EQ(error.resultCode(), c.code);
        EXPECT_EQ(error.message(), c.message);
    }
    EXPECT_EQ(DatabaseError(SQLITE_BUSY, "database is locked").detail(),
              "SQLite error 5: database is locked");
}

// What the disk refused, told by the system's error number behind SQLite's code, in the words
// every other writer uses; the library's own refusals and damage keep theirs whatever the
// number says.
TEST(DatabaseError, SaysWhatTheDiskRefusedByTheSystemsErrorNumber)
{
    const std::string readOnly = "The disk is read-only.";
    const struct {
        int code;
        int systemError;
        std::string expected;
    } cases[] = {
        {SQLITE_READONLY, EROFS, readOnly},
        {SQLITE_READONLY_DBMOVED, EROFS, readOnly},
        {SQLITE_READONLY, 0, notAllowed},
        {SQLITE_READONLY, EACCES, notAllowed},
        {SQLITE_CANTOPEN, EROFS, readOnly},
        {SQLITE_CANTOPEN, EACCES, notAllowed},
        {SQLITE_CANTOPEN, ENOSPC, full},
        {SQLITE_IOERR_WRITE, ENOSPC, full},
        {SQLITE_IOERR_FSYNC, EDQUOT, full},
        {SQLITE_IOERR_WRITE, EROFS, readOnly},
        {SQLITE_IOERR_WRITE, EIO, "The disk failed while the library was being read or written."},
        {SQLITE_FULL, 0, full},
        {SQLITE_CORRUPT, EROFS, damaged},
        {SQLITE_BUSY, EACCES, inUse},
        {SQLITE_CONSTRAINT_TRIGGER, ENOSPC, refused},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.code) + " errno " + std::to_string(c.systemError));
        const DatabaseError error(c.code, "SQLite's words", "UPDATE marker", c.systemError);
        EXPECT_EQ(std::string(error.what()), c.expected);
        EXPECT_EQ(error.systemError(), c.systemError);
        EXPECT_EQ(error.detail(), "SQLite error " + std::to_string(c.code) +
                                      ": SQLite's words - while executing `UPDATE marker`");
    }
}

// Want of room is told apart from every other refusal, whether SQLite says the disk is full, its
// shared memory could not grow, or a write failed and the system's error number says the disk
// or the user's quota is full: only then may a deletion's media go before its row.
TEST(DatabaseError, LacksRoomOnlyWhereTheDiskOrQuotaIsFull)
{
    const struct {
        int code;
        int systemError;
        bool lacksRoom;
    } cases[] = {
        {SQLITE_FULL, 0, true},
        {SQLITE_FULL, ENOSPC, true},
        {SQLITE_IOERR_SHMSIZE, 0, true},
        {SQLITE_IOERR_WRITE, ENOSPC, true},
        {SQLITE_IOERR_FSYNC, EDQUOT, true},
        {SQLITE_IOERR_TRUNCATE, ENOSPC, true},
        {SQLITE_IOERR, EDQUOT, true},
        {SQLITE_IOERR_WRITE, 0, false},
        {SQLITE_IOERR_WRITE, EIO, false},
        {SQLITE_IOERR_WRITE, EROFS, false},
        {SQLITE_IOERR_SHMMAP, ENOMEM, false},
        {SQLITE_READONLY, EROFS, false},
        {SQLITE_READONLY, ENOSPC, false},
        {SQLITE_CONSTRAINT_TRIGGER, ENOSPC, false},
        {SQLITE_BUSY, 0, false},
        {SQLITE_CORRUPT, ENOSPC, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.code) + " errno " + std::to_string(c.systemError));
        EXPECT_EQ(
            DatabaseError(c.code, "SQLite's words", "UPDATE swing", c.systemError).lacksRoom(),
            c.lacksRoom);
    }
}

// Real refusals through the access layer: a database that may not grow and a read-only file.
TEST(DatabaseError, RealRefusalsOfTheDiskAndTheFileReadAsSentences)
{
    TemporaryFolder folder;
    const auto file = folder / "library.sqlite";
    auto pool = DatabasePool::open(file);
    pool->enableWriteAheadLog();
    pool->write([](Connection& c) { c.execute("CREATE TABLE blob (data BLOB NOT NULL)"); });
    // No page more than the file holds now: the next insert meets a full disk.
    const auto pages =
        pool->read([](Connection& c) { return c.fetchInt64("PRAGMA page_count").value_or(0); });
    pool->writeWithoutTransaction(
        [&](Connection& c) { c.fetchInt64("PRAGMA max_page_count = " + std::to_string(pages)); });
    try {
        pool->write(
            [](Connection& c) { c.execute("INSERT INTO blob (data) VALUES (zeroblob(1000000))"); });
        FAIL() << "the insert was stored";
    } catch (const DatabaseError& error) {
        EXPECT_EQ(error.primaryResultCode(), SQLITE_FULL);
        EXPECT_EQ(std::string(error.what()), full);
        EXPECT_NE(error.detail().find("INSERT INTO blob"), std::string::npos) << error.detail();
    }

    auto reader = Connection::open(file, Connection::Mode::readOnly);
    try {
        reader.execute("INSERT INTO blob (data) VALUES (x'00')");
        FAIL() << "a read-only connection wrote";
    } catch (const DatabaseError& error) {
        EXPECT_EQ(error.primaryResultCode(), SQLITE_READONLY);
        EXPECT_EQ(std::string(error.what()), notAllowed);
    }
}

// A database on a disk mounted read-only opens (SQLite falls back to reading it), and its first
// write is refused: that is the disk's doing, said as every other writer says it, not a
// permission the golfer could change.
TEST(DatabaseError, AWriteOnAReadOnlyDiskSaysTheDiskIsReadOnly)
{
    TemporaryFolder folder;
    SmallDisk disk(folder / "disk");
    if (!disk.ready())
        GTEST_SKIP() << disk.why;
    const auto file = disk.path() / "library.sqlite";
    {
        auto made = Connection::open(file, Connection::Mode::readWriteCreate);
        made.execute("CREATE TABLE marker (label TEXT)");
    }
    ASSERT_TRUE(disk.makeReadOnly()) << std::strerror(errno);

    auto connection = Connection::open(file, Connection::Mode::readWriteCreate);
    try {
        connection.execute("INSERT INTO marker (label) VALUES ('Impact')");
        FAIL() << "a read-only disk took a row";
    } catch (const DatabaseError& error) {
        EXPECT_EQ(error.primaryResultCode(), SQLITE_READONLY) << error.detail();
        EXPECT_EQ(std::string(error.what()), "The disk is read-only.");
    }
    // A new database cannot even be made there.
    try {
        Connection::open(disk.path() / "new.sqlite", Connection::Mode::readWriteCreate);
        FAIL() << "a database was made on a read-only disk";
    } catch (const DatabaseError& error) {
        EXPECT_EQ(std::string(error.what()), "The disk is read-only.") << error.detail();
    }
}

} // namespace
