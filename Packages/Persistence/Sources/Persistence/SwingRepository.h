#pragma once

#include "Persistence/LibraryDatabase.h"
#include "SwingModel/Records.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace Persistence {

/// Swings of the library. Fetches return living rows only; every save, soft deletion and
/// restoration stamps the update time and a new revision.
class SwingRepository {
public:
    explicit SwingRepository(LibraryDatabase database) : database_(std::move(database)) {}

    std::optional<SwingModel::SwingRecord> fetch(const std::string& id) const;
    /// The session's living swings by ordinal, then id.
    std::vector<SwingModel::SwingRecord> fetchAll(const std::string& sessionID) const;
    /// Updates the row with the record's id, living or deleted, or inserts it. Throws when the
    /// session does not exist or a document has no JSON form; nothing is written then.
    void save(const SwingModel::SwingRecord& record) const;
    /// As `save`, but only while the swing's session is living, checked in the same
    /// transaction: a swing is never stored under a session deleted meanwhile. Returns whether
    /// it was stored.
    bool saveInLivingSession(const SwingModel::SwingRecord& record) const;
    /// Changes one living swing as it is stored now (see `StampedWrites::update`): for
    /// background analysis, coaching and annotation saves while the user edits other fields.
    std::optional<SwingModel::SwingRecord>
    update(const std::string& id,
           const std::function<void(SwingModel::SwingRecord&)>& change) const;
    /// Deletes the swing and every living row it owns (markers, shaft placements, pose
    /// tracks) in one transaction.
    void softDelete(const std::string& id) const;
    /// As `softDelete`, as a step of the deletion of the swing's session `sessionID`: restoring
    /// the session brings the swing back with what it took along.
    void softDelete(const std::string& id, const std::string& sessionID) const;
    /// As `softDelete` (as a step of the deletion of `sessionID` unless it is empty), inside a
    /// write the caller holds, so it stands or falls with the rest.
    static void softDelete(Connection& c, const std::string& id, const std::string& sessionID);
    /// Whether the swing is stored and not deleted, read on a connection the caller holds.
    static bool isLiving(Connection& c, const std::string& id);
    /// The swing, and the rows its deletion took along that nothing changed since (see
    /// `OwnedRows::bringBack`); rows deleted on their own stay deleted.
    void restore(const std::string& id) const;

private:
    LibraryDatabase database_;
};

} // namespace Persistence
