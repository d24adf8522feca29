#include "Persistence/DatabaseError.h"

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
} // namespace

std::string DatabaseError::sentence(int resultCode)
{
    switch (resultCode & 0xff) {
    case SQLITE_FULL:
        return "The disk is full.";
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH:
        return "Velloran is not allowed to write to the library.";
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

DatabaseError::DatabaseError(int resultCode, std::string message, std::string sql,
                             int systemError)
    : std::runtime_error(sentence(resultCode)), resultCode_(resultCode),
      message_(std::move(message)), sql_(std::move(sql)),
      detail_(describe(resultCode_, message_, sql_)), systemError_(systemError)
{
}

bool DatabaseError::lacksRoom() const
{
    if (primaryResultCode() == SQLITE_FULL || resultCode_ == SQLITE_IOERR_SHMSIZE)
        return true;
    return primaryResultCode() == SQLITE_IOERR &&
           (systemError_ == ENOSPC || systemError_ == EDQUOT);
}

} // namespace Persistence
