#pragma once

#include "Persistence/Connection.h"
#include "Persistence/DatabasePool.h"

#include <functional>
#include <set>
#include <string>
#include <vector>

namespace Persistence {

/// Applies named schema migrations in the order they were registered, each once, and keeps the
/// identifiers of those applied in its bookkeeping table `kesa_migrations`.
///
/// Each migration runs in its own write transaction with foreign-key enforcement suspended;
/// before it commits, every foreign key of the database is checked and its identifier
/// recorded. The first failure rolls that migration back and stops; the ones before it stay.
class Migrator {
public:
    static constexpr const char* bookkeepingTable = "kesa_migrations";

    using Body = std::function<void(Connection&)>;

    /// Registers a migration; an identifier registered twice is a programming error.
    void registerMigration(std::string identifier, Body body);

    /// Applies every registered migration that is not yet recorded. Writes nothing when all
    /// are applied.
    void migrate(DatabasePool& pool) const;
    /// Applies the registered migrations up to and including `lastIdentifier`.
    void migrate(DatabasePool& pool, const std::string& lastIdentifier) const;

    /// Every identifier recorded in the bookkeeping table, registered or not; empty when the
    /// table does not exist.
    static std::set<std::string> appliedIdentifiers(Connection& connection);

    std::vector<std::string> registeredIdentifiers() const;

private:
    struct Migration {
        std::string identifier;
        Body body;
    };
    void apply(DatabasePool& pool, std::size_t count) const;

    std::vector<Migration> migrations_;
};

} // namespace Persistence
