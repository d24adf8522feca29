#pragma once

#include "SwingModel/CodingDeclarations.h"
#include "SwingModel/Revision.h"
#include "SwingModel/ShaftPlacement.h"
#include "SwingModel/SyncableRecord.h"

#include <cstdint>
#include <optional>
#include <string>

namespace SwingModel {

/// The stored and synced form of a shaft placement. Its identifier is derived from the swing and
/// the frame, so a swing has at most one placement per frame.
struct ShaftPlacementRecord {
    /// `identity(swingID, placement.frame)`; the constructor takes it as given.
    std::string id;
    /// Absent for a placement last saved by this library's store.
    std::optional<Revision> revision;
    std::string swingID;
    ShaftPlacement placement;
    std::string createdAt;
    std::string updatedAt;
    /// Present once soft-deleted.
    std::optional<std::string> deletedAt;

    ShaftPlacementRecord(std::string id, std::string swingID, ShaftPlacement placement,
                         std::optional<Revision> revision, std::string createdAt,
                         std::string updatedAt, std::optional<std::string> deletedAt)
        : id(std::move(id)), revision(std::move(revision)), swingID(std::move(swingID)),
          placement(placement), createdAt(std::move(createdAt)), updatedAt(std::move(updatedAt)),
          deletedAt(std::move(deletedAt))
    {
    }

    /// The swing identifier, ":shaft:" and the frame in decimal ("S:shaft:7", "S:shaft:-2").
    static std::string identity(std::string_view swingID, std::int64_t frame)
    {
        return std::string(swingID) + ":shaft:" + std::to_string(frame);
    }

    bool operator==(const ShaftPlacementRecord&) const = default;
};

static_assert(Syncable<ShaftPlacementRecord> && SyncableRecord<ShaftPlacementRecord>);

template <> struct Coding<ShaftPlacementRecord> {
    static Json encode(const ShaftPlacementRecord& r);
    static ShaftPlacementRecord decode(const Decoder& d);
};

} // namespace SwingModel
