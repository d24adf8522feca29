#pragma once

#include "SwingModel/CodingDeclarations.h"
#include "SwingModel/Records.h"
#include "SwingModel/ShaftPlacementRecord.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace Sync {

/// Every session, swing, marker and shaft placement one library offers another, deleted ones
/// included, so that a deletion travels as a row with its deletion time set.
struct SyncPayload {
    std::vector<SwingModel::SessionRecord> sessions;
    std::vector<SwingModel::SwingRecord> swings;
    std::vector<SwingModel::MarkerRecord> markers;
    std::vector<SwingModel::ShaftPlacementRecord> shaftPlacements;

    bool isEmpty() const
    {
        return sessions.empty() && swings.empty() && markers.empty() && shaftPlacements.empty();
    }
    std::size_t count() const
    {
        return sessions.size() + swings.size() + markers.size() + shaftPlacements.size();
    }

    bool operator==(const SyncPayload&) const = default;
};

/// A row of a payload that fails the row check every row from outside passes
/// (`SwingModel::RowCheck`): the check's sentence and the row's identifier.
struct RefusedRow {
    std::string refusal;
    std::string id;
};

/// The first row of the payload that fails the row check (sessions, swings, markers, shaft
/// placements, each in payload order), or nothing when every row passes.
std::optional<RefusedRow> firstRefusedRow(const SyncPayload& payload);

/// The payload without its deleted rows that fail the row check, a row of a deleted or missing
/// session or swing counting as deleted: no other library takes such a row, so its deletion has
/// nothing to tell, and a golfer who deleted the row a check names, or its swing, is not held
/// to it.
SyncPayload withoutRefusedDeletions(SyncPayload payload);

/// What is wrong with the first row of the payload that fails the row check, or nothing when
/// every row passes.
std::optional<std::string> payloadProblem(const SyncPayload& payload);

/// The one proxy path a received swing may bring media for: "Media/<id>/proxy.mov".
std::string expectedProxyPath(const std::string& swingID);

} // namespace Sync

namespace SwingModel {

template <> struct Coding<Sync::SyncPayload> {
    static Json encode(const Sync::SyncPayload& p);
    static Sync::SyncPayload decode(const Decoder& d);
};

} // namespace SwingModel
