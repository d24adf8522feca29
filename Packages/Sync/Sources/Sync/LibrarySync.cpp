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
    for (const auto& swing : rows.swings) {
        if (!exists("session", swing.sessionID))
            continue;
        Persistence::storeRecord(c, swing);
        ++count;
    }
    for (const auto& marker : rows.markers) {
        if (!exists("swing", marker.swingID))
            continue;
        Persistence::storeRecord(c, marker);
        ++count;
    }
    for (const auto& placement : rows.shaftPlacements) {
        if (!exists("swing", placement.swingID))
            continue;
        Persistence::storeRecord(c, placement);
        ++count;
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
