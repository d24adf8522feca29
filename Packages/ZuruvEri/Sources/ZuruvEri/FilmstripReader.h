#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace ZuruvEri {

/// Reads pictures back out of a filmstrip image (one row of equal tiles, left to right in time
/// order). Safe from any thread; takes no media job gate, being one small image.
struct FilmstripReader {
    /// An 8-bit RGB picture, rows packed.
    struct Picture {
        int width = 0;
        int height = 0;
        std::vector<std::uint8_t> rgb;
        bool operator==(const Picture&) const = default;
    };

    /// Tile `index` of a strip of `count` tiles (a count below 1 counts as 1, so the whole
    /// strip is the tile): the columns from index × width ÷ count up to the next tile's.
    /// Nothing when the file is missing, does not read as an image, or `index` lies outside
    /// the strip.
    static std::optional<Picture> tile(const std::filesystem::path& strip, std::int64_t index,
                                       std::int64_t count);
};

} // namespace ZuruvEri
