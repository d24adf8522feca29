#include "Sync/LibrarySync.h"

#include "Persistence/DeviceIdentity.h"
#include "Persistence/LibraryTables.h"
#include "Persistence/OwnedRows.h"
#include "Persistence/RecordMapping.h"
#include "Persistence/RevisionLimitError.h"
#include "Persistence/Timestamp.h"
#include "SwingModel/Revision.h"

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

std::int64_t LibrarySync::applyRows(Connection& c, const SyncPayload& rows)
{
    auto exists = [&](const char* table, const std::string& id) {
        return c.fetchInt64(std::string("SELECT 1 FROM ") + table + " WHERE id = ?", {id})
            .has_value();
    };
    std::int64_t count = 0;
    // The deleted sessions and swings written, whose living rows go with them once every row
    // is in, so a living row of theirs arriving in the same payload goes too.
    std::vector<std::pair<std::string_view, std::string>> deletions;
    auto noteDeletion = [&](const auto& record) {
        constexpr auto table =
            Persistence::LibraryTables::Of<std::decay_t<decltype(record)>>::table;
        if (Persistence::LibraryTables::ownsRows(table.name) && record.deletedAt)
            deletions.emplace_back(table.name, record.id);
    };
    for (const auto& session : rows.sessions) {
        Persistence::storeRecord(c, session);
        noteDeletion(session);
        ++count;
    }
    // A row is written only under a parent that exists (soft-deleted or not); orphans are
    // skipped and not counted.
    auto storeUnder = [&](const auto& records, const char* parentTable, auto parentOf) {
        for (const auto& record : records) {
            if (!exists(parentTable, parentOf(record)))
                continue;
            Persistence::storeRecord(c, record);
            noteDeletion(record);
            ++count;
        }
    };
    storeUnder(rows.swings, "session", [](const auto& r) { return r.sessionID; });
    storeUnder(rows.markers, "swing", [](const auto& r) { return r.swingID; });
    storeUnder(rows.shaftPlacements, "swing", [](const auto& r) { return r.swingID; });
    // As a deletion in the window: the rows taken along are deleted by this library, now, on
    // one fresh revision of its own. The arriving row's revision could be older than a row's
    // own (an edit here the phone has not seen), and a deletion stamped with it would lose to
    // the living copy; a fresh one is newer than every row stored, so it travels back.
    if (!deletions.empty()) {
        const auto now = Persistence::Timestamp::now();
        // A library whose counter has no next value refuses every edit of its own; the rows as
        // received are still taken, and the rows of a deleted owner count as deleted wherever
        // they are judged.
        try {
            Persistence::DeviceIdentity::stamp(c, [&](const SwingModel::Revision& revision) {
                bool marked = false;
                for (const auto& [table, id] : deletions)
                    marked =
                        Persistence::OwnedRows::markDeleted(c, table, id, now, revision) || marked;
                return marked;
            });
        } catch (const Persistence::RevisionLimitError&) {
        }
    }
    return count;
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
