#pragma once

#include "Persistence/DeviceIdentity.h"
#include "Persistence/LibraryDatabase.h"
#include "Persistence/OwnedRows.h"
#include "Persistence/RecordMapping.h"
#include "Persistence/Timestamp.h"

#include <functional>
#include <optional>
#include <string>
#include <utility>

namespace Persistence {

// The writes shared by the session, swing and marker repositories. Each stamps the update time
// and a new revision (next counter, this library's device) inside the one write transaction
// that stores the row, so two writes at once never take the same counter.
namespace StampedWrites {

/// Stores a copy of the record with a fresh update time and revision; the caller's record is
/// left as it was. `allowed`, when given, is asked first inside the same write transaction, so
/// nothing another writer does can come between its answer and the store; it returns whether
/// to store. Returns whether the row was stored.
template <class Record>
bool save(const LibraryDatabase& database, const Record& record,
          const std::function<bool(Connection&)>& allowed = {})
{
    auto copy = record;
    copy.updatedAt = Timestamp::now();
    return database.writer().write([&](Connection& c) {
        if (allowed && !allowed(c))
            return false;
        DeviceIdentity::stamp(c, [&](const SwingModel::Revision& revision) {
            copy.revision = revision;
            storeRecord(c, copy);
            return true;
        });
        return true;
    });
}

/// Reads the row, skips it when absent or soft-deleted, applies `change`, stamps and stores it;
/// all in one write transaction, so a change made meanwhile by someone else is never
/// overwritten with an older copy. Returns the stored record, or nothing when skipped. The
/// identifier, creation and deletion times stay as stored whatever `change` does. A change that
/// leaves the row as it is stores nothing and returns the row as stored: a fresh revision would
/// send an unchanged row to the phone again at every sync.
template <class Record>
std::optional<Record> update(const LibraryDatabase& database, const std::string& id,
                             const std::function<void(Record&)>& change)
{
    auto now = Timestamp::now();
    return database.writer().write([&](Connection& c) -> std::optional<Record> {
        auto current = RecordQuery<Record>::all().filter("id = ?", {id}).fetchOne(c);
        if (!current || current->deletedAt)
            return std::nullopt;
        auto changed = *current;
        change(changed);
        changed.id = current->id;
        changed.createdAt = current->createdAt;
        changed.deletedAt = current->deletedAt;
        changed.updatedAt = current->updatedAt;
        changed.revision = current->revision;
        if (changed == *current)
            return changed;
        changed.updatedAt = now;
        DeviceIdentity::stamp(c, [&](const SwingModel::Revision& revision) {
            changed.revision = revision;
            storeRecord(c, changed);
            return true;
        });
        return changed;
    });
}

/// Sets or clears `deleted_at` of one row with a fresh update time and revision. An unknown id
/// changes nothing and is no error. A deletion takes every living row the row owns along in the
/// same transaction (`OwnedRows`), so a kill leaves all of them deleted or none; a restoration
/// of a deleted row brings back, on the same revision, what its deletions took along. A deletion
/// made as a step of its owner's (`partOf`: the owner's table and identifier) is recorded as
/// taken along by that owner. Inside an open write transaction, so that it stands or falls with
/// the rest of it.
inline void markDeleted(Connection& c, const char* table, const std::string& id, bool deleted,
                        const std::optional<std::pair<const char*, std::string>>& partOf = {})
{
    auto now = Timestamp::now();
    const bool wasDeleted = c.fetchInt64(std::string("SELECT 1 FROM ") + table +
                                             " WHERE id = ? AND deleted_at IS NOT NULL",
                                         {id})
                                .has_value();
    DeviceIdentity::stamp(c, [&](const SwingModel::Revision& revision) {
        if (deleted)
            c.execute(std::string("UPDATE ") + table +
                          " SET deleted_at = ?, updated_at = ?, revision_counter = ?, "
                          "revision_device = ? WHERE id = ?",
                      {now, now, revision.counter, revision.device, id});
        else
            c.execute(std::string("UPDATE ") + table +
                          " SET deleted_at = NULL, updated_at = ?, revision_counter = ?, "
                          "revision_device = ? WHERE id = ?",
                      {now, revision.counter, revision.device, id});
        bool stored = c.changes() > 0;
        if (deleted && partOf && stored && !wasDeleted)
            OwnedRows::recordTaken(c, partOf->first, partOf->second, table, id, now, revision);
        if (deleted)
            stored = OwnedRows::markDeleted(c, table, id, now, revision) || stored;
        else if (wasDeleted)
            stored = OwnedRows::bringBack(c, table, id, now, revision) || stored;
        return stored;
    });
}

/// As above, in a write transaction of its own.
inline void markDeleted(const LibraryDatabase& database, const char* table, const std::string& id,
                        bool deleted,
                        const std::optional<std::pair<const char*, std::string>>& partOf = {})
{
    database.writer().write([&](Connection& c) { markDeleted(c, table, id, deleted, partOf); });
}

} // namespace StampedWrites

} // namespace Persistence
