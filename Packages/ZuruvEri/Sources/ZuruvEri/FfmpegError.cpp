#include "ZuruvEri/FfmpegError.h"

#include "ZuruvEri/Ffmpeg.h"

namespace ZuruvEri {

std::string FfmpegError::describe(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    if (av_strerror(code, text, sizeof text) < 0)
        return "error " + std::to_string(code);
    return text;
}

FfmpegError::FfmpegError(std::string_view operation, int code)
    : std::runtime_error(std::string(operation) + ": " + describe(code)), code_(code)
{
}

FfmpegError::FfmpegError(const std::string& message) : std::runtime_error(message) {}

int checkFfmpeg(int result, std::string_view operation)
{
    if (result < 0)
        throw FfmpegError(operation, result);
    return result;
}

} // namespace ZuruvEri
