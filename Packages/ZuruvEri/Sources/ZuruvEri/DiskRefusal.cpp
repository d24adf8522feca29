#include "ZuruvEri/DiskRefusal.h"

#include "ZuruvEri/Ffmpeg.h"
#include "ZuruvEri/FfmpegError.h"

#include <cerrno>

namespace ZuruvEri::DiskRefusal {

std::optional<std::string> sentence(int errorNumber)
{
    switch (errorNumber) {
    case ENOSPC:
    case EDQUOT:
        return "The disk is full.";
    case EROFS:
        return "The disk is read-only.";
    case EACCES:
    case EPERM:
        return "Velloran is not allowed to write to the disk there.";
    }
    return std::nullopt;
}

std::optional<std::string> sentence(const std::error_code& error)
{
    // The system's codes are its error numbers, whether or not the library names their
    // condition (it leaves out a few, such as EDQUOT).
    if (error.category() == std::system_category() || error.category() == std::generic_category())
        return sentence(error.value());
    const auto condition = error.default_error_condition();
    if (condition.category() != std::generic_category())
        return std::nullopt;
    return sentence(condition.value());
}

std::optional<std::string> sentence(const FfmpegError& error)
{
    // FFmpeg reports a system error as its negated number; its own codes are tags that no
    // error number reaches.
    if (error.code() >= 0)
        return std::nullopt;
    return sentence(AVUNERROR(error.code()));
}

} // namespace ZuruvEri::DiskRefusal
