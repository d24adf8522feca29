#include "ZuruvEri/NominalFrameDuration.h"

#include "ZuruvEri/Ffmpeg.h"
#include "ZuruvEri/FfmpegError.h"
#include "ZuruvEri/FfmpegHandles.h"
#include "ZuruvEri/MediaInput.h"

#include "SwingModel/Cancellation.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <complex>
#include <deque>
#include <limits>
#include <mutex>
#include <numbers>
#include <numeric>
#include <span>
#include <tuple>
#include <type_traits>
#include <utility>

#include <sys/stat.h>

namespace ZuruvEri {

namespace {

using Rate = NominalFrameDuration::Rate;

/// The whole rates cameras record at. Each has a twin a thousandth slower (30000/1001 beside 30),
/// as cameras made for colour television record.
constexpr std::array<std::int64_t, 17> wholeRates = {24,  25,  30,  48,  50,  60,  90,  100, 120,
                                                     150, 180, 200, 240, 250, 300, 480, 960};

/// How many of a stream's first pictures are measured: enough that a drift of a thousandth
/// (30000/1001 against 30, 240000/1001 against 240 in ticks of 1 ms) stands out of a few ticks of
/// jitter, ten seconds and more of most recordings.
constexpr std::size_t measuredPictures = 2400;

/// `std::floor(v)`, every bit of it, inline: placing thousands of stamps on hundreds of grids
/// takes the floor of two quotients for each stamp, and the library's is a call on the processors
/// this builds for. Below 2^52 a double converts to a whole number of 64 bits exactly; at or above
/// it (and for infinities and NaN) it is its own floor.
inline double floorOf(double v)
{
    if (!(std::fabs(v) < 0x1p52))
        return v;
    double whole = static_cast<double>(static_cast<std::int64_t>(v));
    whole -= whole > v ? 1 : 0;
    return std::copysign(whole, v); // -0 stays -0, and no other whole number changes sign
}

/// How many places a picture can be decoded before or after it is shown, at most: the packets
/// read past the pictures measured, so that the first of them in the order they are shown are all
/// among those read.
constexpr std::size_t reorderedPictures = 16;

/// The stop the judgement of a grid under way on this thread looks at. Its searches run long on
/// stamps no camera writes (bursts, ramps, gaps of trillions of ticks), and a stop asked of the
/// reading or the probe that asked for it must end it there.
thread_local std::stop_token judgementStop;

/// Looks at `judgementStop` once in so many calls: often enough to see a stop at once, rarely
/// enough to cost nothing beside the work between.
inline void lookAtTheStop()
{
    thread_local std::uint32_t calls = 0;
    if ((++calls & 1023u) == 0)
        SwingModel::throwIfCancelled(judgementStop);
}

/// The presentation times of the first pictures of stream `index`, in the order they are shown,
/// read from `input`'s packets from where it stands (without decoding); nothing when it cannot be
/// read. Decoding times are no picture's: where pictures are shown out of the order they are
/// decoded in, they are shifted against the pictures and made up in front.
std::vector<std::int64_t> readPacketTimes(MediaInput& input, int index)
{
    std::vector<std::int64_t> times;
    bool whole = true; // read to the file's end
    try {
        PacketPtr packet = makePacket();
        // Other streams' packets count too, so a file whose pictures are few or far between is
        // not read to its end.
        const std::size_t wanted = measuredPictures + reorderedPictures;
        std::size_t read = 0;
        whole = false;
        while (times.size() < wanted) {
            if (read++ >= 20 * wanted)
                break;
            if (!input.readPacket(*packet)) {
                whole = true;
                break;
            }
            if (packet->stream_index != index || (packet->flags & AV_PKT_FLAG_DISCARD))
                continue;
            const std::int64_t time = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
            if (time != AV_NOPTS_VALUE)
                times.push_back(time);
        }
    } catch (const SwingModel::CancellationError&) {
        // A reading stopped midway is no answer to keep for the file.
        throw;
    } catch (const std::exception&) {
        times.clear();
    }
    std::sort(times.begin(), times.end());
    // Read in the order they are decoded, the last few pictures shown before the last read may
    // still be to come: only the first so many in the order they are shown are certain.
    if (!whole && times.size() > measuredPictures)
        times.resize(measuredPictures);
    return times;
}

/// The last few answers of a costly reading or judgement, each kept with the very `Key` it was
/// found from, so an answer is only ever handed for what gave it.
template <typename Key, typename Value> class RecentAnswers {
public:
    template <typename Find> Value answer(Key key, const Find& find)
    {
        {
            std::lock_guard lock(mutex_);
            for (const auto& [k, v] : answers_)
                if (k == key)
                    return v;
        }
        Value value = find(key);
        std::lock_guard lock(mutex_);
        if (std::none_of(answers_.begin(), answers_.end(),
                         [&](const auto& kept) { return kept.first == key; })) {
            answers_.emplace_front(std::move(key), value);
            if (answers_.size() > 8)
                answers_.pop_back();
        }
        return value;
    }

    void forget()
    {
        std::lock_guard lock(mutex_);
        answers_.clear();
    }

private:
    std::mutex mutex_;
    std::deque<std::pair<Key, Value>> answers_;
};

/// A stream of a file as it stands: the same file, not written since.
struct SameFile {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    std::int64_t modifiedSeconds = 0;
    std::int64_t modifiedNanoseconds = 0;
    std::int64_t changedSeconds = 0;
    std::int64_t changedNanoseconds = 0;
    int index = 0;
    bool operator==(const SameFile&) const = default;
};

RecentAnswers<SameFile, std::vector<std::int64_t>>& measuredTimes()
{
    static RecentAnswers<SameFile, std::vector<std::int64_t>> measured;
    return measured;
}

/// The presentation times of the first pictures of stream `index` of `file`, read from its
/// packets by `readTimes`; nothing when it cannot be read. Every reader of a file asks, and reading
/// thousands of packets takes a moment: the last few files' answers are kept while the file is the
/// same (the same file, not written since).
template <typename Read>
std::vector<std::int64_t> packetTimes(const std::filesystem::path& file, int index,
                                      const Read& readTimes)
{
    struct stat status {};
    if (::stat(file.c_str(), &status) != 0)
        return readTimes();
    return measuredTimes().answer(SameFile{status.st_dev, status.st_ino, status.st_size,
                                           status.st_mtim.tv_sec, status.st_mtim.tv_nsec,
                                           status.st_ctim.tv_sec, status.st_ctim.tv_nsec, index},
                                  [&](const SameFile&) { return readTimes(); });
}

/// Where `f`, convex from `a` to `b`, is least: narrowed by thirds until within `enough`, or
/// `steps` times.
template <typename F>
double lowestOfConvex(const F& f, double a, double b, double enough, int steps)
{
    for (int k = 0; k < steps && b - a > enough; ++k) {
        const double m1 = a + (b - a) / 3, m2 = b - (b - a) / 3;
        if (f(m1) <= f(m2))
            b = m2;
        else
            a = m1;
    }
    return (a + b) / 2;
}

std::optional<Rate> reduced(std::int64_t frames, std::int64_t seconds)
{
    if (frames < 1 || seconds < 1)
        return std::nullopt;
    const std::int64_t g = std::gcd(frames, seconds);
    return Rate{frames / g, seconds / g};
}

std::optional<Rate> rateOf(AVRational rational)
{
    return reduced(rational.num, rational.den);
}

__int128 gcd128(__int128 a, __int128 b)
{
    while (b != 0) {
        const __int128 r = a % b;
        a = b;
        b = r;
    }
    return a < 0 ? -a : a;
}

double ratio(Rate r)
{
    return static_cast<double>(r.frames) / static_cast<double>(r.seconds);
}

/// The rates a camera records at, in the order they go where stamps cannot tell them apart: the
/// standard rates, their thousandth slower twins, then FFmpeg's `guesses`.
std::vector<Rate> standardFirst(const std::vector<Rate>& guesses)
{
    std::vector<Rate> rates;
    for (const std::int64_t r : wholeRates)
        rates.push_back({r, 1});
    for (const std::int64_t r : wholeRates)
        rates.push_back({r * 1000, 1001});
    rates.insert(rates.end(), guesses.begin(), guesses.end());
    return rates;
}

/// Each of the first `count` stamps `x` (ascending) as its place on the grid of `interval`, a turn
/// (a unit complex number), handed to `take` in order. Searches ask this of thousands of stamps for
/// hundreds of intervals, and a sine and cosine of each would cost most of a judgement: each is
/// found from the one before by the turn of the gap between them (a recording's gaps take few
/// values, kept in a small table), and taken anew every 256 stamps so that rounding does not
/// build up.
template <typename Take>
void forEachTurn(const std::vector<std::int64_t>& x, std::size_t count, double interval,
                 const Take& take)
{
    const auto turnOf = [&](std::int64_t ticks) {
        const double turn = static_cast<double>(ticks) / interval;
        return std::polar(1.0, 2 * std::numbers::pi * (turn - std::rint(turn)));
    };
    std::array<std::pair<std::int64_t, std::complex<double>>, 64> gapTurns;
    gapTurns.fill({-1, {}});
    std::complex<double> at;
    for (std::size_t k = 0; k < count; ++k) {
        lookAtTheStop();
        if (k % 256 == 0) {
            at = turnOf(x[k]);
        } else {
            const std::int64_t gap = x[k] - x[k - 1];
            auto& known = gapTurns[static_cast<std::size_t>(gap) % gapTurns.size()];
            if (known.first != gap)
                known = {gap, turnOf(gap)};
            const std::complex<double> by = known.second;
            at = {at.real() * by.real() - at.imag() * by.imag(),
                  at.real() * by.imag() + at.imag() * by.real()};
        }
        take(at);
    }
}

/// How closely stamps gather at one point of a grid's period (0: spread evenly, as a wrong
/// interval's drift spreads them; their number: at one point), and that point in ticks.
struct Gathering {
    double strength = 0;
    double phase = 0; // ticks

    static Gathering of(const std::vector<std::int64_t>& x, std::size_t head, double interval)
    {
        double c = 0, s = 0;
        forEachTurn(x, head, interval, [&](std::complex<double> at) {
            c += at.real();
            s += at.imag();
        });
        return {std::hypot(c, s), std::atan2(s, c) / (2 * std::numbers::pi) * interval};
    }
};

/// Narrows `interval`, where the first `head` stamps `x` gather with `strength` and a scan in
/// steps of `step` ticks found them gather most, to where they gather most within a step of it:
/// in three rounds of 17 tries, each an eighth as far apart as the one before.
void refineGathering(const std::vector<std::int64_t>& x, std::size_t head, double step,
                     double& interval, double& strength)
{
    for (double fine = step / 8; fine > step / 1000; fine /= 8) {
        const double centre = interval;
        for (int k = -8; k <= 8; ++k)
            if (const double g = Gathering::of(x, head, centre + k * fine).strength; g > strength)
                strength = g, interval = centre + k * fine;
    }
}

/// The least and the most of the stamps' distances from their grid points, in ticks, `off(k)`
/// being stamp k's.
template <typename Off> std::pair<double, double> extremesOf(std::size_t stamps, const Off& off)
{
    // Searches ask this of thousands of stamps hundreds of times: four runs side by side, as the
    // least and the most do not depend on the order the stamps are taken in.
    constexpr std::size_t runs = 4;
    constexpr double none = std::numeric_limits<double>::infinity();
    std::array<double, runs> lowest{none, none, none, none}, highest{-none, -none, -none, -none};
    std::size_t k = 0;
    for (; k + runs <= stamps; k += runs)
        for (std::size_t r = 0; r < runs; ++r) {
            const double d = off(k + r);
            lowest[r] = std::min(lowest[r], d);
            highest[r] = std::max(highest[r], d);
        }
    for (; k < stamps; ++k) {
        const double d = off(k);
        lowest[0] = std::min(lowest[0], d);
        highest[0] = std::max(highest[0], d);
    }
    return {*std::min_element(lowest.begin(), lowest.end()),
            *std::max_element(highest.begin(), highest.end())};
}

/// How well stamps fit the grid of a frame interval: how closely they gather at its points (the
/// mean cosine of each one's distance from the point they gather at, in turns of the grid: 1 all
/// on the points, about 0 spread evenly as a wrong interval's drift spreads them), the standard
/// error of that; and, each stamp counted as the frame of the point nearest it with the grid
/// shifted to where that leaves fewest misplaced, how many frames from the first stamp's to the
/// last's are filled, how many left without a stamp and how many stamps share a frame.
struct GridFit {
    double strength = 0;
    double error = 0;
    std::int64_t filled = 0;
    std::int64_t empty = 0;
    std::int64_t crowded = 0;

    /// Frames without a picture of their own and pictures without a frame of their own.
    std::int64_t misplaced() const { return empty + crowded; }

    /// A grid that leaves about as many frames empty as filled is a multiple of the camera's;
    /// one that leaves about as many pictures without a frame of their own as with one, a
    /// fraction of it.
    bool multiple() const { return 2 * empty >= filled || 2 * crowded >= filled; }

    /// More pictures than frames from the first stamp's to the last's: some can never have a
    /// frame of their own, on any shift of the grid (a camera drops pictures, it never records
    /// two for one frame).
    std::int64_t unplaceable() const { return crowded - empty; }

    static GridFit of(const std::vector<std::int64_t>& x, double interval)
    {
        double c = 0, s = 0, cc = 0, ss = 0, cs = 0;
        forEachTurn(x, x.size(), interval, [&](std::complex<double> at) {
            const double ci = at.real(), si = at.imag();
            c += ci, s += si, cc += ci * ci, ss += si * si, cs += ci * si;
        });
        const auto n = static_cast<double>(x.size());
        GridFit fit;
        fit.strength = std::hypot(c, s) / n;
        const double phase = std::atan2(s, c);
        const double along = std::cos(phase), across = std::sin(phase);
        const double squares =
            (along * along * cc + 2 * along * across * cs + across * across * ss) / n;
        fit.error = std::sqrt(std::max(squares - fit.strength * fit.strength, 0.0) / n);
        // Where the stamps gather, and where jitter of half a frame or more leaves fewer
        // misplaced (the points they gather at may lie between the camera's): each eighth of
        // the interval.
        constexpr int shifts = 9;
        std::array<double, shifts> shift{}, previous{}, first{};
        std::array<std::int64_t, shifts> filled{};
        for (int k = 0; k < shifts; ++k)
            shift[static_cast<std::size_t>(k)] = k == 8 ? phase / (2 * std::numbers::pi) : k / 8.0;
        const double perTick = 1 / interval;
        for (std::size_t j = 0; j < shifts; ++j) {
            first[j] = previous[j] = std::rint(static_cast<double>(x[0]) * perTick - shift[j]);
            filled[j] = 1;
        }
        // Without a branch, so that the shifts are taken side by side.
        for (std::size_t k = 1; k < x.size(); ++k) {
            const double at = static_cast<double>(x[k]) * perTick;
            for (std::size_t j = 0; j < shifts; ++j) {
                const double frame = std::rint(at - shift[j]);
                filled[j] += frame != previous[j];
                previous[j] = frame;
            }
        }
        for (std::size_t j = 0; j < shifts; ++j) {
            const std::int64_t empty =
                static_cast<std::int64_t>(previous[j] - first[j]) + 1 - filled[j];
            const std::int64_t crowded = static_cast<std::int64_t>(x.size()) - filled[j];
            if (j == 0 || empty + crowded < fit.misplaced())
                fit.filled = filled[j], fit.empty = empty, fit.crowded = crowded;
        }
        return fit;
    }
};

/// How far a grid's interval may lie from the one that fits the stamps best, in standard errors
/// of that one, and the grid still fit them as well: a whole rate, its thousandth slower twin and
/// a neighbouring rate part by more than this over the thousands of pictures measured, while
/// jitter (random, or a step of half a frame as phones make) moves the fitted interval by less.
constexpr double fitsAsWell = 5;

/// Of grids' fits, those that fit as a camera's grid: not a multiple or a fraction of another,
/// and leaving not clearly more misplaced than the fewest any leaves (a grid of four thirds of
/// the interval gathers stamps jittered by a large part of a frame as closely, and leaves one
/// frame in four empty) unless the stamps gather on it clearly more closely than on that one:
/// where a camera drops pictures in a pattern that repeats (two in every seventeen), its stamps
/// also fall one to a frame on a grid of that pattern's period over the pictures kept, spread up
/// to half its frame about the points, while the camera's own grid holds them within their
/// ticks and leaves the dropped frames empty.
template <typename Fits> std::vector<bool> camerasOf(const Fits& fits, std::size_t stamps)
{
    const auto spare = static_cast<std::int64_t>(std::sqrt(static_cast<double>(stamps)));
    const GridFit* least = nullptr;
    for (const GridFit& fit : fits)
        if (!fit.multiple() && fit.unplaceable() <= spare &&
            (!least || fit.misplaced() < least->misplaced() ||
             (fit.misplaced() == least->misplaced() && fit.strength > least->strength)))
            least = &fit;
    std::vector<bool> viable;
    for (const GridFit& fit : fits)
        viable.push_back(
            least && !fit.multiple() && fit.unplaceable() <= spare &&
            (fit.misplaced() <= least->misplaced() + least->misplaced() / 16 + spare / 2 ||
             (fit.crowded <= least->crowded + spare / 2 &&
              fit.strength - fitsAsWell * fit.error >
                  least->strength + fitsAsWell * least->error)));
    return viable;
}

/// What a grid does to a recording's pictures: each stamp taken to the frame whose point is
/// nearest it, the grid set where that leaves the stamps' distances from their points least
/// spread; and where two pictures would fall to one frame, the earlier taken to an empty frame
/// before it, as the readers part them, else the later taken to the next frame free, as no
/// camera records two pictures for one frame (a lost picture). `width`: how far apart the stamps'
/// distances from their points then spread, in ticks (less than a tick where every stamp lies on
/// the grid to its tick's rounding; growing with every picture where the grid is coarser than
/// the camera's and has no frame to spare); `frames`: how many frames from the first stamp's to
/// the last's; `forced`: the pictures that were taken on so; `near`: those within a quarter of a
/// frame of where most lie.
struct Placement {
    double width = 0;
    std::int64_t frames = 0;
    std::int64_t forced = 0;
    std::int64_t near = 0;
    double start = 0; // ticks: where the grid's frames start

    /// `counted`: whether `near` is counted (it takes a sort of the stamps).
    static Placement of(const std::vector<std::int64_t>& x, double interval, bool counted = true)
    {
        return *placed(x, interval, counted, false, TakesAny{});
    }

    /// Each picture's frame on the grid whose frames start at `start` ticks, as `of` takes them.
    static std::vector<std::int64_t> framesFrom(const std::vector<std::int64_t>& x, double interval,
                                                double start)
    {
        std::vector<std::int64_t> frames;
        from(x, interval, start, false, false, &frames);
        return frames;
    }

    /// `of(x, interval, counted)` where the grid loses no picture; where it loses one, a placement
    /// that says only that (`forced` 1), found without placing every stamp: most grids coarser
    /// than the camera's lose one early, or have fewer frames than pictures.
    static Placement orLoss(const std::vector<std::int64_t>& x, double interval,
                            bool counted = true)
    {
        return *placed(x, interval, counted, true, TakesAny{});
    }

    /// Whether the grid loses a picture: `of(x, interval).forced != 0`, without counting how many.
    static bool loses(const std::vector<std::int64_t>& x, double interval)
    {
        return placed(x, interval, false, true, TakesAny{})->forced != 0;
    }

    /// Whether the grid loses a picture wherever its frames start: where `loses` finds it does,
    /// its frames started at each of `starts` places spread evenly over a frame too. Over a few
    /// dozen stamps jittered by nearly half a frame, neither the widest empty stretch nor the
    /// point they gather about tells where the camera's frames part them (a tenth of a frame
    /// is left between the stamps of two frames, and a few dozen of them miss it by as much).
    static bool losesWherever(const std::vector<std::int64_t>& x, double interval, int starts)
    {
        if (!loses(x, interval))
            return false;
        if (static_cast<double>(x.back() - x.front()) / interval + 3 <
            static_cast<double>(x.size()) - 1)
            return true;
        for (int k = 0; k < starts; ++k)
            if (from(x, interval, interval * k / starts, false, true).forced == 0)
                return false;
        return true;
    }

    /// `of(x, interval, false)` where the grid loses no picture, unless it cannot spread the
    /// stamps so little that `mayTake` (of a spread in ticks, the less the likelier) takes it;
    /// nothing where it loses one or cannot. Searches place the stamps on many grids to keep
    /// one, and most of those lose a picture early or spread the stamps too far on any shift.
    template <typename MayTake>
    static std::optional<Placement> lossless(const std::vector<std::int64_t>& x, double interval,
                                             const MayTake& mayTake)
    {
        auto p = placed(x, interval, false, true, mayTake);
        if (!p || p->forced != 0)
            return std::nullopt;
        return p;
    }

private:
    struct TakesAny {
        bool operator()(double) const { return true; }
    };

