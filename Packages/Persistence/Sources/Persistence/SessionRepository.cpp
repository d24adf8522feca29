/*
 * Answers session reads with living-rows queries run through the database's writer, and hands
 * saves, updates, soft deletions and restorations to `StampedWrites`. Deleting and restoring are
 * one operation with a flag, true to delete and false to bring back. The static functions take a
 * connection instead, so they join whatever transaction the caller has open.
 */
#include "Persistence/SessionRepository.h"

#include "Persistence/StampedWrites.h"

namespace Persistence {

using SwingModel::SessionRecord;

std::optional<SessionRecord> SessionRepository::fetch(const std::string& id) const
{
    return database_.writer().read([&](Connection& c) {
        return RecordQuery<SessionRecord>::living().filter("id = ?", {id}).fetchOne(c);
    });
}

std::vector<SessionRecord> SessionRepository::fetchAll() const
{
    return database_.writer().read([](Connection& c) {
        // SQLite sorts NULL below every other value, so DESC alone puts sessions without a capture
        // time last.
        return RecordQuery<SessionRecord>::living()
            .order("captured_at DESC, created_at DESC, id ASC")
            .fetchAll(c);
    });
}

void SessionRepository::save(const SessionRecord& record) const
{
    StampedWrites::save(database_, record);
}

std::optional<SessionRecord>
SessionRepository::update(const std::string& id,
                          const std::function<void(SessionRecord&)>& change) const
{
    return StampedWrites::update<SessionRecord>(database_, id, change);
}

void SessionRepository::softDelete(const std::string& id) const
{
    StampedWrites::markDeleted(database_, "session", id, true);
}

void SessionRepository::softDelete(Connection& c, const std::string& id)
{
    StampedWrites::markDeleted(c, "session", id, true);
}

bool SessionRepository::isLiving(Connection& c, const std::string& id)
{
    return RecordQuery<SessionRecord>::living().filter("id = ?", {id}).fetchOne(c).has_value();
}

void SessionRepository::restore(const std::string& id) const
{
    StampedWrites::markDeleted(database_, "session", id, false);
}

} // namespace Persistence
