#pragma once

#include <optional>
#include <string>
#include <system_error>

namespace ZuruvEri {

class FfmpegError;

/// The sentence for a disk that refused a write, in the same words whatever was being written
/// (a movie, a still, a filmstrip, a file of an archive): "The disk is full.", "The disk is
/// read-only." or "Velloran is not allowed to write to the disk there.". Nothing for any other
/// failure, which keeps its own words.
namespace DiskRefusal {

/// By the system's error number (errno).
std::optional<std::string> sentence(int errorNumber);
/// By the error of a file-system call.
std::optional<std::string> sentence(const std::error_code& error);
/// By the code of a failed FFmpeg call.
std::optional<std::string> sentence(const FfmpegError& error);

} // namespace DiskRefusal

} // namespace ZuruvEri
