#pragma once

#include "Persistence/LibraryDatabase.h"
#include "SwingModel/Records.h"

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
    void softDelete(const std::string& id) const;
    void restore(const std::string& id) const;

private:
    LibraryDatabase database_;
};

} // namespace Persistence
