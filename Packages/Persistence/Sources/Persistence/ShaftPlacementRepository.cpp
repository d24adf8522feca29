#include "Persistence/ShaftPlacementRepository.h"

#include "Persistence/DeviceIdentity.h"
#include "Persistence/RecordMapping.h"
#include "Persistence/Timestamp.h"
#include "SwingModel/ShaftPlacementRecord.h"

namespace Persistence {

using SwingModel::ShaftPlacementRecord;

void ShaftPlacementRepository::save(const SwingModel::ShaftPlacement& placement,
                                    const std::string& swingID) const
{
    auto now = Timestamp::now();
    auto id = ShaftPlacementRecord::identity(swingID, placement.frame);
    database_.writer().write([&](Connection& c) {
        auto createdAt =
            c.fetchText("SELECT created_at FROM shaft_placement WHERE id = ?", {id}).value_or(now);
        DeviceIdentity::stamp(c, [&](const SwingModel::Revision& revision) {
            storeRecord(c, ShaftPlacementRecord(id, swingID, placement, revision, createdAt, now,
                                                std::nullopt));
            return true;
        });
    });
}

std::vector<SwingModel::ShaftPlacement>
ShaftPlacementRepository::fetchAll(const std::string& swingID) const
{
    auto records = database_.writer().read([&](Connection& c) {
        return RecordQuery<ShaftPlacementRecord>::living()
            .filter("swing_id = ?", {swingID})
            .order("frame ASC, id ASC")
            .fetchAll(c);
    });
    std::vector<SwingModel::ShaftPlacement> out;
    out.reserve(records.size());
    for (const auto& r : records)
        out.push_back(r.placement);
    return out;
}

void ShaftPlacementRepository::remove(const std::string& swingID, std::int64_t frame) const
{
    auto now = Timestamp::now();
    database_.writer().write([&](Connection& c) {
        DeviceIdentity::stamp(c, [&](const SwingModel::Revision& revision) {
            c.execute("UPDATE shaft_placement SET deleted_at = ?, updated_at = ?, "
                      "revision_counter = ?, revision_device = ?\nWHERE swing_id = ? AND frame = ? "
                      "AND deleted_at IS NULL",
                      {now, now, revision.counter, revision.device, swingID, frame});
            return c.changes() > 0;
        });
    });
}

} // namespace Persistence
