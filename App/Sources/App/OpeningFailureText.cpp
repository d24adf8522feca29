#include "App/OpeningFailureText.h"

#include "Persistence/DatabaseError.h"
#include "Persistence/LibraryDatabase.h"

#include <sqlite3.h>

#include <cerrno>
#include <filesystem>

#include <sys/statvfs.h>

namespace App {

namespace {

const std::string notAllowed = Persistence::DatabaseError::sentence(SQLITE_READONLY);
const std::string full = Persistence::DatabaseError::sentence(SQLITE_FULL);
const std::string readOnly = "The disk is read-only. Opening the library needs to write to it.";

/// Whether the file system that holds `path` (or, while it is missing, its nearest folder
/// that is there) is mounted read-only.
bool onReadOnlyDisk(std::filesystem::path path)
{
    if (path.empty())
        return false;
    struct statvfs status {};
    while (::statvfs(path.c_str(), &status) != 0) {
        if (path == path.parent_path())
            return false;
        path = path.parent_path();
    }
    return (status.f_flag & ST_RDONLY) != 0;
}

std::string describe(const Persistence::DatabaseError& e)
{
    // The shared-memory index beside a write-ahead-log database cannot grow: no space is left
    // for the few pages every open needs.
    if (e.resultCode() == SQLITE_IOERR_SHMSIZE)
        return full + " Opening the library needs a little free space on it.";
    switch (e.primaryResultCode()) {
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
    case SQLITE_FULL:
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH:
    case SQLITE_CANTOPEN:
        return e.what();
    case SQLITE_IOERR:
        return "The library's database could not be read from the disk.";
    }
    return "The library's database could not be opened: " + e.message() + ".";
}

std::string describe(const std::filesystem::filesystem_error& e)
{
    const auto condition = e.code().default_error_condition();
    switch (condition.category() == std::generic_category() ? condition.value() : 0) {
    case ENOSPC:
    case EDQUOT:
        return full;
    case EACCES:
    case EPERM:
    case EROFS:
        return notAllowed;
    }
    return "The library folder could not be made: " + e.code().message() + ".";
}

} // namespace

std::string openingFailureText(const std::exception& error,
                               const std::filesystem::path& libraryRoot)
{
    // A damaged header is a database error whose own text is meant for the user.
    if (dynamic_cast<const Persistence::LibraryDatabase::DamagedError*>(&error))
        return error.what();
    const auto* database = dynamic_cast<const Persistence::DatabaseError*>(&error);
    const auto* folder = dynamic_cast<const std::filesystem::filesystem_error*>(&error);
    // A read-only disk fails the opening in several ways (a folder not made, the files SQLite
    // keeps beside the database not made, a write refused); what they share is said. A damaged
    // database stays damaged wherever it lies.
    const bool damaged = database && (database->primaryResultCode() == SQLITE_CORRUPT ||
                                      database->primaryResultCode() == SQLITE_NOTADB);
    if ((folder || (database && !damaged)) && onReadOnlyDisk(libraryRoot))
        return readOnly;
    if (database)
        return describe(*database);
    if (folder)
        return describe(*folder);
    return error.what();
}

} // namespace App
