#pragma once

#include <optional>
#include <string_view>

namespace LibraryArchive {

/// What a library archive of ours holds: "library.sqlite", "README.txt" and "manifest.json" at
/// its top, and each swing's proxy movie and filmstrip in the swing's folder under "Media"
/// ("Media/<swing id>/proxy.mov", "Media/<swing id>/filmstrip.heic"). An import extracts these
/// and nothing else, a swing's media only when the archive's database has a row of that swing,
/// so an archive cannot plant a file the library would read (a fault catalogue, say) or make
/// folders of its own.
namespace LibraryLayout {

enum class Placement {
    /// A file of the library, extracted.
    extracted,
    /// Anything else under "Media/": exports of earlier versions archived every file in the
    /// media folder (hidden and left-over files too), so such an entry is passed over, never
    /// written, and no folder is made for it.
    skipped,
    /// An entry no export ever wrote: the archive is refused.
    refused,
};

Placement placementOf(std::string_view entryName);

/// The swing folder of an extracted media entry ("<swing id>" of "Media/<swing id>/proxy.mov"),
/// or nothing for any other entry.
std::optional<std::string_view> swingFolderOf(std::string_view entryName);

} // namespace LibraryLayout

} // namespace LibraryArchive
