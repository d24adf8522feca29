/*
 * Judges whether a video file found later is the one a session was cut from, and codes the
 * fingerprint as JSON. `verdict` compares against the stored fingerprint when there is one, and
 * otherwise falls back to looser facts about duration, size and length.
 */
#include "SwingModel/SourceFingerprint.h"
#include "SwingModel/JsonCoding.h"

namespace SwingModel {

bool SourceFingerprint::matches(const SourceFingerprint& other) const
{
    // Unlike the defaulted `==`, this compares durations through `isSameDuration`; the other three
    // facts must be equal.
    return fileSize == other.fileSize && frameCount == other.frameCount &&
           frameDuration.isSameDuration(other.frameDuration) && naturalSize == other.naturalSize;
}

bool SourceFingerprint::isPlausibleLegacyMatch(const SourceFingerprint& candidate,
                                               const FrameDuration& expectedFrameDuration,
                                               std::int64_t expectedDisplayWidth,
                                               std::int64_t expectedDisplayHeight,
                                               std::int64_t requiredFrameCount)
{
    if (!candidate.frameDuration.isSameDuration(expectedFrameDuration))
        return false;
    // A longer file is accepted, since it only has to reach the swing's last frame: if that is
    // frame 299, at least 300 frames are needed.
    if (candidate.frameCount < requiredFrameCount)
        return false;
    auto w = candidate.naturalSize.width();
    auto h = candidate.naturalSize.height();
    // The natural size is taken before the display transform, so an upright 1080 by 1920 video may
    // be encoded as 1920 by 1080. Both orientations pass.
    return (w == expectedDisplayWidth && h == expectedDisplayHeight) ||
           (w == expectedDisplayHeight && h == expectedDisplayWidth);
}

SourceVerdict SourceFingerprint::verdict(const std::optional<SourceFingerprint>& candidate,
                                         const SourceExpectation& expectation)
{
    if (!candidate)
        return SourceVerdict::unreadable;
    // A stored fingerprint decides alone: when it does not match, the looser comparison below is
    // not tried, and the expectation's other values are not looked at.
    if (expectation.fingerprint)
        return candidate->matches(*expectation.fingerprint) ? SourceVerdict::verified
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
