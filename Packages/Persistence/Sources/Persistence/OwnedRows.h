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
namespace OwnedRows {

/// Inside an open write transaction: marks deleted, at `now`, every living row that belongs to
/// the row `id` of `table`, and the rows that belong to those in turn. Rows that carry a
/// revision take `revision`, so the deletion travels to a phone as the owner's does. Rows
/// deleted earlier keep their times. Returns whether any row was marked.
bool markDeleted(Connection& writer, std::string_view table, const std::string& id,
                 const std::string& now, const SwingModel::Revision& revision);

/// Marks deleted, in one write, every living row whose owner is deleted or missing, as a
/// library an older version kept may hold (a swing deleted while its markers stayed living).
/// Nothing is written when no row needs it. Returns the number of rows marked.
std::int64_t mendOrphans(const LibraryDatabase& database);

} // namespace OwnedRows

} // namespace Persistence
