#pragma once

#include "Persistence/Connection.h"
#include "Persistence/LibraryDatabase.h"
#include "SwingModel/Revision.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace Persistence {

/// The rows that belong to another (a session's swings, a swing's markers, shaft placements and
/// pose tracks), as the one list of the library's tables names them. A row is living only while
/// everything it belongs to is: the golfer can neither see nor delete a row of a deleted swing,
/// so no check of the library may ever stop at one.
///
/// The rows an owner's deletion takes along are part of that deletion, and its undoing brings
/// them back. What each deletion took is kept in `library_metadata`, under a key per owner
/// ("rows taken along by swing <id>"), with the time and revision it stamped them with: the
/// schema stays as every reader of the library knows it, an older version ignores the key, and
/// the record travels with the database into an archive. A row that changed since (deleted
/// again on its own, or replaced by a newer copy from the phone) no longer carries that stamp
/// and is left as it is.
namespace OwnedRows {

/// Inside an open write transaction: marks deleted, at `now`, every living row that belongs to
/// the row `id` of `table`, and the rows that belong to those in turn, and records them as
/// taken along by their owners. Rows that carry a revision take `revision`, so the deletion
/// travels to a phone as the owner's does. Rows deleted earlier keep their times. Returns
/// whether any row was marked.
bool markDeleted(Connection& writer, std::string_view table, const std::string& id,
                 const std::string& now, const SwingModel::Revision& revision);

/// Inside an open write transaction: records the row `id` of `table`, just marked deleted at
/// `now` on `revision`, as taken along by the row `ownerID` of `ownerTable`: for an owner's
/// deletion stored in steps (the window deletes a session's swings one by one, then the
/// session), so that the owner's return brings it back all the same.
void recordTaken(Connection& writer, std::string_view ownerTable, const std::string& ownerID,
                 std::string_view table, const std::string& id, const std::string& now,
                 const SwingModel::Revision& revision);

/// Inside an open write transaction: makes living again, at `now` and on `revision`, every row
/// the deletions of the row `id` of `table` took along that is still as they left it, and in
/// turn what those rows' deletions took along with them; forgets the record. The caller makes
/// the owner living. Returns whether any row came back.
bool bringBack(Connection& writer, std::string_view table, const std::string& id,
               const std::string& now, const SwingModel::Revision& revision);

/// Whether `markDeleted` or `bringBack` would change a row: a caller that needs a revision only
/// for them takes one only then.
bool ownsLivingRows(Connection& reader, std::string_view table, const std::string& id);
bool hasRowsToBringBack(Connection& reader, std::string_view table, const std::string& id);

/// Marks deleted, in one write, every living row whose owner is deleted or missing, as a
/// library an older version kept may hold (a swing deleted while its markers stayed living).
/// The rows of a deleted owner are recorded as taken along by it, so they come back with it as
/// they did when that version kept them. Nothing is written when no row needs it. Returns the
/// number of rows marked.
std::int64_t mendOrphans(const LibraryDatabase& database);

} // namespace OwnedRows

} // namespace Persistence
