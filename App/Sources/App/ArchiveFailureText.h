#pragma once

#include <exception>
#include <string>

namespace App {

/// What went wrong with a library archive, in the user's words, for the messages that follow
/// "Could not export the library: ", "That archive cannot be imported: " and "Could not import
/// that library: ". The errors of the archive, its manifest and the import carry no text of
/// their own, so they are worded here: what is wrong with the archive (not a library archive,
/// damaged and where, incomplete, made by a newer version, too big for the free space). A file
/// system error says what the disk refused, without the names of staging files; any other
/// error keeps its own description.
std::string archiveFailureText(const std::exception& error);

} // namespace App
