#pragma once

#include "Persistence/LibraryDatabase.h"
#include "SwingModel/ShaftPlacement.h"

#include <cstdint>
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

private:
    LibraryDatabase database_;
};

} // namespace Persistence
