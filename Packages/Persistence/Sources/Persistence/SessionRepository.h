#pragma once

#include "Persistence/LibraryDatabase.h"
#include "SwingModel/Records.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace Persistence {

/// Sessions of the library. Fetches return living rows only; every save, soft deletion and
/// restoration stamps the update time and a new revision.
class SessionRepository {
public:
    explicit SessionRepository(LibraryDatabase database) : database_(std::move(database)) {}

    std::optional<SwingModel::SessionRecord> fetch(const std::string& id) const;
    /// Newest capture first, then newest creation; sessions without a capture time last. Equal
    /// times are ordered by id, so every reader sees one order whatever the clock's resolution.
    std::vector<SwingModel::SessionRecord> fetchAll() const;
    /// Updates the row with the record's id, living or deleted, or inserts it.
    void save(const SwingModel::SessionRecord& record) const;
    /// Changes one living session as it is stored now (see `StampedWrites::update`): for
    /// writers that change one thing while the user may be editing the rest.
    std::optional<SwingModel::SessionRecord>
    update(const std::string& id,
           const std::function<void(SwingModel::SessionRecord&)>& change) const;
    /// Deletes the session and every living row it owns (its swings and theirs) in one
    /// transaction.
    void softDelete(const std::string& id) const;
    /// As `softDelete`, inside a write the caller holds, so it stands or falls with the rest.
    static void softDelete(Connection& c, const std::string& id);
    /// Whether the session is stored and not deleted, read on a connection the caller holds.
    static bool isLiving(Connection& c, const std::string& id);
    /// The session, with the swings and rows its deletion took along (see `SwingRepository`).
    void restore(const std::string& id) const;

private:
    LibraryDatabase database_;
};

} // namespace Persistence
