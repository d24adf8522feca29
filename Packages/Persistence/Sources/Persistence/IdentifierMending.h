#pragma once

#include "Persistence/LibraryDatabase.h"

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace Persistence {

/// Identifiers stored as UUIDs in another case than the upper case every door takes, as rows
/// from before the doors checked hold them (a phone's lower-case device or session): a UUID in
/// another case is the same identifier, so it is written once more in upper case, with every
/// reference to it (a row's parent, a swing's media paths, a shaft placement's own identifier),
/// in every table of the library (`LibraryTables`). An identifier whose upper-case form another
/// row already holds is left as it is, and so is a swing whose media folder cannot take the
/// upper-case name without one of its files meeting another one there: a swing never takes a
/// file that is not its own. What is left is named by the export and the offer to a phone, and
/// the golfer can delete it. A swing whose media folder is a symbolic link is mended only when
/// the link itself can take the upper-case name. A row nothing refers to (a marker, a pose
/// track) whose identifier is no UUID at all, as an older version stored some, takes a new
/// UUID; a shaft placement whose identifier is not its swing's identity on its frame takes that
/// identity where no other row holds it; a device identifier that is no UUID at all takes a new
/// one, with the revisions it stamped. Everything else stays as stored: no revision, no
/// update time.
namespace IdentifierMending {

/// What one mending did.
struct Mended {
    /// The swings mended, as (identifier as it was, identifier now): their media folders still
    /// carry the old name until `mendMediaFolders` moves them.
    std::vector<std::pair<std::string, std::string>> swings;
    /// The swings left with their identifiers because the folder of the upper-case name holds a
    /// file of a name one of theirs has (or is no folder).
    std::vector<std::string> keptForTheirFiles;
};

/// Mends the library's identifiers in one write (nothing is written when none needs it).
/// `media` is the library's media folder, one folder per swing.
Mended mend(const LibraryDatabase& database, const std::filesystem::path& media);

/// Moves the media of every mended swing into the folder of its identifier: the whole folder
/// when none of that name exists, else file by file (a file whose name is taken stays where it
/// is). A folder that is a symbolic link is moved as the link, never through it. Looked for at
/// every opening, so what a killed process left under the old name is moved the next time.
void mendMediaFolders(const std::filesystem::path& media, const LibraryDatabase& database);

/// The identifier in upper case, when it is a UUID in another case; nothing otherwise.
std::optional<std::string> upperCaseUuid(const std::string& identifier);

} // namespace IdentifierMending

} // namespace Persistence
