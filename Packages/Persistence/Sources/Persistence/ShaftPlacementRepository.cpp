/*
 * Stores shaft placements, one row per swing and frame, under an id derived from those two. Most
 * writes open a transaction, take the time once so that rows written together share it, and go
 * through the local `store` or `markDeleted`, which stamp each row with a revision; `update` goes
 * through `StampedWrites` instead. Placements are either the user's own or suggestions, told apart
 * by `isSuggested`, and the bulk operations leave the user's own untouched. Reads and checks see
 * living rows only.
 */
#include "Persistence/ShaftPlacementRepository.h"

#include "Persistence/DeviceIdentity.h"
#include "Persistence/RecordMapping.h"
#include "Persistence/StampedWrites.h"
#include "Persistence/Timestamp.h"
#include "SwingModel/ShaftPlacementRecord.h"

#include <set>

namespace Persistence {

using SwingModel::ShaftPlacement;
using SwingModel::ShaftPlacementRecord;

namespace {

/// Inside a write transaction: stores the placement at its frame, keeping the creation time of
/// the row it replaces.
void store(Connection& c, const ShaftPlacement& placement, const std::string& swingID,
           const std::string& now)
{
    auto id = ShaftPlacementRecord::identity(swingID, placement.frame);
    // This look-up does not filter on `deleted_at`, so placing a shaft again at a frame whose row
    // was soft-deleted keeps that row's first creation time. Only a frame with no row at all gets
    // `now`.
    auto createdAt =
        c.fetchText("SELECT created_at FROM shaft_placement WHERE id = ?", {id}).value_or(now);
    DeviceIdentity::stamp(c, [&](const SwingModel::Revision& revision) {
        storeRecord(c, ShaftPlacementRecord(id, swingID, placement, revision, createdAt, now,
                                            std::nullopt));
        return true;
    });
}

/// Inside a write transaction: soft-deletes the living placement at that frame; whether one
/// was there.
bool markDeleted(Connection& c, const std::string& swingID, std::int64_t frame,
                 const std::string& now)
{
    bool removed = false;
    DeviceIdentity::stamp(c, [&](const SwingModel::Revision& revision) {
        c.execute("UPDATE shaft_placement SET deleted_at = ?, updated_at = ?, "
                  "revision_counter = ?, revision_device = ?\nWHERE swing_id = ? AND frame = ? "
                  "AND deleted_at IS NULL",
                  {now, now, revision.counter, revision.device, swingID, frame});
        // False when no living row matched, for example when the placement was already deleted.
        // The same answer goes to `stamp` and to the caller.
        removed = c.changes() > 0;
        return removed;
    });
    return removed;
}

std::vector<ShaftPlacementRecord> living(Connection& c, const std::string& swingID)
{
    return RecordQuery<ShaftPlacementRecord>::living()
        .filter("swing_id = ?", {swingID})
        .order("frame ASC, id ASC")
        .fetchAll(c);
}

} // namespace

void ShaftPlacementRepository::save(const ShaftPlacement& placement,
                                    const std::string& swingID) const
{
    auto now = Timestamp::now();
    database_.writer().write([&](Connection& c) { store(c, placement, swingID, now); });
}

std::vector<ShaftPlacement> ShaftPlacementRepository::fetchAll(const std::string& swingID) const
{
    auto records = database_.writer().read([&](Connection& c) { return living(c, swingID); });
    std::vector<ShaftPlacement> out;
    out.reserve(records.size());
    for (const auto& r : records)
        out.push_back(r.placement);
    return out;
}

void ShaftPlacementRepository::remove(const std::string& swingID, std::int64_t frame) const
{
    auto now = Timestamp::now();
    database_.writer().write([&](Connection& c) { markDeleted(c, swingID, frame, now); });
}

std::optional<ShaftPlacement>
ShaftPlacementRepository::update(const std::string& swingID, std::int64_t frame,
                                 const std::function<void(ShaftPlacement&)>& change) const
{
    // The change is applied to the row as stored, not to a copy the caller read earlier. Nothing
    // is returned when the update yields no record.
    const auto stored = StampedWrites::update<ShaftPlacementRecord>(
        database_, ShaftPlacementRecord::identity(swingID, frame),
        [&](ShaftPlacementRecord& record) {
            change(record.placement);
            // The row's id was derived from this swing and frame, so both are put back after the
            // callback; a change to either would leave the row's contents disagreeing with its id.
            record.placement.frame = frame;
            record.swingID = swingID;
        });
    return stored ? std::optional(stored->placement) : std::nullopt;
}

std::int64_t
ShaftPlacementRepository::saveSuggestions(const std::vector<ShaftPlacement>& suggestions,
                                          const std::string& swingID) const
{
    auto now = Timestamp::now();
    return database_.writer().write([&](Connection& c) {
        // Frames the user has placed are gathered inside the same transaction as the writes, so a
        // placement cannot slip in between. With a user placement at frame 10 and suggestions for
        // 10, 11 and 12, two are stored and 10 stays as it is. Suggestions already stored at other
        // frames remain.
        std::set<std::int64_t> userFrames;
        for (const auto& record : living(c, swingID))
            if (!record.placement.isSuggested)
                userFrames.insert(record.placement.frame);
        std::int64_t stored = 0;
        for (auto suggestion : suggestions) {
            if (userFrames.contains(suggestion.frame))
                continue;
            // Set on the loop's own copy, so whatever the caller passed is stored as a suggestion
            // and can later be found by `removeSuggestions`.
            suggestion.isSuggested = true;
            store(c, suggestion, swingID, now);
            ++stored;
        }
        return stored;
    });
}

// Writes only if the frame still holds what the caller last saw, comparing and writing in one
// transaction. An empty `seen` means the frame was seen empty, and an empty `wanted` means delete.
// `store` uses the placement's own frame, so `wanted->frame` must equal `frame` for the comparison
// to cover the row written.
GuardedWrite ShaftPlacementRepository::storeOver(const std::string& swingID, std::int64_t frame,
                                                 const std::optional<ShaftPlacement>& seen,
                                                 const std::optional<ShaftPlacement>& wanted) const
{
    auto now = Timestamp::now();
    return database_.writer().write([&](Connection& c) {
        if (!c.fetchText("SELECT id FROM swing WHERE id = ? AND deleted_at IS NULL", {swingID}))
            return GuardedWrite::gone;
        std::optional<ShaftPlacement> current;
        for (const auto& record : living(c, swingID))
            if (record.placement.frame == frame)
                current = record.placement;
        // This must precede the comparison, which would otherwise report a vanished placement as
        // changed. The opposite case, a placement where none was seen, does count as changed.
        if (seen && !current)
            return GuardedWrite::gone;
        if (current != seen)
            return GuardedWrite::changed;
        if (wanted)
            store(c, *wanted, swingID, now);
        else
            markDeleted(c, swingID, frame, now);
        return GuardedWrite::stored;
    });
}

std::int64_t ShaftPlacementRepository::removeSuggestions(const std::string& swingID) const
{
    auto now = Timestamp::now();
    return database_.writer().write([&](Connection& c) {
        std::int64_t removed = 0;
        // `living` returns a finished list, so rows can be deleted while looping over it. Each
        // deletion adds one to the count if it changed a row.
        for (const auto& record : living(c, swingID))
            if (record.placement.isSuggested)
                removed += markDeleted(c, swingID, record.placement.frame, now);
        return removed;
    });
}

} // namespace Persistence
