#include "ZuruvEri/DiskRefusal.h"

#include "ZuruvEri/Ffmpeg.h"
#include "ZuruvEri/FfmpegError.h"

namespace ZuruvEri::DiskRefusal {

std::optional<std::string> sentence(const FfmpegError& error)
{
    // FFmpeg reports a system error as its negated number; its own codes are tags that no
    // error number reaches.
    if (error.code() >= 0)
        return std::nullopt;
    return SwingModel::DiskRefusal::sentence(AVUNERROR(error.code()));
}

} // namespace ZuruvEri::DiskRefusal
