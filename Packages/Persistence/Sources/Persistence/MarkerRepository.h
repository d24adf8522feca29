#pragma once

#include "Persistence/GuardedWrite.h"
#include "Persistence/LibraryDatabase.h"
#include "SwingModel/Records.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace Persistence {

/// Markers of swings. Fetches return living rows only; every save, soft deletion and
/// restoration stamps the update time and a new revision.
class MarkerRepository {
public:
    explicit MarkerRepository(LibraryDatabase database) : database_(std::move(database)) {}

    /// The swing's living markers by frame, then id.
    std::vector<SwingModel::MarkerRecord> fetchAll(const std::string& swingID) const;
    void save(const SwingModel::MarkerRecord& record) const;
    /// Changes one living marker as it is stored now (see `StampedWrites::update`): an edit of
    /// one field never writes back the others from an older copy, and a marker deleted
    /// meanwhile stays deleted (nothing is returned then).
    std::optional<SwingModel::MarkerRecord>
    update(const std::string& id,
           const std::function<void(SwingModel::MarkerRecord&)>& change) const;
    void softDelete(const std::string& id) const;
    /// Stores `wanted` (a soft deletion when it carries a deletion time) only over the marker
    /// as it was seen: `seen` is that record, or nothing when the marker was new. A swing gone
    /// or a seen marker deleted since writes nothing (`gone`), and so does a marker stored with
    /// another revision since (`changed`).
    GuardedWrite storeOver(const std::optional<SwingModel::MarkerRecord>& seen,
                           const SwingModel::MarkerRecord& wanted) const;
    void restore(const std::string& id) const;

private:
    LibraryDatabase database_;
};

} // namespace Persistence
