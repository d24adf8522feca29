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

/// The checks every row from a peer must pass before anything of it is used: identifiers are
/// upper-case UUIDs (a shaft placement's is its swing's identity on its frame), media paths are
/// a plain file name inside "Media/<swing id>/", and revisions have a positive counter no larger
/// than `maximumRevisionCounter` on a UUID device. Returns what is wrong with the first bad row,
/// or nothing when every row passes.
std::optional<std::string> payloadProblem(const SyncPayload& payload);

/// The largest revision counter accepted from a peer; far above any real library, and far
/// enough below the counter type's limit that this library's next revision never overflows.
inline constexpr std::int64_t maximumRevisionCounter = (std::int64_t{1} << 53) - 1;

/// The one proxy path a received swing may bring media for: "Media/<id>/proxy.mov".
std::string expectedProxyPath(const std::string& swingID);

} // namespace Sync

namespace SwingModel {

template <> struct Coding<Sync::SyncPayload> {
    static Json encode(const Sync::SyncPayload& p);
    static Sync::SyncPayload decode(const Decoder& d);
};

} // namespace SwingModel
