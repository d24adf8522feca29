/*
 * Brings a database's schema forward by running registered migration bodies in order. Both
 * `migrate` overloads come down to a number of leading list entries given to `apply`, which skips
 * those already recorded and runs the others one transaction at a time.
 */
#include "Persistence/Migrator.h"

#include "Persistence/DatabaseError.h"

#include <sqlite3.h>

#include <algorithm>
#include <stdexcept>

namespace Persistence {

void Migrator::registerMigration(std::string identifier, Body body)
{
    // Identifiers must be unique because the bookkeeping table uses them as its primary key.
    for (const auto& m : migrations_)
        if (m.identifier == identifier)
            throw std::logic_error("migration registered twice: " + identifier);
    migrations_.push_back({std::move(identifier), std::move(body)});
}

std::vector<std::string> Migrator::registeredIdentifiers() const
{
    std::vector<std::string> out;
    for (const auto& m : migrations_)
        out.push_back(m.identifier);
    return out;
}

std::set<std::string> Migrator::appliedIdentifiers(Connection& connection)
{
    std::set<std::string> out;
    if (!connection.tableExists(bookkeepingTable))
        return out;
    connection.forEachRow("SELECT identifier FROM kesa_migrations", {},
                          [&](const Row& row) { out.insert(row.text("identifier")); });
    return out;
}

void Migrator::migrate(DatabasePool& pool) const
{
    apply(pool, migrations_.size());
}

void Migrator::migrate(DatabasePool& pool, const std::string& lastIdentifier) const
{
    auto it = std::find_if(migrations_.begin(), migrations_.end(),
                           [&](const Migration& m) { return m.identifier == lastIdentifier; });
    if (it == migrations_.end())
        throw std::invalid_argument("no migration registered as " + lastIdentifier);
    // Position to count: the third migration has index 2, so 3 entries are considered.
    apply(pool, static_cast<std::size_t>(it - migrations_.begin()) + 1);
}

void Migrator::apply(DatabasePool& pool, std::size_t count) const
{
    pool.writeWithoutTransaction([&](Connection& c) {
        // Looked up first so that an up-to-date file sees no write at all.
        if (!c.tableExists(bookkeepingTable))
            c.execute("CREATE TABLE kesa_migrations (identifier TEXT NOT NULL PRIMARY KEY)");
        // Read once before the loop and not refreshed; unique identifiers make that enough.
        auto applied = appliedIdentifiers(c);
        for (std::size_t i = 0; i < count; ++i) {
            const auto& migration = migrations_[i];
            // Skipping goes on to the next entry, so a migration registered ahead of applied ones
            // still runs, only later than they did.
            if (applied.count(migration.identifier))
                continue;
            // SQLite ignores this pragma inside a transaction, so it is switched around it.
            c.execute("PRAGMA foreign_keys = OFF");
            try {
                // Takes the write lock at once, so a competing writer is met before the body has
                // done any work.
                c.execute("BEGIN IMMEDIATE");
                migration.body(c);
                bool violated = false;
                c.forEachRow("PRAGMA foreign_key_check", {}, [&](const Row&) { violated = true; });
                if (violated)
                    throw DatabaseError(SQLITE_CONSTRAINT_FOREIGNKEY,
                                        "FOREIGN KEY constraint failed in migration " +
                                            migration.identifier);
                // Inside the same transaction, so the schema change and its record are kept or
                // lost together.
                c.execute("INSERT INTO kesa_migrations (identifier) VALUES (?)",
                          {migration.identifier});
                c.execute("COMMIT");
            } catch (...) {
                // `BEGIN` itself may have failed, or SQLite may have rolled back already, leaving
                // nothing to undo.
                if (c.isInTransaction()) {
                    // An error from the rollback is dropped so that the rethrow below reports the
                    // original failure.
                    try {
                        c.execute("ROLLBACK");
                    } catch (...) {
                    }
                }
                c.execute("PRAGMA foreign_keys = ON");
                throw;
            }
            c.execute("PRAGMA foreign_keys = ON");
        }
    });
}

} // namespace Persistence
