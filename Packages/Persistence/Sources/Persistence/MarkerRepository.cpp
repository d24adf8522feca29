/*
 * Reads markers through the database's writer and passes plain saves, edits and deletion marks on
 * to `StampedWrites`. `storeOver` alone composes its own write, since it has to compare the stored
 * row with the one the caller saw before it stamps and stores, all within one write call.
 */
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

GuardedWrite MarkerRepository::storeOver(const std::optional<MarkerRecord>& seen,
                                         const MarkerRecord& wanted) const
{
    auto copy = wanted;
    copy.updatedAt = Timestamp::now();
    return database_.writer().write([&](Connection& c) {
        // Checked before the marker itself, so a new marker is also refused as `gone` once its
        // swing is deleted.
        if (!c.fetchText("SELECT id FROM swing WHERE id = ? AND deleted_at IS NULL",
                         {wanted.swingID}))
            return GuardedWrite::gone;
        // Deleted rows are included: with no `seen`, an id already held by a deleted row answers
        // `changed` and is not overwritten.
        const auto current =
            RecordQuery<MarkerRecord>::all().filter("id = ?", {wanted.id}).fetchOne(c);
        if (seen && (!current || current->deletedAt))
            return GuardedWrite::gone;
        if (current && (!seen || current->revision != seen->revision))
            return GuardedWrite::changed;
        // The stored creation time wins over the one in `wanted`; a new marker keeps its own.
        if (current)
            copy.createdAt = current->createdAt;
        DeviceIdentity::stamp(c, [&](const SwingModel::Revision& revision) {
            copy.revision = revision;
            storeRecord(c, copy);
            return true;
        });
        return GuardedWrite::stored;
    });
}

void MarkerRepository::restore(const std::string& id) const
{
    StampedWrites::markDeleted(database_, "marker", id, false);
}

} // namespace Persistence
