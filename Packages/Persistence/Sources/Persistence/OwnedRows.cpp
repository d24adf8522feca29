/*
 * Carries a soft deletion of one row down to the rows that belong to it, and can later undo
 * exactly that. `markDeleted` walks the table list, stamps the living children and stores a
 * `Taking` as JSON text in `library_metadata`; `bringBack` reads those records and revives the
 * rows whose stamp still matches. The stamp is the only link between a row and its record, so both
 * must be written with the same time and revision in one transaction. `mendOrphans` opens its own
 * write to do the same for rows whose owner is already deleted, while the other functions work on
 * the caller's connection.
 */
#include "Persistence/OwnedRows.h"

#include "Persistence/DeviceIdentity.h"
#include "Persistence/LibraryTables.h"
#include "Persistence/Timestamp.h"
#include "SwingModel/JsonCoding.h"

#include <map>
#include <optional>
#include <vector>

namespace Persistence::OwnedRows {

namespace {

using LibraryTables::quoted;

// The rows of one table that one deletion took along.
struct TakenRows {
    std::string table;
    std::vector<std::string> ids;
};

// What one deletion of an owner took along, and the stamp it left on them.
struct Taking {
    // Compared as text with the row's `deleted_at`, so it must be the very string that was bound
    // there.
    std::string deletedAt;
    // A record without a revision matches no row of a table that carries revisions, since `asLeft`
    // then asks for one.
    std::optional<SwingModel::Revision> revision;
    std::vector<TakenRows> rows;
};

} // namespace

} // namespace Persistence::OwnedRows

namespace SwingModel {

// A specialization has to stand in the namespace of its template or one around it, so
// `Persistence` is closed and reopened here. It must also come before `takings` and `record`,
// which use it.
template <> struct Coding<Persistence::OwnedRows::TakenRows> {
    static Json encode(const Persistence::OwnedRows::TakenRows& r)
    {
        return ObjectEncoder().field("table", r.table).field("ids", r.ids).done();
    }
    static Persistence::OwnedRows::TakenRows decode(const Decoder& d)
    {
        return {d.decode<std::string>("table"), d.decode<std::vector<std::string>>("ids")};
    }
};

// These field names are a stored format: a changed name leaves the records already in a library
// unread.
template <> struct Coding<Persistence::OwnedRows::Taking> {
    static Json encode(const Persistence::OwnedRows::Taking& t)
    {
        return ObjectEncoder()
            .field("deletedAt", t.deletedAt)
            .optional("revision", t.revision)
            .field("rows", t.rows)
            .done();
    }
    static Persistence::OwnedRows::Taking decode(const Decoder& d)
    {
        // The values follow the member order of `Taking`, so reordering its members means
        // reordering these.
        return {d.decode<std::string>("deletedAt"), d.decodeIfPresent<Revision>("revision"),
                d.decode<std::vector<Persistence::OwnedRows::TakenRows>>("rows")};
    }
};

} // namespace SwingModel

