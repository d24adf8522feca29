#pragma once

#include "SwingModel/FrameDuration.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <vector>

namespace App {

/// JPEG stills of chosen frames of a swing's proxy, for the coaching question. An interface so
/// that the key-frame coordinator's cache can serve them later; `ExtractedKeyFrameStills`
/// decodes them afresh.
class KeyFrameStills {
public:
    struct Still {
        std::int64_t frame = 0;
        /// Nothing when the picture could not be encoded.
        std::optional<std::vector<std::uint8_t>> jpeg;
    };

    virtual ~KeyFrameStills() = default;

    /// Runs on a worker thread. The stills in the order made; a frame whose picture cannot be
    /// made is left out. Throws SwingModel::CancellationError once `stop` is requested.
    virtual std::vector<Still> stills(const std::filesystem::path& proxy,
                                      const std::vector<std::int64_t>& frames,
                                      const SwingModel::FrameDuration& frameDuration,
                                      std::int64_t maximumHeight, double jpegQuality,
                                      std::stop_token stop) const = 0;
};

/// Exact stills decoded from the proxy under the media job gate.
class ExtractedKeyFrameStills final : public KeyFrameStills {
public:
    std::vector<Still> stills(const std::filesystem::path& proxy,
                              const std::vector<std::int64_t>& frames,
                              const SwingModel::FrameDuration& frameDuration,
                              std::int64_t maximumHeight, double jpegQuality,
                              std::stop_token stop) const override;
};

} // namespace App
