#pragma once

#include "Persistence/LibraryDatabase.h"
#include "SwingModel/PoseTrack.h"
#include "SwingModel/RowCheck.h"

#include <functional>

#include <optional>
#include <string>

namespace Persistence {

/// The body pose of each swing, in `pose_track`. A swing has at most one living track: every
/// save retires the living one and inserts a fresh row, so earlier detections stay as
/// soft-deleted rows; saving the living track again stores nothing. Tracks carry no revision.
class PoseRepository {
public:
    explicit PoseRepository(LibraryDatabase database) : database_(std::move(database)) {}

    /// Stores the track as its swing's one living track. Throws when the frames have no JSON
    /// form or the write fails; the earlier track then stays living.
    void save(const SwingModel::PoseTrack& track) const;
    /// As `save`, in the same write, but only while the track's swing is living: a detection
    /// that finishes after its swing was deleted stores nothing. Returns whether it stored (not
    /// when the swing is gone or the track is the one living already).
    bool saveIfSwingLiving(const SwingModel::PoseTrack& track) const;
    /// The swing's newest living track; with `trusting`, only when that track came from that
    /// model. A track whose frames do not decode reads as none.
    std::optional<SwingModel::PoseTrack>
    fetch(const std::string& swingID, const std::optional<std::string>& trusting = {}) const;
    void softDelete(const std::string& swingID) const;
    /// As `softDelete`, inside a write the caller holds, so it stands or falls with the rest.
    static void softDelete(Connection& c, const std::string& swingID);
    /// Every track, deleted ones too, as stored.
    static void
    forEachStored(Connection& c,
                  const std::function<void(const SwingModel::RowCheck::StoredPoseTrack&)>& each);

private:
    LibraryDatabase database_;
};

} // namespace Persistence
