/*
 * Turns FFmpeg's negative result codes into exceptions that keep the code, a technical detail and
 * the text to show. The check functions wrap a call and pass a non-negative result through; the
 * reading variant goes through userText, which words the failure by its code, while the plain one
 * shows the detail itself.
 */
#include "ZuruvEri/FfmpegError.h"

#include "ZuruvEri/Ffmpeg.h"

namespace ZuruvEri {

std::string FfmpegError::describe(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    // A negative return means FFmpeg has no text for the code, so the number is given instead.
    if (av_strerror(code, text, sizeof text) < 0)
        return "error " + std::to_string(code);
    return text;
}

namespace {

std::string userText(const std::string& detail, int code)
{
    switch (code) {
    case AVERROR_INVALIDDATA:
    case AVERROR(ENOMEM):
    case AVERROR_BUG:
    case AVERROR_BUG2:
        return "the file is damaged (" + detail + ")";
    case AVERROR_PATCHWELCOME:
    case AVERROR(ENOSYS):
    case AVERROR_DECODER_NOT_FOUND:
    case AVERROR_DEMUXER_NOT_FOUND:
    case AVERROR_BSF_NOT_FOUND:
    case AVERROR_STREAM_NOT_FOUND:
        return "the file's format is not supported (" + detail + ")";
    default:
        return detail;
    }
}

} // namespace

FfmpegError::FfmpegError(std::string_view operation, int code)
    : FfmpegError(code, std::string(operation) + ": " + describe(code), {})
{
}

FfmpegError FfmpegError::reading(std::string_view operation, int code)
{
    auto detail = std::string(operation) + ": " + describe(code);
    // Must run before the next line moves detail away.
    auto text = userText(detail, code);
    return FfmpegError(code, std::move(detail), std::move(text));
}

// The base class is initialised first, so it reads detail before the move into detail_ empties it.
FfmpegError::FfmpegError(int code, std::string detail, std::string text)
    : std::runtime_error(text.empty() ? detail : text), code_(code), detail_(std::move(detail))
{
}

FfmpegError::FfmpegError(const std::string& message) : std::runtime_error(message), detail_(message)
{
}

int checkFfmpeg(int result, std::string_view operation)
{
    if (result < 0)
        throw FfmpegError(operation, result);
    return result;
}

int checkFfmpegReading(int result, std::string_view operation)
{
    if (result < 0)
        throw FfmpegError::reading(operation, result);
    return result;
}

} // namespace ZuruvEri
