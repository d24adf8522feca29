/*
 * Builds import refusals through one named function per case, all feeding a private constructor
 * that packs the values into two integers and two strings. Those slots are shared: what `needed_`
 * and `text_` mean depends on the case, so accessors must be chosen by errorCase().
 */
#include "LibraryArchive/ImportError.h"

#include "LibraryArchive/ErrorDescription.h"

namespace LibraryArchive {

// The case's position in the enum goes into what(), so notOurDatabase reads "error 4" and
// reordering the cases changes the texts. Slots a case does not use get fixed values, because
// operator== compares them all.
ImportError::ImportError(Case c, std::int64_t a, std::int64_t b, std::string text, std::string name)
    : std::runtime_error(genericErrorDescription("LibraryArchive.LibraryImporter.ImportError",
                                                 static_cast<int>(c))),
      case_(c), needed_(a), available_(b), text_(std::move(text)), name_(std::move(name))
{
}

ImportError ImportError::notEnoughSpace(std::int64_t needed, std::int64_t available)
{
    return {Case::notEnoughSpace, needed, available, {}};
}
ImportError ImportError::integrityCheckFailed(std::string firstRow)
{
    return {Case::integrityCheckFailed, 0, 0, std::move(firstRow)};
}
ImportError ImportError::mediaMissing(std::string proxyPath)
{
    return {Case::mediaMissing, 0, 0, std::move(proxyPath)};
}
ImportError ImportError::migrationFailed(std::string description, int resultCode)
{
    return {Case::migrationFailed, resultCode, 0, std::move(description)};
}
ImportError ImportError::notOurDatabase(std::int32_t applicationID)
{
    // Widened to 64 bits here and narrowed back by applicationID() without loss.
    return {Case::notOurDatabase, applicationID, 0, {}};
}
ImportError ImportError::databaseMissing()
{
    return {Case::databaseMissing, 0, 0, {}};
}

ImportError ImportError::notOurSchema(std::string objectKind, std::string objectName, bool missing)
{
    // isMissing() reads the flag back as a nonzero `needed_`; this is the one case that fills
    // `name_`.
    return {Case::notOurSchema, missing ? 1 : 0, 0, std::move(objectKind), std::move(objectName)};
}

ImportError ImportError::databaseUnreadable(int resultCode)
{
    return {Case::databaseUnreadable, resultCode, 0, {}};
}

ImportError ImportError::refusedRow(std::string refusal)
{
    return {Case::refusedRow, 0, 0, std::move(refusal)};
}

ImportError ImportError::manifestMismatch()
{
    return {Case::manifestMismatch, 0, 0, {}};
}

} // namespace LibraryArchive
