#pragma once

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
    void restore(const std::string& id) const;

private:
    LibraryDatabase database_;
};

} // namespace Persistence
