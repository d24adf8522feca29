#pragma once

#include "ZuruvEri/MediaInput.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <utility>
#include <vector>

namespace ZuruvEri {

/// The presentation times of a video stream's pictures, read from its packets (never decoded)
/// a stretch at a time as they are asked for, and kept. Where a container's index lists decode
/// times only (pictures shown out of the order they are decoded in) or key frames only
/// (Matroska), this is how a reader learns when the pictures around a frame are shown without
/// decoding them. Not safe to share between threads, like the reader that keeps it.
class PictureTimes {
public:
    /// `startTimestamp`: the stream's time zero, in its ticks; `interval`: about a frame, in
    /// ticks (how far a picture can be shown after its decode time is counted in frames).
    PictureTimes(std::filesystem::path file, int streamIndex, std::int64_t startTimestamp,
                 std::int64_t interval, std::stop_token stop);

    /// The times (ticks from the stream's time zero), ascending and each once, of every picture
    /// shown at a time within [from, to]; nothing when the file cannot be read there.
    std::optional<std::vector<std::int64_t>> within(std::int64_t from, std::int64_t to);

private:
    /// Reads the packets from the key frame before `from` until every picture shown by `to` has
    /// been read; false when the file cannot be read.
    bool read(std::int64_t from, std::int64_t to);
    bool known(std::int64_t from, std::int64_t to) const;

    std::filesystem::path file_;
    int index_;
    std::int64_t start_;
    std::int64_t interval_;
    std::stop_token stop_;
    std::optional<MediaInput> input_;
    bool unreadable_ = false;
    std::vector<std::int64_t> times_;                          // ascending, each once
    std::vector<std::pair<std::int64_t, std::int64_t>> known_; // read whole; ascending, apart
};

} // namespace ZuruvEri
