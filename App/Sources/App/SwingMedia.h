#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace App {

/// Where a swing's media lie in the library folder, from the stored relative paths.
namespace SwingMedia {

/// The library root joined with a stored relative path (a swing's `proxyPath`); nothing when the
/// text is empty, absolute or climbs out of the root, so a damaged or received record cannot
/// make the program read or write elsewhere.
std::optional<std::filesystem::path> file(const std::filesystem::path& libraryRoot,
                                          const std::string& relativePath);

} // namespace SwingMedia
} // namespace App
