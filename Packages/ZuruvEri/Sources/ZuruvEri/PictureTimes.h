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

    /// Reads through `input` (the stream's own file, opened already) until `giveBack`, rather
    /// than through an opening of its own: whoever has just opened the file (the probe) learns
    /// the times without opening it again. `input` is left anywhere; the times read stay known.
    void borrow(MediaInput& input);
    void giveBack();

    /// Keeps `times` (ticks from the stream's time zero, any order): those of every picture
    /// shown from `from` to the end of the file, read by a scan of its packets from a key frame
    /// (as the count of a recording's frames reads its last pictures), so they are not read
    /// again.
    void learn(std::int64_t from, std::vector<std::int64_t> times);

    /// How many packets have been read so far: what the reading has cost.
    std::int64_t packetsRead() const { return packetsRead_; }

private:
    /// Reads the packets from the key frame before `from` (or on from where the last read
    /// stopped, where `from` lies within what it read) until every picture shown by `to` has
    /// been read; false when the file cannot be read.
    bool read(std::int64_t from, std::int64_t to);
    bool known(std::int64_t from, std::int64_t to) const;
    /// Adds times read (any order) to `times_`.
    void keep(std::vector<std::int64_t> read);
    /// Adds [from, to] to `known_`.
    void cover(std::int64_t from, std::int64_t to);

    std::filesystem::path file_;
    int index_;
    std::int64_t start_;
    std::int64_t interval_;
    std::stop_token stop_;
    std::optional<MediaInput> own_;
    MediaInput* input_ = nullptr; // `own_`, a borrowed input, or none yet
    bool unreadable_ = false;
    std::vector<std::int64_t> times_;                          // ascending, each once
    std::vector<std::pair<std::int64_t, std::int64_t>> known_; // read whole; ascending, apart
    /// Where the input stands after the last read, when it stopped before the file's end: every
    /// picture shown up to this time since the start of its range in `known_` has been read, and
    /// every packet still to read is decoded after it.
    std::optional<std::int64_t> stoppedAt_;
    std::int64_t packetsRead_ = 0;
};

} // namespace ZuruvEri
