#pragma once

#include "SwingModel/FrameDuration.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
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

    /// The rate a camera recorded at: the rate of `cameraGrid`. Nothing for fewer than three
    /// pictures.
    static std::optional<Rate> cameraRate(std::vector<std::int64_t> times, int tickNumerator,
                                          int tickDenominator, const std::vector<Rate>& guesses);

    /// A camera's grid: its rate, and whether its stamps were cut down to their tick (a picture
    /// of 12.5 ticks stamped 12) rather than rounded to the nearest, which moves where a grid
    /// point falls among the ticks by half a tick.
    struct Grid {
        Rate rate;
        bool truncated = false;
        /// How many of its frames make one frame of the rate it was found as a multiple of:
        /// more than one where that rate's own grid leaves a picture unshown.
        std::int64_t split = 1;
        /// Whether the readers count its frames from the first picture's stamp though that lies
        /// within half a frame of time zero (see `origin`).
        bool fromFirstPicture = false;
        bool operator==(const Grid&) const = default;
    };

    /// The grid a camera recorded on, from the presentation times of a stream's pictures (in
    /// ticks of tickNumerator / tickDenominator s, any order), dropped pictures and jittered
    /// stamps together. A fixed list of candidate grids is weighed, each in one pass over the
    /// stamps: every standard rate (24, 30, 240, ...) and its thousandth slower twin
    /// (30000/1001, ...), `guesses` (FFmpeg's), the rates the stamps give by a fit from the gap
    /// most of them lie apart and a few of its parts, each of those taken up to four times, and
    /// the finest grid parting every two stamps. Chosen in the order of what makes a grid the
    /// camera's: no picture lost as the readers show them (`neverShown`); stamps that lie on a
    /// grid to their ticks' rounding are that grid's, however many of its frames are empty, the
    /// coarsest such; else, of the grids holding the stamps about as closely as the closest,
    /// the coarsest; where grids are as coarse, a whole standard rate, then a twin (a whole rate
    /// the stamps' drift over all of them tells from its twin, the one it tells), then a guess,
    /// then a measured rate. Where none shows every picture, the grid of one tick.
    /// Where the first stamp lies off time zero and that grid leaves doubt, the stamps are judged
    /// counted from the first picture too, and the grid so found taken where it shows them
    /// better (`Grid::fromFirstPicture`). Stamps copied from a phone's clock of 600 ticks into
    /// milliseconds are judged on that clock, and the grid so found taken where it shows every
    /// picture in milliseconds. Nothing for fewer than three pictures.
    static std::optional<Grid> cameraGrid(std::vector<std::int64_t> times, int tickNumerator,
                                          int tickDenominator, const std::vector<Rate>& guesses);

    /// The same, looking at `stop` between candidates: a stop asked ends the judgement with
    /// SwingModel::CancellationError.
    static std::optional<Grid> cameraGrid(std::vector<std::int64_t> times, int tickNumerator,
                                          int tickDenominator, const std::vector<Rate>& guesses,
                                          std::stop_token stop);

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

    /// `frameOfStamp` on the grid of `top` / `bottom` ticks a frame (`lastStampOf`'s terms).
    static __int128 firstFrameAtOrAfter(std::int64_t stamp, __int128 top, __int128 bottom,
                                        bool truncated);

    /// Where two pictures are nearest one frame beside a frame nearest none: the latest stamp of
    /// a picture shown at frame `frame`, one of the two taking the empty frame; nothing where no
    /// picture moves past the midpoint. `stamps`: ascending and distinct, those after
    /// `lastStamp(frame - 2)` up to `lastStamp(frame + 2)` at least (more are passed over).
    /// `gridTick(k)`: the tick a picture at frame k's point is stamped with.
    template <typename GridTick, typename LastStamp>
    static std::optional<std::int64_t>
    partedLatest(std::int64_t frame, std::span<const std::int64_t> stamps, const GridTick& gridTick,
                 const LastStamp& lastStamp)
    {
        // Judged one stamp at a time, two pictures can both be nearest one frame while a frame
        // beside it is nearest none (at 240 fps in whole milliseconds, a picture stamped late at
        // 7 and the next at 8 are both nearest frame 2's 8, and frame 1's 4 has neither): then
        // one picture would never be shown. The one farther from the frame's point takes the
        // empty frame on its side; where that side is not empty, the other one takes its own
        // side's. Three or more on one frame stay as they are.
        const auto midpoint = [&](std::int64_t k) {
            return static_cast<std::int64_t>(lastStamp(k));
        };
        // Frames frame − 1 … frame + 2, and the stamps nearest each.
        const std::int64_t from = midpoint(frame - 2);
        const std::int64_t to = midpoint(frame + 2);
        // Only whether a frame has none, two or more matters, and which the first two are: kept
        // in place, as every reader asks this of every frame it maps.
        struct Nearest {
            std::array<std::int64_t, 2> first{};
            std::size_t count = 0;
            bool empty() const { return count == 0; }
            std::size_t size() const { return count; }
            std::int64_t operator[](std::size_t k) const { return first[k]; }
        };
        std::array<Nearest, 4> nearest;
        const std::array<std::int64_t, 3> edges = {midpoint(frame - 1), midpoint(frame),
                                                   midpoint(frame + 1)};
        for (const std::int64_t s : stamps) {
            if (s <= from || s > to)
                continue;
            std::size_t k = 0;
            while (k < 3 && s > edges[k])
                ++k;
            if (nearest[k].count < 2)
                nearest[k].first[nearest[k].count] = s;
            ++nearest[k].count;
        }
        const auto distance = [&](std::int64_t s, std::int64_t k) {
            const auto d = static_cast<__int128>(s) - gridTick(k);
            return d < 0 ? -d : d;
        };
        // Whether of two pictures a < b nearest frame k, the earlier goes to frame k − 1 (where
        // `before` is empty), the later to k + 1 (where `after` is empty), or neither.
        enum class Moves { none, earlier, later };
        const auto moves = [&](const Nearest& two, std::int64_t k, bool before, bool after) {
            if (distance(two[0], k) >= distance(two[1], k)) // the earlier is farther
                return before ? Moves::earlier : after ? Moves::later : Moves::none;
            return after ? Moves::later : before ? Moves::earlier : Moves::none;
        };
        // The next frame's earlier picture comes back to this one.
        if (nearest[1].empty() && nearest[2].size() == 2 &&
            moves(nearest[2], frame + 1, true, nearest[3].empty()) == Moves::earlier)
            return nearest[2][0];
        // This frame's later picture goes on to the next one.
        if (nearest[1].size() == 2 && nearest[2].empty() &&
            moves(nearest[1], frame, nearest[0].empty(), true) == Moves::later)
            return nearest[1][1] - 1;
        return std::nullopt;
    }

    /// One frame of `grid` in whole ticks of 1 / `tickDenominator` s, as the readers step by it.
    static std::int64_t frameTicks(const Grid& grid, int tickDenominator)
    {
        const __int128 top = static_cast<__int128>(tickDenominator) * grid.rate.seconds;
        const __int128 bottom = grid.rate.frames;
        return static_cast<std::int64_t>((2 * top + bottom) / (2 * bottom));
    }

    /// The stamp the readers count a grid's frames from, its first picture stamped `start` and a
    /// frame `interval` ticks: time zero where that picture is stamped within half a frame of it,
    /// early or late (a jittered stamp like any other, not the grid's start), else that picture's
    /// own stamp.
    static std::int64_t origin(std::int64_t start, std::int64_t interval)
    {
        return start >= -(interval / 2) && start <= interval / 2 ? 0 : start;
    }

    /// The stamp the readers count the frames of `grid` from, for pictures stamped `times`
    /// (ascending): as above from the first, or that stamp itself where the grid says so.
    static std::int64_t origin(const std::vector<std::int64_t>& times, const Grid& grid,
                               int tickDenominator);

    /// How many pictures of stamps `times` (ticks of 1 / `tickDenominator` s, ascending and
    /// distinct) no frame of `grid` shows as the readers show them: counted from their `origin`,
    /// each frame the last picture stamped by its `lastStampOf` (two pictures parted as
    /// `partedLatest` parts them), or by its own tick and a quarter of a frame where that is
    /// later.
    static std::int64_t neverShown(const std::vector<std::int64_t>& times, const Grid& grid,
                                   int tickDenominator);

    /// One frame of `rate` exactly: over `timescale` when it is a whole number of ticks, else
    /// over the smallest multiple of `timescale` that makes it whole (2.5/600 is 5/1200), else
    /// as the reduced fraction itself. Nothing when that does not fit.
    static std::optional<SwingModel::FrameDuration> exact(Rate rate, std::int32_t timescale);

    /// A stream's frame duration: one frame of its camera's rate, exactly, over its time base.
    /// The rate is `cameraRate` of the presentation times of its first few thousand pictures:
    /// those its index lists where the index lists every picture and no picture is decoded
    /// before an earlier one is shown (its times are then the pictures' own), else as many read
    /// from the packets of `file` (the stream's own file; not read when empty; kept for the file
    /// while it is unchanged), with FFmpeg's real base rate and average rate as its guesses; else
    /// that base rate, else the average rate. Nothing when none is usable.
    /// `truncated`, where given: whether the stamps were found cut down to their tick (see
    /// `Grid`). A stop asked while `file` is read ends the reading with
    /// SwingModel::CancellationError.
    static std::optional<SwingModel::FrameDuration> ofStream(const AVStream& stream,
                                                             const std::filesystem::path& file = {},
                                                             bool* truncated = nullptr,
                                                             std::stop_token stop = {});

    /// The same for stream `streamIndex` of a file already open, its packets read from `input`
    /// itself where they are needed (then it is sought back to the stream's start): no second
    /// opening of the file. The judgement looks at the input's own stop.
    /// `split`, where given: the grid's `Grid::split`. `origin`, where given: the stamp (the
    /// stream's ticks) the readers count the grid's frames from, `origin` of the stamps judged;
    /// nothing where the grid was not judged from them.
    static std::optional<SwingModel::FrameDuration>
    ofStream(MediaInput& input, int streamIndex, bool* truncated = nullptr,
             std::int64_t* split = nullptr, std::optional<std::int64_t>* origin = nullptr);

    /// Forgets the picture times and grids `ofStream` keeps for the last few files, so that its
    /// next call reads and judges a file as on the file's first probe. For measuring that cost;
    /// the answers are the same either way.
    static void forgetKeptAnswers();

    /// What `ofStream` gave before frame durations were exact: `derive` from the average rate,
    /// falling back to the shortest frame. Sessions and fingerprints stored then hold it.
    static std::optional<SwingModel::FrameDuration> earlierRule(const AVStream& stream);

