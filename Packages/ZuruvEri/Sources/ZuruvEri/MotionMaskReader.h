#pragma once

#include "SwingModel/MovedPoint.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <vector>

namespace ZuruvEri {

/// Decodes a proxy movie frame by frame, upright and as 8-bit luma, and hands the motion mask of
/// every frame against the one before it to a callback. Frame 0 never gets a mask.
class MotionMaskReader {
public:
    class MaskError : public std::runtime_error {
    public:
        enum class Kind { readFailed, noVideoTrack };

        static MaskError readFailed(const std::string& reason);
        static MaskError noVideoTrack();

        Kind kind() const { return kind_; }
        /// Why reading failed (readFailed only).
        const std::string& reason() const { return reason_; }

        bool operator==(const MaskError& other) const
        {
            return kind_ == other.kind_ && reason_ == other.reason_;
        }

    private:
        MaskError(Kind kind, std::string reason, const std::string& text)
            : std::runtime_error(text), kind_(kind), reason_(std::move(reason))
        {
        }
        Kind kind_;
        std::string reason_;
    };

    using Body =
        std::function<void(std::int64_t frame, const std::vector<SwingModel::MovedPoint>&)>;

    /// The masking of a run of frames: each frame is compared with the one before it when both
    /// have the same size; a frame of another size gets no mask but is the next one's
    /// predecessor.
    class Sequence {
    public:
        explicit Sequence(std::int64_t threshold) : threshold_(threshold) {}
        /// The mask of `pixels` (width × height bytes) against the previous frame, or nothing.
        std::optional<std::vector<SwingModel::MovedPoint>>
        next(std::vector<std::uint8_t> pixels, std::int64_t width, std::int64_t height);

    private:
        std::int64_t threshold_;
        std::vector<std::uint8_t> previous_;
        std::int64_t width_ = 0;
        std::int64_t height_ = 0;
        bool hasPrevious_ = false;
    };

    explicit MotionMaskReader(std::int64_t threshold) : threshold_(threshold) {}

    std::int64_t threshold() const { return threshold_; }

    /// Holds the media job gate while it decodes the first `frameCount` frames of the proxy, in
    /// order, and calls `body` for frames 1 … frameCount − 1 that have a mask (an empty mask is
    /// delivered too). Throws MaskError, FfmpegError when the proxy cannot be opened,
    /// SwingModel::CancellationError when `stop` is requested, and whatever `body` throws.
    void read(const std::filesystem::path& proxyURL, std::int64_t frameCount, const Body& body,
              std::stop_token stop = {}) const;

private:
    std::int64_t threshold_;
};

} // namespace ZuruvEri
