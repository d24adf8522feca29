/*
 * Turns a SQLite result code, and the errno behind it, into an exception carrying two texts. The
 * errno has to be fetched with `systemErrorOf` while the connection still holds the failure; the
 * constructor then derives both texts once. Sentences are chosen by the primary code, with a
 * recognised disk refusal taking precedence, while the detail text keeps the full extended code.
 */
#include "Persistence/DatabaseError.h"

#include "SwingModel/DiskRefusal.h"

#include <sqlite3.h>

#include <cerrno>

namespace Persistence {

namespace {
std::string describe(int code, const std::string& message, const std::string& sql)
{
    std::string text = "SQLite error " + std::to_string(code) + ": " + message;
    if (!sql.empty())
        text += " - while executing `" + sql + "`";
    return text;
}

constexpr const char* notAllowed = "Velloran is not allowed to write to the library.";

/// The codes with which SQLite passes on what the disk refused.
bool refusedByTheDisk(int primaryResultCode)
{
    switch (primaryResultCode) {
    case SQLITE_FULL:
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_CANTOPEN:
    case SQLITE_IOERR:
        return true;
    }
    return false;
}
} // namespace

std::string DatabaseError::sentence(int resultCode, int systemError)
{
    using SwingModel::DiskRefusal::Kind;
    const int primary = resultCode & 0xff;
    // A recognised errno is more exact than SQLite's code, so it decides the sentence first.
    // Otherwise control falls through to the switch, which is why disk codes appear there again.
    if (refusedByTheDisk(primary))
        if (const auto refused = SwingModel::DiskRefusal::kind(systemError))
            return *refused == Kind::notAllowed ? std::string(notAllowed)
                                                : SwingModel::DiskRefusal::sentence(*refused);
    switch (primary) {
    case SQLITE_FULL:
        return SwingModel::DiskRefusal::sentence(Kind::full);
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH:
        return notAllowed;
    case SQLITE_CORRUPT:
        return "The library is damaged: its database cannot be read.";
    case SQLITE_NOTADB:
        return "The library is damaged: its database file is not a database.";
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return "The library is in use by another program.";
    case SQLITE_IOERR:
        return "The disk failed while the library was being read or written.";
    case SQLITE_CANTOPEN:
        return "The library's database file could not be opened.";
    case SQLITE_NOMEM:
        return "The computer ran out of memory while using the library.";
    case SQLITE_CONSTRAINT:
        return "The library refused the change.";
    }
    return "The library's database could not do what was asked.";
}

int DatabaseError::systemErrorOf(sqlite3* db, int resultCode, const std::filesystem::path& file)
{
    const int primary = resultCode & 0xff;
    // Other failures, such as a broken constraint, get 0, so an errno left by earlier I/O is not
    // attached to them.
    if (!db || !refusedByTheDisk(primary))
        return 0;
    using SwingModel::DiskRefusal::Kind;
    const int error = sqlite3_system_errno(db);
    const auto refused = SwingModel::DiskRefusal::kind(error);
    // A connection that opened for reading alone refuses a write without asking the system:
    // the error number it keeps is then an older call's, which says nothing of this refusal.
    if (refused && (primary != SQLITE_READONLY || *refused == Kind::readOnly))
        return error;
    // SQLite opens a database on a read-only disk for reading, and refuses each write later.
    if (primary != SQLITE_FULL) {
        // The name is null or empty when no file backs the database, and `file` then stands in.
        // SQLITE_FULL skips this check, so a lack of room is never turned into EROFS.
        const char* opened = sqlite3_db_filename(db, "main");
        const std::filesystem::path database = opened && *opened ? opened : file;
        if (!database.empty() && SwingModel::DiskRefusal::onReadOnlyDisk(database))
            return EROFS;
    }
    return 0;
}

// `detail_` is built from the members because the parameters have been moved from by then; it must
// stay declared after `message_` and `sql_`.
DatabaseError::DatabaseError(int resultCode, std::string message, std::string sql, int systemError)
    : std::runtime_error(sentence(resultCode, systemError)), resultCode_(resultCode),
      systemError_(systemError), message_(std::move(message)), sql_(std::move(sql)),
      detail_(describe(resultCode_, message_, sql_))
{
}

bool DatabaseError::lacksRoom() const
{
    // SQLITE_IOERR_SHMSIZE needs the extended code: it is 4874, and 4874 & 0xff is 10, plain
    // SQLITE_IOERR.
    if (primaryResultCode() == SQLITE_FULL || resultCode_ == SQLITE_IOERR_SHMSIZE)
        return true;
    return primaryResultCode() == SQLITE_IOERR &&
           (systemError_ == ENOSPC || systemError_ == EDQUOT);
}

} // namespace Persistence