    /// `of`; with `lossOnly`, the placing stops at the first picture lost (`forced` then 1
    /// however many more would be); nothing where `mayTake` cannot take the least spread any
    /// shift of the grid leaves.
    template <typename MayTake>
    static std::optional<Placement> placed(const std::vector<std::int64_t>& x, double interval,
                                           bool counted, bool lossOnly, const MayTake& mayTake)
    {
        const std::size_t n = x.size();
        // Pictures keep their order, one to a frame, so a grid with fewer frames from the first
        // stamp's to the last's than pictures loses one on any shift (a frame's room for the
        // first picture taken back, and one for rounding): most of a search's grids, told without
        // placing a stamp.
        if (lossOnly &&
            static_cast<double>(x.back() - x.front()) / interval + 3 < static_cast<double>(n) - 1)
            return Placement{0, 0, 1, 0};
        // On any shift of the grid the stamps spread over all of the frame but its widest empty
        // stretch, give or take their places' rounding; a few of them spread over no more, and
        // tell a grid that spreads them too far for `mayTake` without placing all.
        const double rounding =
            1e-9 * interval + 1e-12 * (std::fabs(static_cast<double>(x.front())) +
                                       std::fabs(static_cast<double>(x.back())) + 2 * interval);
        const double justBelow = std::nextafter(interval, 0.0);
        const auto placeOf = [&](std::int64_t stamp) {
            const auto t = static_cast<double>(stamp);
            return std::clamp(t - interval * floorOf(t / interval), 0.0, justBelow);
        };
        constexpr std::size_t sampled = 64;
        constexpr double none = std::numeric_limits<double>::infinity();
        // The widest stretch of the frame that `places` leave empty (at least a bucket, as no
        // stretch inside one is wider), and where it ends. A bit of `held` tells each bucket
        // holding a place, so that only those are filled and walked: on a grid of a whole number
        // of ticks, thousands of stamps of whole ticks fall in a few dozen of thousands of
        // buckets. A bucket's places all lie below the next one's, so the first bucket held
        // holds the lowest place and the last the highest.
        const auto widestEmpty = [&](const auto& places, auto&& buckets, auto&& held) {
            const std::size_t count = buckets.size();
            std::fill(held.begin(), held.end(), std::uint64_t{0});
            for (const double w : places) {
                const std::size_t i = std::min(
                    count - 1, static_cast<std::size_t>(w / interval * static_cast<double>(count)));
                auto& b = buckets[i];
                std::uint64_t& word = held[i / 64];
                const std::uint64_t bit = std::uint64_t{1} << (i % 64);
                if (word & bit) {
                    b.first = std::min(b.first, w);
                    b.second = std::max(b.second, w);
                } else {
                    word |= bit;
                    b = {w, w};
                }
            }
            const auto lowestHeld = [&](std::size_t j, std::uint64_t word) {
                return j * 64 + static_cast<std::size_t>(std::countr_zero(word));
            };
            double first = none, last = -none;
            for (std::size_t j = 0; j < held.size(); ++j)
                if (held[j] != 0) {
                    first = buckets[lowestHeld(j, held[j])].first;
                    break;
                }
            for (std::size_t j = held.size(); j-- > 0;)
                if (held[j] != 0) {
                    const auto highest = 63 - static_cast<std::size_t>(std::countl_zero(held[j]));
                    last = buckets[j * 64 + highest].second;
                    break;
                }
            double widest = first + interval - last, start = first, previous = -none;
            for (std::size_t j = 0; j < held.size(); ++j)
                for (std::uint64_t word = held[j]; word != 0; word &= word - 1) {
                    const auto& [low, high] = buckets[lowestHeld(j, word)];
                    if (previous != -none && low - previous > widest)
                        widest = low - previous, start = low;
                    previous = high;
                }
            return std::pair{std::max(widest, interval / static_cast<double>(count)), start};
        };
        constexpr bool bounded = !std::is_same_v<MayTake, TakesAny>;
        if constexpr (bounded) {
            // A few spread over the recording, then more.
            std::array<double, 4 * sampled> some{};
            std::array<std::pair<double, double>, 4 * sampled> buckets;
            std::array<std::uint64_t, 4 * sampled / 64> held;
            for (std::size_t count = sampled; count <= 4 * sampled && 2 * count < n; count *= 4) {
                // Stamp k·(n − 1) / (count − 1) for each k, stepped to without dividing.
                const std::size_t whole = (n - 1) / (count - 1), part = (n - 1) % (count - 1);
                for (std::size_t k = 0, at = 0, over = 0; k < count; ++k) {
                    some[k] = placeOf(x[at]);
                    at += whole, over += part;
                    if (over >= count - 1)
                        ++at, over -= count - 1;
                }
                const auto widest =
                    widestEmpty(std::span(some.data(), count), std::span(buckets.data(), count),
                                std::span(held.data(), count / 64))
                        .first;
                if (!mayTake(interval - widest - 2 * rounding))
                    return std::nullopt;
            }
        }
        // Each stamp's place within its frame, and the grid set where the widest stretch of the
        // frame holds no stamp.
        // Kept from call to call: every candidate of every recording is placed so, and memory
        // handed back and taken again each time costs more than the placing.
        thread_local std::vector<double> within;
        within.resize(n);
        for (std::size_t k = 0; k < n; ++k)
            within[k] = placeOf(x[k]);
        // n places on a frame leave a stretch of at least a frame / n empty, so the widest lies
        // between buckets of that width, never inside one: the lowest and highest place in
        // each are all it needs, without sorting them. The stretch over the frame's end first,
        // then the first of any wider.
        thread_local std::vector<std::pair<double, double>> buckets;
        thread_local std::vector<std::uint64_t> held;
        buckets.resize(n);
        held.resize((n + 63) / 64);
        const auto [widest, start] = widestEmpty(within, buckets, held);
        if (bounded && !mayTake(interval - widest - 2 * rounding))
            return std::nullopt;
        const Placement fromGap = from(x, interval, start, counted, lossOnly);
        if (fromGap.forced == 0)
            return fromGap;
        // Where stamps are jittered by nearly half a frame, no stretch of the frame is left
        // empty, and the frame is better set half a frame from where they gather.
        double c = 0, s = 0;
        forEachTurn(x, n, interval, [&](std::complex<double> at) {
            c += at.real();
            s += at.imag();
        });
        double gathered = std::atan2(s, c) / (2 * std::numbers::pi) * interval - interval / 2;
        if (gathered < 0)
            gathered += interval;
        const Placement fromGathering = from(x, interval, gathered, counted, lossOnly);
        return fromGathering.forced < fromGap.forced ? fromGathering : fromGap;
    }

    /// Each stamp taken to its frame on the grid whose frames start at `start` ticks.
    static Placement from(const std::vector<std::int64_t>& x, double interval, double start,
                          bool counted, bool lossOnly,
                          std::vector<std::int64_t>* framesOut = nullptr)
    {
        const std::size_t n = x.size();
        Placement p;
        p.start = start;
        double lowest = std::numeric_limits<double>::infinity(), highest = -lowest;
        // Each stamp's frame; where two fall to one frame and the frame before it is empty, the
        // earlier takes that one (as every reader parts them), else the later is taken on.
        thread_local std::vector<std::int64_t> frames;
        frames.resize(n);
        for (std::size_t k = 0; k < n; ++k) {
            lookAtTheStop();
            const double t = static_cast<double>(x[k]);
            auto frame = static_cast<std::int64_t>(floorOf((t - start) / interval + 1e-9));
            if (k > 0 && frame <= frames[k - 1]) {
                if (frame == frames[k - 1] && (k < 2 || frames[k - 2] < frame - 1))
                    --frames[k - 1];
                else if (lossOnly)
                    return {0, 0, 1, 0};
                else
                    frame = frames[k - 1] + 1, ++p.forced;
            }
            frames[k] = frame;
        }
        if (framesOut)
            *framesOut = frames;
        thread_local std::vector<double> offs;
        offs.resize(n);
        for (std::size_t k = 0; k < n; ++k)
            offs[k] = static_cast<double>(x[k]) - start - interval * static_cast<double>(frames[k]);
        std::tie(lowest, highest) = extremesOf(n, [&](std::size_t k) { return offs[k]; });
        p.width = highest - lowest;
        p.frames = frames.back() - frames.front();
        // How many lie within a quarter of a frame of where most lie: all but a few where the
        // grid is the camera's and a few stamps are far off. Asked only of a grid that keeps
        // every picture; where all lie so, all.
        const double reach = interval / 2 + 1; // a quarter of a frame each way, and rounding
        if (p.forced != 0 || p.width <= reach || !counted) {
            p.near = p.forced != 0 ? 0 : static_cast<std::int64_t>(n);
            return p;
        }
        // Sorted by spreading them over as many buckets of the width they span (they take few
        // values, and values in one bucket are few), then in place: the same order as a sort
        // of all, in a few passes; where one bucket holds many (a stamp far off), sorted.
        thread_local std::vector<std::size_t> starts;
        thread_local std::vector<double> sorted;
        starts.assign(n + 1, 0);
        sorted.resize(n);
        const auto bucketOf = [&](double off) {
            return std::min(
                n - 1, static_cast<std::size_t>((off - lowest) / p.width * static_cast<double>(n)));
        };
        for (const double off : offs)
            ++starts[bucketOf(off) + 1];
        std::partial_sum(starts.begin(), starts.end(), starts.begin());
        for (const double off : offs)
            sorted[starts[bucketOf(off)]++] = off;
        std::size_t moves = 0;
        for (std::size_t k = 1; k < n && moves <= 8 * n; ++k)
            for (std::size_t j = k; j > 0 && sorted[j] < sorted[j - 1]; --j, ++moves)
                std::swap(sorted[j], sorted[j - 1]);
        if (moves > 8 * n)
            std::sort(sorted.begin(), sorted.end());
        offs.swap(sorted);
        for (std::size_t a = 0, b = 0; a < n; ++a) {
            while (b < n && offs[b] - offs[a] <= reach)
                ++b;
            p.near = std::max(p.near, static_cast<std::int64_t>(b - a));
        }
        return p;
    }
};

/// The interval from `low` to `high` ticks whose grid loses no picture of stamps `x` (ticks after
/// the first, ascending and distinct) and spreads them least for its frame; nothing where every
/// one loses a picture. Stamps jittered by nearly half a frame with pictures dropped in a pattern
/// keep every picture on many grids of chance, but spread over nearly all of their frames, and
/// over more of a coarser grid's that lumps two frames' pictures together. Found over the first
/// stamps in steps that move the last by a sixteenth of a frame, the best few followed as ever
/// more are taken.
std::optional<double> leastSpreadWithin(const std::vector<std::int64_t>& x, double low, double high)
{
    const std::size_t n = x.size();
    if (n < 3 || !(low > 0) || !(high > low))
        return std::nullopt;
    std::vector<std::pair<double, double>> best; // share, interval
    constexpr std::size_t kept = 16;
    const auto keep = [&](const std::vector<std::int64_t>& head, double interval) {
        const double most = best.size() < kept ? std::numeric_limits<double>::infinity()
                                               : best.back().first * interval;
        const auto p = Placement::lossless(head, interval, [&](double w) { return w < most; });
        if (!p || !(p->width < most))
            return;
        best.emplace_back(p->width / interval, interval);
        std::sort(best.begin(), best.end());
        if (best.size() > kept)
            best.pop_back();
    };
    thread_local std::vector<std::int64_t> head;
    std::size_t m = std::min<std::size_t>(n, 64);
    head.assign(x.begin(), x.begin() + static_cast<std::ptrdiff_t>(m));
    // Stamps far apart for the gaps (a few pictures over hours) would take steps without end.
    constexpr double mostSteps = 1 << 16;
    double step = low * low / (16 * static_cast<double>(head.back()));
    if (!((high - low) / step < mostSteps))
        return std::nullopt;
    for (double interval = high; interval >= low; interval -= step)
        keep(head, interval);
    while (m < n && !best.empty()) {
        m = std::min(n, 4 * m);
        head.assign(x.begin(), x.begin() + static_cast<std::ptrdiff_t>(m));
        const double finer = low * low / (16 * static_cast<double>(head.back()));
        if (!(2 * step / finer < mostSteps / kept))
            return std::nullopt;
        const auto followed = std::exchange(best, {});
        for (const auto& [share, centre] : followed)
            for (double interval = centre + step; interval >= centre - step; interval -= finer)
                keep(head, interval);
        step = finer;
    }
    if (best.empty())
        return std::nullopt;
    return best.front().second;
}

/// The coarsest grid from `high` down to `low` ticks that loses no picture of stamps `x` (ticks
/// after the first, ascending and distinct) and holds them within a quarter of its frame each way
/// and a tick's rounding, and of the intervals as coarse that do, the one spreading the stamps
/// least for its frame; nothing where none does. On a frame of a few ticks, stamps jittered by a
/// quarter of it spread over most of the camera's frame, and a finer grid (one of two ticks, on
/// which stamps of whole ticks spread a tick) holds them as closely for its frame only by
/// splitting the camera's frames; a coarser one drifts from them by a frame over the stamps and
/// holds them so nowhere. Sought in steps that move the last stamp by a sixty-fourth of a frame,
/// from the coarsest down, so that the search ends at the first grid found.
std::optional<double> coarsestHeldWithin(const std::vector<std::int64_t>& x, double low,
                                         double high)
{
    if (x.size() < 3 || !(low > 0) || !(high > low))
        return std::nullopt;
    const auto share = [&](double interval) -> std::optional<double> {
        const double most = interval / 2 + 1;
        const auto p =
            Placement::lossless(x, interval, [&](double width) { return width <= most; });
        if (!p || !(p->width <= most))
            return std::nullopt;
        return p->width / interval;
    };
    const auto span = static_cast<double>(x.back());
    const auto stepAt = [&](double interval) { return interval * interval / (64 * span); };
    // Stamps far apart for the gaps (a few pictures over hours) would take steps without end.
    constexpr double mostSteps = 1 << 20;
    if (!((high - low) / stepAt(low) < mostSteps))
        return std::nullopt;
    std::optional<double> top;
    for (double interval = high; interval >= low; interval -= stepAt(interval))
        if (share(interval)) {
            top = interval;
            break;
        }
    if (!top)
        return std::nullopt;
    double bottom = *top;
    while (bottom - stepAt(bottom) >= low && share(bottom - stepAt(bottom)))
        bottom -= stepAt(bottom);
    // Within the steps about the intervals found, the least spread, in finer steps.
    const double from = bottom - stepAt(bottom), to = *top + stepAt(*top);
    constexpr int finer = 32;
    double best = *top, least = std::numeric_limits<double>::infinity();
    for (int k = 0; k <= finer; ++k) {
        const double interval = from + (to - from) * k / finer;
        if (const auto s = share(interval); s && *s < least)
            least = *s, best = interval;
    }
    return best;
}

/// The frames of stamps taken in order, each at or after the one before, as
/// `NominalFrameDuration::frameOfStamp` finds them on the grid of `top` / `bottom` ticks a frame
/// (`lastStampOf`'s terms): the first frame whose last stamp lies at or after the stamp. The
/// judgement asks this of every stamp of a recording on several grids, and a search with a few
/// divisions of 128 bits for each costs more than the rest of what it asks; a frame's ticks follow
/// the one before's by adding, with a remainder carried, so each stamp costs the steps from the
/// one before.
class FrameWalk {
public:
    FrameWalk(__int128 top, __int128 bottom, bool truncated)
        : top_(top), bottom_(bottom), truncated_(truncated)
    {
    }

    std::int64_t operator()(std::int64_t stamp) { return static_cast<std::int64_t>(wide(stamp)); }

    __int128 wide(std::int64_t stamp)
    {
        // A gap of many frames is sought, not walked: stamps far apart (gaps of trillions of
        // ticks) would cost a step for every frame between.
        if (!started_ || stamp < previous_ ||
            (static_cast<__int128>(stamp) - last_) * bottom_ > 64 * top_) {
            seek(stamp);
        } else {
            while (last_ < stamp)
                step();
        }
        previous_ = stamp;
        return frame_;
    }

private:
    /// floor((m × step + offset) / divisor) for m = 0, 1, …: the quotient and the remainder.
    struct Sequence {
        __int128 step = 0, divisor = 1;
        __int128 whole = 0, part = 0; // step / divisor, step % divisor
        __int128 value = 0, remainder = 0;

        void start(__int128 m, __int128 stepBy, __int128 offset, __int128 by)
        {
            step = stepBy, divisor = by;
            whole = step / divisor, part = step % divisor;
            const __int128 at = m * step + offset;
            value = at / divisor;
            remainder = at % divisor;
            if (remainder < 0)
                remainder += divisor, --value;
        }
        void next()
        {
            value += whole;
            remainder += part;
            if (remainder >= divisor)
                remainder -= divisor, ++value;
        }
    };

    /// Frame m's last stamp: cut down, floor(((2m + 1) top − bottom) / 2 bottom); rounded, the
    /// midpoint of the ticks of frames m and m + 1, each floor((2m top + bottom) / 2 bottom).
    __int128 lastStamp() const
    {
        if (truncated_)
            return ticks_.value;
        const __int128 sum = tick_ + ticks_.value;
        return sum >= 0 ? sum / 2 : -((-sum + 1) / 2);
    }

    void seek(std::int64_t stamp)
    {
        frame_ = NominalFrameDuration::firstFrameAtOrAfter(stamp, top_, bottom_, truncated_);
        if (truncated_) {
            ticks_.start(frame_, 2 * top_, top_ - bottom_, 2 * bottom_);
        } else {
            ticks_.start(frame_, 2 * top_, bottom_, 2 * bottom_);
            tick_ = ticks_.value;
            ticks_.next();
        }
        last_ = lastStamp();
        started_ = true;
    }

    void step()
    {
        ++frame_;
        if (!truncated_)
            tick_ = ticks_.value;
        ticks_.next();
        last_ = lastStamp();
    }

