#include "Sync/LibrarySync.h"

#include "Persistence/DeviceIdentity.h"
#include "Persistence/LibraryTables.h"
#include "Persistence/OwnedRows.h"
#include "Persistence/RecordMapping.h"
#include "Persistence/RevisionLimitError.h"
#include "Persistence/Timestamp.h"
#include "SwingModel/Revision.h"

#include <set>
#include <utility>
#include <vector>

namespace Sync {

using Persistence::Connection;

SyncPayload LibrarySync::payload(Connection& c)
{
    using Persistence::RecordQuery;
    SyncPayload p;
    p.sessions = RecordQuery<SwingModel::SessionRecord>::all().fetchAll(c);
    p.swings = RecordQuery<SwingModel::SwingRecord>::all().fetchAll(c);
    p.markers = RecordQuery<SwingModel::MarkerRecord>::all().fetchAll(c);
    p.shaftPlacements = RecordQuery<SwingModel::ShaftPlacementRecord>::all().fetchAll(c);
    return p;
}

SyncPayload LibrarySync::incoming(const SyncPayload& received, const SyncPayload& local)
{
    using SwingModel::LibraryMerge::incoming;
    return {incoming(received.sessions, local.sessions), incoming(received.swings, local.swings),
            incoming(received.markers, local.markers),
            incoming(received.shaftPlacements, local.shaftPlacements)};
}

namespace {

// A session or swing written whose deletion or return reaches the rows it owns.
struct OwnerChange {
    std::string_view table;
    std::string id;
    bool deleted = false;
};

struct Stored {
    std::int64_t count = 0;
    std::vector<OwnerChange> owners;
};

// Writes the rows as received, but for the owners in `refused`; a row is written only under a
// parent that exists (soft-deleted or not), orphans are skipped and not counted.
Stored storeRows(Connection& c, const SyncPayload& rows, const std::set<std::string>& refused)
{
    Stored stored;
    auto write = [&](const auto& record) {
        constexpr auto table =
            Persistence::LibraryTables::Of<std::decay_t<decltype(record)>>::table;
        if constexpr (Persistence::LibraryTables::ownsRows(table.name)) {
            if (refused.contains(record.id))
                return;
            const auto wasDeleted =
                c.fetchInt64("SELECT deleted_at IS NOT NULL FROM " +
                                 Persistence::LibraryTables::quoted(table.name) + " WHERE id = ?",
                             {record.id})
                    .value_or(0) != 0;
            if (record.deletedAt || wasDeleted)
                stored.owners.push_back({table.name, record.id, record.deletedAt.has_value()});
        }
        Persistence::storeRecord(c, record);
        ++stored.count;
    };
    auto exists = [&](const char* table, const std::string& id) {
        return c.fetchInt64(std::string("SELECT 1 FROM ") + table + " WHERE id = ?", {id})
            .has_value();
    };
    for (const auto& session : rows.sessions)
        write(session);
    auto storeUnder = [&](const auto& records, const char* parentTable, auto parentOf) {
        for (const auto& record : records)
            if (exists(parentTable, parentOf(record)))
                write(record);
    };
    storeUnder(rows.swings, "session", [](const auto& r) { return r.sessionID; });
    storeUnder(rows.markers, "swing", [](const auto& r) { return r.swingID; });
    storeUnder(rows.shaftPlacements, "swing", [](const auto& r) { return r.swingID; });
    return stored;
}

// The owners whose deletion takes living rows along or whose return brings rows back: those
// need a revision of this library.
std::vector<OwnerChange> reaching(Connection& c, const std::vector<OwnerChange>& owners)
{
    std::vector<OwnerChange> found;
    for (const auto& owner : owners)
        if (owner.deleted ? Persistence::OwnedRows::ownsLivingRows(c, owner.table, owner.id)
                          : Persistence::OwnedRows::hasRowsToBringBack(c, owner.table, owner.id))
            found.push_back(owner);
    return found;
}

// As a deletion or restoration in the window: the rows taken along or brought back are changed
// by this library, now, on one fresh revision of its own. The arriving row's revision could be
// older than a row's own (an edit here the phone has not seen), and a change stamped with it
// would lose to the copy it replaced; a fresh one is newer than every row stored, so it travels
// back. Returns first, so a deletion in the same payload still takes what they brought back.
void settle(Connection& c, const std::vector<OwnerChange>& owners)
{
    if (owners.empty())
        return;
    const auto now = Persistence::Timestamp::now();
    Persistence::DeviceIdentity::stamp(c, [&](const SwingModel::Revision& revision) {
        bool changed = false;
        for (const auto& owner : owners)
            if (!owner.deleted)
                changed =
                    Persistence::OwnedRows::bringBack(c, owner.table, owner.id, now, revision) ||
                    changed;
        for (const auto& owner : owners)
            if (owner.deleted)
                changed =
                    Persistence::OwnedRows::markDeleted(c, owner.table, owner.id, now, revision) ||
                    changed;
        return changed;
    });
}

} // namespace

std::int64_t LibrarySync::applyRows(Connection& c, const SyncPayload& rows)
{
    c.execute("SAVEPOINT received_rows");
    auto stored = storeRows(c, rows, {});
    auto owners = reaching(c, stored.owners);
    try {
        settle(c, owners);
    } catch (const Persistence::RevisionLimitError&) {
        // A library whose counter has no next value can stamp no row of its own: a deletion
        // or return that would change rows is refused whole, the owner's row with it, so no
        // owner is ever stored deleted with its rows living, or living with them deleted. The
        // other rows are taken as received.
        std::set<std::string> refused;
        for (const auto& owner : owners)
            refused.insert(owner.id);
        c.execute("ROLLBACK TO received_rows");
        Persistence::DeviceIdentity::forgetLargestCounter(c);
        stored = storeRows(c, rows, refused);
        settle(c, reaching(c, stored.owners));
    }
    c.execute("RELEASE received_rows");
    return stored.count;
}

SyncPayload LibrarySync::payload() const
{
    return database_.writer().read([](Connection& c) { return payload(c); });
}

std::int64_t LibrarySync::apply(const SyncPayload& rows) const
{
    if (rows.isEmpty())
        return 0;
    return database_.writer().write([&](Connection& c) { return applyRows(c, rows); });
}

SyncPayload LibrarySync::incoming(const SyncPayload& received) const
{
    return incoming(received, payload());
}

std::int64_t LibrarySync::merge(const SyncPayload& received) const
{
    if (received.isEmpty())
        return 0;
    return database_.writer().write(
        [&](Connection& c) { return applyRows(c, incoming(received, payload(c))); });
}

} // namespace Sync
