#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

namespace SwingModel {

/// Why a disk refused a write, told apart in one way whatever was being written (a movie, a
/// still, a row of the library's database, a file of an archive), and said in the same words:
/// "The disk is full.", "The disk is read-only." or "Velloran is not allowed to write to the disk
/// there.". Nothing for any other failure, which keeps its own words.
namespace DiskRefusal {

enum class Kind { full, readOnly, notAllowed };

/// By the system's error number (errno): ENOSPC and EDQUOT a full disk, EROFS a read-only one,
/// EACCES and EPERM a refused permission.
std::optional<Kind> kind(int errorNumber);

std::string sentence(Kind kind);
/// By the system's error number (errno).
std::optional<std::string> sentence(int errorNumber);
/// By the error of a file-system call.
std::optional<std::string> sentence(const std::error_code& error);

/// Whether the file system that holds `path` (or, while it is missing, its nearest folder that
/// is there) is mounted read-only.
bool onReadOnlyDisk(std::filesystem::path path);

/// The error number of what keeps the disk that holds `folder` from taking any write now:
/// EROFS when it is mounted read-only, ENOSPC when not a block of it is left for this user;
/// 0 when it takes writes, or cannot be asked.
int refusalNow(const std::filesystem::path& folder);

} // namespace DiskRefusal

} // namespace SwingModel
