/*
 * Reads and writes swing rows. Reads build a query over living rows, while changes go to
 * `StampedWrites`, which stamps and stores them in one write transaction. The static methods take
 * a connection instead, so a caller can make them part of a transaction it already holds.
 */
#include "Persistence/SwingRepository.h"

#include "Persistence/StampedWrites.h"

namespace Persistence {

using SwingModel::SwingRecord;

std::optional<SwingRecord> SwingRepository::fetch(const std::string& id) const
{
    return database_.writer().read([&](Connection& c) {
        return RecordQuery<SwingRecord>::living().filter("id = ?", {id}).fetchOne(c);
    });
}

std::vector<SwingRecord> SwingRepository::fetchAll(const std::string& sessionID) const
{
    return database_.writer().read([&](Connection& c) {
        // The id settles the order of swings with equal ordinals, so the list comes out the same
        // each time.
        return RecordQuery<SwingRecord>::living()
            .filter("session_id = ?", {sessionID})
            .order("ordinal ASC, id ASC")
            .fetchAll(c);
    });
}

void SwingRepository::save(const SwingRecord& record) const
{
    StampedWrites::save(database_, record);
}

bool SwingRepository::saveInLivingSession(const SwingRecord& record) const
{
    // The check yields a row only for a session that exists and is not deleted; otherwise nothing
    // is stored and the result is false.
    return StampedWrites::save(database_, record, [&](Connection& c) {
        return c
            .fetchInt64("SELECT 1 FROM session WHERE id = ? AND deleted_at IS NULL",
                        {record.sessionID})
            .has_value();
    });
}

std::optional<SwingRecord>
SwingRepository::update(const std::string& id,
                        const std::function<void(SwingRecord&)>& change) const
{
    return StampedWrites::update<SwingRecord>(database_, id, change);
}

void SwingRepository::softDelete(const std::string& id) const
{
    StampedWrites::markDeleted(database_, "swing", id, true);
}

void SwingRepository::softDelete(const std::string& id, const std::string& sessionID) const
{
    // Naming the session records the swing as taken along by it, but only if the swing was living:
    // one already deleted gets no such record.
    StampedWrites::markDeleted(database_, "swing", id, true, std::pair{"session", sessionID});
}

void SwingRepository::softDelete(Connection& c, const std::string& id, const std::string& sessionID)
{
    // An empty session id means the swing is deleted on its own account, so no owner is recorded.
    if (sessionID.empty())
        StampedWrites::markDeleted(c, "swing", id, true);
    else
        StampedWrites::markDeleted(c, "swing", id, true, std::pair{"session", sessionID});
}

bool SwingRepository::isLiving(Connection& c, const std::string& id)
{
    return RecordQuery<SwingRecord>::living().filter("id = ?", {id}).fetchOne(c).has_value();
}

void SwingRepository::restore(const std::string& id) const
{
    StampedWrites::markDeleted(database_, "swing", id, false);
}

} // namespace Persistence
