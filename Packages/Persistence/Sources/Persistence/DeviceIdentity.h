#pragma once

#include "Persistence/LibraryDatabase.h"
#include "SwingModel/Revision.h"

#include <string>

namespace Persistence {

/// This library's device identifier and the revision of its next stamped write. The identifier
/// is kept in the database ("device_id" in `library_metadata`), so it travels with the library
/// file. Nothing is cached: every call reads the database.
class DeviceIdentity {
public:
    explicit DeviceIdentity(LibraryDatabase database) : database_(std::move(database)) {}

    /// The stored identifier; created and stored on first use in one write transaction, so two
    /// first uses at once agree on one identifier.
    std::string identifier() const;
    /// The revision for the next stamped write, read in a write transaction of its own.
    /// Stamped writes use the `Connection&` form inside the transaction that stores the row, so
    /// two saves at once can never take the same counter.
    SwingModel::Revision nextRevision() const;

    /// Inside an open write transaction: the identifier, created when absent.
    static std::string identifier(Connection& writer);
    /// Inside an open write transaction: one more than the largest counter stored in the
    /// session, swing, marker and shaft placement tables, on this library's identifier.
    /// Throws `RevisionLimitError` when the largest counter leaves no next one.
    static SwingModel::Revision nextRevision(Connection& writer);

    /// Inside an open write transaction: takes the next revision, runs `write` with it, and
    /// when `write` reports that it stored the revision, remembers it as the largest counter
    /// so the next stamp need not search the tables again (only until anything else writes).
    template <class Write> static void stamp(Connection& writer, Write&& write)
    {
        auto revision = nextRevision(writer);
        if (write(revision))
            writer.remember(largestCounterKey, revision.counter);
    }

    /// Inside an open write transaction: forgets the largest counter remembered by `stamp`, for
    /// a caller that rolled back to a savepoint the rows it was read from.
    static void forgetLargestCounter(Connection& writer) { writer.forget(largestCounterKey); }

private:
    static constexpr const char* largestCounterKey = "largest revision counter";
    LibraryDatabase database_;
};

} // namespace Persistence
