#pragma once

#include <exception>
#include <filesystem>
#include <string>

namespace App {

/// Why the library could not be opened, in the user's words, for the recovery screen. SQLite's
/// own errors carry its result code, its terse message and the statement that failed; they are
/// worded here by what the code means (damaged, full, in use, not allowed). A file system error
/// says what the disk refused, without the library's path, which the screen shows beside it.
/// Errors worded for the user already (a newer library, a damaged header) keep their text.
/// When the disk that holds `libraryRoot` takes no writes at all, that is what a failure of
/// the database or the folder says.
std::string openingFailureText(const std::exception& error,
                               const std::filesystem::path& libraryRoot = {});

} // namespace App
