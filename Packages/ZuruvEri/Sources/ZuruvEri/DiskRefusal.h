#pragma once

#include "SwingModel/DiskRefusal.h"

#include <optional>
#include <string>

namespace ZuruvEri {

class FfmpegError;

/// The sentence for a disk that refused a write, in the same words whatever was being written
/// (a movie, a still, a filmstrip, a file of an archive, a row of the library):
/// `SwingModel::DiskRefusal`'s, which an FFmpeg failure reaches too.
namespace DiskRefusal {

using SwingModel::DiskRefusal::sentence;
/// By the code of a failed FFmpeg call.
std::optional<std::string> sentence(const FfmpegError& error);

} // namespace DiskRefusal

} // namespace ZuruvEri
