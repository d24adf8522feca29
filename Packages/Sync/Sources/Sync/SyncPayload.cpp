/*
 * Finds payload rows that `RowCheck` refuses, drops those that are deleted or have no living
 * owner, and converts a payload to and from JSON. After `withoutRefusedDeletions`, any row that
 * `firstRefusedRow` or `payloadProblem` still reports is a living one. The functions share no
 * state and work on their arguments alone.
 */
#include "Sync/SyncPayload.h"

#include "Sync/SyncFraming.h"

#include "SwingModel/JsonCoding.h"
#include "SwingModel/RowCheck.h"

#include <set>

namespace Sync {

// Every row the check passes fits one offer with room for several more.
static_assert(SwingModel::RowCheck::maximumRowBytes * 8 <= SyncFraming::controlLimit);

std::string expectedProxyPath(const std::string& swingID)
{
    return "Media/" + swingID + "/proxy.mov";
}

std::optional<RefusedRow> firstRefusedRow(const SyncPayload& payload)
{
    // Once set, this ends the current loop and makes the later `look` calls return at their first
    // row, so the order of those calls decides which refusal is reported.
    std::optional<RefusedRow> found;
    auto look = [&](const auto& rows) {
        for (const auto& row : rows) {
            if (found)
                return;
            if (auto refused = SwingModel::RowCheck::refusal(row))
                found = RefusedRow{std::move(*refused), row.id};
        }
    };
    look(payload.sessions);
    look(payload.swings);
    look(payload.markers);
    look(payload.shaftPlacements);
    return found;
}

SyncPayload withoutRefusedDeletions(SyncPayload payload)
{
    // A row of a deleted or missing session or swing is as deleted as its owner.
    std::set<std::string> livingSessions;
    for (const auto& session : payload.sessions)
        if (!session.deletedAt)
            livingSessions.insert(session.id);
    std::set<std::string> livingSwings;
    // With session S deleted and its swing W not, W is left out here, so a refused marker of W
    // goes too although neither is marked deleted.
    for (const auto& swing : payload.swings)
        if (!swing.deletedAt && livingSessions.contains(swing.sessionID))
            livingSwings.insert(swing.id);
    // Both conditions must hold: a deleted row that passes the check stays, and so does a refused
    // living one.
    auto sift = [](auto& rows, const auto& living) {
        std::erase_if(rows, [&](const auto& row) {
            return (row.deletedAt || !living(row)) &&
                   SwingModel::RowCheck::refusal(row).has_value();
        });
    };
    // A session has no owner, so only its own `deletedAt` counts.
    sift(payload.sessions, [](const auto&) { return true; });
    sift(payload.swings, [&](const SwingModel::SwingRecord& row) {
        return livingSessions.contains(row.sessionID);
    });
    const auto ofLivingSwing = [&](const auto& row) { return livingSwings.contains(row.swingID); };
    sift(payload.markers, ofLivingSwing);
    sift(payload.shaftPlacements, ofLivingSwing);
    return payload;
}

std::optional<std::string> payloadProblem(const SyncPayload& payload)
{
    if (auto row = firstRefusedRow(payload))
        return std::move(row->refusal);
    return std::nullopt;
}

} // namespace Sync

namespace SwingModel {

// `decode` reads these same keys; rename them on both sides together.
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
    // A payload without this key yields an empty list.
    p.shaftPlacements = d.decodeIfPresent<std::vector<ShaftPlacementRecord>>("shaftPlacements")
                            .value_or(std::vector<ShaftPlacementRecord>{});
    return p;
}

} // namespace SwingModel
