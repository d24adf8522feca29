#pragma once

#include "SwingModel/ColorInfo.h"
#include "SwingModel/DisplaySize.h"
#include "SwingModel/FrameDuration.h"

#include <array>
#include <cstdint>

namespace ZuruvEri {

/// What the rest of the system needs to know of a video file before touching its frames.
struct MediaProperties {
    /// One frame of the first video stream.
    SwingModel::FrameDuration frameDuration;
    /// The stored (encoded) picture size.
    SwingModel::DisplaySize naturalSize;
    /// The size as shown, after the display transform.
    SwingModel::DisplaySize displaySize;
    /// The display transform a, b, c, d, tx, ty.
    std::array<double, 6> preferredTransform{};
    SwingModel::ColorInfo color;
    bool hasAudio = false;
    /// The frames of the video itself (see VideoFrameReader::frameCount).
    std::int64_t frameCount = 0;
    /// The frames the file's longest track spans (sound running on past the video, a movie
    /// header longer than the video's edit): the count fingerprints stored earlier hold.
    std::int64_t longestTrackFrameCount = 0;

    bool operator==(const MediaProperties&) const = default;
};

} // namespace ZuruvEri
