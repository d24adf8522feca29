#include "Persistence/OwnedRows.h"

#include "Persistence/DeviceIdentity.h"
#include "Persistence/LibraryTables.h"
#include "Persistence/Timestamp.h"

#include <vector>

namespace Persistence::OwnedRows {

namespace {

using LibraryTables::quoted;

// "SET deleted_at = ?, updated_at = ?" and, for a table whose rows carry one, the revision.
std::string deletion(const LibraryTables::Table& table)
{
    return std::string(" SET deleted_at = ?, updated_at = ?") +
           (table.revised ? ", revision_counter = ?, revision_device = ?" : "");
}

StatementArguments deletionArguments(const LibraryTables::Table& table, const std::string& now,
                                     const SwingModel::Revision& revision)
{
    if (table.revised)
        return {now, now, revision.counter, revision.device};
    return {now, now};
}

// The living rows of `table` whose owner is deleted or missing.
std::string orphans(const LibraryTables::Table& table)
{
    return " WHERE deleted_at IS NULL AND " + quoted(table.parentColumn) +
           " NOT IN (SELECT id FROM " + quoted(table.parentTable) + " WHERE deleted_at IS NULL)";
}

bool anyOrphan(Connection& c)
{
    for (const auto& table : LibraryTables::all) {
        if (!c.tableExists(table.name))
            return false;
        if (!table.parentTable.empty() &&
            c.fetchInt64("SELECT 1 FROM " + quoted(table.name) + orphans(table) + " LIMIT 1"))
            return true;
    }
    return false;
}

} // namespace

bool markDeleted(Connection& c, std::string_view table, const std::string& id,
                 const std::string& now, const SwingModel::Revision& revision)
{
    bool marked = false;
    for (const auto& child : LibraryTables::all) {
        if (child.parentTable != table)
            continue;
        const auto owned = " WHERE " + quoted(child.parentColumn) + " = ? AND deleted_at IS NULL";
        // What a row owns goes before the row itself, while it is still found living.
        if (LibraryTables::ownsRows(child.name)) {
            std::vector<std::string> ids;
            c.forEachRow("SELECT id FROM " + quoted(child.name) + owned, {id},
                         [&](const Row& row) { ids.push_back(row.text("id")); });
            for (const auto& childID : ids)
                marked = markDeleted(c, child.name, childID, now, revision) || marked;
        }
        auto arguments = deletionArguments(child, now, revision);
        arguments.push_back(id);
        c.execute("UPDATE " + quoted(child.name) + deletion(child) + owned, arguments);
        marked = c.changes() > 0 || marked;
    }
    return marked;
}

std::int64_t mendOrphans(const LibraryDatabase& database)
{
    if (!database.writer().read([](Connection& c) { return anyOrphan(c); }))
        return 0;
    const auto now = Timestamp::now();
    return database.writer().write([&](Connection& c) {
        std::int64_t marked = 0;
        DeviceIdentity::stamp(c, [&](const SwingModel::Revision& revision) {
            // Owners before what they own: a swing of a deleted session is deleted before its
            // markers are looked at.
            for (const auto& table : LibraryTables::all) {
                if (table.parentTable.empty())
                    continue;
                c.execute("UPDATE " + quoted(table.name) + deletion(table) + orphans(table),
                          deletionArguments(table, now, revision));
                marked += c.changes();
            }
            return marked > 0;
        });
        return marked;
    });
}

} // namespace Persistence::OwnedRows