namespace Persistence::OwnedRows {

namespace {

// "SET deleted_at = ?, updated_at = ?" and, for a table whose rows carry one, the revision.
std::string deletion(const LibraryTables::Table& table)
{
    return std::string(" SET deleted_at = ?, updated_at = ?") +
           (table.revised ? ", revision_counter = ?, revision_device = ?" : "");
}

// Follows the placeholders of `deletion` one for one: four values for a table with revisions, two
// for one without.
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
    // Asking for owners not among the living ones covers both a deleted owner and one that has no
    // row at all.
    return " WHERE deleted_at IS NULL AND " + quoted(table.parentColumn) +
           " NOT IN (SELECT id FROM " + quoted(table.parentTable) + " WHERE deleted_at IS NULL)";
}

bool anyOrphan(Connection& c)
{
    for (const auto& table : LibraryTables::all) {
        // A query on a table that is not there would fail, so the search ends at the first missing
        // one.
        if (!c.tableExists(table.name))
            return false;
        // A table with an empty `parentTable` has no owner, so its rows cannot be orphans.
        if (!table.parentTable.empty() &&
            c.fetchInt64("SELECT 1 FROM " + quoted(table.name) + orphans(table) + " LIMIT 1"))
            return true;
    }
    return false;
}

// The result points into `LibraryTables::all`, so the caller frees nothing. It is null for a name
// the list lacks, which a stored record may hold; the queries then use the list's name, not the
// text of the record.
const LibraryTables::Table* tableNamed(std::string_view name)
{
    for (const auto& table : LibraryTables::all)
        if (table.name == name)
            return &table;
    return nullptr;
}

// Both the writing and the looking up go through this text, so changing its wording would leave
// the records already stored unfound.
std::string recordKey(std::string_view table, const std::string& id)
{
    return "rows taken along by " + std::string(table) + " " + id;
}

// What the deletions of an owner took along. A record that does not read is one that brings
// nothing back: the rows stay deleted, as they would have without it.
std::vector<Taking> takings(Connection& c, std::string_view table, const std::string& id)
{
    auto text =
        c.fetchText("SELECT value FROM library_metadata WHERE key = ?", {recordKey(table, id)});
    if (!text)
        return {};
    try {
        return SwingModel::decodeJsonText<std::vector<Taking>>(*text);
    } catch (const std::exception&) {
        return {};
    }
}

// Appends, because one owner may have several takings: two swings recorded by `recordTaken` and
// then a `markDeleted` of their session can leave three under one key. It reads, adds and writes
// back the whole list, so it needs the caller's write transaction around it.
void record(Connection& c, std::string_view table, const std::string& id, Taking taking)
{
    auto all = takings(c, table, id);
    all.push_back(std::move(taking));
    c.execute("INSERT OR REPLACE INTO library_metadata (key, value) VALUES (?, ?)",
              {recordKey(table, id), SwingModel::encodeJsonText(all)});
}

// Whether the row still carries the stamp the deletion left on it.
bool asLeft(Connection& c, const LibraryTables::Table& table, const std::string& id,
            const Taking& taking)
{
    // Stays false when no row has this id, so a row that is gone counts as changed.
    bool left = false;
    c.forEachRow("SELECT deleted_at" +
                     std::string(table.revised ? ", revision_counter, revision_device" : "") +
                     " FROM " + quoted(table.name) + " WHERE id = ?",
                 {id}, [&](const Row& row) {
                     // A living row has NULL here, which equals no stored time, so a row already
                     // brought back fails the test too.
                     left = row.optionalText("deleted_at") == taking.deletedAt;
                     // The time alone is not enough for a revised table: a row stamped with
                     // counter 7 and since rewritten with counter 8 is refused even at an equal
                     // time.
                     if (left && table.revised)
                         left = taking.revision &&
                                row.optionalInt64("revision_counter") == taking.revision->counter &&
                                row.optionalText("revision_device") == taking.revision->device;
                 });
    return left;
}

} // namespace

// One level is enough, since `markDeleted` goes deeper only through living children and marks
// nothing when there are none.
bool ownsLivingRows(Connection& c, std::string_view table, const std::string& id)
{
    for (const auto& child : LibraryTables::all)
        if (child.parentTable == table &&
            c.fetchInt64("SELECT 1 FROM " + quoted(child.name) + " WHERE " +
                             quoted(child.parentColumn) + " = ? AND deleted_at IS NULL LIMIT 1",
                         {id}))
            return true;
    return false;
}

// Puts the same question to each recorded row as `bringBack` does, but stops at the first match
// and writes nothing.
bool hasRowsToBringBack(Connection& c, std::string_view table, const std::string& id)
{
    for (const auto& taking : takings(c, table, id))
        for (const auto& rows : taking.rows)
            if (const auto* child = tableNamed(rows.table))
                for (const auto& rowID : rows.ids)
                    if (asLeft(c, *child, rowID, taking))
                        return true;
    return false;
}

// Works depth first. For a session with a swing that has markers, the markers are stamped and
// recorded under the swing, then the swing is stamped and recorded under the session. The row `id`
// itself is not touched here.
bool markDeleted(Connection& c, std::string_view table, const std::string& id,
                 const std::string& now, const SwingModel::Revision& revision)
{
    Taking taking{now, revision, {}};
    for (const auto& child : LibraryTables::all) {
        if (child.parentTable != table)
            continue;
        // Shared by the SELECT and the UPDATE, so the ids recorded are the ids of the rows
        // stamped.
        const auto owned = " WHERE " + quoted(child.parentColumn) + " = ? AND deleted_at IS NULL";
        std::vector<std::string> ids;
        // The ids are gathered before the UPDATE, after which this condition would no longer find
        // the rows.
        c.forEachRow("SELECT id FROM " + quoted(child.name) + owned, {id},
                     [&](const Row& row) { ids.push_back(row.text("id")); });
        if (ids.empty())
            continue;
        // What a row owns goes before the row itself, while it is still found living.
        if (LibraryTables::ownsRows(child.name))
            for (const auto& childID : ids)
                markDeleted(c, child.name, childID, now, revision);
        // The owner's id is bound last because the WHERE clause follows the placeholders of the
        // SET clause.
        c.execute("UPDATE " + quoted(child.name) + deletion(child) + owned,
                  child.revised
                      ? StatementArguments{now, now, revision.counter, revision.device, id}
                      : StatementArguments{now, now, id});
        taking.rows.push_back({std::string(child.name), std::move(ids)});
    }
    // Without a taken row no record is written, so `library_metadata` gains no empty entries.
    if (taking.rows.empty())
        return false;
    record(c, table, id, std::move(taking));
    return true;
}

