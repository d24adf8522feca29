#include "SwingModel/SourceFingerprint.h"
#include "SwingModel/JsonCoding.h"

#include <algorithm>
#include <cmath>

namespace SwingModel {

bool SourceFingerprint::matches(const SourceFingerprint& other) const
{
    return fileSize == other.fileSize && frameCount == other.frameCount &&
           frameDuration.isSameDuration(other.frameDuration) && naturalSize == other.naturalSize;
}

bool SourceFingerprint::isSameFileMeasuredOtherwise(const SourceFingerprint& other) const
{
    if (fileSize != other.fileSize || !(naturalSize == other.naturalSize))
        return false;
    const auto seconds = [](const FrameDuration& d) {
        return static_cast<long double>(d.value()) / static_cast<long double>(d.timescale());
    };
    const long double frame = seconds(frameDuration), otherFrame = seconds(other.frameDuration);
    if (!(frame > 0) || !(otherFrame > 0))
        return false;
    const long double length = frame * static_cast<long double>(frameCount);
    const long double otherLength = otherFrame * static_cast<long double>(other.frameCount);
    return std::fabs(length - otherLength) <= sameLengthFrames * std::max(frame, otherFrame);
}

bool SourceFingerprint::isPlausibleLegacyMatch(const SourceFingerprint& candidate,
                                               const FrameDuration& expectedFrameDuration,
                                               std::int64_t expectedDisplayWidth,
                                               std::int64_t expectedDisplayHeight,
                                               std::int64_t requiredFrameCount)
{
    if (!candidate.frameDuration.isSameDuration(expectedFrameDuration))
        return false;
    if (candidate.frameCount < requiredFrameCount)
        return false;
    auto w = candidate.naturalSize.width();
    auto h = candidate.naturalSize.height();
    return (w == expectedDisplayWidth && h == expectedDisplayHeight) ||
           (w == expectedDisplayHeight && h == expectedDisplayWidth);
}

SourceVerdict SourceFingerprint::verdict(const std::optional<SourceFingerprint>& candidate,
                                         const SourceExpectation& expectation)
{
    if (!candidate)
        return SourceVerdict::unreadable;
    if (expectation.fingerprint)
        return candidate->matches(*expectation.fingerprint) ||
                       candidate->isSameFileMeasuredOtherwise(*expectation.fingerprint)
                   ? SourceVerdict::verified
                   : SourceVerdict::differentVideo;
    return isPlausibleLegacyMatch(*candidate, expectation.frameDuration, expectation.displayWidth,
                                  expectation.displayHeight, expectation.requiredFrameCount)
               ? SourceVerdict::verified
               : SourceVerdict::differentVideo;
}

Json Coding<SourceFingerprint>::encode(const SourceFingerprint& f)
{
    return ObjectEncoder()
        .field("fileSize", f.fileSize)
        .field("frameCount", f.frameCount)
        .field("frameDuration", f.frameDuration)
        .field("naturalSize", f.naturalSize)
        .done();
}

SourceFingerprint Coding<SourceFingerprint>::decode(const Decoder& d)
{
    return {d.decode<std::int64_t>("fileSize"), d.decode<std::int64_t>("frameCount"),
            d.decode<FrameDuration>("frameDuration"), d.decode<DisplaySize>("naturalSize")};
}

} // namespace SwingModel
