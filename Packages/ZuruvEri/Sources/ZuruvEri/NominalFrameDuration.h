#pragma once

#include "SwingModel/FrameDuration.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <vector>

struct AVStream;

namespace ZuruvEri {

class MediaInput;

/// The one rule that turns a video stream's timing into a FrameDuration: one frame of the rate
/// the camera recorded at, exactly, so that frame n is picture n of a constant-rate recording
/// of any length and every recorded picture is some frame's picture.
struct NominalFrameDuration {
    /// The shortest frame of a stream as an exact time; `valid` false when unknown.
    struct MinimumFrameDuration {
        std::int64_t value = 0;
        std::int32_t timescale = 0;
        bool valid = false;
    };

    /// Frames per second as an exact fraction, both parts at least 1.
    struct Rate {
        std::int64_t frames = 0;
        std::int64_t seconds = 1;
        bool operator==(const Rate&) const = default;
    };

    /// timescale / nominalRate rounded to whole ticks, over timescale; nothing when the rate is
    /// not above 0, the timescale below 1, the value below 1, or the result is shorter than 0.99
    /// of a valid minimum frame duration. The rule frame durations were found by before they
    /// were exact: what was stored under it is recognised by it (see `earlierRule`).
    static std::optional<SwingModel::FrameDuration>
    derive(float nominalRate, std::int32_t timescale, const MinimumFrameDuration& minimum);

    /// The rate a camera recorded at, from the presentation times (in ticks of
    /// tickNumerator / tickDenominator s, any order) of a stream's pictures, dropped pictures and
    /// jittered stamps together: the rate whose grid the stamps fit best. Each candidate is
    /// judged alike: the measured rate (the interval that fits the stamps best, each counted as
    /// the frame of the grid point nearest it, as the simplest fraction of ticks close to it),
    /// each standard rate (24, 30, 240, …) and its thousandth slower twin (30000/1001, …), and
    /// `guesses` (FFmpeg's). A grid is not the camera's where it leaves clearly more frames
    /// without a picture of their own and pictures without a frame of their own than the grid
    /// leaving fewest, about as many frames empty as filled (a multiple of the rate) or pictures
    /// without a frame as with one (a fraction of it), or more pictures than frames. Of the rest,
    /// those the stamps fit about as closely as the closest: a whole standard rate first, then a
    /// twin, then a guess, then the measured rate. Nothing for fewer than three pictures.
    static std::optional<Rate> cameraRate(std::vector<std::int64_t> times, int tickNumerator,
                                          int tickDenominator, const std::vector<Rate>& guesses);

    /// A camera's grid: its rate, and whether its stamps were cut down to their tick (a picture
    /// of 12.5 ticks stamped 12) rather than rounded to the nearest, which moves where a grid
    /// point falls among the ticks by half a tick.
    struct Grid {
        Rate rate;
        bool truncated = false;
        bool operator==(const Grid&) const = default;
    };

    /// `cameraRate`, with how the stamps were taken to their ticks: of the two ways the readers
    /// map stamps to frames, the one that gives more stamps the frame of the point they gather
    /// about (stamps cut down and then rounded again, as a copy into milliseconds writes them,
    /// are mapped as cut down).
    static std::optional<Grid> cameraGrid(std::vector<std::int64_t> times, int tickNumerator,
                                          int tickDenominator, const std::vector<Rate>& guesses);

