#pragma once

#include <string>
#include <string_view>

namespace LibraryArchive {

/// The text shown for an error that carries no words of its own: it names the error's type and
/// the number of its case, counted from 0 in declaration order, for example
/// "The operation couldn’t be completed. (LibraryArchive.ArchiveError error 3.)".
inline std::string genericErrorDescription(std::string_view typeName, int caseNumber)
{
    return "The operation couldn\u2019t be completed. (" + std::string(typeName) + " error " +
           std::to_string(caseNumber) + ".)";
}

} // namespace LibraryArchive
