/*
 * Adds up a per-file measure over a folder tree, here the disk space of each regular file.
 */
#include "App/FolderSize.h"

#include <sys/stat.h>

#include <system_error>

namespace App {

namespace {

template <class Measure>
std::int64_t sumOverFiles(const std::filesystem::path& folder, Measure measure)
{
    namespace fs = std::filesystem;
    std::error_code error;
    fs::recursive_directory_iterator entries(folder, fs::directory_options::skip_permission_denied,
                                             error);
    if (error)
        return 0;
    std::int64_t total = 0;
    for (auto it = entries; it != fs::recursive_directory_iterator(); it.increment(error)) {
        // A step that fails ends the walk, and what was added up so far is still returned.
        if (error)
            break;
        struct stat info {};
        if (lstat(it->path().c_str(), &info) == 0 && S_ISREG(info.st_mode))
            total += measure(info);
    }
    return total;
}

} // namespace

std::int64_t FolderSize::allocatedBytes(const std::filesystem::path& folder)
{
    return sumOverFiles(folder, [](const struct stat& info) {
        // st_blocks counts units of 512 bytes whatever the disk's own block size: 8 of them are
        // 4096 bytes.
        return static_cast<std::int64_t>(info.st_blocks) * 512;
    });
}

} // namespace App