    /// The last tick a picture of frame `frame` can be stamped with, one frame being top / bottom
    /// ticks (bottom > 0): for stamps rounded to the nearest tick, the tick at or before the
    /// midpoint between the ticks a picture at this frame's grid point and at the next one's is
    /// stamped with (halves up); for stamps cut down to their tick, the tick at or before the
    /// midpoint from this frame's grid point to the next less half a tick, where a stamp's own
    /// point lies half a tick after it on average.
    static __int128 lastStampOf(__int128 frame, __int128 top, __int128 bottom, bool truncated)
    {
        const auto floorDiv = [](__int128 a, __int128 b) -> __int128 {
            // Readers and the grid's judgement ask this of every stamp, and a division of 64 bits
            // costs a small part of one of 128, where the numbers fit.
            if (b > 0 && a == static_cast<std::int64_t>(a) && b == static_cast<std::int64_t>(b)) {
                const auto n = static_cast<std::int64_t>(a), d = static_cast<std::int64_t>(b);
                const std::int64_t q = n / d;
                return (n % d != 0 && n < 0) ? q - 1 : q;
            }
            const __int128 q = a / b;
            return (a % b != 0 && a < 0) ? q - 1 : q;
        };
        if (truncated)
            return floorDiv((2 * frame + 1) * top - bottom, 2 * bottom);
        const auto tick = [&](__int128 m) { return floorDiv(2 * m * top + bottom, 2 * bottom); };
        return floorDiv(tick(frame) + tick(frame + 1), 2);
    }

    /// The frame of `grid` on which a picture stamped `stamp` (ticks of 1 / tickDenominator s
    /// from the recording's time zero) is first shown: the first whose `lastStampOf` lies at or
    /// after the stamp, as every reader maps them.
    static std::int64_t frameOfStamp(const Grid& grid, int tickDenominator, std::int64_t stamp);

    /// One frame of `rate` exactly: over `timescale` when it is a whole number of ticks, else
    /// over the smallest multiple of `timescale` that makes it whole (2.5/600 is 5/1200), else
    /// as the reduced fraction itself. Nothing when that does not fit.
    static std::optional<SwingModel::FrameDuration> exact(Rate rate, std::int32_t timescale);

    /// A stream's frame duration: one frame of its camera's rate, exactly, over its time base.
    /// The rate is `cameraRate` of the times its index lists for its first few thousand
    /// pictures, or where the index lists key frames only (Matroska), of as many packets read
    /// from `file` (the stream's own file; not read when empty; kept for the file while it is
    /// unchanged), with FFmpeg's real base rate and average rate as its guesses; else that base
    /// rate, else the average rate. Nothing when none is usable.
    /// `truncated`, where given: whether the stamps were found cut down to their tick (see
    /// `Grid`). A stop asked while `file` is read ends the reading with
    /// SwingModel::CancellationError.
    static std::optional<SwingModel::FrameDuration> ofStream(const AVStream& stream,
                                                             const std::filesystem::path& file = {},
                                                             bool* truncated = nullptr,
                                                             std::stop_token stop = {});

    /// The same for stream `streamIndex` of a file already open, its packets read from `input`
    /// itself where they are needed (then it is sought back to the stream's start): no second
    /// opening of the file.
    static std::optional<SwingModel::FrameDuration> ofStream(MediaInput& input, int streamIndex,
                                                             bool* truncated = nullptr);

    /// Forgets the picture times and grids `ofStream` keeps for the last few files, so that its
    /// next call reads and judges a file as on the file's first probe. For measuring that cost;
    /// the answers are the same either way.
    static void forgetKeptAnswers();

    /// What `ofStream` gave before frame durations were exact: `derive` from the average rate,
    /// falling back to the shortest frame. Sessions and fingerprints stored then hold it.
    static std::optional<SwingModel::FrameDuration> earlierRule(const AVStream& stream);

private:
    /// `cameraGrid` judging no grid of the rates `misread`: grids on which the readers, counting
    /// frames from time zero, take two pictures to one frame. `exact` set where every stamp lies
    /// on its frame's tick, one picture on each frame (the readers take each to its own).
    static std::optional<Grid> cameraGrid(std::vector<std::int64_t> times, int tickNumerator,
                                          int tickDenominator, const std::vector<Rate>& guesses,
                                          const std::vector<Rate>& misread, bool& exact);
};

} // namespace ZuruvEri
