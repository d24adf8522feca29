/*
 * Turns stored relative text into a path under the library root by its spelling alone; the disk is
 * asked only whether that path exists.
 */
#include "App/LibraryPaths.h"

namespace App::LibraryPaths {

std::optional<std::filesystem::path> mediaFile(const std::filesystem::path& libraryRoot,
                                               std::string_view relative)
{
    const std::filesystem::path path(relative);
    if (relative.empty() || path.has_root_path())
        return std::nullopt;
    const auto normal = path.lexically_normal();
    // Normalising comes first: "a/../b" becomes "b" and passes, "a/../../b" becomes "../b" and is
    // refused.
    if (normal.empty() || *normal.begin() == ".." || normal == ".")
        return std::nullopt;
    return libraryRoot / normal;
}

bool waitsForVideo(const std::filesystem::path& libraryRoot, std::string_view proxyPath)
{
    const auto file = mediaFile(libraryRoot, proxyPath);
    std::error_code error;
    return !file || !std::filesystem::exists(*file, error);
}

} // namespace App::LibraryPaths
