#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace App {

/// Remembers a session's source video so that it can be found again after a rename: the
/// Base64 text of a small JSON record of the file (absolute path, device, inode, size,
/// modification time), stored in the session's `sourceBookmark`.
namespace SourceBookmark {

/// Where a bookmark leads now.
struct Resolved {
    std::filesystem::path path;
    /// The file is no longer where the bookmark was made (it was renamed, or changed size):
    /// good enough to look at, not to vouch for the file's identity.
    bool isStale = false;

    bool operator==(const Resolved&) const = default;
};

/// The bookmark of an existing file; nothing when the file cannot be examined.
std::optional<std::string> make(const std::filesystem::path& file);

/// The stored path while it still names the same file (device, inode and size); otherwise the
/// file with that device and inode in the same folder, as stale; otherwise nothing. Text that
/// is not a bookmark gives nothing.
std::optional<Resolved> resolve(std::string_view base64);

} // namespace SourceBookmark
} // namespace App
