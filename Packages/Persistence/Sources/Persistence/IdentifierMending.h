#pragma once

#include "Persistence/LibraryDatabase.h"

#include <string>
#include <utility>
#include <vector>

namespace Persistence {

/// Identifiers stored as UUIDs in another case than the upper case every door takes, as rows
/// from before the doors checked hold them (a phone's lower-case device or session): a UUID in
/// another case is the same identifier, so it is written once more in upper case, with every
/// reference to it (a swing's session, a marker's, shaft placement's and pose track's swing, a
/// swing's media paths, a shaft placement's own identifier). An identifier whose upper-case form
/// another row already holds is left as it is. Everything else stays as stored: no revision, no
/// update time.
namespace IdentifierMending {

/// Mends the library's identifiers in one write (nothing is written when none needs it) and
/// returns the swings mended, as (identifier as it was, identifier now): their media folders
/// still carry the old name.
std::vector<std::pair<std::string, std::string>> mend(const LibraryDatabase& database);

/// The identifier in upper case, when it is a UUID in another case; nothing otherwise.
std::optional<std::string> upperCaseUuid(const std::string& identifier);

} // namespace IdentifierMending

} // namespace Persistence
