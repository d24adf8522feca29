#include "Persistence/LibraryDatabase.h"

#include "Persistence/LibraryIdentity.h"
#include "Persistence/LibraryMigrations.h"
#include "Persistence/Migrator.h"

#include <sqlite3.h>

#include <utility>

namespace Persistence {

LibraryDatabase::TooNewError::TooNewError(std::int32_t libraryVersion,
                                          std::int32_t supportedVersion)
    : std::runtime_error("The library was made by a newer version of Velloran (library version " +
                         std::to_string(libraryVersion) + ", this version reads up to " +
                         std::to_string(supportedVersion) + ")."),
      libraryVersion_(libraryVersion), supportedVersion_(supportedVersion)
{
}

LibraryDatabase::DamagedError::DamagedError(std::string detail)
    : DatabaseError(SQLITE_CORRUPT, detail),
      text_("The library is damaged and cannot be opened by this version of Velloran."),
      detail_(std::move(detail))
{
}

LibraryDatabase LibraryDatabase::open(const std::filesystem::path& file)
{
    auto folder = file.parent_path();
    if (!folder.empty())
        std::filesystem::create_directories(folder);

    std::shared_ptr<DatabasePool> pool = DatabasePool::open(file);
    try {
        return opened(std::move(pool));
    } catch (const DatabaseError& e) {
        // A library closed by an earlier version has no index of its log beside it, which the
        // first opening makes and a full disk has no room for. Opened alone, its connection
        // keeps that index in memory: the library opens as on any full disk, and a write refused
        // for want of room is said as such.
        if (!e.lacksRoom())
            throw;
    }
    return opened(DatabasePool::openAlone(file));
}

LibraryDatabase LibraryDatabase::opened(std::shared_ptr<DatabasePool> pool)
{
    // The version is read before anything could write: switching the journal mode rewrites
    // the file header, and a newer library must stay byte for byte as it was. For the same
    // reason closing must not fold a newer program's write-ahead log into the file.
    auto readHeader = [&pool] {
        return pool->writeWithoutTransaction([](Connection& c) {
            c.setCheckpointOnClose(false);
            return std::pair{c.fetchInt32("PRAGMA user_version").value_or(0),
                             c.fetchInt32("PRAGMA application_id").value_or(0)};
        });
    };
    std::pair<std::int32_t, std::int32_t> header;
    try {
        header = readHeader();
    } catch (const DatabaseError& e) {
        // SQLite's own words ("file is not a database") mean nothing to the user; they stay
        // as the detail.
        if (e.primaryResultCode() == SQLITE_NOTADB)
            throw DamagedError(e.detail());
        throw;
    }
    const auto [version, applicationID] = header;
    if (version > LibraryIdentity::schemaVersion) {
        // Only our own program writes a higher version into a file marked as ours; anything
        // else with a high number there is a damaged header, which no update would open.
        if (applicationID == LibraryIdentity::applicationID)
            throw TooNewError(version, LibraryIdentity::schemaVersion);
        throw DamagedError("schema version " + std::to_string(version) +
                           " in a file whose application id is " + std::to_string(applicationID));
    }
    pool->writeWithoutTransaction([](Connection& c) { c.setCheckpointOnClose(true); });
    pool->enableWriteAheadLog();
    return LibraryDatabase(std::move(pool));
}

LibraryDatabase LibraryDatabase::inMemory()
{
    return LibraryDatabase(DatabasePool::openInMemory());
}

void LibraryDatabase::migrate() const
{
    const auto migrator = LibraryMigrations::migrator();
    const auto registered = migrator.registeredIdentifiers();
    const auto [ours, applied] = writer_->read([](Connection& c) {
        return std::pair{c.fetchInt32("PRAGMA application_id").value_or(0) ==
                             LibraryIdentity::applicationID,
                         Migrator::appliedIdentifiers(c)};
    });
    if (ours) {
        // Migrations are only ever applied in order, and the one that marks the file as ours
        // is among the first: a record with a gap, or none at all, has lost rows.
        bool gap = false;
        std::size_t recorded = 0;
        for (const auto& identifier : registered) {
            if (applied.count(identifier)) {
                ++recorded;
                if (gap)
                    throw DamagedError("migration " + identifier +
                                       " is recorded but an earlier one is not");
            } else {
                gap = true;
            }
        }
        if (recorded == 0)
            throw DamagedError("the file is marked as a library but records no migrations");
    }
    try {
        migrator.migrate(*writer_);
    } catch (const DatabaseError& e) {
        // A library of ours whose migration meets what it was about to create holds tables
        // that its record does not know of.
        if (ours && e.primaryResultCode() == SQLITE_ERROR)
            throw DamagedError(e.detail());
        throw;
    }
}

std::set<std::string> LibraryDatabase::appliedMigrations() const
{
    return writer_->read([](Connection& c) { return Migrator::appliedIdentifiers(c); });
}

} // namespace Persistence