// Writes only the record and leaves the row alone. `now` and `revision` must be the values already
// on the row, or `asLeft` will refuse it when the owner returns.
void recordTaken(Connection& c, std::string_view ownerTable, const std::string& ownerID,
                 std::string_view table, const std::string& id, const std::string& now,
                 const SwingModel::Revision& revision)
{
    record(c, ownerTable, ownerID, {now, revision, {{std::string(table), {id}}}});
}

bool bringBack(Connection& c, std::string_view table, const std::string& id, const std::string& now,
               const SwingModel::Revision& revision)
{
    const auto taken = takings(c, table, id);
    if (taken.empty())
        return false;
    bool changed = false;
    for (const auto& taking : taken) {
        for (const auto& rows : taking.rows) {
            const auto* child = tableNamed(rows.table);
            // A recorded table may be unknown to the list or belong to another owner table; its
            // rows are passed over.
            if (!child || child->parentTable != table)
                continue;
            const auto sql = "UPDATE " + quoted(child->name) + " SET deleted_at = NULL, " +
                             (child->revised ? "updated_at = ?, revision_counter = ?, "
                                               "revision_device = ? WHERE id = ?"
                                             : "updated_at = ? WHERE id = ?");
            for (const auto& rowID : rows.ids) {
                // Tested just before each update, so an id that stands in two takings is revived
                // once at most.
                if (!asLeft(c, *child, rowID, taking))
                    continue;
                c.execute(sql, child->revised ? StatementArguments{now, revision.counter,
                                                                   revision.device, rowID}
                                              : StatementArguments{now, rowID});
                changed = true;
                // Goes down only from a row that came back. One that stays deleted keeps its own
                // record for its own return.
                if (LibraryTables::ownsRows(child->name))
                    bringBack(c, child->name, rowID, now, revision);
            }
        }
    }
    // The record goes even when some of its rows were refused, so they are not considered again
    // for this owner.
    c.execute("DELETE FROM library_metadata WHERE key = ?", {recordKey(table, id)});
    return changed;
}

std::int64_t mendOrphans(const LibraryDatabase& database)
{
    // A read comes first, so a library without orphans takes neither a write nor a revision.
    if (!database.writer().read([](Connection& c) { return anyOrphan(c); }))
        return 0;
    const auto now = Timestamp::now();
    return database.writer().write([&](Connection& c) {
        std::int64_t marked = 0;
        DeviceIdentity::stamp(c, [&](const SwingModel::Revision& revision) {
            // Owners before what they own: a swing of a deleted session is deleted before its
            // markers are looked at. What each owner that is there to come back took, one
            // record each.
            std::map<std::pair<std::string_view, std::string>, Taking> taken;
            for (const auto& table : LibraryTables::all) {
                if (table.parentTable.empty())
                    continue;
                // The inner join finds only orphans whose owner still has a row. A missing owner
                // cannot come back, so nothing is recorded for it, though the UPDATE below marks
                // its rows too. The query must run before that UPDATE, which ends the condition it
                // looks for.
                c.forEachRow("SELECT o.id AS id, o." + quoted(table.parentColumn) +
                                 " AS owner FROM " + quoted(table.name) + " AS o JOIN " +
                                 quoted(table.parentTable) + " AS p ON p.id = o." +
                                 quoted(table.parentColumn) +
                                 " WHERE o.deleted_at IS NULL AND p.deleted_at IS NOT NULL",
                             {}, [&](const Row& row) {
                                 auto& taking = taken[{table.parentTable, row.text("owner")}];
                                 // Starts a new group when the table changes: a deleted swing with
                                 // two markers and one pose track ends with two groups, of two ids
                                 // and one.
                                 if (taking.rows.empty() || taking.rows.back().table != table.name)
                                     taking.rows.push_back({std::string(table.name), {}});
                                 taking.rows.back().ids.push_back(row.text("id"));
                             });
                c.execute("UPDATE " + quoted(table.name) + deletion(table) + orphans(table),
                          deletionArguments(table, now, revision));
                // Counts rows with a missing owner as well, so the total can exceed the ids
                // recorded.
                marked += c.changes();
            }
            // Written after the last table, when each owner's taking holds its rows from all
            // tables and one record is enough.
            for (auto& [owner, taking] : taken) {
                taking.deletedAt = now;
                taking.revision = revision;
                record(c, owner.first, owner.second, std::move(taking));
            }
            return marked > 0;
        });
        return marked;
    });
}

} // namespace Persistence::OwnedRows
