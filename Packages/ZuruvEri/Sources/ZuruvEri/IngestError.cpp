#include "ZuruvEri/IngestError.h"

#include "ZuruvEri/DiskRefusal.h"

namespace ZuruvEri {

IngestError::IngestError(Kind kind, std::string detail)
    : std::runtime_error(sentence(kind, detail)), kind_(kind), detail_(std::move(detail))
{
}

IngestError IngestError::writerFailed(const FfmpegError& error)
{
    return writerFailed(DiskRefusal::sentence(error).value_or(error.what()));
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