    __int128 top_, bottom_;
    bool truncated_;
    bool started_ = false;
    std::int64_t previous_ = 0;
    __int128 frame_ = 0;
    __int128 last_ = 0; // frame_'s last stamp
    __int128 tick_ = 0; // rounded: frame_'s tick (ticks_ is then at the next frame's)
    Sequence ticks_;
};

/// Whether the readers, taking each stamp of `times` (ticks of 1/`tickDenominator` s) to the frame
/// of `rate` nearest it counted from time zero, give the pictures the frames `placement` (of `x`,
/// the stamps after the first, on a grid of `interval` ticks) does. Where they do not, a frame's
/// edge as the readers set it cuts through the stamps gathered on one point of the placed grid,
/// and a picture is read on its neighbour's frame.
bool readAsPlaced(const std::vector<std::int64_t>& times, const std::vector<std::int64_t>& x,
                  NominalFrameDuration::Rate rate, int tickDenominator, double interval,
                  const Placement& placement)
{
    const std::vector<std::int64_t> frames = Placement::framesFrom(x, interval, placement.start);
    FrameWalk frameOf(static_cast<__int128>(tickDenominator) * rate.seconds, rate.frames, false);
    const std::int64_t first = frameOf(times[0]);
    for (std::size_t k = 1; k < times.size(); ++k)
        if (frameOf(times[k]) - first != frames[k] - frames[0])
            return false;
    return true;
}

/// How many pictures of stamps `times` (ticks of 1/`tickDenominator` s, ascending) the readers,
/// taking each to its frame of `grid` counted from their `origin`, put on a frame an earlier one
/// already took. No reader asks for a frame before the first: pictures stamped before it
/// (jittered, cut down to their ticks) fall to frame 0, which shows the last of them only where
/// no picture of its own follows.
std::int64_t lostAsRead(const std::vector<std::int64_t>& times,
                        const NominalFrameDuration::Grid& grid, int tickDenominator)
{
    const std::int64_t from = NominalFrameDuration::origin(
        times[0], NominalFrameDuration::frameTicks(grid, tickDenominator));
    const NominalFrameDuration::Grid asRead{grid.rate, from == 0 && grid.truncated, grid.split};
    FrameWalk walk(static_cast<__int128>(tickDenominator) * asRead.rate.seconds,
                   asRead.rate.frames, asRead.truncated);
    const auto frameOf = [&](std::int64_t stamp) {
        return std::max<std::int64_t>(0, walk(stamp - from));
    };
    std::int64_t lost = 0;
    std::int64_t previous = frameOf(times[0]);
    for (std::size_t k = 1; k < times.size(); ++k) {
        const std::int64_t frame = frameOf(times[k]);
        lost += frame <= previous;
        previous = frame;
    }
    return lost;
}

/// The share of stamps `times` (ticks of 1/`tickDenominator` s, ascending) the readers, counting
/// frames of `grid` from their `origin`, find within a quarter of a frame of their frame's point.
double shareNearAsRead(const std::vector<std::int64_t>& times,
                       const NominalFrameDuration::Grid& grid, int tickDenominator)
{
    const std::int64_t from = NominalFrameDuration::origin(
        times[0], NominalFrameDuration::frameTicks(grid, tickDenominator));
    const __int128 top = static_cast<__int128>(tickDenominator) * grid.rate.seconds;
    FrameWalk walk(top, grid.rate.frames, from == 0 && grid.truncated);
    const double interval = static_cast<double>(top) / static_cast<double>(grid.rate.frames);
    std::size_t near = 0;
    for (const std::int64_t t : times) {
        const std::int64_t frame = std::max<std::int64_t>(0, walk(t - from));
        near += std::fabs(static_cast<double>(t - from) - interval * static_cast<double>(frame)) <=
                interval / 4;
    }
    return static_cast<double>(near) / static_cast<double>(times.size());
}

/// The intervals near `around` (ticks) whose grids lose no picture of stamps `x` (ticks after the
/// first, ascending and distinct): where the camera's lies among the coarsest range of them;
/// nothing where every one loses a picture. Stamps jittered by nearly half a frame gather too
/// loosely on any grid to show its interval, and where pictures are dropped their mean gap is
/// no frame; but on a grid a little coarser or finer than the camera's they drift across its
/// frames until two a few ticks apart (one late, the next early) fall to one. The range is found
/// over the first stamps, where it is wide, and narrowed as ever more are taken. `throughout`:
/// whether a range reaching on below is looked through again at each stage (where pictures are
/// dropped in a pattern, ranges of chance lie above the camera's), and the camera's interval
/// then measured over all the stamps placed on its grid. `starts`: where more than nought, a grid
/// loses a picture only where it does wherever its frames start, of that many places over a frame
/// (`Placement::losesWherever`).
std::optional<std::pair<double, double>> losslessIntervals(const std::vector<std::int64_t>& x,
                                                           double around, bool throughout,
                                                           int starts = 0)
{
    const std::size_t n = x.size();
    if (n < 3 || !(around > 0))
        return std::nullopt;
    struct Range {
        double low, high;
        bool open = false; // finer grids below it lose no picture either, as far as was looked
    };
    std::vector<Range> ranges{{0.7 * around, 1.4 * around}};
    double step = 0;
    thread_local std::vector<std::int64_t> head;
    for (std::size_t m = std::min<std::size_t>(n, 32);; m = std::min(n, 2 * m)) {
        head.assign(x.begin(), x.begin() + static_cast<std::ptrdiff_t>(m));
        const auto span = static_cast<double>(head.back());
        std::vector<Range> lossless;
        // Each step moves the last stamp's place on the grid by a thirty-second of a frame; a
        // range found with the last stage's steps may reach a step past its ends.
        const double previousStep = step;
        step = around * around / (32 * span);
        // Each range is walked from its coarsest end down: the camera's grid is the coarsest
        // that keeps every picture, and where few pictures are dropped most finer ones keep
        // them too, so a walk ends a few steps into a range that reaches on below (marked open),
        // and the cost stays linear in the stamps.
        constexpr int enough = 16;
        for (const Range& r : ranges) {
            const double to = r.high + previousStep;
            const double from = std::max(r.low - previousStep, r.low / 2);
            std::optional<Range> run;
            int within = 0; // steps within the range being found
            for (double interval = to; interval >= from - step / 2; interval -= step) {
                SwingModel::throwIfCancelled(judgementStop);
                if (starts > 0 ? !Placement::losesWherever(head, interval, starts)
                               : !Placement::loses(head, interval)) {
                    if (!run)
                        run = Range{interval, interval}, within = 0;
                    run->low = interval;
                    if (++within > enough) {
                        // Not looked at below: the next stage looks again, from the top down,
                        // where a range of chance above the camera's has narrowed to nothing.
                        if (throughout)
                            run->low = from;
                        run->open = true;
                        break;
                    }
                } else if (run) {
                    lossless.push_back(*run);
                    run.reset();
                }
            }
            if (run)
                lossless.push_back(*run);
        }
        if (lossless.empty())
            return std::nullopt;
        // Over a few stamps with pictures dropped, most grids finer than the camera's lose none
        // (a picture pushed on finds an empty frame), and some a little coarser lose none by
        // chance; the coarsest few are followed, and those of chance narrow to nothing.
        std::sort(lossless.begin(), lossless.end(),
                  [](const Range& a, const Range& b) { return a.high > b.high; });
        // The coarsest that reaches on below is kept too: where pictures are dropped, the
        // camera's is such a range, and chance ones above it may be many.
        const auto open =
            std::find_if(lossless.begin(), lossless.end(), [](const Range& r) { return r.open; });
        if (open != lossless.end() && open - lossless.begin() >= 8)
            std::iter_swap(lossless.begin() + 7, open);
        lossless.resize(std::min<std::size_t>(lossless.size(), 8));
        ranges = std::move(lossless);
        if (m == n)
            break;
    }
    // Where the range is closed, the camera's lies within it, as far from losing a picture either
    // way as can be; where finer grids keep every picture too (the frames of dropped pictures
    // leave room), none much coarser than the camera's does, and it lies at the range's top.
    // Placed there, each picture takes its own frame, and the interval that sets the stamps
    // nearest those frames' points, over all of them, is the camera's, within what their spread
    // about it leaves open.
    const Range& coarsest = ranges.front();
    const double middle = (coarsest.low + coarsest.high) / 2;
    const auto orMiddle = [&]() -> std::optional<std::pair<double, double>> {
        if (coarsest.open)
            return std::nullopt;
        const double quarter = (coarsest.high - coarsest.low) / 4;
        return std::pair{middle - quarter, middle + quarter};
    };
    if (!throughout)
        return orMiddle();
    const double placedOn = coarsest.open ? coarsest.high : middle;
    const Placement p = Placement::orLoss(x, placedOn, false);
    if (p.forced != 0)
        return orMiddle();
    const auto frames = Placement::framesFrom(x, placedOn, p.start);
    if (frames.back() <= frames.front())
        return orMiddle();
    double meanFrame = 0, meanTick = 0;
    for (std::size_t k = 0; k < n; ++k) {
        meanFrame += static_cast<double>(frames[k] - frames.front());
        meanTick += static_cast<double>(x[k]);
    }
    meanFrame /= static_cast<double>(n);
    meanTick /= static_cast<double>(n);
    double across = 0, along = 0;
    for (std::size_t k = 0; k < n; ++k) {
        const double f = static_cast<double>(frames[k] - frames.front()) - meanFrame;
        across += f * f;
        along += f * (static_cast<double>(x[k]) - meanTick);
    }
    const double interval = along / across;
    double squares = 0;
    for (std::size_t k = 0; k < n; ++k) {
        const double f = static_cast<double>(frames[k] - frames.front()) - meanFrame;
        const double off = static_cast<double>(x[k]) - meanTick - interval * f;
        squares += off * off;
    }
    const double error =
        std::sqrt(squares / std::max<double>(1, static_cast<double>(n) - 2) / across);
    // Jitter of nearly half a frame leaves the line less sure than the grids that keep every
    // picture: the camera's is among those.
    const double low = std::max(interval - 3 * error, coarsest.low),
                 high = std::min(interval + 3 * error, coarsest.high);
    if (starts > 0 && low < high)
        return std::pair{low, high};
    return std::pair{interval - 3 * error, interval + 3 * error};
}

/// Whether stamps `times` on the grid of frames of top / bottom ticks were cut down to their
/// ticks, as the frames each of the readers' two mappings gives them tell; nothing where both
/// give as many stamps their own frame. Stamps cut down and then rounded again (a copy into
/// milliseconds) lie mostly before their points and a few a little after: each stamp's own frame
/// is the one whose point lies nearest it less where the stamps gather about the points.
std::optional<bool> cutDownByFrames(const std::vector<std::int64_t>& times, __int128 top,
                                    __int128 bottom)
{
    std::vector<std::pair<double, __int128>> within; // place in the frame, the frame before
    within.reserve(times.size());
    for (const std::int64_t t : times) {
        const __int128 scaled = static_cast<__int128>(t) * bottom;
        __int128 frame = scaled / top;
        if (scaled % top != 0 && scaled < 0)
            --frame;
        within.emplace_back(static_cast<double>(scaled - frame * top) / static_cast<double>(top),
                            frame);
    }
    std::vector<double> places;
    places.reserve(within.size());
    for (const auto& w : within)
        places.push_back(w.first);
    std::sort(places.begin(), places.end());
    // The stamps gather on the frame but for its widest empty stretch; how far the middle of
    // where they gather lies from the points, in frames.
    double gapEnd = places.front(), widest = places.front() + 1 - places.back();
    for (std::size_t k = 1; k < places.size(); ++k)
        if (places[k] - places[k - 1] > widest)
            widest = places[k] - places[k - 1], gapEnd = places[k];
    const double middle = gapEnd + (1 - widest) / 2;
    const double gathered = middle - std::rint(middle);
    std::array<std::int64_t, 2> missed{};
    std::array<FrameWalk, 2> frameOf{FrameWalk(top, bottom, false), FrameWalk(top, bottom, true)};
    for (std::size_t k = 0; k < times.size(); ++k) {
        lookAtTheStop();
        const __int128 own =
            within[k].second + static_cast<__int128>(std::rint(within[k].first - gathered));
        for (const bool cut : {false, true})
            missed[cut ? 1 : 0] += frameOf[cut ? 1 : 0].wide(times[k]) != own;
    }
    if (missed[0] == missed[1])
        return std::nullopt;
    return missed[1] < missed[0];
}

/// The frame interval whose grid fits a recording's stamps best, in ticks: least squares over
/// the stamps, each counted as the frame of the grid point nearest it. Unlike a count of each
/// gap's frames, a late stamp followed by an early one (a gap of one and a half frames), drops
/// and runs of drops do not move it.
struct MeasuredInterval {
    double interval = 0;        // ticks
    double error = 0;           // the interval's standard error, ticks
    double squares = 0;         // of the stamps' distances from their grid points, ticks²
    std::vector<double> frames; // each stamp's

    /// The intervals the stamps' grids may have, each followed over all of them. `x`: ticks after
    /// the first stamp, ascending and distinct, at least three; `near`: intervals worth following
    /// (the standard rates', FFmpeg's guesses).
    static std::vector<MeasuredInterval> all(const std::vector<std::int64_t>& x,
                                             const std::vector<double>& near)
    {
        const std::size_t n = x.size();
        // The gap of pictures in turn, which at least half of the gaps are where few pictures
        // are dropped; where most frames are empty (a screen recorder writes only the pictures
        // that changed) the shorter gaps are one frame, and the grid lies a few times finer.
        std::vector<std::int64_t> gaps;
        gaps.reserve(n - 1);
        for (std::size_t k = 1; k < n; ++k)
            gaps.push_back(x[k] - x[k - 1]);
        std::nth_element(gaps.begin(), gaps.begin() + static_cast<std::ptrdiff_t>(gaps.size() / 2),
                         gaps.end());
        const auto median = static_cast<double>(gaps[gaps.size() / 2]);
        std::nth_element(gaps.begin(), gaps.begin() + static_cast<std::ptrdiff_t>(gaps.size() / 10),
                         gaps.end());
        const auto shorter = static_cast<double>(gaps[gaps.size() / 10]);
        const int finer =
            std::clamp(static_cast<int>(std::lround(median / std::max(shorter, 1.0))), 1, 4);

        // Near it and each of its few parts, the intervals on whose grids the first pictures
        // gather most closely, and the intervals worth following; each is followed over all the
        // stamps.
        const std::size_t head = std::min<std::size_t>(n, 96);
        std::vector<double> starts;
        for (int part = 1; part <= finer; ++part) {
            const double around = median / part;
            // Frames, roughly; stamps far apart among them are scanned as if they were not.
            const double span = std::min(static_cast<double>(x[head - 1]) / around + 1,
                                         16.0 * static_cast<double>(head));
            const double step = around / (4 * span);
            std::vector<std::pair<double, double>> scanned; // interval, strength
            for (double candidate = 0.7 * around; candidate <= 1.4 * around; candidate += step)
                scanned.emplace_back(candidate, Gathering::of(x, head, candidate).strength);
            std::vector<std::pair<double, double>> peaks;
            for (std::size_t k = 0; k < scanned.size(); ++k)
                if ((k == 0 || scanned[k].second >= scanned[k - 1].second) &&
                    (k + 1 == scanned.size() || scanned[k].second > scanned[k + 1].second))
                    peaks.push_back(scanned[k]);
            std::sort(peaks.begin(), peaks.end(),
                      [](const auto& a, const auto& b) { return a.second > b.second; });
            peaks.resize(std::min<std::size_t>(peaks.size(), 3));
            for (auto [interval, strength] : peaks) {
                refineGathering(x, head, step, interval, strength);
                starts.push_back(interval);
            }
        }
        for (const double interval : near)
            if (interval >= 0.7 * median / finer && interval <= 1.4 * median)
                starts.push_back(interval);
        // Stamps jittered by nearly half a frame gather too loosely over the first pictures to
        // show their grid, while the average gap of all of them is a frame to within a frame's
        // jitter over their span, where no picture is dropped (and the average gap is the
        // median's).
        if (const double average = static_cast<double>(x.back()) / static_cast<double>(n - 1);
            std::fabs(average - median) < 0.05 * median)
            starts.push_back(average);
        std::vector<MeasuredInterval> followed;
        // A start whose grid parts from one followed by less than a quarter of a frame over the
        // stamps leads where that one led.
        const auto led = [&](double start) {
            return std::any_of(followed.begin(), followed.end(), [&](const auto& f) {
                return std::fabs(start - f.interval) * static_cast<double>(x.back()) <
                       f.interval * f.interval / 4;
            });
        };
        for (const double start : starts)
            if (!led(start))
                if (auto m = following(x, head, start); m && !led(m->interval)) {
                    m->error = errorOf(x, *m);
                    followed.push_back(std::move(*m));
                }
        return followed;
    }

    /// How far apart the stamps' distances from the points of their frames on the grid of
    /// `candidate` spread, in ticks (each stamp counted as the frame of this grid's point nearest
    /// it): at most a tick where the grid holds every stamp within its tick's rounding.
    double spreadOn(const std::vector<std::int64_t>& x, double candidate) const
    {
        const double largest =
            std::fabs(static_cast<double>(x.back())) + std::fabs(static_cast<double>(x.front())) +
            std::fabs(candidate) * std::max(std::fabs(frames.front()), std::fabs(frames.back()));
        const auto [lowest, highest] = extremesOn(x, largest, [&](std::size_t k) {
            return static_cast<double>(x[k]) - candidate * frames[k];
        });
        return highest - lowest;
    }

    /// The least and the most of the distances `off(k)` of stamps `x` from their points on a
    /// grid, stamp k's point that of `frames[k]` moved by the same whole number of frames for
    /// every stamp; none of the distances, stamps and points' ticks they are taken from larger
    /// than `largest`. Over thousands of stamps only those on the outline are asked (see
    /// `outlineFor`).
    template <typename Off>
    std::pair<double, double> extremesOn(const std::vector<std::int64_t>& x, double largest,
                                         const Off& off) const
    {
        if (const auto* outline = outlineFor(x, largest))
            return extremesOf(outline->size(),
                              [&](std::size_t j) { return off((*outline)[j]); });
        return extremesOf(x.size(), off);
    }

    /// The interval whose grid leaves the stamps' distances least spread, and that spread;
    /// nothing when it lies further than `fitsAsWell` standard errors from this one (a stamp
    /// far off, which least squares weighs as one of many).
    std::optional<std::pair<double, double>> tightest(const std::vector<std::int64_t>& x) const
    {
        // The spread is convex in the interval and grows by the frames spanned for each tick the
        // interval moves: the least lies within twice this interval's spread over them.
        const auto [first, last] = std::minmax_element(frames.begin(), frames.end());
        if (!(*last > *first))
            return std::nullopt;
        const double reach = 2 * std::max(spreadOn(x, interval), 1.5) / (*last - *first);
        const double at = lowestOfConvex([&](double i) { return spreadOn(x, i); }, interval - reach,
                                         interval + reach, settled(), 200);
        if (std::fabs(at - interval) > fitsAsWell * error)
            return std::nullopt;
        return std::pair{at, spreadOn(x, at)};
    }

    /// Where stamps lie on a grid to their ticks' rounding (give or take a finer clock's
    /// rounding before): the most a grid may spread them and still hold them as closely as any
    /// can; nothing where they are jittered past that. Rounding leaves a stamp less than a tick
    /// from its point's (to the nearest, halves up: from half a tick before to half a tick after
    /// it, the first half excluded), so a grid spreading them a whole tick does not hold them.
    std::optional<double> heldSpread(const std::optional<std::pair<double, double>>& tight) const
    {
        if (!tight || tight->second > 1 + 1.0 / 16)
            return std::nullopt;
        if (tight->second < 1)
            return std::max(tight->second + 1e-9, 1 - 1e-7);
        return tight->second + 1e-9;
    }

    /// Where the camera's interval lies, to take the simplest fraction of ticks in: where the
    /// stamps lie on a grid to their ticks' rounding, among the intervals whose grids hold them
    /// as closely as any (`heldSpread`); else within a quarter of a standard error of the
    /// interval whose grid leaves the stamps' distances least spread (a clock's jitter is
    /// bounded, and that grid finds the interval far more closely than least squares: a tenth as
    /// far off over 2,400 pictures jittered by a quarter of a frame); else within a quarter of a
    /// standard error of this one.
    /// `tight`: `tightest(x)`.
    std::pair<double, double>
    whereTheCamerasLies(const std::vector<std::int64_t>& x,
                        const std::optional<std::pair<double, double>>& tight) const
    {
        const double around = error / 4;
        if (!tight)
            return {std::max(interval - around, interval / 2), interval + around};
        const auto held = heldSpread(tight);
        if (!held)
            return {std::max(tight->first - around, tight->first / 2), tight->first + around};
        const double enough = settled();
        const auto edge = [&](double inside, double outside) {
            for (int k = 0; k < 200 && std::fabs(outside - inside) > enough; ++k) {
                const double middle = (inside + outside) / 2;
                (spreadOn(x, middle) <= *held ? inside : outside) = middle;
            }
            return inside;
        };
        // Each edge is found to within `settled()`, and may lie that far beyond the last
        // interval found inside: where only a range narrower than that holds the stamps (a copy's
        // stamps spreading exactly a whole tick), it still holds the simplest fraction in it.
        const double low = edge(tight->first, interval - fitsAsWell * error);
        const double high = edge(tight->first, interval + fitsAsWell * error);
        return {low - enough, high + enough};
    }

private:
    /// The stamps on the outline of the points (frame, stamp), kept once found (empty: not yet
    /// looked for; `noOutline_`: the frames are no whole numbers in order, and it is not used).
    mutable std::vector<std::size_t> outline_;
    mutable bool noOutline_ = false;

    /// The stamps whose distances from their points can be the least or the most on any grid:
    /// those on the lower and upper outline of the points (frame, stamp), nothing where the
    /// distances and the numbers they are taken from, up to `largest` ticks, are too large for
    /// that to hold. The searches for the tightest grid ask the spread of hundreds of grids, and
    /// over thousands of stamps only a few dozen lie on the outline. Frames and stamps are whole
    /// numbers, so a point inside the outline lies at least 1 / (frames spanned) below the upper
    /// one (above the lower) at its frame, and its distance on any grid that far from the most
    /// (the least); where the distances' rounding stays far below that, the least and the most
    /// of the outline's stamps are the very numbers of all the stamps'. Frames moved by a whole
    /// number, or stamps by whole ticks (counted from another tick), move the outline with them.
    const std::vector<std::size_t>* outlineFor(const std::vector<std::int64_t>& x,
                                               double largest) const
    {
        if (noOutline_ || frames.size() != x.size() || x.size() < 64)
            return nullptr;
        const double span = std::fabs(frames.back() - frames.front()) + 1;
        if (!(largest * span < 0x1p40))
            return nullptr;
        if (outline_.empty()) {
            // Frames ascend with the stamps (each the nearest point's of one grid), so the
            // points are in order for a walk along each outline; points on a line are kept.
            const std::size_t n = x.size();
            std::vector<std::int64_t> f(n);
            for (std::size_t k = 0; k < n; ++k) {
                if (frames[k] != std::rint(frames[k]) || (k > 0 && frames[k] < frames[k - 1])) {
                    noOutline_ = true;
                    return nullptr;
                }
                f[k] = static_cast<std::int64_t>(frames[k]); // at most 10^12 or so, as followed
            }
            const auto turn = [&](std::size_t o, std::size_t a, std::size_t b) {
                return static_cast<__int128>(f[a] - f[o]) * (x[b] - x[o]) -
                       static_cast<__int128>(x[a] - x[o]) * (f[b] - f[o]);
            };
            std::vector<std::size_t> upper, lower;
            for (std::size_t k = 0; k < n; ++k) {
                while (upper.size() >= 2 && turn(upper[upper.size() - 2], upper.back(), k) > 0)
                    upper.pop_back();
                upper.push_back(k);
                while (lower.size() >= 2 && turn(lower[lower.size() - 2], lower.back(), k) < 0)
                    lower.pop_back();
                lower.push_back(k);
            }
            outline_ = std::move(upper);
            outline_.insert(outline_.end(), lower.begin(), lower.end());
        }
        return &outline_;
    }

    /// How closely an interval is sought: to a ten-millionth of a millionth of it, and until it
    /// moves the last stamp's point by no more than a millionth of a tick: a frame of millions
    /// of ticks over thousands of frames is held by a range of a few millionths of a tick.
    double settled() const
    {
        const auto [first, last] = std::minmax_element(frames.begin(), frames.end());
        return std::min(1e-13 * interval, 1e-6 / std::max(*last - *first, 1.0));
    }

