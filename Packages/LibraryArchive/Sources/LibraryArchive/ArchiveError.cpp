/*
 * Builds the error's message from the type name and case number alone; the carried text is kept
 * separately.
 */
#include "LibraryArchive/ArchiveError.h"

#include "LibraryArchive/ErrorDescription.h"

namespace LibraryArchive {

ArchiveError::ArchiveError(Case errorCase, std::string text)
    : std::runtime_error(
          genericErrorDescription("LibraryArchive.ArchiveError", static_cast<int>(errorCase))),
      case_(errorCase), text_(std::move(text))
{
}

} // namespace LibraryArchive
