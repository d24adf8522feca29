#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace App {

/// Paths of the library's media, built from stored text.
namespace LibraryPaths {

/// `relative` (a stored media path such as "Media/<id>/proxy.mov") joined to the library root;
/// nothing when the text is absolute or climbs out of the root, so a damaged or hostile record
/// cannot make the library read or write elsewhere.
std::optional<std::filesystem::path> mediaFile(const std::filesystem::path& libraryRoot,
                                               std::string_view relative);

/// Whether the video at `proxyPath` is not in the library: the path leads nowhere inside the
/// root, or no file is there. A swing from the phone waits so until a sync brings its video.
bool waitsForVideo(const std::filesystem::path& libraryRoot, std::string_view proxyPath);

} // namespace LibraryPaths
} // namespace App