    /// The line that fits stamps best from `interval`, on whose grid the first `head` of them
    /// gather: those counted as the frames of the grid points nearest them, then each stamp in
    /// turn as the frame of the point nearest it on the line fitted to the stamps before it, so
    /// that the line's error where it is asked stays a small part of a frame; then every stamp
    /// again on the line of all, until none moves.
    static std::optional<MeasuredInterval> following(const std::vector<std::int64_t>& x,
                                                     std::size_t head, double interval)
    {
        const std::size_t n = x.size();
        if (!(interval > 0) || static_cast<double>(x.back()) / interval > 1e12)
            return std::nullopt;
        MeasuredInterval m;
        m.frames.assign(n, 0);
        std::vector<double>& frames = m.frames;
        double offset = Gathering::of(x, head, interval).phase;
        double sumF = 0, sumFF = 0, sumX = 0, sumFX = 0;
        // Each stamp's frame waits on the line of all before it, three divisions after the last
        // frame: each is first guessed on the line of a few stamps before (which it nearly always
        // lies on as well: the line moves by little from stamp to stamp), so that the next ones
        // need not wait, then told on its own line, and taken anew where the guess was not it.
        constexpr std::size_t lag = 4;
        std::array<std::pair<double, double>, lag> lines; // the line after stamp k, at k % lag
        lines.fill({interval, offset});
        for (std::size_t k = 0; k < n; ++k) {
            const auto tick = static_cast<double>(x[k]);
            const auto& [earlierInterval, earlierOffset] = lines[k % lag];
            const double guessed = std::rint((tick - earlierOffset) / earlierInterval);
            const double before[] = {sumF, sumFF, sumFX};
            const auto count = static_cast<double>(k + 1);
            const auto add = [&](double at) {
                sumF = before[0] + at, sumFF = before[1] + at * at, sumFX = before[2] + at * tick;
            };
            add(guessed);
            sumX += tick;
            const double at = std::rint((tick - offset) / interval);
            if (at != guessed) [[unlikely]]
                add(at);
            frames[k] = at;
            // The first stamps on the grid where they gather; from then on, the line of those
            // before.
            const double spread = count * sumFF - sumF * sumF;
            if (k + 1 >= head && spread > 0) {
                interval = (count * sumFX - sumF * sumX) / spread;
                offset = (sumX - interval * sumF) / count;
            }
            lines[k % lag] = {interval, offset};
        }
        // The frames' sum is taken as they are placed, in the order `fitted` would take it.
        const auto count = static_cast<double>(n);
        for (int pass = 0; pass < 16; ++pass) {
            const auto line = fittedAbout(x, frames, sumF / count, sumX / count);
            if (!line)
                return std::nullopt;
            interval = line->first;
            offset = line->second;
            bool moved = false;
            const double perTick = 1 / interval;
            sumF = 0;
            for (std::size_t k = 0; k < n; ++k) {
                const double nearest = std::rint((static_cast<double>(x[k]) - offset) * perTick);
                moved = moved || nearest != frames[k];
                frames[k] = nearest;
                sumF += nearest;
            }
            if (!moved)
                break;
        }
        m.interval = interval;
        double squares = 0; // not summed in `m`, whose every store the frames' loads would wait on
        for (std::size_t k = 0; k < n; ++k) {
            const double off = static_cast<double>(x[k]) - offset - interval * frames[k];
            squares += off * off;
        }
        m.squares = squares;
        return m;
    }

    /// The standard error of `m`'s interval: from the stamps' scatter about its grid (at least a
    /// tick's rounding), or where more, as the spread of the lines fitted without each eighth of
    /// the stamps in turn shows it: jitter that lasts (a phone's stamps half a frame late from
    /// some picture on) moves the line more than as many random stamps.
    static double errorOf(const std::vector<std::int64_t>& x, const MeasuredInterval& m)
    {
        const std::size_t n = x.size();
        double meanF = 0;
        for (const double f : m.frames)
            meanF += f;
        meanF /= static_cast<double>(n);
        double ff = 0;
        for (const double f : m.frames)
            ff += (f - meanF) * (f - meanF);
        const double plain =
            std::sqrt(std::max(m.squares / static_cast<double>(n - 2), 1.0 / 12) / ff);
        constexpr std::size_t blocks = 8;
        if (n < 4 * blocks)
            return plain;
        std::array<std::pair<std::size_t, std::size_t>, blocks> leftOut;
        for (std::size_t b = 0; b < blocks; ++b)
            leftOut[b] = {n * b / blocks, n * (b + 1) / blocks};
        const auto lines = fitted(x, m.frames, leftOut);
        std::array<double, blocks> without{};
        double mean = 0;
        for (std::size_t b = 0; b < blocks; ++b) {
            without[b] = lines[b] ? lines[b]->first : m.interval;
            mean += without[b] / blocks;
        }
        double jackknife = 0;
        for (const double w : without)
            jackknife += (w - mean) * (w - mean);
        return std::max(plain, std::sqrt(jackknife * (blocks - 1) / blocks));
    }

    /// Least squares of stamps over all their frames, given the means of both: the line `fitted`
    /// finds, without summing them again.
    static std::optional<std::pair<double, double>>
    fittedAbout(const std::vector<std::int64_t>& x, const std::vector<double>& frames,
                double meanF, double meanX)
    {
        double ff = 0, fx = 0;
        for (std::size_t k = 0; k < x.size(); ++k) {
            const double f = frames[k] - meanF;
            ff += f * f;
            fx += f * (static_cast<double>(x[k]) - meanX);
        }
        if (ff > 0 && fx > 0)
            return std::pair{fx / ff, meanX - fx / ff * meanF};
        return std::nullopt;
    }

