#pragma once

#include "SwingModel/CodingDeclarations.h"
#include "SwingModel/DisplaySize.h"
#include "SwingModel/FrameDuration.h"

#include <cstdint>
#include <optional>

namespace SwingModel {

/// What a session and swing expect of their source video file. Not coded.
struct SourceExpectation;

enum class SourceVerdict { verified, differentVideo, unreadable };

/// Identifies a source video file by a few cheap facts, so a file found later at a remembered
/// location can be told to be the video a session was cut from.
struct SourceFingerprint {
    std::int64_t fileSize = 0;
    std::int64_t frameCount = 0;
    FrameDuration frameDuration;
    /// The encoded size, before the display transform.
    DisplaySize naturalSize;

    bool matches(const SourceFingerprint& other) const;

    /// For sessions stored before fingerprints were kept: same duration, enough frames, and
    /// the natural size equal to the upright display size or to it turned a quarter.
    static bool isPlausibleLegacyMatch(const SourceFingerprint& candidate,
                                       const FrameDuration& expectedFrameDuration,
                                       std::int64_t expectedDisplayWidth,
                                       std::int64_t expectedDisplayHeight,
                                       std::int64_t requiredFrameCount);

    static SourceVerdict verdict(const std::optional<SourceFingerprint>& candidate,
                                 const SourceExpectation& expectation);

    bool operator==(const SourceFingerprint&) const = default;
};

struct SourceExpectation {
    std::optional<SourceFingerprint> fingerprint;
    FrameDuration frameDuration;
    std::int64_t displayWidth = 0;
    std::int64_t displayHeight = 0;
    /// The swing's last source frame + 1.
    std::int64_t requiredFrameCount = 0;

    bool operator==(const SourceExpectation&) const = default;
};

template <> struct Coding<SourceFingerprint> {
    static Json encode(const SourceFingerprint& f);
    static SourceFingerprint decode(const Decoder& d);
};

} // namespace SwingModel
