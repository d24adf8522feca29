#pragma once

#include "Persistence/GuardedWrite.h"
#include "Persistence/LibraryDatabase.h"
#include "SwingModel/ShaftPlacement.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace Persistence {

/// The club shafts drawn or suggested on frames of a swing, at most one per frame: a row's id is
/// `ShaftPlacementRecord::identity` of the swing and frame, and a save replaces that row. Saves
/// and deletions stamp a fresh revision, so a local edit beats an older copy from the phone.
class ShaftPlacementRepository {
public:
    explicit ShaftPlacementRepository(LibraryDatabase database) : database_(std::move(database)) {}

    /// Stores the placement at its frame, living again if it was deleted, keeping the creation
    /// time of the row it replaces.
    void save(const SwingModel::ShaftPlacement& placement, const std::string& swingID) const;
    /// The swing's living placements by frame, then id.
    std::vector<SwingModel::ShaftPlacement> fetchAll(const std::string& swingID) const;
    /// Soft-deletes the living placement at that frame; none there is no failure.
    void remove(const std::string& swingID, std::int64_t frame) const;

    // Edits that decide on the rows as they are stored now, inside the one write transaction
    // that stores them, so a placement another writer (a phone sync) added, changed or deleted
    // meanwhile is judged as it is, never as an older list showed it.

    /// Changes the living placement on that frame as stored now (its frame stays); nothing,
    /// and no failure, when none lives there. Returns the stored placement.
    std::optional<SwingModel::ShaftPlacement>
    update(const std::string& swingID, std::int64_t frame,
           const std::function<void(SwingModel::ShaftPlacement&)>& change) const;
    /// Stores each suggestion on its frame unless a user placement lives there now; returns
    /// how many were stored. All or none are stored.
    std::int64_t saveSuggestions(const std::vector<SwingModel::ShaftPlacement>& suggestions,
                                 const std::string& swingID) const;
    /// Stores `wanted` on the frame (nothing: removes the placement there) only over the frame
    /// as it was seen: `seen` is the living placement there then, or nothing. A swing gone, or
    /// a seen placement deleted since, writes nothing (`gone`), and so does a frame that holds
    /// another placement since (`changed`).
    GuardedWrite storeOver(const std::string& swingID, std::int64_t frame,
                           const std::optional<SwingModel::ShaftPlacement>& seen,
                           const std::optional<SwingModel::ShaftPlacement>& wanted) const;
    /// Soft-deletes the swing's living suggestions; user placements stay. Returns how many.
    std::int64_t removeSuggestions(const std::string& swingID) const;

private:
    LibraryDatabase database_;
};

} // namespace Persistence
