/*
 * Turns a stored relative path into one under the library root from its text alone, without
 * looking at the disk.
 */
#include "App/SwingMedia.h"

namespace App::SwingMedia {

std::optional<std::filesystem::path> file(const std::filesystem::path& libraryRoot,
                                          const std::string& relativePath)
{
    // Normalising brings a climb to the front: `a/../../b` becomes `../b`, which the
    // first-component test catches.
    const std::filesystem::path relative = std::filesystem::path(relativePath).lexically_normal();
    if (relativePath.empty() || relative.is_absolute() || relative.empty() ||
        *relative.begin() == "..")
        return std::nullopt;
    return libraryRoot / relative;
}

} // namespace App::SwingMedia
