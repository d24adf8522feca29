/*
 * Pins the sentences that openingFailureText gives for exceptions met while opening a library. One
 * table drives it with SQLite result codes wrapped in DatabaseError, the other with std::errc
 * values wrapped in filesystem_error. Each result is compared as a whole string, so a stray path,
 * SQL statement or changed full stop fails the test.
 */
#include "App/OpeningFailureText.h"

#include "Persistence/DatabaseError.h"
#include "Persistence/LibraryDatabase.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <filesystem>
#include <system_error>

namespace {

using App::openingFailureText;
using Persistence::DatabaseError;
using Persistence::LibraryDatabase;

TEST(OpeningFailureText, SaysWhatSQLiteRefusedInASentence)
{
    // The codes mix primary and extended ones, whose low byte is the primary code:
    // SQLITE_IOERR_READ is 266 and SQLITE_IOERR_SHMSIZE 4874, both 10 in the low byte. They share
    // a message yet expect different sentences, so the extended code has to count. The constraint
    // row shows the fallback, which quotes SQLite's message.
    const struct {
        int code;
        const char* message;
        std::string expected;
    } cases[] = {
        {SQLITE_CORRUPT, "database disk image is malformed",
         "The library is damaged: its database cannot be read."},
        {SQLITE_CORRUPT_INDEX, "database disk image is malformed",
         "The library is damaged: its database cannot be read."},
        {SQLITE_NOTADB, "file is not a database",
         "The library is damaged: its database file is not a database."},
        {SQLITE_FULL, "database or disk is full", "The disk is full."},
        {SQLITE_BUSY, "database is locked", "The library is in use by another program."},
        {SQLITE_READONLY, "attempt to write a readonly database",
         "Velloran is not allowed to write to the library."},
        {SQLITE_CANTOPEN, "unable to open database file",
         "The library's database file could not be opened."},
        {SQLITE_IOERR_READ, "disk I/O error",
         "The library's database could not be read from the disk."},
        {SQLITE_IOERR_SHMSIZE, "disk I/O error",
         "The disk is full. Opening the library needs a little free space on it."},
        {SQLITE_CONSTRAINT, "FOREIGN KEY constraint failed",
         "The library's database could not be opened: FOREIGN KEY constraint failed."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(openingFailureText(DatabaseError(c.code, c.message, "PRAGMA journal_mode = WAL")),
                  c.expected)
            << c.code;

    // Errors worded for the user already keep their words.
    EXPECT_EQ(openingFailureText(LibraryDatabase::TooNewError(20, 14)),
              LibraryDatabase::TooNewError(20, 14).what());
    // Expected text comes from the exception's own what(), so rewording the error does not break
    // this; altering it on the way through does.
    EXPECT_EQ(openingFailureText(LibraryDatabase::DamagedError("schema version 99")),
              LibraryDatabase::DamagedError("schema version 99").what());
}

TEST(OpeningFailureText, SaysWhatTheDiskRefusedWithoutThePath)
{
    // The last row has no sentence of its own and ends in the system's message, built at run time
    // because its wording varies by platform.
    const struct {
        std::errc code;
        std::string expected;
    } cases[] = {
        {std::errc::permission_denied, "Velloran is not allowed to write to the library."},
        {std::errc::no_space_on_device, "The disk is full."},
        {std::errc::read_only_file_system,
         "The disk is read-only. Opening the library needs to write to it."},
        {std::errc::not_a_directory,
         "The library folder could not be made: " +
             std::make_error_code(std::errc::not_a_directory).message() + "."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(openingFailureText(std::filesystem::filesystem_error(
                      "create_directories", "/home/golfer/.local/share/app.velloran.Velloran",
                      std::make_error_code(c.code))),
                  c.expected);
}

} // namespace
