#pragma once

#include <cstdint>
#include <filesystem>

namespace SwingModel {

/// How anything in the library's media folder is looked at, removed or renamed. A golfer may
/// have moved big recordings to another disk and left a symbolic link in their place, as a
/// swing's folder or anywhere in or beside it: a link is judged, removed and renamed as the link
/// itself and never followed, and a folder is emptied without ever descending through a link or
/// into anything mounted in it: another file system, or a folder or file of the same disk bound
/// there, told by the mount it lies on and not by its device. Whatever is mounted is left as it
/// stands, the folders around it with it. Only the last name of each path given is looked at
/// this way: the folders leading to it are reached as the system reaches them, so a media folder
/// that is itself a link (a library keeping its media elsewhere) works as any other.
namespace MediaRemoval {

/// What stands at a path, seen without following it.
enum class Kind {
    none,
    /// A folder itself, not a link to one.
    folder,
    link,
    /// A file, a pipe, a device: something that is neither.
    other,
    /// Could not be seen (no permission, an I/O error).
    unknown,
};

Kind kindAt(const std::filesystem::path& path);

/// Removes what stands at `path`: a link or a file as itself, a folder with everything in it
/// but what is mounted there.
/// Returns the bytes of the regular files it removed; a link gives back none of what it leads
/// to. Nothing there is nothing to do. What cannot be removed stays, and so does the folder
/// around it.
std::int64_t remove(const std::filesystem::path& path);

/// Removes everything in the folder at `path`, keeping the folder; nothing when `path` is not a
/// folder itself. Returns the bytes of the regular files it removed.
std::int64_t empty(const std::filesystem::path& path);

/// The bytes of the regular files `remove` would take away at `path`: none behind a link.
std::int64_t fileBytes(const std::filesystem::path& path);

/// Makes a folder at `path`; true when a folder itself stands there now.
bool makeFolder(const std::filesystem::path& path);

/// Renames the folder at `from` to `to`, beside it in the same folder, when `from` is a folder
/// itself and nothing stands at `to`. True when the folder now stands at `to`.
bool renameFolder(const std::filesystem::path& from, const std::filesystem::path& to);

} // namespace MediaRemoval

} // namespace SwingModel
