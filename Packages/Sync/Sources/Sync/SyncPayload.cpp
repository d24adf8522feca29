#include "Sync/SyncPayload.h"

#include "SwingModel/JsonCoding.h"
#include "SwingModel/RowCheck.h"

namespace Sync {

std::string expectedProxyPath(const std::string& swingID)
{
    return "Media/" + swingID + "/proxy.mov";
}

std::optional<std::string> payloadProblem(const SyncPayload& payload)
{
    using SwingModel::RowCheck::firstRefusal;
    if (auto p = firstRefusal(payload.sessions))
        return p;
    if (auto p = firstRefusal(payload.swings))
        return p;
    if (auto p = firstRefusal(payload.markers))
        return p;
    return firstRefusal(payload.shaftPlacements);
}

} // namespace Sync

namespace SwingModel {

Json Coding<Sync::SyncPayload>::encode(const Sync::SyncPayload& p)
{
    return ObjectEncoder()
        .field("sessions", p.sessions)
        .field("swings", p.swings)
        .field("markers", p.markers)
        .field("shaftPlacements", p.shaftPlacements)
        .done();
}

Sync::SyncPayload Coding<Sync::SyncPayload>::decode(const Decoder& d)
{
    Sync::SyncPayload p;
    p.sessions = d.decode<std::vector<SessionRecord>>("sessions");
    p.swings = d.decode<std::vector<SwingRecord>>("swings");
    p.markers = d.decode<std::vector<MarkerRecord>>("markers");
    p.shaftPlacements = d.decodeIfPresent<std::vector<ShaftPlacementRecord>>("shaftPlacements")
                            .value_or(std::vector<ShaftPlacementRecord>{});
    return p;
}

} // namespace SwingModel
