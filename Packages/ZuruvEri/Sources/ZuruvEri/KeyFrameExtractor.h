#pragma once

#include "SwingModel/FrameDuration.h"

#include <opencv2/core.hpp>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <vector>

namespace ZuruvEri {

/// Exact stills of chosen frames of a swing's proxy movie, and their JPEG form.
struct KeyFrameExtractor {
    struct Extracted {
        /// The frame that was asked for (0 is the proxy's first frame).
        std::int64_t frame = 0;
        /// Upright, 8-bit BGR.
        cv::Mat image;
    };

    /// Decodes each frame at exactly frame × value / timescale, upright, scaled down (never
    /// up, aspect kept) to at most `maximumHeight` pixels high (0 or less: no limit), in the
    /// order asked (a repeated frame is decoded again). Holds the media job gate while it
    /// decodes; an empty list returns at once without it. A frame that cannot be decoded (past
    /// the end, negative, an unreadable movie) is left out without an error. Throws only
    /// SwingModel::CancellationError, when `stop` is requested; the stills decoded so far are
    /// dropped.
    static std::vector<Extracted> extract(const std::filesystem::path& proxy,
                                          const std::vector<std::int64_t>& frames,
                                          const SwingModel::FrameDuration& frameDuration,
                                          std::int64_t maximumHeight, std::stop_token stop = {});

    /// The image as JPEG data; `quality` 0…1 (0.8 for stills shown and sent, 0.92 for the
    /// dataset). Nothing when the image is empty or cannot be encoded.
    static std::optional<std::vector<std::uint8_t>> jpeg(const cv::Mat& image, double quality);
};

} // namespace ZuruvEri
