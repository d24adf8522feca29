/*
 * Checks a URL's form first, then the disk.
 */
#include "App/ImportableFile.h"

#include <system_error>

namespace App {

std::optional<std::filesystem::path> importableFile(const QUrl& url)
{
    if (!url.isValid() || !url.isLocalFile())
        return std::nullopt;
    const std::filesystem::path path(url.toLocalFile().toStdString());
    std::error_code error;
    // With an error code, a failed lookup gives nothing instead of throwing.
    if (path.empty() || !std::filesystem::is_regular_file(path, error))
        return std::nullopt;
    return path;
}

} // namespace App