    /// Least squares of stamps over their frames, once leaving out each range of stamps
    /// [from, to) of `leftOut` (an empty one: none): the interval and the offset of each; nothing
    /// where the frames do not spread. Each fit's sums are taken in the stamps' order, and each
    /// term waits on the one before: the fits are summed side by side, in the time of about one.
    template <std::size_t fits>
    static std::array<std::optional<std::pair<double, double>>, fits>
    fitted(const std::vector<std::int64_t>& x, const std::vector<double>& frames,
           const std::array<std::pair<std::size_t, std::size_t>, fits>& leftOut)
    {
        std::array<double, fits> meanF{}, meanX{}, count{};
        const auto kept = [&](std::size_t j, std::size_t k) {
            return k < leftOut[j].first || k >= leftOut[j].second;
        };
        for (std::size_t k = 0; k < x.size(); ++k)
            for (std::size_t j = 0; j < fits; ++j)
                if (kept(j, k))
                    meanF[j] += frames[k], meanX[j] += static_cast<double>(x[k]), ++count[j];
        for (std::size_t j = 0; j < fits; ++j) {
            meanF[j] /= count[j];
            meanX[j] /= count[j];
        }
        std::array<double, fits> ff{}, fx{};
        for (std::size_t k = 0; k < x.size(); ++k)
            for (std::size_t j = 0; j < fits; ++j)
                if (kept(j, k)) {
                    const double f = frames[k] - meanF[j];
                    ff[j] += f * f;
                    fx[j] += f * (static_cast<double>(x[k]) - meanX[j]);
                }
        std::array<std::optional<std::pair<double, double>>, fits> lines;
        for (std::size_t j = 0; j < fits; ++j)
            if (ff[j] > 0 && fx[j] > 0)
                lines[j] = std::pair{fx[j] / ff[j], meanX[j] - fx[j] / ff[j] * meanF[j]};
        return lines;
    }
};

/// The simplest fraction p / q (smallest q) within [low, high], both above 0; nothing when its
/// terms grow past what 64 bits hold.
std::optional<std::pair<std::int64_t, std::int64_t>> simplestWithin(double low, double high)
{
    // Continued-fraction terms of the simplest number of the interval, then its convergent.
    std::vector<std::int64_t> terms;
    for (int depth = 0; depth < 64; ++depth) {
        const double whole = std::floor(low);
        if (whole >= 9e15)
            return std::nullopt;
        if (whole == low || whole + 1 <= high) {
            terms.push_back(static_cast<std::int64_t>(whole == low ? whole : whole + 1));
            break;
        }
        terms.push_back(static_cast<std::int64_t>(whole));
        const double nextLow = 1 / (high - whole);
        high = 1 / (low - whole);
        low = nextLow;
    }
    __int128 p = 1, q = 0, p0 = 0, q0 = 1;
    for (const std::int64_t a : terms) {
        const __int128 p1 = a * p + p0, q1 = a * q + q0;
        p0 = p, q0 = q, p = p1, q = q1;
        if (p > std::numeric_limits<std::int64_t>::max() ||
            q > std::numeric_limits<std::int64_t>::max())
            return std::nullopt;
    }
    if (p < 1 || q < 1)
        return std::nullopt;
    return std::pair{static_cast<std::int64_t>(p), static_cast<std::int64_t>(q)};
}

/// One frame of `rate` in ticks of tickNumerator / tickDenominator s.
double intervalOf(Rate rate, int tickNumerator, int tickDenominator)
{
    return static_cast<double>(tickDenominator) * static_cast<double>(rate.seconds) /
           (static_cast<double>(tickNumerator) * static_cast<double>(rate.frames));
}

/// A rate the stamps give as a simplest fraction of ticks, from `tickNumerator` /
/// `tickDenominator` s ticks.
std::optional<Rate> rateOfTicks(std::pair<std::int64_t, std::int64_t> fraction, int tickNumerator,
                                int tickDenominator)
{
    const __int128 frames = static_cast<__int128>(tickDenominator) * fraction.second;
    const __int128 seconds = static_cast<__int128>(tickNumerator) * fraction.first;
    if (frames > std::numeric_limits<std::int64_t>::max() ||
        seconds > std::numeric_limits<std::int64_t>::max())
        return std::nullopt;
    return reduced(static_cast<std::int64_t>(frames), static_cast<std::int64_t>(seconds));
}

/// The interval of a grid counted from time zero, as the readers count frames, that holds every
/// stamp of `times` (ascending) nearest the point of the frame `measured` gives it: the one whose
/// farthest stamp lies least far from its point. Least squares over the stamps is tilted by jitter
/// that lasts (steps of a quarter of a frame), and over a few hundred stamps lands half a frame
/// off at the last of them, or places its grid where the readers' frame edges, from time zero,
/// cut through the stamps of one frame.
std::optional<double> intervalFromTimeZero(const std::vector<std::int64_t>& times,
                                           const MeasuredInterval& measured)
{
    const double around = measured.interval;
    if (!(around > 0) || times.front() < 0 || measured.frames.size() != times.size())
        return std::nullopt;
    const auto t0 = static_cast<double>(times.front());
    const auto farthest = [&](double interval, double first) {
        const double largest =
            static_cast<double>(times.back()) +
            std::fabs(interval) * (first + measured.frames.back() - measured.frames[0]);
        const auto [lowest, highest] = measured.extremesOn(times, largest, [&](std::size_t k) {
            return static_cast<double>(times[k]) -
                   interval * (first + measured.frames[k] - measured.frames[0]);
        });
        return std::max({0.0, highest, -lowest});
    };
    // The first stamp's frame is known to within one from the interval measured.
    const double nearest = std::rint(t0 / around);
    std::optional<double> best;
    double bestShare = std::numeric_limits<double>::infinity();
    for (const double first : {nearest - 1, nearest, nearest + 1}) {
        if (first < 0)
            continue;
        // Convex in the interval; within a frame over the span from zero of the one measured,
        // and sought until it moves the last stamp's point by a thousandth of a frame.
        const double span = first + measured.frames.back() - measured.frames[0];
        if (!(span >= 1))
            continue;
        const double at =
            lowestOfConvex([&](double i) { return farthest(i, first); }, around - around / span,
                           around + around / span, around / (1024 * span), 100);
        if (const double share = farthest(at, first) / at; share < bestShare)
            bestShare = share, best = at;
    }
    // Only a grid that holds every stamp nearer its own frame's point than another's.
    if (!(bestShare < 0.5))
        return std::nullopt;
    return best;
}

/// The intervals from `low` to `high` ticks (coarsest first, at most `most` of them) whose grids
/// the readers, counting frames from `origin`, leave no picture of stamps `times` (ascending and
/// distinct) on a frame an earlier one took, or take two to one frame only beside an empty one,
/// where they part them. A stamp is on the frame of the first grid point after it less half a
/// frame, `after` ticks later than it lies (half a tick for stamps cut down to their ticks), as
/// `NominalFrameDuration::lastStampOf` sets a frame's last stamp. Stamps jittered by nearly half a
/// frame with their ticks' rounding reach past its edges on the camera's own grid too, and keep
/// their pictures only as the readers part them, which no search in steps over the intervals
/// finds: a grid's frame edges cross a stamp only at the intervals stamp / (m + 1/2), so each pair
/// of pictures rules out whole stretches between those, and the stretches left are narrowed pair
/// by pair, in order.
std::vector<std::pair<double, double>> intervalsShownFrom(const std::vector<std::int64_t>& times,
                                                          std::int64_t origin, double after,
                                                          double low, double high, std::size_t most)
{
    const std::size_t n = times.size();
    std::vector<std::pair<double, double>> ranges, next; // [low, high)
    if (n < 3 || !(low > 0) || !(low < high))
        return ranges;
    std::vector<double> v(n);
    for (std::size_t k = 0; k < n; ++k)
        v[k] = std::max(0.0, static_cast<double>(times[k] - origin) + after);
    // A stamp at or before the first frame's edge is that frame's: no reader asks for one before.
    const auto frameOf = [&](std::size_t k, double interval) {
        return v[k] <= 0 ? 0.0 : std::max(0.0, std::ceil(v[k] / interval - 0.5));
    };
    ranges.emplace_back(low, high);
    std::vector<double> cuts;
    // A camera's stamps narrow the stretches to a few edges each; stamps that leave many frames'
    // edges across a stretch (far apart, or far from where frames are counted) are no camera's
    // this search can tell, and are not walked through millions of them.
    constexpr double mostEdges = 4096;
    double edgesLeft = mostEdges * (16 + static_cast<double>(n));
    for (std::size_t k = 0; k + 1 < n; ++k) {
        next.clear();
        for (const auto& [from, to] : ranges) {
            // Where a frame's edge crosses one of the four stamps the pair's frames depend on.
            cuts.assign({from, to});
            for (std::size_t j = k == 0 ? 0 : k - 1; j <= std::min(n - 1, k + 2); ++j) {
                if (v[j] <= 0)
                    continue;
                const double first = std::max(0.0, std::floor(v[j] / to - 0.5));
                const double last = std::ceil(v[j] / from - 0.5);
                edgesLeft -= last - first + 1;
                if (!(last - first < mostEdges) || !(edgesLeft > 0))
                    return {};
                for (double m = first; m <= last; ++m)
                    if (const double edge = v[j] / (m + 0.5); edge > from && edge < to)
                        cuts.push_back(edge);
            }
            std::sort(cuts.begin(), cuts.end());
            for (std::size_t i = 0; i + 1 < cuts.size(); ++i) {
                const double a = cuts[i], b = cuts[i + 1];
                if (!(a < b))
                    continue;
                const double interval = (a + b) / 2;
                const double frame = frameOf(k, interval);
                bool kept = frame != frameOf(k + 1, interval);
                if (!kept) {
                    const bool emptyBefore =
                        k == 0 ? frame >= 1 : frameOf(k - 1, interval) < frame - 1;
                    const bool emptyAfter = k + 2 >= n || frameOf(k + 2, interval) > frame + 1;
                    kept = emptyBefore || emptyAfter;
                }
                if (kept)
                    next.emplace_back(a, b);
            }
        }
        std::sort(next.begin(), next.end(),
                  [](const auto& a, const auto& b) { return a.second > b.second; });
        ranges.clear();
        for (const auto& r : next) {
            if (!ranges.empty() && r.second >= ranges.back().first)
                ranges.back().first = std::min(ranges.back().first, r.first);
            else
                ranges.push_back(r);
        }
        if (ranges.size() > most)
            ranges.resize(most);
        if (ranges.empty())
            break;
    }
    return ranges;
}

/// The rates to try as a jittered camera's near the interval `around` (ticks): the simplest
/// rate, and the rate of the simplest fraction of ticks, near the interval whose grid loses no
/// picture of `x` and holds the stamps least spread for its frame, where their own grids lose no
/// picture either and hold the stamps within a quarter of a frame each way and a tick's rounding.
/// Steps of jitter near a quarter of a frame tilt the line least squares fits to the stamps, and
/// the stamps counted on it slip a frame here and there, where the camera's grid places every
/// picture.
std::vector<Rate> placedRates(const std::vector<std::int64_t>& x, double around, int tickNumerator,
                              int tickDenominator)
{
    const double frames = static_cast<double>(x.back()) / around;
    if (!(frames >= 2))
        return {};
    const auto holds = [&](double interval) {
        const double most = std::min(interval / 2 + 1, 0.75 * interval);
        const auto p =
            Placement::lossless(x, interval, [&](double width) { return width <= most; });
        return p && p->width <= most;
    };
    // Each step moves the last stamp's point by an eighth of a frame; sixteen frames each way,
    // then finer, to where it moves by a few thousandths of a frame.
    const double step = around / (8 * frames);
    double best = 0, least = std::numeric_limits<double>::infinity();
    // Of those spreading the stamps least, the first from the scan's low end. Taken from the
    // centre out, where the least spread lies: a grid spreading them further than one found is
    // set aside after placing a few stamps.
    const auto scan = [&](const std::vector<std::int64_t>& stamps, double centre, double by,
                          int steps) {
        std::optional<int> bestHere;
        for (int i = 0; i <= 2 * steps; ++i) {
            const int k = i % 2 == 1 ? (i + 1) / 2 : -(i / 2);
            const double interval = centre + k * by;
            // Over a clip of a few frames, sixteen frames' reach takes the grid to none at all.
            if (!(interval > 0))
                continue;
            const auto better = [&](double width) {
                const double share = width / interval;
                return share < least || (share == least && bestHere && k < *bestHere);
            };
            if (const auto p = Placement::lossless(stamps, interval, better); p && better(p->width))
                least = p->width / interval, best = interval, bestHere = k;
        }
    };
    // The wide scan over every fourth stamp (a grid losing none of all loses none of them), the
    // finer ones over all.
    std::vector<std::int64_t> some;
    for (std::size_t k = 0; k < x.size(); k += 4)
        some.push_back(x[k]);
    if (some.back() != x.back())
        some.push_back(x.back());
    scan(some, around, step, 128);
    if (std::isfinite(least)) {
        least = std::numeric_limits<double>::infinity();
        scan(x, best, step / 8, 8);
    }
    for (double finer = step / 64; std::isfinite(least) && finer > step / 1000; finer /= 8)
        scan(x, best, finer, 8);
    // Stamps spread less than two ticks are spread by their rounding (a copy into milliseconds
    // of stamps rounded before spreads them more than one), not by jitter: their grid is their
    // ticks' to tell.
    if (!std::isfinite(least) || least * best < 2 || !holds(best))
        return {};
    // Of each kind, the simplest in the widest reach of that interval whose grid holds them.
    const double perSecond = static_cast<double>(tickDenominator) / tickNumerator;
    std::vector<Rate> found;
    const auto simplest = [&](auto&& within) {
        for (double reach = 2 * step; reach > step / 1000; reach /= 2)
            if (const auto rate = within(best - reach, best + reach);
                rate && holds(intervalOf(*rate, tickNumerator, tickDenominator))) {
                found.push_back(*rate);
                return;
            }
    };
    simplest([&](double low, double high) -> std::optional<Rate> {
        if (const auto rate = simplestWithin(perSecond / high, perSecond / low))
            return reduced(rate->first, rate->second);
        return std::nullopt;
    });
    simplest([&](double low, double high) -> std::optional<Rate> {
        if (const auto ticks = simplestWithin(low, high))
            return rateOfTicks(*ticks, tickNumerator, tickDenominator);
        return std::nullopt;
    });
    return found;
}

/// How far apart the stamps `times` (ticks, ascending) lie from their frames' points on the grid
/// of `interval` ticks counted from time zero, each taken to the frame whose point is nearest it
/// `after` ticks later (half a tick for stamps cut down), as a share of a frame; infinity where
/// two fall to one frame.
double spreadFromTimeZero(const std::vector<std::int64_t>& times, double interval, double after)
{
    double lowest = std::numeric_limits<double>::infinity(), highest = -lowest;
    double previous = -std::numeric_limits<double>::infinity();
    // Asked of every stamp for a hundred intervals: a product costs a fraction of a quotient.
    const double perTick = 1 / interval;
    for (const std::int64_t t : times) {
        const double at = static_cast<double>(t) + after;
        const double frame = floorOf(at * perTick + 0.5);
        if (frame <= previous)
            return std::numeric_limits<double>::infinity();
        previous = frame;
        const double off = at - frame * interval;
        lowest = std::min(lowest, off);
        highest = std::max(highest, off);
    }
    return (highest - lowest) / interval;
}

/// The same as the readers take stamps to the frames of `grid`, exactly.
double spreadAsRead(const std::vector<std::int64_t>& times, const NominalFrameDuration::Grid& grid,
                    int tickDenominator)
{
    const double interval = intervalOf(grid.rate, 1, tickDenominator);
    double lowest = std::numeric_limits<double>::infinity(), highest = -lowest;
    std::int64_t previous = std::numeric_limits<std::int64_t>::min();
    for (const std::int64_t t : times) {
        const std::int64_t frame = NominalFrameDuration::frameOfStamp(grid, tickDenominator, t);
        if (frame <= previous)
            return std::numeric_limits<double>::infinity();
        previous = frame;
        const double off = static_cast<double>(t) - interval * static_cast<double>(frame);
        lowest = std::min(lowest, off);
        highest = std::max(highest, off);
    }
    return (highest - lowest) / interval;
}

/// Of the grids near `chosen`'s (a frame's drift at the last stamp each way), counted from time
/// zero as the readers count, the one to take for jittered stamps `times` (ticks of
/// 1/`tickDenominator` s, ascending and distinct) where `chosen`'s spreads them further than the
/// least any of them does by more than a stamp's share the stamps cannot tell (a sixteenth of a
/// frame for a standard rate or its twin, which cameras record at, a sixty-fourth for any other):
/// a standard rate or twin of `named` within that (0: whole, 1: twin, 2: FFmpeg's guess), else
/// the simplest rate within a sixty-fourth, else a guess so; and its kind as `named` gives it, 3
/// for the simplest rate. Nothing where `chosen`'s holds them so already, or none found shows
/// every picture.
std::optional<std::pair<Rate, int>> heldMostClosely(const std::vector<std::int64_t>& times,
                                                    Rate chosen, bool standard, int tickDenominator,
                                                    const std::vector<std::pair<Rate, int>>& named)
{
    constexpr double rateTolerance = 1.0 / 64, standardTolerance = 1.0 / 16;
    const double interval = intervalOf(chosen, 1, tickDenominator);
    const auto last = static_cast<double>(times.back());
    if (times.size() < 100 || !(last > 0) || !(interval >= 2))
        return std::nullopt;
    // Over more than a thousand frames a standard rate and its twin part by a frame, and the
    // grids about them spread the stamps as far apart as the choice of it tells already.
    if (standard && last > 1000 * interval)
        return std::nullopt;
    const auto cutOn = [&](Rate rate) {
        return cutDownByFrames(times, static_cast<__int128>(tickDenominator) * rate.seconds,
                               rate.frames)
            .value_or(false);
    };
    const double after = cutOn(chosen) ? 0.5 : 0;
    const double reach = interval * interval / last;
    // In steps that move the last stamp's point by a thirty-second of a frame, then by a
    // two-hundred-and-fifty-sixth within two of those about the least: a step moves any stamp's
    // distance from its point by no more than it moves the last one's.
    constexpr int steps = 64, finer = 8, around = 2 * finer;
    const double step = 2 * reach / steps;
    const auto at = [&](double k) { return interval - reach + k * step; };
    std::vector<double> spread(steps + 1);
    int least = 0;
    for (int k = 0; k <= steps; ++k) {
        spread[static_cast<std::size_t>(k)] = spreadFromTimeZero(times, at(k), after);
        if (spread[static_cast<std::size_t>(k)] < spread[static_cast<std::size_t>(least)])
            least = k;
    }
    std::vector<double> fine(2 * around + 1);
    int finest = around;
    for (int j = -around; j <= around; ++j) {
        fine[static_cast<std::size_t>(j + around)] =
            spreadFromTimeZero(times, at(least + static_cast<double>(j) / finer), after);
        if (fine[static_cast<std::size_t>(j + around)] < fine[static_cast<std::size_t>(finest)])
            finest = j + around;
    }
    const double lowest = fine[static_cast<std::size_t>(finest)];
    const double chosenSpread = spreadAsRead(times, {chosen, after > 0}, tickDenominator);
    if (!std::isfinite(chosenSpread) || !(lowest < 0.75) ||
        chosenSpread <= lowest + (standard ? standardTolerance : rateTolerance))
        return std::nullopt;
    // The intervals about the least whose grids spread the stamps within `tolerance` of it: as
    // far as the coarser steps reach so, and one beyond, in the finer steps (past the coarser
    // scan's ends where the least lies by one, as the finer steps about it do).
    const auto within = [&](double tolerance) {
        const auto in = [&](double s) { return s <= lowest + tolerance; };
        int from = least, to = least;
        while (from > 0 && in(spread[static_cast<std::size_t>(from - 1)]))
            --from;
        while (to < steps && in(spread[static_cast<std::size_t>(to + 1)]))
            ++to;
        const int first = (std::min(from, least - 2) - 1) * finer,
                  end = (std::max(to, least + 2) + 1) * finer;
        std::vector<bool> held;
        for (int j = first; j <= end; ++j)
            held.push_back(
                in(spreadFromTimeZero(times, at(static_cast<double>(j) / finer), after)));
        int low = least * finer + finest - around - first, high = low;
        while (low > 0 && held[static_cast<std::size_t>(low - 1)])
            --low;
        while (high + 1 < static_cast<int>(held.size()) && held[static_cast<std::size_t>(high + 1)])
            ++high;
        return std::pair{at(static_cast<double>(first + low) / finer),
                         at(static_cast<double>(first + high) / finer)};
    };
    std::vector<std::tuple<Rate, int, double>> tried;
    for (const auto& [rate, kind] : named)
        if (kind < 2)
            tried.emplace_back(rate, kind, standardTolerance);
    const auto [low, high] = within(rateTolerance);
    if (const auto fraction = simplestWithin(tickDenominator / high, tickDenominator / low))
        if (const auto rate = reduced(fraction->first, fraction->second))
            tried.emplace_back(*rate, 3, rateTolerance);
    for (const auto& [rate, kind] : named)
        if (kind == 2)
            tried.emplace_back(rate, kind, rateTolerance);
    for (const auto& [rate, kind, tolerance] : tried) {
        const double i = intervalOf(rate, 1, tickDenominator);
        if (std::fabs(i - interval) > reach)
            continue;
        const NominalFrameDuration::Grid grid{rate, cutOn(rate)};
        if (spreadAsRead(times, grid, tickDenominator) <= lowest + tolerance &&
            NominalFrameDuration::neverShown(times, grid, tickDenominator) == 0)
            return std::pair{rate, kind};
    }
    return std::nullopt;
}

/// Where stamps are jittered by nearly half a frame or more, so that no grid holds them within a
/// quarter of a frame and two can fall to one frame: the rate on whose grid they gather most
/// closely, of those not a multiple or a fraction of another (`camerasOf`), from the measured
/// intervals `followed` and the standard rates, their twins and FFmpeg's guesses `named`
/// (whole rates first, then twins, then guesses, in that order of preference).
std::optional<Rate> gatheredRate(const std::vector<std::int64_t>& x,
                                 const std::vector<MeasuredInterval>& followed,
                                 const std::vector<std::pair<Rate, int>>& named, int tickNumerator,
                                 int tickDenominator)
{
    std::vector<GridFit> followedFits;
    for (const MeasuredInterval& m : followed)
        followedFits.push_back(GridFit::of(x, m.interval));
    const auto followedViable = camerasOf(followedFits, x.size());
    const MeasuredInterval* measured = nullptr;
    const GridFit* measuredFit = nullptr;
    for (std::size_t k = 0; k < followed.size(); ++k)
        if (followedViable[k] && (!measured || followedFits[k].strength > measuredFit->strength))
            measured = &followed[k], measuredFit = &followedFits[k];
    if (!measured)
        return std::nullopt;
    constexpr int own = 3;
    struct Candidate {
        Rate rate;
        int kind; // 0 whole, 1 twin, 2 guessed, 3 own
        double interval;
    };
    std::vector<Candidate> candidates;
    const auto add = [&](Rate rate, int kind) {
        const double interval = intervalOf(rate, tickNumerator, tickDenominator);
        if (std::isfinite(interval) && interval > 0)
            candidates.push_back({rate, kind, interval});
    };
    for (const auto& [rate, kind] : named)
        add(rate, kind);
    const auto tight = measured->tightest(x);
    const auto [low, high] = measured->whereTheCamerasLies(x, tight);
    if (const auto fraction = simplestWithin(low, high))
        if (const auto r = rateOfTicks(*fraction, tickNumerator, tickDenominator))
            add(*r, own);
    // A grid of an interval half as long again as the measured one or longer cannot give a third
    // of the pictures a frame, and one of two thirds of it or shorter leaves half its frames
    // empty: neither is judged. Of the rest, those on whose points the stamps gather as closely
    // as on the closest's, give or take `fitsAsWell` standard errors, or whose interval cannot be
    // told from the measured one.
    std::vector<const Candidate*> judged;
    std::vector<GridFit> fits;
    for (const Candidate& c : candidates)
        if (2 * c.interval < 3 * measured->interval && 3 * c.interval > 2 * measured->interval) {
            judged.push_back(&c);
            fits.push_back(GridFit::of(x, c.interval));
        }
    fits.push_back(*measuredFit);
    const auto viable = camerasOf(fits, x.size());
    const GridFit* best = nullptr;
    for (std::size_t k = 0; k < fits.size(); ++k)
        if (viable[k] && (!best || fits[k].strength > best->strength))
            best = &fits[k];
    if (!best)
        return std::nullopt;
    const double asClose = best->strength - fitsAsWell * best->error;
    const bool measuredFits = viable.back() && measuredFit->strength >= asClose;
    const Candidate* chosen = nullptr;
    double chosenStrength = 0;
    for (std::size_t k = 0; k < judged.size(); ++k) {
        const Candidate* c = judged[k];
        const GridFit& fit = fits[k];
        const double distance = std::fabs(c->interval - measured->interval) / measured->error;
        if (!viable[k] || (!(c->kind != 2 && fit.strength >= asClose) &&
                           !(measuredFits && distance <= fitsAsWell)))
            continue;
        if (!chosen || c->kind < chosen->kind ||
            (c->kind == chosen->kind && c->kind != 2 && fit.strength > chosenStrength))
            chosen = c, chosenStrength = fit.strength;
    }
    return chosen ? std::optional<Rate>(chosen->rate) : std::nullopt;
}

/// Whether every stamp of `times` (milliseconds) is a tick of 600 a second taken to the nearest
/// millisecond, as a copy into milliseconds of a phone's or camera's stamps writes them: 0, 2 or 3
/// milliseconds past a multiple of 5.
bool copiedFromTicksOf600(const std::vector<std::int64_t>& times)
{
    return std::all_of(times.begin(), times.end(), [](std::int64_t t) {
        const std::int64_t past = ((t % 5) + 5) % 5;
        return past == 0 || past == 2 || past == 3;
    });
}

/// How far apart stamps copied into milliseconds from ticks of 600 a second can lie within one
/// frame of `rate`, whatever they are: they lie 0, 2 or 3 ms past multiples of 5 ms, and a frame of
/// p/q ms (lowest terms) meets those in steps of gcd(5q, p)/q ms, so each lands on one of three
/// places within each step; the frame less the widest gap between them.
double anyCopiedFrom600(NominalFrameDuration::Rate rate)
{
    const __int128 top = static_cast<__int128>(1000) * rate.seconds, bottom = rate.frames;
    const __int128 common = gcd128(top, bottom);
    const __int128 p = top / common, q = bottom / common;
    const __int128 step = gcd128(5 * q, p);
    std::array<__int128, 3> places{0, (2 * q) % step, (3 * q) % step};
    std::sort(places.begin(), places.end());
    const __int128 widest =
        std::max({places[1] - places[0], places[2] - places[1], step - places[2] + places[0]});
    return static_cast<double>(p - widest) / static_cast<double>(q);
}

} // namespace

std::optional<SwingModel::FrameDuration>
NominalFrameDuration::derive(float nominalRate, std::int32_t timescale,
                             const MinimumFrameDuration& minimum)
{
    if (!(nominalRate > 0) || timescale < 1)
        return std::nullopt;
    const double exact = static_cast<double>(timescale) / static_cast<double>(nominalRate);
    // Beyond what a 64-bit count holds the rate is nonsense, not a frame duration.
    if (!std::isfinite(exact) || exact >= 9.2e18)
        return std::nullopt;
    const std::int64_t value = std::llround(exact);
    if (value < 1)
        return std::nullopt;
    if (minimum.valid && minimum.timescale > 0 && minimum.value > 0) {
        const double shortest =
            static_cast<double>(minimum.value) / static_cast<double>(minimum.timescale);
        if (static_cast<double>(value) / static_cast<double>(timescale) < 0.99 * shortest)
            return std::nullopt;
    }
    return SwingModel::FrameDuration::make(value, timescale);
}

std::optional<Rate> NominalFrameDuration::cameraRate(std::vector<std::int64_t> times,
                                                     int tickNumerator, int tickDenominator,
                                                     const std::vector<Rate>& guesses)
{
    const auto grid = cameraGrid(std::move(times), tickNumerator, tickDenominator, guesses);
    return grid ? std::optional<Rate>(grid->rate) : std::nullopt;
}

std::int64_t NominalFrameDuration::frameOfStamp(const Grid& grid, int tickDenominator,
                                                std::int64_t stamp)
{
    return static_cast<std::int64_t>(
        firstFrameAtOrAfter(stamp, static_cast<__int128>(tickDenominator) * grid.rate.seconds,
                            grid.rate.frames, grid.truncated));
}

__int128 NominalFrameDuration::firstFrameAtOrAfter(std::int64_t stamp, __int128 top,
                                                   __int128 bottom, bool truncated)
{
    const auto latest = [&](__int128 m) { return lastStampOf(m, top, bottom, truncated); };
    // Near stamp × bottom / top, then settled by the rule itself.
    // In 64 bits where the numbers fit: a division of 128 costs several times more.
    const __int128 scaled = static_cast<__int128>(stamp) * bottom;
    const bool narrow = top > 0 && scaled == static_cast<std::int64_t>(scaled) &&
                        top == static_cast<std::int64_t>(top);
    __int128 m = (narrow ? static_cast<std::int64_t>(scaled) / static_cast<std::int64_t>(top)
                         : static_cast<std::int64_t>(scaled / top)) -
                 2;
    while (latest(m) >= stamp)
        --m;
    while (latest(m) < stamp)
        ++m;
    return m;
}

std::int64_t NominalFrameDuration::neverShown(const std::vector<std::int64_t>& times,
                                              const Grid& grid, int tickDenominator)
{
    if (times.empty() || grid.rate.frames < 1 || grid.rate.seconds < 1 || tickDenominator < 1)
        return 0;
    if (const std::int64_t from = origin(times.front(), frameTicks(grid, tickDenominator));
        from != 0) {
        std::vector<std::int64_t> read;
        read.reserve(times.size());
        for (const std::int64_t t : times)
            read.push_back(t - from);
        return neverShown(read, {grid.rate, false, grid.split}, tickDenominator);
    }
    const __int128 top = static_cast<__int128>(tickDenominator) * grid.rate.seconds;
    const __int128 bottom = grid.rate.frames;
    const auto floorDiv = [](__int128 a, __int128 b) {
        const __int128 q = a / b;
        return (a % b != 0 && a < 0) ? q - 1 : q;
    };
    const auto gridTick = [&](__int128 m) {
        return floorDiv(2 * m * top + (grid.truncated ? 0 : bottom), 2 * bottom);
    };
    const auto lastStamp = [&](__int128 m) { return lastStampOf(m, top, bottom, grid.truncated); };
    const __int128 quarter = top / (4 * bottom);
    const std::span<const std::int64_t> all(times);
    // The picture a frame shows: the last stamped at or before its latest stamp, the first
    // where none is (a frame before the first picture asks for the first).
    const auto shownAt = [&](std::int64_t m) -> std::size_t {
        __int128 latest = lastStamp(m);
        const auto from = std::upper_bound(times.begin(), times.end(),
                                           static_cast<std::int64_t>(lastStamp(m - 2)));
        const auto to =
            std::upper_bound(from, times.end(), static_cast<std::int64_t>(lastStamp(m + 2)));
        if (const auto parted =
                partedLatest(m, all.subspan(static_cast<std::size_t>(from - times.begin()),
                                            static_cast<std::size_t>(to - from)),
                             gridTick, lastStamp))
            latest = *parted;
        latest = std::max(latest, floorDiv(2 * m * top + bottom, 2 * bottom) + quarter);
        const auto after = std::upper_bound(
            times.begin(), times.end(),
            static_cast<std::int64_t>(std::min<__int128>(
                latest, std::numeric_limits<std::int64_t>::max())));
        return after == times.begin() ? 0 : static_cast<std::size_t>(after - times.begin()) - 1;
    };
    // A picture is shown, if at all, by its nearest frame or one beside it (the parting moves a
    // picture one frame; a frame past the next picture's frame shows that one or a later).
    std::vector<bool> shown(times.size(), false);
    for (const std::int64_t stamp : times) {
        const std::int64_t frame = frameOfStamp(grid, tickDenominator, stamp);
        for (std::int64_t m = std::max<std::int64_t>(0, frame - 1); m <= frame + 1; ++m)
            shown[shownAt(m)] = true;
    }
    return std::count(shown.begin(), shown.end(), false);
}

std::optional<NominalFrameDuration::Grid>
NominalFrameDuration::judgedAsRead(std::vector<std::int64_t>& times, int tickNumerator,
                                   int tickDenominator, const std::vector<Rate>& guesses,
                                   bool& onItsGrid)
{
    // A grid is judged placed where it spreads the stamps least, but the readers count its frames
    // from time zero. The camera's own grid starts there, and holds stamps within half of its
    // frame so nearer their own frames' points than another's: where the readers take two
    // pictures to one frame of a grid holding them so by more than a tick's rounding, its points
    // lie elsewhere (the kept pictures of a drop pattern folded onto a coarser grid, a grid a few
    // stamps fit by chance). Such a grid is set aside for the best of the rest that loses no
    // picture as read. Stamps spread over more of a frame are read across its edges on any grid,
    // the camera's too, as are a grid's that loses a picture however placed (pictures stamped
    // past half a frame, which the readers part).
    std::vector<Rate> misread;
    bool exact = false;
    const auto first = cameraGrid(times, tickNumerator, tickDenominator, guesses, misread, exact);
    if (tickNumerator != 1)
        return first;
    std::sort(times.begin(), times.end());
    times.erase(std::unique(times.begin(), times.end()), times.end());
    if (!first)
        return anyGridShown(times, tickDenominator, guesses);
    // Stamps on a grid are its own; but where the first is not within half a frame of time zero
    // (a recording cut from a longer one, its stamps kept) the readers count frames from it, and
    // about two ticks a frame its rounding moves every picture by a quarter of a frame or more.
    if (exact && origin(times.front(), frameTicks(*first, tickDenominator)) == 0) {
        onItsGrid = true;
        return first;
    }
    if (lostAsRead(times, *first, tickDenominator) == 0)
        return first;
    std::vector<std::int64_t> x;
    x.reserve(times.size());
    for (const std::int64_t t : times)
        x.push_back(t - times.front());
    const auto placedOn = [&](const Grid& grid) {
        const double interval = intervalOf(grid.rate, 1, tickDenominator);
        return std::pair{Placement::of(x, interval, false), interval};
    };
    const auto [placed, interval] = placedOn(*first);
    if (placed.forced == 0 && placed.width <= interval / 2 && placed.width + 2 < interval) {
        for (auto grid = first; grid && misread.size() < 3;) {
            misread.push_back(grid->rate);
            grid = cameraGrid(times, tickNumerator, tickDenominator, guesses, misread, exact);
            if (grid && lostAsRead(times, *grid, tickDenominator) == 0)
                return grid;
        }
    } else if (placed.width >= 1.5 * interval &&
               neverShown(times, *first, tickDenominator) != 0) {
        // Stamps jittered by nearly half a frame spread over about a frame of the camera's grid,
        // wherever it starts; over a frame and a half they tell nothing of the grid: they drift
        // across it. Where the readers leave a picture unshown on such a grid, one that holds
        // the stamps within a frame and a half and shows every picture is the camera's, rather
        // than a multiple of a rate the stamps never showed.
        for (auto grid = first; grid && misread.size() < 3;) {
            misread.push_back(grid->rate);
            grid = cameraGrid(times, tickNumerator, tickDenominator, guesses, misread, exact);
            if (!grid)
                break;
            const auto [other, otherInterval] = placedOn(*grid);
            if (other.width < 1.5 * otherInterval)
                if (const auto shown = eitherWayShown(times, *grid, tickDenominator))
                    return shown;
        }
    }
    // Stamps jittered, with their rounding, by half a frame or more reach past their frame's
    // edge into a neighbour's on any grid of the camera's rate, where two pictures part only
    // beside an empty frame: some picture is then never shown. Its stamps taken the other way to
    // their ticks may show every one. So may a grid parting from it by less than half a frame
    // over the stamps, which they cannot tell from it, or a coarser one holding them as closely
    // (stamps of two ticks a frame jittered in steps gather on a grid drifting across the
    // camera's, whose frames are fewer). Else a whole multiple of the rate does: a picture never
    // shown is lost to every swing, while an empty frame shows the one before.
    if (const auto shown = eitherWayShown(times, *first, tickDenominator))
        return shown;
    const auto span = static_cast<double>(times.back() - times.front());
    std::vector<Rate> aside{first->rate};
    for (int tries = 0; tries < 3; ++tries) {
        const auto grid = cameraGrid(times, tickNumerator, tickDenominator, guesses, aside, exact);
        if (!grid)
            break;
        aside.push_back(grid->rate);
        const double other = intervalOf(grid->rate, 1, tickDenominator);
        if (std::fabs(other - interval) * span < interval * interval / 2 ||
            (other > interval && placedOn(*grid).first.width <= placed.width))
            if (const auto shown = eitherWayShown(times, *grid, tickDenominator))
                return shown;
    }
    return coarsestMultipleShown(times, *first, tickDenominator);
}

std::optional<NominalFrameDuration::Grid>
NominalFrameDuration::cameraGrid(std::vector<std::int64_t> times, int tickNumerator,
                                 int tickDenominator, const std::vector<Rate>& guesses,
                                 std::stop_token stop)
{
    SwingModel::throwIfCancelled(stop);
    // The judgement looks at the stop of whoever asked, and a judgement asked from within
    // another (none is) would look at the outer one's again once done.
    struct Looking {
        std::stop_token before;
        explicit Looking(std::stop_token stop)
            : before(std::exchange(judgementStop, std::move(stop)))
        {
        }
        ~Looking() { judgementStop = std::move(before); }
    } looking(std::move(stop));
    return cameraGrid(std::move(times), tickNumerator, tickDenominator, guesses);
}

std::optional<NominalFrameDuration::Grid>
NominalFrameDuration::cameraGrid(std::vector<std::int64_t> times, int tickNumerator,
                                 int tickDenominator, const std::vector<Rate>& guesses)
{
    bool onItsGrid = false;
    const auto found = judgedAsRead(times, tickNumerator, tickDenominator, guesses, onItsGrid);
    if (!found || tickNumerator != 1 || onItsGrid)
        return found;
    // Stamps jittered, with their ticks' rounding, by half a frame or more reach past their
    // frame's edges on the camera's grid too, which then shows every picture only as the readers
    // part two nearest one frame beside an empty one; the judgement, placing grids where they
    // spread the stamps least, sees such a grid lose pictures and settles on a finer one.
    // Where most pictures lie more than one frame of the grid found apart, the coarsest grid the
    // readers show every picture on is the camera's: the finer one only splits its frames.
    std::vector<std::int64_t> gaps;
    gaps.reserve(times.size() - 1);
    for (std::size_t k = 1; k < times.size(); ++k)
        gaps.push_back(times[k] - times[k - 1]);
    const auto middle = gaps.begin() + static_cast<std::ptrdiff_t>(gaps.size() / 2);
    std::nth_element(gaps.begin(), middle, gaps.end());
    const auto medianGap = static_cast<double>(*middle);
    const double foundInterval = intervalOf(found->rate, 1, tickDenominator);
    const double span = static_cast<double>(times.back() - times.front());
    const double meanGap = span / static_cast<double>(times.size() - 1);
    const bool apartMostly = medianGap >= 1.4 * foundInterval;
    if (!apartMostly && !(found->split == 1 && meanGap >= 1.1 * foundInterval))
        return found;
    std::vector<std::int64_t> x;
    x.reserve(times.size());
    for (const std::int64_t t : times)
        x.push_back(t - times.front());
    // A grid the stamps spread over as far as stamps of any ticks would (at two ticks a frame,
    // every stamp of gaps of two ticks or more has a frame of its own), or over three quarters of
    // its frame or more, says nothing of them: jitter and rounding together reaching nearly half
    // a frame of a camera of two to three ticks a frame leave its own grid, as the readers count
    // it, putting two pictures to one frame (they part them), and the judgement settles on such
    // a grid. The camera's then lies anywhere coarser, up to where pictures lie most apart.
    bool saysNothing = false;
    if (found->split == 1) {
        const __int128 ticks = static_cast<__int128>(tickDenominator) * found->rate.seconds;
        const double anyStamps =
            foundInterval -
            1 / static_cast<double>(found->rate.frames / gcd128(ticks, found->rate.frames));
        const double width = Placement::of(x, foundInterval, false).width;
        saysNothing = width >= anyStamps - 1e-9 || width >= 0.75 * foundInterval;
    }
    if (!apartMostly && !saysNothing)
        return found;
    // Not where the grid found holds the stamps within a quarter of its frame each way and a
    // tick's rounding, and less far than stamps of any ticks spread on it (a frame of p/q ticks
    // less 1/q): they are its own, however many of its frames are empty. A whole multiple of a
    // rate splits that rate's frames because its own grid leaves a picture unshown; where that
    // rate's grid loses no picture as placed and holds the stamps less far than any stamps
    // spread, or the readers find all but a few within a quarter of a frame of their frame's
    // point on it, it is the camera's as the stamps show it, and only a grid they cannot tell from
    // it (parting from it by less than half a frame over them) is taken for it: a finer one is
    // neither the camera's nor a multiple of it, and a coarser one drifts across the frames the
    // stamps hold to, showing every picture only where frames are left empty.
    const double base = foundInterval * static_cast<double>(found->split);
    const __int128 top =
        static_cast<__int128>(tickDenominator) * found->rate.seconds * found->split;
    const double anyStamps =
        base - 1 / static_cast<double>(found->rate.frames / gcd128(top, found->rate.frames));
    const Placement onBase = Placement::of(x, base, false);
    const std::int64_t common = std::gcd(found->rate.frames, found->split);
    const Grid baseGrid{
        {found->rate.frames / common, found->rate.seconds * (found->split / common)},
        found->truncated};
    const bool held = (onBase.forced == 0 && onBase.width < anyStamps - 1e-9) ||
                      shareNearAsRead(times, baseGrid, tickDenominator) >= 0.9;
    if (held && found->split == 1 && onBase.width <= std::min(base / 2 + 1, 0.75 * base))
        return found;
    const bool neighbours = held && found->split > 1;
    const double lowest = neighbours ? base - base * base / (2 * span) : 1.4 * foundInterval;
    const double highest = neighbours ? base + base * base / (2 * span) : 1.2 * medianGap;
    // A grid of chance that shows every picture drifts across the stamps, and spreads them over
    // its frame more evenly than the grid found; the camera's gathers them more closely.
    const double foundGathering = Gathering::of(x, x.size(), foundInterval).strength;
    std::optional<Grid> coarsest;
    double coarsestInterval = 0;
    // The simplest rate, and the rate of the simplest fraction of ticks, between intervals `low`
    // and `high`, taken where it is coarser than any taken yet, gathers the stamps more closely
    // than the grid found and shows every picture, its stamps taken either way; and where
    // `apart`, some placing of its grid gives every picture a frame of its own.
    const auto tryBetween = [&](double low, double high, bool truncated, bool apart = false) {
        std::vector<Rate> rates;
        if (const auto fraction = simplestWithin(tickDenominator / high, tickDenominator / low))
            if (const auto rate = reduced(fraction->first, fraction->second))
                rates.push_back(*rate);
        if (const auto fraction = simplestWithin(low, high))
            if (const auto rate = rateOfTicks(*fraction, 1, tickDenominator))
                rates.push_back(*rate);
        for (const Rate& rate : rates) {
            const double interval = intervalOf(rate, 1, tickDenominator);
            if (interval <= coarsestInterval)
                continue;
            if (Gathering::of(x, x.size(), interval).strength <= foundGathering)
                continue;
            if (apart && Placement::of(x, interval, false).forced != 0)
                continue;
            if (const auto shown = eitherWayShown(times, {rate, truncated}, tickDenominator))
                coarsest = shown, coarsestInterval = interval;
        }
    };
    // Where the grid found says nothing, the stamps gather on the camera's interval and on a few
    // others where jitter in steps or drifting lines them up, not always most strongly on the
    // camera's (drifting jitter moves the strongest by a frame or two over the stamps). Each
    // place they gather clear of chance (stamps at random gather to about the square root of
    // their count) is tried, strongest first: a standard rate, its twin or FFmpeg's guess within
    // two frames of it over the stamps, else the simplest rate it cannot be told from (half a
    // frame over them); either only where some placing of its grid gives every picture a frame
    // of its own, it gathers them more closely than the grid found, and the readers show every
    // picture on it. In steps that move the last stamp's grid point by half a frame, each
    // strongest step refined; not where that takes more than a few thousand steps.
    if (saysNothing) {
        const double from = 1.05 * foundInterval, to = 1.2 * std::max(medianGap, meanGap);
        const double step = from * from / (2 * span);
        const double steps = std::floor((to - from) / step);
        const double chance = 4 * std::sqrt(static_cast<double>(x.size()));
        const std::vector<Rate> named = standardFirst(guesses);
        std::vector<double> strength(
            steps >= 2 && steps <= 8192 ? static_cast<std::size_t>(steps) + 1 : 0);
        for (std::size_t k = 0; k < strength.size(); ++k)
            strength[k] = Gathering::of(x, x.size(), from + static_cast<double>(k) * step).strength;
        std::vector<std::size_t> peaks;
        for (std::size_t k = 0; k < strength.size(); ++k)
            if (strength[k] > chance && (k == 0 || strength[k] >= strength[k - 1]) &&
                (k + 1 == strength.size() || strength[k] > strength[k + 1]))
                peaks.push_back(k);
        std::sort(peaks.begin(), peaks.end(),
                  [&](std::size_t a, std::size_t b) { return strength[a] > strength[b]; });
        peaks.resize(std::min<std::size_t>(peaks.size(), 8));
        for (const std::size_t k : peaks) {
            double strongest = strength[k], interval = from + static_cast<double>(k) * step;
            refineGathering(x, x.size(), step, interval, strongest);
            const double reach = 2 * interval * interval / span;
            for (const Rate& rate : named) {
                const double i = intervalOf(rate, 1, tickDenominator);
                if (std::fabs(i - interval) > reach || Placement::of(x, i, false).forced != 0 ||
                    Gathering::of(x, x.size(), i).strength <= foundGathering)
                    continue;
                if (const auto shown = eitherWayShown(times, {rate, false}, tickDenominator)) {
                    coarsest = shown, coarsestInterval = i;
                    break;
                }
            }
            if (!coarsest) {
                const double apart = interval * interval / (2 * span);
                tryBetween(interval - apart, interval + apart, false, true);
            }
            if (coarsest)
                return coarsest;
        }
        if (!apartMostly)
            return found;
    }
    // The readers count frames from time zero where the first picture lies within half a frame
    // of it, else from the first picture, taking the stamps as rounded.
    const auto start = static_cast<double>(times.front());
    const std::pair<std::int64_t, double> mappings[] = {{0, 0.0}, {0, 0.5}, {times.front(), 0.0}};
    for (const auto& [from, after] : mappings) {
        if (from == 0 ? std::fabs(start) > highest / 2
                      : start == 0 || std::fabs(start) <= lowest / 2 - 1)
            continue;
        const auto ranges = intervalsShownFrom(times, from, after, lowest, highest, 64);
        // The search lets two pictures share a frame beside any empty one, where the readers
        // part only some: the coarsest few ranges are tried, coarsest first, until one shows
        // every picture (asking that of every stamp, for each, costs most of the search).
        for (std::size_t r = 0; r < std::min<std::size_t>(ranges.size(), 8); ++r) {
            const auto [low, high] = ranges[r];
            if (high <= coarsestInterval)
                break;
            tryBetween(low, high, after > 0);
        }
    }
    // Where stamps jittered by nearly half a frame leave many grids coarser than the camera's
    // that the search lets pass (two pictures sharing a frame beside an empty one) but the
    // readers do not, the coarsest few stretches it tries are all such, and the camera's lies
    // further down. Its grid gathers the stamps far more closely than any of those, so the
    // interval they gather on most closely in the range searched is tried too, with the rates it
    // cannot be told from over the stamps (half a frame over their span). Only where it stands
    // clear of chance (stamps at random gather to about the square root of their count) and of
    // the rate the grid found splits: near that rate it is that rate as the stamps show it,
    // whose own grid the judgement saw lose a picture, and the multiple stays.
    const double baseGathering = coarsest ? 0 : Gathering::of(x, x.size(), base).strength;
    const auto tryGatheredOn = [&](double interval, double strength) {
        if (strength > 4 * std::sqrt(static_cast<double>(x.size())) && strength > baseGathering &&
            std::fabs(interval - base) > 0.05 * base) {
            const double apart = interval * interval / (2 * span);
            tryBetween(interval - apart, interval + apart, false);
        }
    };
    // First the intervals the stamps are measured to follow, found from the gathering of the
    // first pictures.
    if (!coarsest) {
        double strongest = 0, strongestInterval = 0;
        for (const MeasuredInterval& measured : MeasuredInterval::all(x, {}))
            if (measured.interval >= lowest && measured.interval <= highest)
                if (const double strength = Gathering::of(x, x.size(), measured.interval).strength;
                    strength > strongest)
                    strongest = strength, strongestInterval = measured.interval;
        tryGatheredOn(strongestInterval, strongest);
    }
    // Jitter of nearly half a frame can hide the camera's grid over the first pictures; over all
    // of them it stands out. The range is scanned in steps that move the last stamp's grid point
    // by half a frame at most, so that every interval lies within a quarter of a frame of a step
    // there, and the strongest step is refined; not where that takes more than a few thousand
    // steps (stamps far apart over a wide range, no camera's this search can tell).
    if (!coarsest) {
        const double step = lowest * lowest / (2 * span);
        if (const double steps = std::floor((highest - lowest) / step);
            steps >= 0 && steps <= 8192) {
            // Counted, not summed: a step below the interval's rounding would never move it.
            double strongest = 0, strongestInterval = 0;
            for (int k = 0; k <= static_cast<int>(steps); ++k)
                if (const double interval = lowest + k * step,
                    strength = Gathering::of(x, x.size(), interval).strength;
                    strength > strongest)
                    strongest = strength, strongestInterval = interval;
            refineGathering(x, x.size(), step, strongestInterval, strongest);
            tryGatheredOn(strongestInterval, strongest);
        }
    }
    return coarsest ? coarsest : found;
}

std::optional<NominalFrameDuration::Grid>
NominalFrameDuration::anyGridShown(const std::vector<std::int64_t>& times, int tickDenominator,
                                   const std::vector<Rate>& guesses)
{
    // Stamps no grid fits (jittered by nearly half a frame over drops, or a few ticks a frame
    // jittered in steps over long gaps) still each want a frame of their own. Of FFmpeg's
    // guesses and the rate of the gap most pictures lie apart (at a few ticks a frame, the
    // camera's), each taken either way to its ticks or, where neither shows every picture, as
    // its coarsest multiple that does: the coarsest grid. A guess far above the rest (every
    // jittered stamp fits a grid of a tick) so yields to a multiple of a rate below it.
    if (times.size() < 3)
        return std::nullopt;
    std::vector<Rate> rates(guesses);
    std::vector<std::int64_t> gaps;
    for (std::size_t k = 1; k < times.size(); ++k)
        gaps.push_back(times[k] - times[k - 1]);
    const auto median = gaps.begin() + static_cast<std::ptrdiff_t>(gaps.size() / 2);
    std::nth_element(gaps.begin(), median, gaps.end());
    if (const auto r = reduced(tickDenominator, *median))
        rates.push_back(*r);
    const auto coarser = [](Rate a, Rate b) {
        return static_cast<__int128>(a.frames) * b.seconds <
               static_cast<__int128>(b.frames) * a.seconds;
    };
    std::sort(rates.begin(), rates.end(), coarser);
    rates.erase(std::unique(rates.begin(), rates.end()), rates.end());
    // Stamps spanning more frames than a recording holds (one far from the rest) are no camera's.
    const __int128 span = static_cast<__int128>(times.back()) - times.front();
    constexpr __int128 mostFrames = std::int64_t{1} << 31;
    std::erase_if(rates, [&](Rate rate) {
        return span * rate.frames > mostFrames * rate.seconds * tickDenominator;
    });
    std::optional<Grid> coarsest;
    for (const Rate& rate : rates) {
        if (coarsest && !coarser(rate, coarsest->rate))
            break; // its grid and its multiples are finer still
        auto shown = eitherWayShown(times, {rate, false}, tickDenominator);
        if (!shown)
            if (const Grid multiple = coarsestMultipleShown(times, {rate, false}, tickDenominator);
                multiple.split > 1)
                shown = multiple;
        if (shown && (!coarsest || coarser(shown->rate, coarsest->rate)))
            coarsest = shown;
    }
    return coarsest;
}

std::optional<NominalFrameDuration::Grid>
NominalFrameDuration::eitherWayShown(const std::vector<std::int64_t>& times, const Grid& grid,
                                     int tickDenominator)
{
    for (const bool truncated : {grid.truncated, !grid.truncated})
        if (const Grid taken{grid.rate, truncated, grid.split};
            neverShown(times, taken, tickDenominator) == 0)
            return taken;
    return std::nullopt;
}

NominalFrameDuration::Grid
NominalFrameDuration::coarsestMultipleShown(const std::vector<std::int64_t>& times,
                                            const Grid& grid, int tickDenominator)
{
    // Down to the first multiple whose frame is shorter than a tick, where every stamp is a
    // frame of its own; of each multiple, the stamps taken either way to their ticks. Each is
    // judged over every stamp, so a stretch of stamps that no grid of a few times the rate parts
    // (hostile, or no camera's) is not judged on through thousands of multiples.
    constexpr std::int64_t mostSplit = 16;
    for (std::int64_t k = 2; k <= mostSplit; ++k) {
        const __int128 frames = static_cast<__int128>(grid.rate.frames) * k;
        if (frames > std::numeric_limits<std::int64_t>::max())
            return grid;
        // k frames of the rate in less than a tick: k·frames / seconds > tickDenominator.
        const bool subTick = frames > static_cast<__int128>(grid.rate.seconds) * tickDenominator;
        const std::int64_t common = std::gcd(static_cast<std::int64_t>(frames), grid.rate.seconds);
        if (const auto shown = eitherWayShown(
                times,
                {{static_cast<std::int64_t>(frames) / common, grid.rate.seconds / common},
                 grid.truncated,
                 k},
                tickDenominator))
            return *shown;
        if (subTick)
            return grid;
    }
    return grid;
}

std::optional<NominalFrameDuration::Grid>
NominalFrameDuration::cameraGrid(std::vector<std::int64_t> times, int tickNumerator,
                                 int tickDenominator, const std::vector<Rate>& guesses,
                                 const std::vector<Rate>& misread, bool& exact)
{
    const auto judged = [&](Rate rate) {
        return std::find(misread.begin(), misread.end(), rate) == misread.end();
    };
    if (tickNumerator < 1 || tickDenominator < 1)
        return std::nullopt;
    std::sort(times.begin(), times.end());
    times.erase(std::unique(times.begin(), times.end()), times.end());
    if (times.size() < 3)
        return std::nullopt;
    // Stamps from outside a span no count of ticks holds are no recording's.
    std::int64_t spanTicks = 0;
    if (__builtin_sub_overflow(times.back(), times.front(), &spanTicks))
        return std::nullopt;
    // A standard rate or FFmpeg's guess whose grid every stamp lies on to its tick, one picture on
    // each of its frames from the first to the last: no grid keeps every picture with fewer frames,
    // and none holds the stamps more closely, so that is the camera's without judging any other (as
    // every clean recording is; the judgement below costs a thousand times more). Over more than a
    // thousand frames, where a thousandth slower twin parts from its whole rate by a frame, no
    // other rate as simple puts them so. A guess of a second over more than 1001 parts (an
    // average rate over the stamps' span) can lie on them as exactly and be no camera's rate.
    constexpr std::int64_t largest = std::int64_t{1} << 31;
    // Where the stamps cannot tell them apart, a standard rate goes first, then its twin, then
    // FFmpeg's guess, as below.
    const std::vector<Rate> exactFirst = standardFirst(guesses);
    if (tickNumerator == 1 && times.size() > 1001 && times.front() > -(std::int64_t{1} << 62) &&
        times.back() < (std::int64_t{1} << 62))
        for (std::size_t g = 0; g < exactFirst.size(); ++g) {
            const auto rate = reduced(exactFirst[g].frames, exactFirst[g].seconds);
            if (!rate || !judged(*rate) || rate->frames > largest || rate->seconds > 1001 ||
                intervalOf(*rate, 1, tickDenominator) < 2)
                continue;
            // A guess only where it is the simplest fraction of ticks among the intervals that
            // could lie on the stamps so (within a tick over them), as the measured rate would be.
            if (g >= 2 * wholeRates.size()) {
                const double interval = intervalOf(*rate, 1, tickDenominator);
                const double reach = 1.0 / static_cast<double>(times.size());
                const auto simplest = simplestWithin(interval - reach, interval + reach);
                if (!simplest || rateOfTicks(*simplest, 1, tickDenominator) != rate)
                    continue;
            }
            const __int128 top = static_cast<__int128>(tickDenominator) * rate->seconds;
            const __int128 bottom = rate->frames;
            const auto floorDiv = [](__int128 a, __int128 b) {
                const __int128 q = a / b;
                return (a % b != 0 && a < 0) ? q - 1 : q;
            };
            for (const bool truncated : {false, true}) {
                // The tick a picture of frame m is stamped with: its point rounded (halves up),
                // or cut down; and the frame of the first stamp so.
                const auto stampOf = [&](__int128 m) {
                    return truncated ? floorDiv(m * top, bottom)
                                     : floorDiv(2 * m * top + bottom, 2 * bottom);
                };
                const __int128 t0 = times.front();
                const __int128 first = truncated ? floorDiv(t0 * bottom + top - 1, top)
                                                 : floorDiv(2 * t0 * bottom + top, 2 * top);
                bool onEveryFrame = true;
                for (std::size_t k = 0; k < times.size() && onEveryFrame; ++k)
                    onEveryFrame = stampOf(first + static_cast<__int128>(k)) == times[k];
                if (onEveryFrame) {
                    exact = true;
                    return Grid{*rate, truncated};
                }
            }
        }
    std::vector<std::int64_t> x;
    x.reserve(times.size());
    for (const std::int64_t t : times)
        x.push_back(t - times.front());
    // Every candidate: the standard rates, their thousandth slower twins and FFmpeg's guesses,
    // and the measured rate.
    // In the order they go where the stamps cannot tell them apart: a standard rate, its
    // thousandth slower twin, the rate measured from the stamps, FFmpeg's guess.
    enum Kind { whole, twin, own, guessed };
    struct Candidate {
        Rate rate;
        Kind kind;
        double interval; // ticks
        /// How far apart stamps of whole ticks can lie within one frame of the grid, whatever
        /// they are: a frame of p/q ticks (in lowest terms) less 1/q. A grid spreading the
        /// stamps that far says nothing of them.
        double anyStamps;
    };
    std::vector<Candidate> candidates;
    const auto add = [&](Rate rate, Kind kind) {
        if (!judged(rate))
            return;
        const double interval = intervalOf(rate, tickNumerator, tickDenominator);
        // Stamps of whole ticks tell a camera's grid only where its frame is two ticks or more:
        // any finer grid gives each stamp a frame of its own.
        if (!std::isfinite(interval) || interval < 2 - 1e-9 ||
            static_cast<double>(x.back()) / interval >= 1e12)
            return;
        const __int128 top = static_cast<__int128>(tickDenominator) * rate.seconds;
        const __int128 bottom = static_cast<__int128>(tickNumerator) * rate.frames;
        const double q = static_cast<double>(bottom / gcd128(top, bottom));
        candidates.push_back({rate, kind, interval, interval - 1 / q});
    };
    for (const std::int64_t r : wholeRates) {
        add({r, 1}, whole);
        add({r * 1000, 1001}, twin);
    }
    for (const Rate& g : guesses)
        if (auto r = reduced(g.frames, g.seconds))
            add(*r, guessed);
    std::vector<double> near;
    for (const Candidate& c : candidates)
        near.push_back(c.interval);
    // The measured rates: for each interval the stamps' grid may have, the simplest fraction of
    // ticks where it lies (a camera's interval of q-ths of a tick is the only one as simple
    // among those whose grids hold clean stamps once more than q pictures are measured; a rate
    // made exactly, as 27 fps on 90000 ticks, is its own small fraction).
    const auto followed = MeasuredInterval::all(x, near);
    // Its fraction is worth finding only where its grid keeps every picture, and for the few
    // whose grids spread the stamps least for their frame: finding it takes a search over the
    // stamps for each.
    std::vector<std::pair<double, const MeasuredInterval*>> worth;
    for (const MeasuredInterval& measured : followed)
        if (const Placement p = Placement::orLoss(x, measured.interval, false); p.forced == 0)
            worth.emplace_back(p.width / measured.interval, &measured);
    std::sort(worth.begin(), worth.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    worth.resize(std::min<std::size_t>(worth.size(), 3));
    for (const auto& [share, measuredOne] : worth) {
        const MeasuredInterval& measured = *measuredOne;
        const auto tight = measured.tightest(x);
        const auto [low, high] = measured.whereTheCamerasLies(x, tight);
        if (const auto fraction = simplestWithin(low, high))
            if (const auto r = rateOfTicks(*fraction, tickNumerator, tickDenominator))
                add(*r, own);
        // Stamps of whole ticks turn as far on a grid of less than two ticks as they turn back on
        // its mirror above two (a frame of b ticks for one of a, 1/a + 1/b = 1), and lie on both
        // alike: a frame is two ticks or more, so the mirror is the camera's to judge.
        if (low > 1 && high < 2)
            if (const auto fraction = simplestWithin(high / (high - 1), low / (low - 1)))
                if (const auto r = rateOfTicks(*fraction, tickNumerator, tickDenominator))
                    add(*r, own);
    }
    if (candidates.empty())
        return std::nullopt;

    // Every candidate is judged by one measure, what its grid does to the pictures
    // (`Placement`). A grid that loses no picture (none has to be taken on to a later frame)
    // and holds the stamps within their ticks' rounding (give or take a finer clock's rounding
    // before, as a copy into milliseconds leaves) is the camera's whatever share of its frames
    // is empty; where none holds them so, the stamps are jittered, and a grid holding them
    // within a quarter of its frame each way and a tick's rounding is. Of those, the coarsest
    // (the fewest frames over the stamps) is the camera's: a finer one only splits its frames.
    // Where the stamps fall on as many frames of several grids, they cannot tell those apart,
    // and a standard rate goes first, then its twin, then the measured rate, then FFmpeg's guess.
    // A grid finer than half the shortest gap between two pictures leaves an empty frame beside
    // every picture: it splits the camera's frames, as the ticks of a coarser clock the stamps
    // were taken from before do (a recording in milliseconds rescaled to a finer time base).
    std::vector<std::int64_t> gaps;
    gaps.reserve(x.size() - 1);
    for (std::size_t k = 1; k < x.size(); ++k)
        gaps.push_back(x[k] - x[k - 1]);
    const std::int64_t shortest = *std::min_element(gaps.begin(), gaps.end());
    const auto middleGap = gaps.begin() + static_cast<std::ptrdiff_t>(gaps.size() / 2);
    std::nth_element(gaps.begin(), middleGap, gaps.end());
    const auto medianGap = static_cast<double>(*middleGap);
    const auto splitsEveryFrame = [&](std::size_t k) {
        return 2 * (candidates[k].interval + 1) < static_cast<double>(shortest);
    };
    // Of a grid that loses a picture, nothing but that is asked below: it is placed only as far as
    // it takes to tell. How many stamps lie near where most lie takes a sort of them, and is asked
    // of few grids: counted where asked (`nearCount`).
    std::vector<Placement> placed;
    placed.reserve(candidates.size());
    double tightest = std::numeric_limits<double>::infinity();
    for (const Candidate& c : candidates) {
        placed.push_back(Placement::orLoss(x, c.interval, false));
        // Stamps of whole ticks on a grid of two ticks a frame spread a tick whatever they are:
        // a grid holds them to their rounding only where that is less than half its frame.
        if (placed.back().forced == 0 && placed.back().width < c.interval / 2 &&
            !splitsEveryFrame(placed.size() - 1))
            tightest = std::min(tightest, placed.back().width);
    }
    // Rounding leaves a stamp less than a tick from its point, so a grid spreading them a whole
    // tick does not hold them (stamps of a grid of whole ticks spread whole ticks).
    bool clean = tightest < 1 - 1e-9;
    // A copy into milliseconds of stamps rounded to a container's clock before spreads them by
    // that clock's rounding more than a tick: up to 1000 / T ms for a clock of T ticks a second,
    // and no container's clock is coarser than 600. On a grid of whole ticks, stamps spread whole
    // ticks. Stamps in ticks of any other clock are no such copy: they lie on their grid to their
    // own rounding.
    const bool copied = tickNumerator == 1 && tickDenominator == 1000;
    const double copyRounding = copied ? 1000.0 / 600 : 0;
    for (std::size_t k = 0; k < candidates.size(); ++k)
        clean = clean || (candidates[k].kind <= twin && placed[k].forced == 0 &&
                          !splitsEveryFrame(k) && placed[k].width < 1 + copyRounding &&
                          placed[k].width < candidates[k].interval / 2 &&
                          candidates[k].interval != std::floor(candidates[k].interval));
    // Held to their ticks' rounding as closely as any grid holds them.
    const auto holds = [&](std::size_t k) {
        return clean && placed[k].width < candidates[k].interval / 2 && !splitsEveryFrame(k) &&
               placed[k].width <= std::max(tightest + 1e-9, 1 - 1e-7) +
                                      (candidates[k].kind <= twin ? copyRounding : 0);
    };
    // Losing no picture, and holding the stamps within their rounding or within a quarter of a
    // frame each way and a tick's rounding, less than stamps of any ticks spread on it.
    // A grid that is a multiple of another's rate, on which all but a few pictures lie within a
    // quarter of a frame of their points, only splits the frames of that grid: the camera's own
    // loses no picture (the few far off take frames left empty beside theirs).
    const auto n = static_cast<double>(x.size());
    std::vector<std::int64_t> nearOf; // -1: not counted yet
    const auto nearCount = [&](std::size_t j) {
        nearOf.resize(candidates.size(), -1);
        if (nearOf[j] < 0)
            nearOf[j] = Placement::of(x, candidates[j].interval).near;
        return nearOf[j];
    };
    const auto splits = [&](std::size_t k) {
        for (std::size_t j = 0; j < candidates.size(); ++j) {
            const double times = std::rint(candidates[j].interval / candidates[k].interval);
            if (times >= 2 && placed[j].forced == 0 &&
                placed[j].width < 2 * candidates[j].interval &&
                std::fabs(candidates[j].interval - times * candidates[k].interval) *
                        static_cast<double>(placed[j].frames + 1) <
                    candidates[j].interval / 4 &&
                static_cast<double>(nearCount(j)) >= 0.9 * n)
                return true;
        }
        return false;
    };
    // Jitter in a sawtooth moves the stamps of each tooth along a line a little steeper than the
    // camera's grid, and where its teeth repeat, every second point of a finer grid meets that
    // line to the stamps' rounding: the finer grid leaves an empty frame after most pictures,
    // where a coarser grid loses none and holds them within a quarter of its frame each way and
    // a tick's rounding. Such a grid only splits the coarser one's frames (the pictures kept of
    // a drop pattern that repeats leave an empty frame after at most half of them).
    const auto splitsATeethsGrid = [&](std::size_t k) {
        const auto gapsOf = static_cast<std::int64_t>(x.size()) - 1;
        if (2 * placed[k].frames < 3 * gapsOf)
            return false;
        bool coarser = false;
        for (std::size_t j = 0; j < candidates.size() && !coarser; ++j)
            coarser = placed[j].forced == 0 && placed[j].frames < placed[k].frames &&
                      !splitsEveryFrame(j) && placed[j].width < candidates[j].anyStamps &&
                      placed[j].width <= candidates[j].interval / 2 + 1 + copyRounding;
        if (!coarser)
            return false;
        const auto frames = Placement::framesFrom(x, candidates[k].interval, placed[k].start);
        std::int64_t afterEmpty = 0;
        for (std::size_t i = 1; i < frames.size(); ++i)
            afterEmpty += frames[i] - frames[i - 1] > 1 ? 1 : 0;
        return 2 * afterEmpty > gapsOf;
    };
    const auto fits = [&](std::size_t k) {
        const Placement& p = placed[k];
        return p.forced == 0 && p.width < candidates[k].anyStamps && holds(k) && !splits(k) &&
               !splitsATeethsGrid(k);
    };
    // A grid found by one of the searches below: one more candidate, placed as those above.
    const auto addPlaced = [&](const Rate& rate) {
        const std::size_t before = candidates.size();
        add(rate, own);
        if (candidates.size() > before)
            placed.push_back(Placement::orLoss(x, candidates.back().interval, false));
    };
    // The simplest fraction of ticks a frame between two intervals a search found.
    const auto addSimplestWithin = [&](double low, double high) {
        if (const auto fraction = simplestWithin(low, high))
            if (const auto r = rateOfTicks(*fraction, tickNumerator, tickDenominator))
                addPlaced(*r);
    };
    std::optional<std::size_t> chosen;
    const auto better = [&](std::size_t k, std::size_t than) {
        const Placement &a = placed[k], &b = placed[than];
        if (a.frames != b.frames)
            return a.frames < b.frames;
        if (holds(k) != holds(than))
            return holds(k);
        // A copy's rounding spreads the stamps alike on both grids: one spreading them a whole
        // tick further drifts from them over the stamps (a whole rate across its twin's).
        if (copied && holds(k) && std::fabs(a.width - b.width) > 1)
            return a.width < b.width;
        // Stamps rounded or cut down to whole milliseconds once lie within less than one of
        // their points on their own grid, and a copy's rounding before can only spread them
        // further: where one grid holds them so and the other spreads them a millisecond or
        // more, the first is theirs (a whole rate drifting a millisecond across its twin's).
        if (copied && holds(k))
            if (const bool aRounded = a.width < 1 - 1e-9; aRounded != (b.width < 1 - 1e-9))
                return aRounded;
        if (candidates[k].kind != candidates[than].kind)
            return candidates[k].kind < candidates[than].kind;
        return a.width < b.width;
    };
    for (std::size_t k = 0; k < candidates.size(); ++k)
        if (fits(k) && (!chosen || better(k, *chosen)))
            chosen = k;
    if (!chosen) {
        // Near the gap most pictures are apart, each measured interval that another near it
        // was not tried for.
        std::vector<std::int64_t> gaps;
        for (std::size_t k = 1; k < x.size(); ++k)
            gaps.push_back(x[k] - x[k - 1]);
        std::nth_element(gaps.begin(), gaps.begin() + static_cast<std::ptrdiff_t>(gaps.size() / 2),
                         gaps.end());
        const auto median = static_cast<double>(gaps[gaps.size() / 2]);
        std::vector<double> tried;
        for (const MeasuredInterval& measured : followed) {
            const double around = measured.interval;
            const double reach = 16 * around * around / static_cast<double>(x.back());
            if (std::fabs(around - median) > std::max(0.05 * median, 1.0) ||
                std::any_of(tried.begin(), tried.end(),
                            [&](double t) { return std::fabs(t - around) < reach / 8; }))
                continue;
            tried.push_back(around);
            for (const Rate& rate : placedRates(x, around, tickNumerator, tickDenominator)) {
                if (std::none_of(candidates.begin(), candidates.end(),
                                 [&](const Candidate& c) { return c.rate == rate; }))
                    addPlaced(rate);
            }
        }
        // Jitter of nearly half a frame each way: no grid holds the stamps within a quarter of a
        // frame, and where they are farther off than half a frame two can fall to one.
        // Of the grids that lose no picture, the coarsest that holds the stamps within the
        // spread they show: within a quarter of a frame each way and a tick's rounding, or
        // nearly as closely for its frame as the grid that holds them most closely, where that
        // one leaves a share of its frame empty. Stamps jittered by nearly half a frame spread
        // over most of the camera's frame but over all of any other grid's, a multiple's or a
        // fraction's. A grid of a few ticks holds stamps of any ticks within a quarter of its
        // frame and a tick, and three quarters of its frame is the most that can say anything.
        // Where no grid keeps every picture, the grid the stamps gather on most closely.
        // Stamps copied into milliseconds from a clock of 600 ticks a second take only the
        // milliseconds its ticks round to, and on a grid of a whole number of its ticks (200 fps,
        // 5 ms) spread no further whatever they are: such a grid says nothing of them either.
        const bool copiedFrom600 = copied && copiedFromTicksOf600(times);
        std::vector<double> anyCopied;
        const auto spreadsAny = [&](std::size_t k) {
            if (placed[k].width >= candidates[k].anyStamps - 1e-9)
                return true;
            if (!copiedFrom600)
                return false;
            anyCopied.resize(candidates.size(), -1);
            if (anyCopied[k] < 0)
                anyCopied[k] = anyCopiedFrom600(candidates[k].rate);
            return placed[k].width >= anyCopied[k] - 1e-9;
        };
        // Asked only where two grids tie, and kept: it takes every stamp to its frame twice.
        std::vector<signed char> readAsPlacedOf;
        const auto readsAsPlaced = [&](std::size_t k) {
            readAsPlacedOf.resize(candidates.size(), -1);
            if (readAsPlacedOf[k] < 0)
                readAsPlacedOf[k] = readAsPlaced(times, x, candidates[k].rate, tickDenominator,
                                                 candidates[k].interval, placed[k]);
            return readAsPlacedOf[k] == 1;
        };
        // Where jittered stamps fall on as many frames of two grids, the one that holds them
        // more closely by more than a tick's rounding and a sixteenth of a frame is the
        // camera's (a thousandth slower twin drifts from it by a third of a frame over ten
        // seconds); else a standard rate goes first.
        const auto betterJittered = [&](std::size_t k, std::size_t than) {
            const Placement &a = placed[k], &b = placed[than];
            if (a.frames != b.frames)
                return a.frames < b.frames;
            if (std::fabs(a.width - b.width) >
                std::max(1.0, std::max(candidates[k].interval, candidates[than].interval) / 16))
                return a.width < b.width;
            // Jitter hides a clock's ticks, not a camera's rate: of two measured rates whose grids
            // give every picture the same frame, as the readers take stamps to frames, the simpler.
            if (candidates[k].kind == own && candidates[than].kind == own &&
                candidates[k].rate.seconds != candidates[than].rate.seconds && tickNumerator == 1) {
                const Grid one{candidates[k].rate, false}, other{candidates[than].rate, false};
                FrameWalk oneFrame(static_cast<__int128>(tickDenominator) * one.rate.seconds,
                                   one.rate.frames, false),
                    otherFrame(static_cast<__int128>(tickDenominator) * other.rate.seconds,
                               other.rate.frames, false);
                const std::int64_t first = oneFrame(times.front()),
                                   otherFirst = otherFrame(times.front());
                if (std::all_of(times.begin(), times.end(), [&](std::int64_t t) {
                        return oneFrame(t) - first == otherFrame(t) - otherFirst;
                    }))
                    return candidates[k].rate.seconds < candidates[than].rate.seconds;
            }
            // Where the readers, counting frames from time zero, part the stamps as one grid is
            // placed on them and not as the other is (a whole rate drifting across its twin's
            // stamps), the first: on the other, a picture is read on its neighbour's frame.
            if (tickNumerator == 1) {
                const bool kRead = readsAsPlaced(k), thanRead = readsAsPlaced(than);
                if (kRead != thanRead)
                    return kRead;
            }
            return better(k, than);
        };
        // The grid that keeps every picture on a frame of its own, found where the stamps
        // gather too loosely to be measured: the middle of the intervals whose grids do. Where
        // pictures are dropped in a pattern, most gaps may span two frames or more; a quarter of
        // the gaps at least span one (gaps of whole ticks differ by a tick's rounding whatever
        // they span).
        std::vector<double> arounds{medianGap};
        {
            std::vector<std::int64_t> sorted(gaps);
            const auto quarter = sorted.begin() + static_cast<std::ptrdiff_t>(sorted.size() / 4);
            std::nth_element(sorted.begin(), quarter, sorted.end());
            if (static_cast<double>(*quarter) + 1 < 0.75 * medianGap)
                arounds.push_back(static_cast<double>(*quarter));
        }
        // Where a grid holds the stamps within a quarter of its frame each way, rounding and
        // all, they show no more jitter than that, and a coarser grid spreading them further (one
        // a frame and a half wide over a repeating drop pattern) is not theirs, though the tick's
        // rounding takes them a little past half of the finer one's frame (not a copy's: the
        // rounding before it takes them as far on a grid of whole milliseconds); a grid of twice
        // its frames or more holds them so only by splitting its frames, and says nothing of it.
        const auto withinAQuarter = [&](std::size_t k) {
            return placed[k].forced == 0 && !spreadsAny(k) &&
                   placed[k].width <=
                       std::min(candidates[k].interval / 2 + 1, 0.75 * candidates[k].interval);
        };
        // Where no grid found so far holds the stamps so, and pictures lie four ticks apart or
        // more (a tick's rounding less than an eighth of a frame either way), they are jittered
        // by nearly half a frame, and the grids below are looked for too: costly searches that
        // lighter jitter never needs, nor grids of so few ticks that their stamps' rounding
        // alone spreads them over a quarter of a frame.
        bool heavilyJittered = medianGap >= 4;
        for (std::size_t k = 0; k < candidates.size(); ++k)
            heavilyJittered = heavilyJittered && !withinAQuarter(k);
        // On a frame of fewer than four ticks, a quarter of a frame each way and a tick's rounding
        // is more than three quarters of it, and stamps jittered by a quarter of a frame spread
        // that far on the camera's grid: where no grid found so far holds them within a quarter
        // of its frame, the coarsest grid that loses no picture and holds them within a quarter
        // of its frame each way and a tick's rounding is looked for too, from two ticks a frame up.
        bool fewTicksJittered = medianGap < 4 && x.size() >= 100;
        for (std::size_t k = 0; k < candidates.size(); ++k)
            fewTicksJittered = fewTicksJittered && !withinAQuarter(k);
        // Not where a coarser grid found so far loses no picture either and holds the stamps
        // within its frame: they spread over all of it as stamps of any ticks can, and tell
        // nothing against it. Nor where the readers, counting frames from time zero, put more
        // pictures on a frame already taken on it than on a finer grid found so far (of fewer
        // than twice its frames) that loses none: a drop pattern that repeats folds the kept
        // pictures onto the coarser one only as it is placed, not as the readers count.
        if (fewTicksJittered)
            if (const auto held = coarsestHeldWithin(x, 2, 1.4 * medianGap)) {
                const double reach = *held * *held / (64 * static_cast<double>(x.back()));
                const std::size_t before = candidates.size();
                addSimplestWithin(*held - reach, *held + reach);
                if (candidates.size() > before) {
                    const std::size_t found = candidates.size() - 1;
                    std::optional<std::int64_t> foundLost;
                    const auto notTheCamerasBeside = [&](std::size_t k) {
                        if (placed[k].forced != 0)
                            return false;
                        if (placed[k].frames < placed[found].frames)
                            return placed[k].width <= candidates[k].interval + 1e-9;
                        if (tickNumerator != 1 || placed[k].frames == placed[found].frames ||
                            placed[k].frames >= 2 * placed[found].frames)
                            return false;
                        if (!foundLost)
                            foundLost =
                                lostAsRead(times, {candidates[found].rate, false}, tickDenominator);
                        return *foundLost >
                               lostAsRead(times, {candidates[k].rate, false}, tickDenominator);
                    };
                    for (std::size_t k = 0; k < found; ++k)
                        if (notTheCamerasBeside(k)) {
                            candidates.pop_back();
                            placed.pop_back();
                            break;
                        }
                }
            }
        for (const double around : arounds) {
            auto lossless = losslessIntervals(x, around, around != medianGap);
            // A range whose simplest grid, placed over all the stamps, loses a picture after all
            // was one of chance: where stamps are jittered by nearly half a frame, it is looked
            // for again as below.
            if (lossless && around == medianGap && heavilyJittered) {
                const auto fraction = simplestWithin(lossless->first, lossless->second);
                const auto r = fraction ? rateOfTicks(*fraction, tickNumerator, tickDenominator)
                                        : std::nullopt;
                if (!r || Placement::loses(x, intervalOf(*r, tickNumerator, tickDenominator)))
                    lossless.reset();
            }
            // A walk that stops a few steps into a range reaching on below can miss the camera's
            // grid lower down, where that range was one of chance: looked through again to the
            // bottom of each, and measured over all the stamps.
            bool lookedAgain = false;
            if (!lossless && around == medianGap && heavilyJittered) {
                lossless = losslessIntervals(x, around, true);
                lookedAgain = lossless.has_value();
            }
            // Where none is found so, the first stamps may hide the camera's grid by where its
            // frames start: every grid is tried at sixteen starts over its frame.
            bool everyStart = false;
            if (!lossless && around == medianGap && heavilyJittered) {
                lossless = losslessIntervals(x, around, true, 16);
                everyStart = lossless.has_value();
            }
            // Below the ranges of chance a drop pattern leaves, the grid that spreads the stamps
            // least for its frame.
            if (around != medianGap && heavilyJittered && x.size() >= 100)
                if (const auto least = leastSpreadWithin(x, 0.7 * around, 1.4 * around)) {
                    const double reach = *least * *least / (64 * static_cast<double>(x.back()));
                    addSimplestWithin(*least - reach, *least + reach);
                }
            if (!lossless)
                continue;
            addSimplestWithin(lossless->first, lossless->second);
            // A camera's rate is a simple number of frames a second more often than its frame
            // is a simple number of ticks: where the grids keeping every picture were found only
            // so, the simplest rate among them too.
            if (everyStart)
                if (const auto fraction = simplestWithin(
                        static_cast<double>(tickDenominator) / (tickNumerator * lossless->second),
                        static_cast<double>(tickDenominator) / (tickNumerator * lossless->first)))
                    if (const auto r = reduced(fraction->first, fraction->second))
                        addPlaced(*r);
            // Where it was found only so, and leaves the camera's interval open by more than a
            // quarter of a frame over the stamps (a few stamps with pictures dropped, where grids
            // far finer keep every picture too and the coarsest lies past the camera's), the grid
            // in it that spreads the stamps least for its frame.
            if ((lookedAgain || everyStart) &&
                lossless->second - lossless->first >
                    lossless->second * lossless->second / (4 * static_cast<double>(x.back())))
                if (const auto least = leastSpreadWithin(x, lossless->first, lossless->second)) {
                    const double reach = *least * *least / (64 * static_cast<double>(x.back()));
                    addSimplestWithin(*least - reach, *least + reach);
                }
        }
        // The readers count frames from time zero: the interval whose grid from there holds every
        // stamp nearest its own frame's point, over the whole span from zero.
        if (tickNumerator == 1)
            for (const auto& [share, measuredOne] : worth)
                if (const auto fromZero = intervalFromTimeZero(times, *measuredOne)) {
                    const double reach =
                        *fromZero * *fromZero / (64 * static_cast<double>(times.back()));
                    addSimplestWithin(*fromZero - reach, *fromZero + reach);
                }
        const auto heldCloserByAFinerGrid = [&](std::size_t k) {
            for (std::size_t j = 0; j < candidates.size(); ++j)
                if (withinAQuarter(j) &&
                    placed[j].width <= candidates[j].interval / 2 + (copied ? 0 : 1) &&
                    placed[j].frames < 2 * placed[k].frames)
                    return true;
            return false;
        };
        // A grid of fewer frames fits the stamps only within the spread they show: where it
        // spreads them past a quarter of its frame each way (held only by a tick's rounding, or
        // not at all), and a grid of more frames holds them within a quarter of its frame each
        // way and over a smaller share of what stamps of any ticks spread on it, by more than a
        // quarter of a tick of the coarser one's (a grid of few ticks a frame spreads whole
        // ticks), the coarser owes its fewer frames to a drop pattern that repeats, whose kept
        // pictures its points meet a little off, not to the camera's clock. Such a grid has at
        // least two thirds of the camera's frames (two pictures kept of every three); grids of
        // half as many frames again or more meet stamps on lines of another slope (jitter in
        // teeth) closely without being the camera's, and grids a frame apart over the stamps are
        // not told apart by the frames they need.
        const auto heldWithinLessByAFinerGrid = [&](std::size_t k) {
            const auto shareOf = [&](std::size_t j) {
                return placed[j].width / candidates[j].anyStamps;
            };
            if (placed[k].width <= candidates[k].interval / 2)
                return false;
            for (std::size_t j = 0; j < candidates.size(); ++j)
                if (placed[j].frames > placed[k].frames + 1 &&
                    2 * placed[j].frames <= 3 * (placed[k].frames + 1) && withinAQuarter(j) &&
                    (shareOf(k) - shareOf(j)) * candidates[k].anyStamps > 0.25)
                    return true;
            return false;
        };
        double least = std::numeric_limits<double>::infinity();
        for (std::size_t k = 0; k < candidates.size(); ++k)
            if (placed[k].forced == 0 && !spreadsAny(k))
                least = std::min(least, placed[k].width / candidates[k].interval);
        // Where no grid holds the stamps within a quarter of its frame each way, they are jittered
        // by nearly half a frame, and a grid coarser than another (by less than twice) that
        // spreads them over more of its frame only lumps the finer one's pictures together.
        for (std::size_t k = 0; k < candidates.size(); ++k)
            heavilyJittered = heavilyJittered && !withinAQuarter(k);
        // Over a few dozen stamps a grid of nearly twice the frames holds them as closely by
        // chance.
        const auto spreadLessByAFinerGrid = [&](std::size_t k) {
            if (!heavilyJittered || x.size() < 100)
                return false;
            const double share = placed[k].width / candidates[k].interval;
            for (std::size_t j = 0; j < candidates.size(); ++j)
                if (placed[j].forced == 0 && !spreadsAny(j) &&
                    placed[j].frames > placed[k].frames &&
                    placed[j].frames < 2 * placed[k].frames &&
                    placed[j].width / candidates[j].interval < share)
                    return true;
            return false;
        };
        for (std::size_t k = 0; k < candidates.size(); ++k) {
            const double interval = candidates[k].interval, width = placed[k].width;
            if (placed[k].forced == 0 && !spreadsAny(k) &&
                (withinAQuarter(k) || (width / interval < (1 + least) / 2 &&
                                       !heldCloserByAFinerGrid(k) && !spreadLessByAFinerGrid(k))) &&
                !heldWithinLessByAFinerGrid(k) && (!chosen || betterJittered(k, *chosen)))
                chosen = k;
        }
        // On a frame of a few ticks, stamps jittered by a quarter of it spread as far as stamps
        // of any ticks do on the camera's grid, while a finer grid may take them over nearly
        // all of its frame and no more: where the grid chosen holds them no closer than that,
        // the coarsest grid that loses no picture and holds them within a quarter of its frame
        // each way and a tick's rounding is the camera's (its spread, as any stamps', tells
        // nothing more).
        if (chosen && !withinAQuarter(*chosen)) {
            std::optional<std::size_t> coarser;
            for (std::size_t k = 0; k < candidates.size(); ++k)
                if (placed[k].forced == 0 && spreadsAny(k) && !splitsEveryFrame(k) &&
                    placed[k].frames < placed[*chosen].frames &&
                    placed[k].width <= candidates[k].interval / 2 + 1 &&
                    (!coarser || better(k, *coarser)))
                    coarser = k;
            if (coarser)
                chosen = coarser;
        }
        std::vector<std::pair<Rate, int>> named;
        for (const Candidate& c : candidates)
            if (c.kind != own)
                named.emplace_back(c.rate, c.kind == whole ? 0 : c.kind == twin ? 1 : 2);
        // A grid whose frame is a whole number of the chosen one's, on which the stamps gather
        // most closely, is the camera's with a few pictures stamped past half a frame: the
        // chosen one only splits its frames.
        // It judges only grids of less than half as long again as a measured interval, so where
        // none of those reaches nearly twice the chosen one's frame, nothing it could find is
        // taken (its frame less than 1.99 of the chosen one's, no whole number of them), and it is
        // not looked for: it places every stamp on a dozen grids.
        const bool mayFindAMultiple =
            !chosen || std::any_of(followed.begin(), followed.end(), [&](const auto& m) {
                return !(3 * m.interval < 3.96 * candidates[*chosen].interval);
            });
        const auto rate = mayFindAMultiple
                              ? gatheredRate(x, followed, named, tickNumerator, tickDenominator)
                              : std::nullopt;
        if (rate && judged(*rate)) {
            const double interval = intervalOf(*rate, tickNumerator, tickDenominator);
            const double multiple = interval / (chosen ? candidates[*chosen].interval : interval);
            if (!chosen || (Placement::of(x, interval, false).frames <= placed[*chosen].frames &&
                            multiple > 1.5 && std::fabs(multiple - std::rint(multiple)) < 0.01 &&
                            !withinAQuarter(*chosen))) {
                Grid grid{*rate, false};
                if (const auto cut = cutDownByFrames(
                        times, static_cast<__int128>(tickDenominator) * rate->seconds,
                        static_cast<__int128>(tickNumerator) * rate->frames))
                    grid.truncated = *cut;
                return grid;
            }
        }
        // Stamps jittered by a quarter of a frame of a few ticks spread over all of any grid's
        // frame, the camera's too (of three ticks, stamps a tick early or late spread two), so
        // the spread tells no grid; where few frames hold a picture (a screen recorder writes
        // only those that changed, in bursts), none gathers them either. What still tells is
        // that no picture is lost: the coarsest grid that loses none.
        if (!chosen)
            for (std::size_t k = 0; k < candidates.size(); ++k)
                if (placed[k].forced == 0 && !splitsEveryFrame(k) &&
                    (!chosen || better(k, *chosen)))
                    chosen = k;
        if (!chosen)
            return std::nullopt;
        // Jittered stamps tell the camera's interval only as closely as the spread they show:
        // where the grid chosen, counted from time zero as the readers count, spreads them
        // further than a grid near it does by more than they can tell, it is a simpler rate
        // drifting from theirs (by half a frame and more over a few hundred stamps), and the
        // simplest grid holding them about as closely as any is taken.
        if (tickNumerator == 1)
            if (const auto held =
                    heldMostClosely(times, candidates[*chosen].rate,
                                    candidates[*chosen].kind <= twin, tickDenominator, named)) {
                const std::size_t before = candidates.size();
                add(held->first, held->second == 0   ? whole
                                 : held->second == 1 ? twin
                                 : held->second == 2 ? guessed
                                                     : own);
                if (candidates.size() > before) {
                    placed.push_back(Placement::orLoss(x, candidates.back().interval, false));
                    if (placed.back().forced == 0)
                        chosen = candidates.size() - 1;
                }
            }
    }
    const Candidate& c = candidates[*chosen];
    Grid grid{c.rate, false};
    // Clean stamps cut down to their ticks lie up to a tick before their grid points, never
    // after; rounded ones up to half a tick either way.
    const __int128 top = static_cast<__int128>(tickDenominator) * c.rate.seconds;
    const __int128 bottom = static_cast<__int128>(tickNumerator) * c.rate.frames;
    if (holds(*chosen)) {
        bool after = false, halfBefore = false;
        for (const std::int64_t t : times) {
            const __int128 scaled = static_cast<__int128>(t) * bottom; // t in 1/bottom ticks
            __int128 m = (2 * scaled + top) / (2 * top);
            if ((2 * scaled + top) % (2 * top) != 0 && 2 * scaled + top < 0)
                --m;
            const __int128 off = scaled - m * top; // in 1/bottom ticks
            after = after || off > 0;
            halfBefore = halfBefore || 2 * off <= -bottom;
        }
        grid.truncated = !after && halfBefore;
    }
    if (const auto cut = cutDownByFrames(times, top, bottom))
        grid.truncated = *cut;
    return grid;
}

std::optional<SwingModel::FrameDuration> NominalFrameDuration::exact(Rate rate,
                                                                     std::int32_t timescale)
{
    if (rate.frames < 1 || rate.seconds < 1 || timescale < 1)
        return std::nullopt;
    // One frame is timescale × seconds / frames ticks; over timescale × k with k the smallest
    // multiple that makes it whole.
    const __int128 ticks = static_cast<__int128>(timescale) * rate.seconds;
    const __int128 g = gcd128(ticks, rate.frames);
    const __int128 value = ticks / g;
    const __int128 scaled = static_cast<__int128>(timescale) * (rate.frames / g);
    if (scaled <= std::numeric_limits<std::int32_t>::max() &&
        value <= std::numeric_limits<std::int64_t>::max())
        return SwingModel::FrameDuration::make(static_cast<std::int64_t>(value),
                                               static_cast<std::int32_t>(scaled));
    const std::int64_t h = std::gcd(rate.frames, rate.seconds);
    if (rate.frames / h > std::numeric_limits<std::int32_t>::max())
        return std::nullopt;
    return SwingModel::FrameDuration::make(rate.seconds / h,
                                           static_cast<std::int32_t>(rate.frames / h));
}

namespace {

/// The picture times, ticks and guesses a grid was judged from.
struct Stamps {
    std::vector<std::int64_t> times;
    int tickNum = 0;
    int tickDen = 0;
    std::vector<Rate> guesses;
    bool operator==(const Stamps&) const = default;
};

RecentAnswers<Stamps, std::optional<NominalFrameDuration::Grid>>& judgedGrids()
{
    static RecentAnswers<Stamps, std::optional<NominalFrameDuration::Grid>> judged;
    return judged;
}

/// `NominalFrameDuration::cameraGrid` of a stream's picture times. The probe and every reader of
/// a file judge its grid on opening it, and the judgement of jittered stamps costs far more than
/// reading them: the last few answers are kept with the stamps, ticks and guesses they came from.
std::optional<NominalFrameDuration::Grid> judgedGrid(std::vector<std::int64_t> times,
                                                     AVRational tick,
                                                     const std::vector<Rate>& guesses,
                                                     std::stop_token stop)
{
    return judgedGrids().answer(
        Stamps{std::move(times), tick.num, tick.den, guesses}, [&](const Stamps& s) {
            return NominalFrameDuration::cameraGrid(s.times, s.tickNum, s.tickDen, s.guesses, stop);
        });
}

/// `ofStream`, the times of the stream's pictures read from its packets by `readTimes` where
/// its index lists key frames only (not read when `file` is empty).
template <typename Read>
std::optional<SwingModel::FrameDuration>
frameDurationOf(const AVStream& stream, const std::filesystem::path& file, const Read& readTimes,
                bool* truncated, std::int64_t* split, std::stop_token stop)
{
    if (truncated)
        *truncated = false;
    if (split)
        *split = 1;
    const AVRational tick = stream.time_base;
    if (tick.num < 1 || tick.den < 1)
        return NominalFrameDuration::earlierRule(stream);
    const auto average = rateOf(stream.avg_frame_rate);
    // FFmpeg's own guess from the first packets' times, judged like every grid: where every
    // stamp lies on it (a screen recording that writes only the pictures that changed, far fewer
    // than its rate), it is the camera's; where it is only a rate every jittered time fits, far
    // above the average, it is no grid of the camera's and no answer of its own.
    const auto guess = rateOf(stream.r_frame_rate);
    const bool roughGuess = guess && average && ratio(*guess) > 2 * ratio(*average);

    // A QuickTime or MPEG-4 index lists the time every picture is decoded at, which is when it
    // is shown only where no picture is held back for a later one (no B-pictures); one of key
    // frames only (as in Matroska) tells nothing of the rate. Elsewhere the packets tell.
    std::vector<std::int64_t> times;
    bool everyPicture = false;
    if (stream.codecpar->video_delay == 0) {
        AVStream* indexed = const_cast<AVStream*>(&stream);
        const int entries = avformat_index_get_entries_count(indexed);
        for (int i = 0; i < entries && times.size() < measuredPictures; ++i) {
            const AVIndexEntry* entry = avformat_index_get_entry(indexed, i);
            if (!entry || (entry->flags & AVINDEX_DISCARD_FRAME))
                continue;
            times.push_back(entry->timestamp);
            if (!(entry->flags & AVINDEX_KEYFRAME))
                everyPicture = true;
        }
        if (stream.nb_frames > 0 && entries >= stream.nb_frames)
            everyPicture = true;
    }

    if (!everyPicture && !file.empty()) {
        times = packetTimes(file, stream.index, readTimes);
        everyPicture = true;
    }
    std::vector<Rate> guesses;
    for (const auto& g : {guess, average})
        if (g)
            guesses.push_back(*g);
    std::optional<Rate> rate;
    if (everyPicture)
        if (const auto grid = judgedGrid(std::move(times), tick, guesses, stop)) {
            rate = grid->rate;
            if (truncated)
                *truncated = grid->truncated;
            if (split)
                *split = grid->split;
        }
    if (!rate)
        rate = guess && !roughGuess ? guess : average;
    if (rate)
        if (auto duration = NominalFrameDuration::exact(*rate, tick.den))
            return duration;
    return NominalFrameDuration::earlierRule(stream);
}

} // namespace

std::optional<SwingModel::FrameDuration>
NominalFrameDuration::ofStream(const AVStream& stream, const std::filesystem::path& file,
                               bool* truncated, std::stop_token stop)
{
    return frameDurationOf(
        stream, file,
        [&] {
            try {
                MediaInput input(file, stop);
                return readPacketTimes(input, stream.index);
            } catch (const SwingModel::CancellationError&) {
                throw;
            } catch (const std::exception&) {
                return std::vector<std::int64_t>{};
            }
        },
        truncated, nullptr, stop);
}

std::optional<SwingModel::FrameDuration>
NominalFrameDuration::ofStream(MediaInput& input, int streamIndex, bool* truncated,
                               std::int64_t* split)
{
    const AVStream& stream = *input.stream(streamIndex);
    return frameDurationOf(
        stream, input.path(),
        [&] {
            auto times = readPacketTimes(input, streamIndex);
            // Back to the start, where whoever opened the input reads from.
            try {
                input.seekToKeyFrame(streamIndex, stream.start_time != AV_NOPTS_VALUE
                                                      ? stream.start_time
                                                      : std::numeric_limits<std::int64_t>::min());
            } catch (const FfmpegError&) {
            }
            return times;
        },
        truncated, split, input.stopToken());
}

void NominalFrameDuration::forgetKeptAnswers()
{
    measuredTimes().forget();
    judgedGrids().forget();
}

std::optional<SwingModel::FrameDuration> NominalFrameDuration::earlierRule(const AVStream& stream)
{
    // The average rate is what the track says it plays at; the real base rate (the rate every
    // timestamp fits) stands for the shortest frame.
    float rate = 0;
    if (stream.avg_frame_rate.num > 0 && stream.avg_frame_rate.den > 0)
        rate = static_cast<float>(av_q2d(stream.avg_frame_rate));
    MinimumFrameDuration minimum;
    if (stream.r_frame_rate.num > 0 && stream.r_frame_rate.den > 0)
        minimum = {stream.r_frame_rate.den, stream.r_frame_rate.num, true};
    if (auto derived = derive(rate, stream.time_base.den, minimum))
        return derived;
    if (minimum.value >= 1 && minimum.timescale >= 1)
        return SwingModel::FrameDuration::make(minimum.value, minimum.timescale);
    return std::nullopt;
}

} // namespace ZuruvEri
