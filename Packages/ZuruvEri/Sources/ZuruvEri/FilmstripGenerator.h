#pragma once

#include "SwingModel/DisplaySize.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stop_token>

namespace ZuruvEri {

struct FilmstripResult {
    std::filesystem::path url;
    /// Tiles in the strip, after clamping to 1…240.
    std::int64_t thumbnailCount = 0;
    /// One tile: width w and height 72.
    SwingModel::DisplaySize thumbnailSize;

    bool operator==(const FilmstripResult&) const = default;
};

/// Renders a proxy movie's filmstrip: one HEIC image, a single row of 72-pixel-high tiles of
/// the upright picture in time order, standard dynamic range. Safe from any thread.
class FilmstripGenerator {
public:
    static constexpr std::int64_t defaultThumbnailCount = 60;
    static constexpr std::int64_t thumbnailHeight = 72;
    static constexpr std::int64_t maxThumbnailCount = 240;
    /// The widest strip written: the most an image reader here accepts on one side.
    static constexpr std::int64_t maxStripWidth = 32768;

    struct Options {
        /// Decoder threads; 0 lets FFmpeg choose.
        int threads = 0;
    };

    FilmstripGenerator() = default;
    explicit FilmstripGenerator(Options options) : options_(options) {}

    /// Waits for the media job gate, renders, gives the gate back. Throws IngestError, or
    /// FfmpegError when the proxy cannot be opened, and SwingModel::CancellationError once
    /// `stop` is asked (at once while it waits for the gate, then at the next packet read). The
    /// strip is written under a temporary name and moved over `destination` only when complete, so
    /// a failure never leaves a partial file nor loses a strip that was there.
    FilmstripResult generate(const std::filesystem::path& proxy, std::int64_t thumbnailCount,
                             const std::filesystem::path& destination,
                             std::stop_token stop = {}) const;

    /// |width ÷ height| × 72 rounded, at least 1; nothing when it cannot be a picture width.
    static std::optional<std::int64_t> tileWidth(double uprightWidth, double uprightHeight);

private:
    FilmstripResult render(const std::filesystem::path& proxy, std::int64_t thumbnailCount,
                           const std::filesystem::path& destination, std::stop_token stop) const;

    Options options_;
};

} // namespace ZuruvEri
