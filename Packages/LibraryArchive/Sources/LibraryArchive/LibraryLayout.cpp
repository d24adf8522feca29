#include "LibraryArchive/LibraryLayout.h"

#include "ZuruvEri/IngestService.h"

#include <algorithm>

namespace LibraryArchive::LibraryLayout {

namespace {

constexpr std::string_view media = "Media/";

// A swing identifier as a folder name: an upper-case UUID in the libraries the program makes;
// letters, digits and hyphens of a bounded length are accepted, never a name that leads
// elsewhere or hides.
bool isSwingFolderName(std::string_view name)
{
    constexpr std::size_t longest = 64;
    return !name.empty() && name.size() <= longest && std::ranges::all_of(name, [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
               c == '-';
    });
}

} // namespace

Placement placementOf(std::string_view entryName)
{
    if (entryName == "library.sqlite" || entryName == "README.txt" || entryName == "manifest.json")
        return Placement::extracted;
    if (!entryName.starts_with(media))
        return Placement::refused;
    const auto rest = entryName.substr(media.size());
    const auto slash = rest.find('/');
    if (slash == std::string_view::npos || !isSwingFolderName(rest.substr(0, slash)))
        return Placement::skipped;
    const auto file = rest.substr(slash + 1);
    return file == ZuruvEri::IngestService::proxyFileName ||
                   file == ZuruvEri::IngestService::filmstripFileName
               ? Placement::extracted
               : Placement::skipped;
}

std::optional<std::string_view> swingFolderOf(std::string_view entryName)
{
    if (placementOf(entryName) != Placement::extracted || !entryName.starts_with(media))
        return std::nullopt;
    const auto rest = entryName.substr(media.size());
    return rest.substr(0, rest.find('/'));
}

} // namespace LibraryArchive::LibraryLayout
