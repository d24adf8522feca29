#include "ZuruvEri/IngestError.h"

#include "ZuruvEri/Ffmpeg.h"

namespace ZuruvEri {

IngestError::IngestError(Kind kind, std::string detail)
    : std::runtime_error(sentence(kind, detail)), kind_(kind), detail_(std::move(detail))
{
}

IngestError IngestError::writerFailed(const FfmpegError& error)
{
    switch (error.code()) {
    case AVERROR(ENOSPC):
    case AVERROR(EDQUOT):
        return writerFailed("The disk is full.");
    case AVERROR(EROFS):
        return writerFailed("The disk is read-only.");
    case AVERROR(EACCES):
    case AVERROR(EPERM):
        return writerFailed("Velloran is not allowed to write to the disk there.");
    }
    return writerFailed(std::string(error.what()));
}

std::string IngestError::sentence(Kind kind, const std::string& detail)
{
    switch (kind) {
    case Kind::noVideoTrack:
        return detail + " has no video track.";
    case Kind::invalidRange:
        return "That trim range is not usable: " + detail;
    case Kind::readerFailed:
        return "Could not read the video: " + detail;
    case Kind::writerFailed:
        return "Could not write the proxy: " + detail;
    case Kind::cancelled:
        return "Import cancelled.";
    }
    return {};
}

} // namespace ZuruvEri
