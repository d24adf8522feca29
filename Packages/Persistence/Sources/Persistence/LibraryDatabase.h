#pragma once

#include "Persistence/DatabaseError.h"
#include "Persistence/DatabasePool.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>

namespace Persistence {

/// The handle of one library's database. Copies share one pool; the pool stays open while any
/// copy is alive.
class LibraryDatabase {
public:
    /// A library written by a newer program: its schema version is above the one this
    /// program knows. The file is left exactly as it was.
    class TooNewError : public std::runtime_error {
    public:
        TooNewError(std::int32_t libraryVersion, std::int32_t supportedVersion);
        std::int32_t libraryVersion() const { return libraryVersion_; }
        std::int32_t supportedVersion() const { return supportedVersion_; }
        bool operator==(const TooNewError& other) const
        {
            return libraryVersion_ == other.libraryVersion_ &&
                   supportedVersion_ == other.supportedVersion_;
        }

    private:
        std::int32_t libraryVersion_;
        std::int32_t supportedVersion_;
    };

    /// A library file that cannot be trusted: a schema version above this program's in a file
    /// that is not ours, or a record of applied migrations that does not fit the file. Still a
    /// `DatabaseError` for callers that catch those; `what()` is the text for the user and
    /// `detail()` what was found.
    class DamagedError : public DatabaseError {
    public:
        explicit DamagedError(std::string detail);
        const char* what() const noexcept override { return text_.c_str(); }
        const std::string& detail() const { return detail_; }

    private:
        std::string text_;
        std::string detail_;
    };

    /// Creates the folder, opens the file and refuses a newer schema (`TooNewError` when the file
    /// carries our application id, `DamagedError` otherwise). Never migrates: the caller migrates
    /// next. Where the disk has no room for what SQLite keeps beside the database, the file is
    /// opened alone (`DatabasePool::openAlone`).
    static LibraryDatabase open(const std::filesystem::path& file);
    /// A private in-memory database with one connection; not versioned or migrated.
    static LibraryDatabase inMemory();

    explicit LibraryDatabase(std::shared_ptr<DatabasePool> writer) : writer_(std::move(writer)) {}

    DatabasePool& writer() const { return *writer_; }
    const std::shared_ptr<DatabasePool>& sharedWriter() const { return writer_; }

    /// Applies the migrations not yet recorded. A library of ours whose record of applied
    /// migrations has gaps or is missing, or whose migration meets tables that already exist,
    /// fails with `DamagedError` instead of running a migration again.
    void migrate() const;
    /// The identifiers recorded as applied (registered or not); empty before any migration.
    std::set<std::string> appliedMigrations() const;

private:
    /// Reads the header of the file `pool` opened, refuses a newer schema and keeps the file.
    static LibraryDatabase opened(std::shared_ptr<DatabasePool> pool);

    std::shared_ptr<DatabasePool> writer_;
};

} // namespace Persistence
