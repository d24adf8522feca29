#include "App/OpeningFailureText.h"

#include "Persistence/DatabaseError.h"
#include "Persistence/LibraryDatabase.h"
#include "SwingModel/DiskRefusal.h"

#include <sqlite3.h>

#include <filesystem>

namespace App {

namespace {

const std::string notAllowed = Persistence::DatabaseError::sentence(SQLITE_READONLY);
const std::string full = Persistence::DatabaseError::sentence(SQLITE_FULL);
const std::string readOnly = "The disk is read-only. Opening the library needs to write to it.";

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
    using SwingModel::DiskRefusal::Kind;
    const auto condition = e.code().default_error_condition();
    const int errorNumber = condition.category() == std::generic_category() ? condition.value() : 0;
    if (const auto refused = SwingModel::DiskRefusal::kind(errorNumber))
        return *refused == Kind::full ? full : *refused == Kind::readOnly ? readOnly : notAllowed;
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
    if ((folder || (database && !damaged)) && SwingModel::DiskRefusal::onReadOnlyDisk(libraryRoot))
        return readOnly;
    if (database)
        return describe(*database);
    if (folder)
        return describe(*folder);
    return error.what();
}

} // namespace App
