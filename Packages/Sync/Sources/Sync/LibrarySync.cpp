#include "Sync/LibrarySync.h"

#include "Persistence/RecordMapping.h"
#include "SwingModel/Revision.h"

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
    for (const auto& session : rows.sessions) {
        Persistence::storeRecord(c, session);
        ++count;
    }
    // A row is written only under a parent that exists (soft-deleted or not); orphans are
    // skipped and not counted.
    auto storeUnder = [&](const auto& records, const char* parentTable, auto parentOf) {
        for (const auto& record : records) {
            if (!exists(parentTable, parentOf(record)))
                continue;
            Persistence::storeRecord(c, record);
            ++count;
        }
    };
    storeUnder(rows.swings, "session", [](const auto& r) { return r.sessionID; });
    storeUnder(rows.markers, "swing", [](const auto& r) { return r.swingID; });
    storeUnder(rows.shaftPlacements, "swing", [](const auto& r) { return r.swingID; });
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
