#pragma once

#include "Persistence/Connection.h"
#include "Persistence/LibraryDatabase.h"
#include "Sync/SyncPayload.h"

#include <cstdint>

namespace Sync {

/// The row side of a sync: reads a library's rows as a payload, chooses which incoming rows win
/// by revision, and writes them in one transaction.
class LibrarySync {
public:
    explicit LibrarySync(Persistence::LibraryDatabase database) : database_(std::move(database)) {}

    /// Every row of the four tables, deleted ones included, read in one snapshot.
    SyncPayload payload() const;
    /// Writes the rows as received (their revisions and times kept) in one transaction; rows
    /// whose parent is missing are skipped. A deleted session or swing written takes its
    /// living rows along in the same transaction, at one time and on one fresh revision of this
    /// library, as a deletion in the window does; a deleted one written living brings back, on
    /// such a revision, the rows its deletion took along that nothing changed since. A deletion
    /// or return whose rows cannot be stamped (the library holds the largest counter) is
    /// refused whole, its owner's row too. An empty payload opens no transaction. Returns the
    /// rows written.
    std::int64_t apply(const SyncPayload& rows) const;
    /// The incoming rows that win over this library's rows, per table, sorted by id.
    SyncPayload incoming(const SyncPayload& received) const;
    /// Chooses and writes the winners inside one write transaction, so a change saved by another
    /// writer meanwhile is judged too and never lost to an older incoming copy. Returns the rows
    /// written.
    std::int64_t merge(const SyncPayload& received) const;

    /// The same steps on a connection the caller holds inside a transaction.
    static SyncPayload payload(Persistence::Connection& connection);
    static SyncPayload incoming(const SyncPayload& received, const SyncPayload& local);
    static std::int64_t applyRows(Persistence::Connection& connection, const SyncPayload& rows);

private:
    Persistence::LibraryDatabase database_;
};

} // namespace Sync