private:
    struct Seeded;

    /// Whether `neverShown` is 0: known at the first picture lost.
    static bool everyPictureShown(const std::vector<std::int64_t>& times, const Grid& grid,
                                  int tickDenominator);
    /// `neverShown`, or where `untilOne`, 1 at the first picture lost.
    static std::int64_t neverShown(const std::vector<std::int64_t>& times, const Grid& grid,
                                   int tickDenominator, bool untilOne);

    /// `cameraGrid` of stamps ascending and distinct, in ticks of 1 / `tickDenominator` s, on
    /// the clock they were stamped by.
    static std::optional<Grid> judge(const std::vector<std::int64_t>& times, int tickDenominator,
                                     const std::vector<Rate>& guesses, std::stop_token stop);
    /// `cameraGrid` of stamps ascending and distinct, in ticks of 1 / `tickDenominator` s, each
    /// grid's frames counted from `origin` of its first stamp. `seeded`, where given: what the
    /// fits of the rates the stamps give found, which the same stamps shifted share: taken from
    /// it where it holds them, else put there.
    static std::optional<Grid> judgeFromZero(const std::vector<std::int64_t>& times,
                                             int tickDenominator, const std::vector<Rate>& guesses,
                                             std::stop_token stop, Seeded* seeded = nullptr);
};

} // namespace ZuruvEri
