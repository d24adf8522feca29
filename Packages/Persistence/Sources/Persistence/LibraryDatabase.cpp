#include "Persistence/LibraryDatabase.h"

#include "Persistence/LibraryIdentity.h"
#include "Persistence/LibraryMigrations.h"
#include "Persistence/Migrator.h"

namespace Persistence {

LibraryDatabase::TooNewError::TooNewError(std::int32_t libraryVersion,
                                          std::int32_t supportedVersion)
    : std::runtime_error("The library was made by a newer version of Velloran (library version " +
                         std::to_string(libraryVersion) + ", this version reads up to " +
                         std::to_string(supportedVersion) + ")."),
      libraryVersion_(libraryVersion), supportedVersion_(supportedVersion)
{
}

LibraryDatabase LibraryDatabase::open(const std::filesystem::path& file)
{
    auto folder = file.parent_path();
    if (!folder.empty())
        std::filesystem::create_directories(folder);

    auto pool = DatabasePool::open(file);
    // The version is read before anything could write: switching the journal mode rewrites
    // the file header, and a newer library must stay byte for byte as it was. For the same
    // reason closing must not fold a newer program's write-ahead log into the file.
    auto version = pool->writeWithoutTransaction([](Connection& c) {
        c.setCheckpointOnClose(false);
        return c.fetchInt32("PRAGMA user_version").value_or(0);
    });
    if (version > LibraryIdentity::schemaVersion)
        throw TooNewError(version, LibraryIdentity::schemaVersion);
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
    LibraryMigrations::migrator().migrate(*writer_);
}

std::set<std::string> LibraryDatabase::appliedMigrations() const
{
    return writer_->read([](Connection& c) { return Migrator::appliedIdentifiers(c); });
}

} // namespace Persistence
