/*
 * Turns a failure's kind, detail and medium into one sentence when the error is built, and hands
 * it to std::runtime_error, so what() has it ready.
 */
#include "ZuruvEri/IngestError.h"

#include "ZuruvEri/DiskRefusal.h"

namespace ZuruvEri {

// The base is initialised before the members, so sentence() has read detail by the time it is
// moved from.
IngestError::IngestError(Kind kind, std::string detail, Medium medium)
    : std::runtime_error(sentence(kind, detail, medium)), kind_(kind), detail_(std::move(detail)),
      medium_(medium)
{
}

IngestError IngestError::writerFailed(const FfmpegError& error)
{
    return writerFailed(DiskRefusal::sentence(error).value_or(error.what()));
}

std::string IngestError::sentence(Kind kind, const std::string& detail, Medium medium)
{
    switch (kind) {
    case Kind::noVideoTrack:
        return detail + " has no video track.";
    case Kind::invalidRange:
        return "That trim range is not usable: " + detail;
    case Kind::readerFailed:
        return "Could not read the video: " + detail;
    case Kind::writerFailed:
        return std::string(medium == Medium::filmstrip ? "Could not write the filmstrip: "
                                                       : "Could not write the proxy: ") +
               detail;
    case Kind::cancelled:
        return "Import cancelled.";
    }
    // Reached only by a value outside the enumeration, since every kind returns above.
    return {};
}

} // namespace ZuruvEri
