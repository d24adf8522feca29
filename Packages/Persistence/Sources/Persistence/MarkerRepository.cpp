#include "Persistence/MarkerRepository.h"

#include "Persistence/StampedWrites.h"

namespace Persistence {

using SwingModel::MarkerRecord;

std::vector<MarkerRecord> MarkerRepository::fetchAll(const std::string& swingID) const
{
    return database_.writer().read([&](Connection& c) {
        return RecordQuery<MarkerRecord>::living()
            .filter("swing_id = ?", {swingID})
            .order("frame ASC, id ASC")
            .fetchAll(c);
    });
}

void MarkerRepository::save(const MarkerRecord& record) const
{
    StampedWrites::save(database_, record);
}

std::optional<MarkerRecord>
MarkerRepository::update(const std::string& id,
                         const std::function<void(MarkerRecord&)>& change) const
{
    return StampedWrites::update<MarkerRecord>(database_, id, change);
}

void MarkerRepository::softDelete(const std::string& id) const
{
    StampedWrites::markDeleted(database_, "marker", id, true);
}

void MarkerRepository::restore(const std::string& id) const
{
    StampedWrites::markDeleted(database_, "marker", id, false);
}

} // namespace Persistence
