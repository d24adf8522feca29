#include "ZuruvEri/NominalFrameDuration.h"

#include "ZuruvEri/Ffmpeg.h"
#include "ZuruvEri/FfmpegError.h"
#include "ZuruvEri/FfmpegHandles.h"
#include "ZuruvEri/MediaInput.h"

#include "SwingModel/Cancellation.h"
#include "SwingModel/Saturating.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <limits>
#include <mutex>
#include <numbers>
#include <numeric>
#include <tuple>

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

/// How many places a picture can be decoded before or after it is shown, at most: the packets
/// read past the pictures measured, so that the first of them in the order they are shown are all
/// among those read.
constexpr std::size_t reorderedPictures = 16;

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

/// Where a candidate grid comes from, in the order grids go where the stamps cannot tell them
/// apart: a whole standard rate, its thousandth slower twin, FFmpeg's guesses, the rate the stamps
/// give by a fit, and the finest grid that parts every two stamps.
enum class Source { whole, twin, guess, measured, finest };

/// One grid the judgement weighs, and what one pass over the stamps tells of it.
struct Candidate {
    Rate rate;
    Source source = Source::measured;
    /// The multiple of a rate it was made as (see `NominalFrameDuration::Grid::split`).
    std::int64_t split = 1;
    double interval = 0; // ticks

    /// Counted from where the readers count this grid's frames, each stamp taken to the frame
    /// whose point is nearest it: the least and the most of the stamps' distances from those
    /// points (ticks), and how many frames lie from the first stamp's to the last's.
    double lowest = 0, highest = 0;
    std::int64_t frames = 0;
    /// How closely the stamps gather at one place of the grid's period: the length of the mean
    /// of their places as turns (1: every stamp at one place; about 0 where they spread over the
    /// frame, as a drifting grid spreads them, or gather at two or more places evenly apart, as
    /// on a fraction of the camera's rate where pictures are dropped).
    double gathering = 0;
    /// Whether a frame is nearest three pictures, or two with no frame free beside it: the
    /// readers then show one of them on no frame.
    bool crowded = false;
    /// Whether any frame is nearest two stamps or more, those within a tick of its edges too.
    bool shared = false;
    /// How many stamps lie nearest the frame of the stamp before them.
    std::int64_t doubles = 0;
    /// Whether it parts the frames of a grid the stamps lie on to their ticks' rounding.
    bool partsHeld = false;
    /// Whether the stamps lie on its points counted from time zero to their ticks' rounding
    /// (the readers count a cut recording's from its first stamp instead).
    bool heldFromZero = false;
    bool weighed = false;

    double spread() const { return highest - lowest; }
    /// The spread as a share of the frame.
    double share() const { return spread() / interval; }
    /// Whether the stamps lie on its points to their ticks' rounding, give or take where the
    /// grid's first point lies among the ticks.
    /// A grid of less than two ticks holds any stamps so, and tells nothing.
    bool holdsStamps() const
    {
        return weighed && !crowded && (partsHeld || (interval >= 2 && spread() < 1 - 1e-9));
    }
};

/// One frame of `rate` in ticks of 1/`tickDenominator` s.
double intervalOf(Rate rate, std::int64_t tickDenominator)
{
    return static_cast<double>(tickDenominator) * static_cast<double>(rate.seconds) /
           static_cast<double>(rate.frames);
}

/// Where the readers count frames of a grid of `interval` ticks from, for stamps `x`.
std::int64_t originOf(const std::vector<std::int64_t>& x, double interval)
{
    const double whole = std::min(std::round(interval), 9.0e18);
    return NominalFrameDuration::origin(x.front(), static_cast<std::int64_t>(whole));
}

/// How many places a frame is cut into to find how the stamps gather on it: a two hundred and
/// fifty-sixth of a frame is finer than any jitter worth telling.
constexpr int placesAFrame = 256;

/// Each place as a turn, for the mean of the stamps' places.
const std::array<std::complex<double>, placesAFrame>& turns()
{
    static const auto table = [] {
        std::array<std::complex<double>, placesAFrame> t{};
        for (int k = 0; k < placesAFrame; ++k)
            t[static_cast<std::size_t>(k)] =
                std::polar(1.0, 2 * std::numbers::pi * (k + 0.5) / placesAFrame);
        return t;
    }();
    return table;
}

/// Weighs `c` on stamps `x` (ticks, ascending, distinct) in one pass. A grid on which a frame
/// is crowded has lost a picture whatever else it does, and the pass ends there.
void weigh(Candidate& c, const std::vector<std::int64_t>& x)
{
    c.weighed = true;
    const double d = c.interval;
    const std::int64_t from = originOf(x, d);
    std::array<std::int32_t, placesAFrame> at{};
    double lowest = std::numeric_limits<double>::infinity(), highest = -lowest;
    double lowestFromZero = lowest, highestFromZero = highest;
    // The frames of the last stamps, and how many stamps each is nearest: a frame's crowding is
    // known once the next frame is.
    std::int64_t frame = 0, count = 0;        // the frame being counted
    std::int64_t before = 0, beforeCount = 0; // the one before it
    std::int64_t first = 0, last = 0;
    bool started = false;
    const auto crowded = [&](std::int64_t next) {
        // `frame` with `count` pictures, between `before` and `next`; no reader asks for a frame
        // before the first.
        if (count >= 3)
            return true;
        if (count == 2) {
            const bool freeBefore = frame >= 1 && (beforeCount == 0 || before < frame - 1);
            const bool freeAfter = next > frame + 1;
            return !freeBefore && !freeAfter;
        }
        return false;
    };
    for (std::size_t k = 0; k < x.size(); ++k) {
        const auto since = static_cast<double>(x[k] - from);
        const double q = since / d;
        const double nearest = std::floor(q + 0.5);
        const double off = since - nearest * d;
        lowest = std::min(lowest, off);
        highest = std::max(highest, off);
        // Once they spread over a tick counted from zero, that is settled.
        if (from != 0 && highestFromZero - lowestFromZero < 1 - 1e-9) {
            const auto fromZero = static_cast<double>(x[k]);
            const double offFromZero = fromZero - std::floor(fromZero / d + 0.5) * d;
            lowestFromZero = std::min(lowestFromZero, offFromZero);
            highestFromZero = std::max(highestFromZero, offFromZero);
        }
        const double place = q - std::floor(q);
        ++at[static_cast<std::size_t>(
            std::clamp(static_cast<int>(place * placesAFrame), 0, placesAFrame - 1))];
        const auto n = static_cast<std::int64_t>(std::clamp(nearest, -9.0e18, 9.0e18));
        if (k > 0 && n == last) {
            c.shared = true;
            ++c.doubles;
        }
        if (k == 0)
            first = n;
        last = n;
        // A stamp within a tick of a frame's edge may be the other frame's as the readers take
        // stamps to ticks: it crowds no frame and fills none.
        if (std::fabs(std::fabs(off) - d / 2) <= 1)
            continue;
        if (!started) {
            started = true;
            frame = n;
            count = 1;
            continue;
        }
        if (n == frame) {
            ++count;
            continue;
        }
        if (crowded(n)) {
            c.crowded = true;
            return;
        }
        before = frame, beforeCount = count;
        frame = n, count = 1;
    }
    if (started && crowded(std::numeric_limits<std::int64_t>::max())) {
        c.crowded = true;
        return;
    }
    c.lowest = lowest;
    c.highest = highest;
    c.heldFromZero = from != 0 && d >= 2 && highestFromZero - lowestFromZero < 1 - 1e-9;
    c.frames = last - first;
    std::complex<double> sum;
    const auto& turn = turns();
    for (std::size_t k = 0; k < at.size(); ++k)
        sum += static_cast<double>(at[k]) * turn[k];
    c.gathering = std::abs(sum) / static_cast<double>(x.size());
}

/// Which of a frame's `placesAFrame` places a stamp `q` frames from a grid's first point is at.
std::size_t placeOf(double q)
{
    return static_cast<std::size_t>(
        std::clamp(static_cast<int>((q - std::floor(q)) * placesAFrame), 0, placesAFrame - 1));
}

/// How closely the first `taken` of stamps `x` (ticks after the first) gather at one place of the
/// period of a grid of `interval` ticks (see `Candidate::gathering`), in one pass.
double gatheringAt(const std::vector<double>& x, double interval, std::size_t taken)
{
    std::array<std::int32_t, placesAFrame> at{};
    taken = std::min(taken, x.size());
    for (std::size_t k = 0; k < taken; ++k) {
        const double q = x[k] / interval;
        ++at[placeOf(q)];
    }
    std::complex<double> sum;
    const auto& turn = turns();
    for (std::size_t k = 0; k < at.size(); ++k)
        sum += static_cast<double>(at[k]) * turn[k];
    return std::abs(sum) / static_cast<double>(taken);
}

/// The most sums `sumsOfTurns` takes.
constexpr std::size_t mostSums = 8192;

/// The sums over b of `a[b]`·e^(2πi·jb/n), for every j below n (a power of two, at most
/// `mostSums`), in place.
void sumsOfTurns(std::vector<std::complex<double>>& a)
{
    static const auto turnsOfSums = [] {
        std::vector<std::complex<double>> t(mostSums / 2);
        for (std::size_t k = 0; k < t.size(); ++k)
            t[k] = std::polar(1.0, 2 * std::numbers::pi * static_cast<double>(k) /
                                       static_cast<double>(mostSums));
        return t;
    }();
    const std::size_t n = a.size();
    for (std::size_t i = 1, j = 0; i < n; ++i) {
        std::size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap(a[i], a[j]);
    }
    for (std::size_t length = 2; length <= n; length <<= 1) {
        const std::size_t half = length / 2, stride = mostSums / length;
        for (std::size_t i = 0; i < n; i += length)
            for (std::size_t k = 0; k < half; ++k) {
                const std::complex<double> v = a[i + k + half] * turnsOfSums[k * stride];
                a[i + k + half] = a[i + k] - v;
                a[i + k] += v;
            }
    }
}

/// How many of stamps `x` (ticks after the first, ascending) lie within `frames` frames of
/// `interval` ticks from the first.
std::size_t takenOver(const std::vector<double>& x, double frames, double interval)
{
    return static_cast<std::size_t>(std::upper_bound(x.begin(), x.end(), frames * interval) -
                                    x.begin());
}

/// The interval between `from` and `to` on whose grid stamps `x` (ticks after the first) gather
/// most closely, about one peak: 24 thirds cut off, each weighing every stamp.
double narrowedPeak(const std::vector<double>& x, double from, double to)
{
    for (int round = 0; round < 24; ++round) {
        const double a = from + (to - from) / 3, b = to - (to - from) / 3;
        if (gatheringAt(x, a, x.size()) >= gatheringAt(x, b, x.size()))
            to = b;
        else
            from = a;
    }
    return (from + to) / 2;
}

/// The interval within an eighth of `seed` on whose grid the first few hundred frames' stamps
/// gather most closely, narrowed over the next thousand and more and then over all of them. A
/// fixed number of weighings, each over more frames in finer steps about the best five of the
/// last. `x`: the stamps' ticks after the first.
double earlyGatheringPeak(const std::vector<double>& x, double seed)
{
    std::vector<double> best{seed};
    double width = 0.125; // each way, as a share of the seed
    for (const double frames : {400.0, 1600.0}) {
        const std::size_t taken = takenOver(x, frames, seed);
        const double step = 0.2 / frames;
        std::vector<std::pair<double, double>> weighed; // gathering, share
        for (const double at : best) {
            const int steps = static_cast<int>(std::ceil(width / step));
            for (int k = -steps; k <= steps; ++k) {
                const double d = at + seed * step * k;
                if (d > 0)
                    weighed.emplace_back(gatheringAt(x, d, taken), d);
            }
        }
        std::sort(weighed.begin(), weighed.end(), std::greater<>());
        best.clear();
        for (const auto& weighing : weighed) {
            const double d = weighing.second;
            if (best.size() < 5 && std::none_of(best.begin(), best.end(), [&](double b) {
                    return std::fabs(b - d) < 2 * step * seed;
                }))
                best.push_back(d);
        }
        width = 2 * step;
    }
    return narrowedPeak(x, best.front() - width * seed, best.front() + width * seed);
}

/// The interval within an eighth of `seed` on whose grid stamps `x` gather most closely: where
/// they are jittered by nearly half a frame each way, no count of their frames holds (nor the gap
/// most of them lie apart, where pictures are dropped), but they still gather about the camera's
/// grid points more than about any other's. Every interval within the eighth is weighed at once
/// over the first few thousand frames; the best five again over every stamp (or, over more
/// frames, the best three over up to four times as many); the best of those narrowed over every
/// stamp: a fixed number of steps whatever the stamps. (The peak of stamps jittered by 0.45 of a
/// frame stands only a little above chance over a few hundred frames: weighed there, other
/// intervals gathered them as closely.) Also how closely they gather there. `x`: the stamps'
/// ticks after the first.
std::pair<double, double> gatheringPeak(const std::vector<double>& x, double seed)
{
    // Stamps of whole ticks gather on a frame of less than two ticks exactly as on the one it
    // mirrors across two (see `mirrored`): only the latter is looked at.
    const double lowest = std::max(0.875 * seed, 2.0), highest = 1.125 * seed;
    const double total = std::max(x.back() / seed, 1.0);

    // Every interval at once: each stamp's turn on the seed's grid, summed over each of its
    // frames, then each sum turned on by as much as a rate a little off the seed's turns it
    // there (a frame's middle stands for its stamps, none of which such a rate turns more than
    // a fourteenth of a turn further), in steps of half the peak's width over the frames.
    const double firstFrames = std::min(total, 4000.0);
    const std::size_t taken = takenOver(x, firstFrames, seed);
    const auto frameSums = static_cast<std::size_t>(firstFrames) + 1;
    const std::size_t n = std::min(std::bit_ceil(2 * frameSums), mostSums);
    std::vector<std::complex<double>> sums(n);
    const auto& turn = turns();
    for (std::size_t k = 0; k < taken; ++k) {
        const double q = x[k] / seed;
        sums[std::min(static_cast<std::size_t>(q), frameSums - 1)] += turn[placeOf(q)];
    }
    sumsOfTurns(sums);
    // Step j weighs the interval seed / (1 + j / n).
    const auto steps = static_cast<double>(n);
    const auto fromStep = [&](std::ptrdiff_t j) {
        return seed / (1 + static_cast<double>(j) / steps);
    };
    const auto gatheredAt = [&](std::ptrdiff_t j) {
        return std::norm(
            sums[static_cast<std::size_t>(j < 0 ? j + static_cast<std::ptrdiff_t>(n) : j)]);
    };
    const auto lowJ = static_cast<std::ptrdiff_t>(std::ceil((seed / highest - 1) * steps));
    const auto highJ = static_cast<std::ptrdiff_t>(std::floor((seed / lowest - 1) * steps));
    std::vector<std::pair<double, std::ptrdiff_t>> peaks;
    for (std::ptrdiff_t j = lowJ; j <= highJ; ++j) {
        const double here = gatheredAt(j);
        if (here >= gatheredAt(j - 1) && here >= gatheredAt(j + 1))
            peaks.emplace_back(here, j);
    }
    std::sort(peaks.begin(), peaks.end(), std::greater<>());
    std::vector<double> best;
    for (std::size_t k = 0; k < peaks.size() && best.size() < 5; ++k)
        best.push_back(fromStep(peaks[k].second));
    if (best.empty())
        return {seed, gatheringAt(x, seed, x.size())};

    // The best of those weighed again, each at its step where every stamp was weighed, else in
    // steps of two fifths of the peak's width over up to four times the frames, a step of the
    // above each way; the best narrowed over every stamp.
    double width = 1.2 / steps;               // each way, as a share of the seed
    std::pair<double, double> most{-1, seed}; // gathering, interval
    if (taken == x.size()) {
        for (const double at : best)
            most = std::max(most, std::pair{gatheringAt(x, at, x.size()), at});
    } else {
        best.resize(std::min<std::size_t>(best.size(), 3));
        const double frames = std::min(total, 4 * firstFrames);
        const std::size_t takenAgain = takenOver(x, frames, seed);
        const double step = 0.4 / frames;
        const int each = static_cast<int>(std::ceil(width / step));
        for (const double at : best)
            for (int k = -each; k <= each; ++k)
                if (const double d = at + seed * step * k; d >= lowest && d <= highest)
                    most = std::max(most, std::pair{gatheringAt(x, d, takenAgain), d});
        width = 2 * step;
    }
    const double peak =
        narrowedPeak(x, std::max(most.second - width * seed, lowest), most.second + width * seed);
    return {peak, gatheringAt(x, peak, x.size())};
}

/// The grid that fits stamps `x` (ticks, ascending, distinct) best from a `seed` interval near
/// it: its interval, and each stamp's frame on it. Each gap is counted as the whole frames of the
/// interval nearest it (a gap of jittered stamps is a whole number of frames give or take twice
/// the jitter, and no count over many gaps drifts from the stamps as a line from the first would),
/// and the interval is least squares over the stamps so counted: over the first few, then over
/// twice as many at each round, so that a seed a few hundredths off counts the first short gaps
/// right and the interval narrows before longer gaps are counted. Unlike a mean of the gaps, drops
/// and runs of drops do not move it. About two passes over the stamps in all; nothing where they
/// fall to one frame.
struct Fit {
    double interval = 0;
    std::vector<double> frames;

    /// The interval that fits stamps `x` counted as `frames`, by least squares over the first
    /// `taken`; nothing where they fall to one frame.
    static std::optional<double> leastSquares(const std::vector<std::int64_t>& x,
                                              const std::vector<double>& frames, std::size_t taken)
    {
        double meanFrame = 0, meanAt = 0;
        for (std::size_t k = 0; k < taken; ++k) {
            meanFrame += frames[k];
            meanAt += static_cast<double>(x[k] - x.front());
        }
        meanFrame /= static_cast<double>(taken);
        meanAt /= static_cast<double>(taken);
        double covariance = 0, variance = 0;
        for (std::size_t k = 0; k < taken; ++k) {
            const double f = frames[k] - meanFrame;
            covariance += f * (static_cast<double>(x[k] - x.front()) - meanAt);
            variance += f * f;
        }
        const double d = covariance / variance;
        if (!(variance > 0) || !std::isfinite(d) || !(d > 0))
            return std::nullopt;
        return d;
    }

    /// The same fit, each stamp counted instead as the frame nearest it on a grid following where
    /// the last stamps lie: a gap's count takes the jitter of both its stamps, which near half a
    /// frame each way (with a few ticks' rounding) miscounts gaps, while a grid moved a quarter of
    /// the way to each stamp in turn follows the stamps' wander and lets one stamp's jitter alone
    /// decide its frame. Three rounds, each a pass over the stamps.
    static std::optional<Fit> followed(const std::vector<std::int64_t>& x, double seed)
    {
        const std::size_t n = x.size();
        Fit fit{seed, std::vector<double>(n), std::nullopt};
        for (int round = 0; round < 3; ++round) {
            double at = 0; // where the grid's frame 0 lies, ticks after the first stamp
            for (std::size_t k = 0; k < n; ++k) {
                const auto since = static_cast<double>(x[k] - x.front());
                double frame = std::floor((since - at) / fit.interval + 0.5);
                if (k > 0)
                    frame = std::max(frame, fit.frames[k - 1] + 1);
                fit.frames[k] = frame;
                at += (since - frame * fit.interval - at) / 4;
            }
            const auto d = leastSquares(x, fit.frames, n);
            if (!d)
                return std::nullopt;
            fit.interval = *d;
        }
        return fit;
    }

    /// The same fit, each stamp counted as the frame nearest it on the grid of `seed` ticks laid
    /// where the stamps gather on it (the mean of their places as turns): from a seed on whose
    /// grid they gather most closely, a stamp's frame takes its own jitter alone, not a gap's two,
    /// so stamps jittered by up to nearly half a frame each way are counted right where gaps are
    /// not. Two rounds, each two passes over the stamps.
    static std::optional<Fit> placed(const std::vector<std::int64_t>& x, double seed)
    {
        const std::size_t n = x.size();
        Fit fit{seed, std::vector<double>(n), std::nullopt};
        std::complex<double> sum;
        for (const std::int64_t t : x)
            sum += std::polar(1.0, 2 * std::numbers::pi * static_cast<double>(t - x.front()) / seed);
        double at = std::arg(sum) / (2 * std::numbers::pi) * seed; // where frame 0 lies
        for (int round = 0; round < 2; ++round) {
            double meanFrame = 0, meanAt = 0;
            for (std::size_t k = 0; k < n; ++k) {
                const auto since = static_cast<double>(x[k] - x.front());
                double frame = std::floor((since - at) / fit.interval + 0.5);
                if (k > 0)
                    frame = std::max(frame, fit.frames[k - 1] + 1);
                fit.frames[k] = frame;
                meanFrame += frame;
                meanAt += since;
            }
            const auto d = leastSquares(x, fit.frames, n);
            if (!d)
                return std::nullopt;
            fit.interval = *d;
            at = (meanAt - *d * meanFrame) / static_cast<double>(n);
        }
        return fit;
    }

    /// The same fit, every stamp a frame after the last: where no picture is dropped, however
    /// heavy the jitter. One pass over the stamps.
    static std::optional<Fit> everyFrame(const std::vector<std::int64_t>& x)
    {
        Fit fit{0, std::vector<double>(x.size()), std::nullopt};
        for (std::size_t k = 0; k < x.size(); ++k)
            fit.frames[k] = static_cast<double>(k);
        const auto d = leastSquares(x, fit.frames, x.size());
        if (!d)
            return std::nullopt;
        fit.interval = *d;
        return fit;
    }

    static std::optional<Fit> of(const std::vector<std::int64_t>& x, double seed)
    {
        const std::size_t n = x.size();
        Fit fit{seed, std::vector<double>(n), std::nullopt};
        double& d = fit.interval;
        for (std::size_t taken = std::min<std::size_t>(n, 8);; taken = std::min(n, 2 * taken)) {
            for (std::size_t k = 1; k < taken; ++k)
                fit.frames[k] = fit.frames[k - 1] +
                                std::max(1.0, std::round(static_cast<double>(x[k] - x[k - 1]) / d));
            const auto fitted = leastSquares(x, fit.frames, taken);
            if (!fitted)
                return std::nullopt;
            d = *fitted;
            if (taken == n)
                break;
        }
        return fit;
    }

    /// The stamps that can lie furthest from their frames' points either way, on a grid of any
    /// interval: a stamp's distance from its frame's point is a line in the interval, so the
    /// furthest after its point is a stamp of the upper hull of the points (frame, stamp) and the
    /// furthest before one of the lower hull. A hull holds a few dozen of thousands of stamps, so
    /// the searches below, many weighings each, cost little more than the one pass building it.
    struct Hull {
        std::vector<std::size_t> upper, lower;
    };
    /// `hull` of the stamps the fit was made from, once asked: the fits are kept for the same
    /// stamps shifted, and so is theirs.
    mutable std::optional<Hull> hullFound;

    /// The hulls of stamps `x` on the frames the fit gave them, exactly in whole ticks and
    /// frames; every stamp where they are too far apart for that.
    Hull hull(const std::vector<std::int64_t>& x) const
    {
        constexpr double far = 0x1p62;
        bool exact = true;
        for (std::size_t k = 0; k < x.size() && exact; ++k)
            exact = std::fabs(frames[k]) < far && frames[k] == std::floor(frames[k]) &&
                    std::fabs(static_cast<double>(x[k] - x.front())) < far &&
                    (k == 0 || frames[k] > frames[k - 1]);
        Hull h;
        if (!exact) {
            h.upper.resize(x.size());
            std::iota(h.upper.begin(), h.upper.end(), std::size_t{0});
            h.lower = h.upper;
            return h;
        }
        // In 64 bits where frames and stamps lie close enough for that: a product of 128 costs
        // several times more.
        const bool narrow = frames.back() - frames.front() < 0x1p30 &&
                            x.back() - x.front() < (std::int64_t{1} << 31);
        const auto turn = [&](std::size_t o, std::size_t a, std::size_t b) -> __int128 {
            const auto frame = [&](std::size_t k) { return static_cast<std::int64_t>(frames[k]); };
            if (narrow)
                return (frame(a) - frame(o)) * (x[b] - x[o]) -
                       (frame(b) - frame(o)) * (x[a] - x[o]);
            return (static_cast<__int128>(frame(a)) - frame(o)) *
                       (static_cast<__int128>(x[b]) - x[o]) -
                   (static_cast<__int128>(frame(b)) - frame(o)) *
                       (static_cast<__int128>(x[a]) - x[o]);
        };
        // Frames ascend, so one sweep each: a stamp on or below the chord of its neighbours is
        // never the furthest after its point (on or above, before it).
        for (std::size_t k = 0; k < x.size(); ++k) {
            while (h.upper.size() >= 2 && turn(h.upper[h.upper.size() - 2], h.upper.back(), k) >= 0)
                h.upper.pop_back();
            h.upper.push_back(k);
            while (h.lower.size() >= 2 && turn(h.lower[h.lower.size() - 2], h.lower.back(), k) <= 0)
                h.lower.pop_back();
            h.lower.push_back(k);
        }
        return h;
    }

    /// Stamp k's distance after its frame's point on a grid of `interval` ticks counted from
    /// stamp 0's frame's point.
    double offAt(const std::vector<std::int64_t>& x, std::size_t k, double interval) const
    {
        return static_cast<double>(x[k] - x.front()) - frames[k] * interval;
    }

    /// How far apart the stamps' distances from their frames' points spread on a grid of
    /// `interval` ticks, in ticks, each stamp on the frame the fit gave it.
    double spreadAt(const std::vector<std::int64_t>& x, double interval) const
    {
        double lowest = std::numeric_limits<double>::infinity(), highest = -lowest;
        for (std::size_t k = 0; k < x.size(); ++k) {
            const double off = offAt(x, k, interval);
            lowest = std::min(lowest, off);
            highest = std::max(highest, off);
        }
        return highest - lowest;
    }

    /// The same, from the stamps of `h`, the hull of `x`.
    double spreadAt(const std::vector<std::int64_t>& x, const Hull& h, double interval) const
    {
        double lowest = std::numeric_limits<double>::infinity(), highest = -lowest;
        for (const std::size_t k : h.lower)
            lowest = std::min(lowest, offAt(x, k, interval));
        for (const std::size_t k : h.upper)
            highest = std::max(highest, offAt(x, k, interval));
        return highest - lowest;
    }

    /// How far the stamp furthest from its frame's point lies from it on a grid of `interval`
    /// ticks counted from `from`, as the readers count it, each stamp on the frame the fit gave
    /// it: one of the stamps of `h`, the hull of `x`.
    double furthestAt(const std::vector<std::int64_t>& x, const Hull& h, double interval,
                      std::int64_t from) const
    {
        double furthest = 0;
        for (const auto* side : {&h.upper, &h.lower})
            for (const std::size_t k : *side)
                furthest = std::max(furthest, std::fabs(static_cast<double>(x[k] - from) -
                                                        (frames[k] - frames.front()) * interval));
        return furthest;
    }

    /// The intervals about the fitted one within which the stamps spread least, and less than a
    /// tick where they can: where they lie on a grid to their ticks' rounding, every interval
    /// holding them so; else the one spreading them least (jitter is bounded, and this finds the
    /// camera's interval far more closely than least squares) and the one holding the stamp
    /// furthest from its frame's point nearest it as the readers count frames. The spread is convex in the
    /// interval, so a fixed number of narrowings finds both.
    /// What `tightest` finds: the intervals `low` and `high` (the same where one), and about the
    /// least spreading, the range of intervals spreading the stamps less than a tick more.
    struct Tightest {
        double low = 0, high = 0;
        double from = 0, to = 0;
        /// Where the stamps lie on a grid to their ticks' rounding: the range of intervals
        /// holding them so, the camera's among them (near its edge, where they spread nearly a
        /// tick on it, it lies outside the range holding them with room to spare).
        double holdingFrom = 0, holdingTo = 0;
    };

    Tightest tightest(const std::vector<std::int64_t>& x) const
    {
        const double span = frames.back() - frames.front();
        if (!(span > 0))
            return {interval, interval, interval, interval};
        // A tick more or less over the stamps moves the spread by at most a tick at each end;
        // jittered stamps' least squares can lie as far from where they spread least as their
        // spread over the stamps, and further where jitter in steps tilts the line.
        const double reach = std::max(2.0, 2 * spreadAt(x, interval)) / span;
        if (!hullFound)
            hullFound = hull(x);
        const Hull& h = *hullFound;
        // Golden sections: one pass over the hull a round.
        const auto leastOf = [&](const auto& measure) {
            const double golden = (std::sqrt(5.0) - 1) / 2;
            double low = interval - reach, high = interval + reach;
            double a = high - golden * (high - low), b = low + golden * (high - low);
            double atA = measure(a), atB = measure(b);
            for (int round = 0; round < 48; ++round) {
                if (atA <= atB) {
                    high = b, b = a, atB = atA;
                    a = high - golden * (high - low), atA = measure(a);
                } else {
                    low = a, a = b, atA = atB;
                    b = low + golden * (high - low), atB = measure(b);
                }
            }
            return (low + high) / 2;
        };
        const double least = leastOf([&](double d) { return spreadAt(x, h, d); });
        const double leastSpread = spreadAt(x, h, least);
        // The edges, either side of the least, where the spread reaches `within`.
        const auto edges = [&](double within) {
            const auto edge = [&](double inside, double outside) {
                for (int round = 0; round < 40; ++round) {
                    const double middle = (inside + outside) / 2;
                    (spreadAt(x, h, middle) < within ? inside : outside) = middle;
                }
                return inside;
            };
            return std::pair{edge(least, interval - 2 * reach), edge(least, interval + 2 * reach)};
        };
        if (!(leastSpread < 1)) {
            // Jittered stamps: the readers count frames from where they start, and the interval
            // holding every stamp nearest its own frame's point so counted can be the camera's
            // where one spreading them less is not (jitter in steps tilts them a little). Nor do
            // they tell their interval closer than a tick's spread at either end: the camera's
            // lies anywhere there, and the simplest rate there most likely.
            const std::int64_t from = originOf(x, interval);
            const double nearest = leastOf([&](double d) { return furthestAt(x, h, d, from); });
            const auto [windowFrom, windowTo] = edges(leastSpread + 2);
            return {std::min(least, nearest), std::max(least, nearest), windowFrom, windowTo};
        }
        // The edges where the spread reaches halfway from the least to a tick, from either side
        // of the least: the simplest interval between them holds the stamps with room to spare.
        const auto [from, to] = edges((1 + leastSpread) / 2);
        const auto [holdingFrom, holdingTo] = edges(1);
        return {from, to, from, to, holdingFrom, holdingTo};
    }
};

/// What a seed of `candidatesFor` found: the interval about it on which the stamps gather most
/// closely, and the fits from it. Every fit counts ticks from the first stamp, so the same stamps
/// shifted find the same.
struct SeedFound {
    std::optional<double> seed;
    double peak = 0;
    std::array<std::optional<Fit>, 4> fits;
};

} // namespace

struct NominalFrameDuration::Seeded {
    std::vector<SeedFound> seeds;
};

namespace {

/// The rates of grids within `reach` ticks of `interval` ticks of 1/`tickDenominator` s: the
/// simplest fraction of frames a second (cameras record at rates like 24000/1001 and 27133/100
/// fps), and the simplest fraction of ticks a frame (clocks are often set to whole frames); each
/// only where a frame duration holds it.
std::vector<Rate> ratesNear(double interval, double reach, std::int64_t tickDenominator)
{
    std::vector<Rate> rates;
    const auto add = [&](__int128 frames, __int128 seconds) {
        const __int128 common = gcd128(frames, seconds);
        if (common == 0)
            return;
        frames /= common, seconds /= common;
        if (frames < 1 || seconds < 1 || frames > std::numeric_limits<std::int32_t>::max() ||
            seconds > std::numeric_limits<std::int32_t>::max())
            return;
        const Rate rate{static_cast<std::int64_t>(frames), static_cast<std::int64_t>(seconds)};
        if (std::find(rates.begin(), rates.end(), rate) == rates.end())
            rates.push_back(rate);
    };
    const auto den = static_cast<double>(tickDenominator);
    const double low = std::max(interval - reach, 1e-9), high = interval + reach;
    if (const auto perSecond = simplestWithin(den / high, den / low))
        add(perSecond->first, perSecond->second);
    // A frame of p/q ticks is p s over q × tickDenominator.
    if (const auto ticks = simplestWithin(low, high))
        add(static_cast<__int128>(tickDenominator) * ticks->second, ticks->first);
    return rates;
}

/// The gaps between stamps `x` at the shares `shares` of them, from the shortest, each the mean
/// of the gaps within a quarter of it (or a tick): gaps of whole ticks are a tick either way of a
/// frame a few ticks long, and a count of frames from it would miss by a frame within a few dozen.
template <std::size_t N>
std::array<double, N> gapsAt(const std::vector<std::int64_t>& x,
                             const std::array<double, N>& shares)
{
    std::vector<std::int64_t> gaps;
    gaps.reserve(x.size() - 1);
    for (std::size_t k = 1; k < x.size(); ++k)
        gaps.push_back(x[k] - x[k - 1]);
    std::sort(gaps.begin(), gaps.end());
    std::array<double, N> at{};
    for (std::size_t k = 0; k < N; ++k) {
        const auto gap = static_cast<double>(
            gaps[std::min(gaps.size() - 1,
                          static_cast<std::size_t>(shares[k] * static_cast<double>(gaps.size())))]);
        const auto from =
            std::lower_bound(gaps.begin(), gaps.end(),
                             static_cast<std::int64_t>(std::ceil(std::min(0.75 * gap, gap - 1))));
        const auto to =
            std::upper_bound(gaps.begin(), gaps.end(),
                             static_cast<std::int64_t>(std::floor(std::max(1.25 * gap, gap + 1))));
        double sum = 0;
        for (auto g = from; g != to; ++g)
            sum += static_cast<double>(*g);
        at[k] = to > from ? sum / static_cast<double>(to - from) : gap;
    }
    return at;
}

/// Where fits of the stamps `x` start: the gap most of them lie apart and a few of its parts
/// (most frames can be empty; where one picture in three is dropped, most lie a frame and a half
/// apart; where pictures are dropped from stamps jittered by nearly half a frame, the gaps about
/// it are a sixth longer than a frame on average), and the gap the shortest tenth lie apart.
std::array<double, 8> seedsOf(const std::vector<std::int64_t>& x)
{
    const auto [shorter, median] = gapsAt(x, std::array{0.1, 0.5});
    // Where no picture is dropped, the mean gap is the camera's frame to within twice the jitter
    // over the stamps, however heavy, where the gaps most lie apart are not.
    const double mean = static_cast<double>(x.back() - x.front()) / static_cast<double>(x.size() - 1);
    return {median, median * 0.85, median / 1.5, median / 2, median / 3, median / 4, shorter, mean};
}

/// The grids worth weighing for stamps `x` (ticks of 1/`den` s, ascending, distinct): every
/// standard rate and its twin, FFmpeg's `guesses`, the rates the stamps give by a fit from the gap
/// most of them lie apart and from a few of its parts (most frames can be empty), each of those
/// taken two, three and four times (a grid on which the camera's own loses a picture splits its
/// frames), and the finest grid that parts every two stamps. A fixed number, whatever the stamps.
/// `seeded`: what each seed found (one entry a seed, empty where it was too short to fit from),
/// kept for the same stamps shifted, which find alike.
std::vector<Candidate> candidatesFor(const std::vector<std::int64_t>& x, std::int64_t den,
                                     const std::vector<Rate>& guesses,
                                     std::vector<SeedFound>& seeded)
{
    std::vector<Candidate> bases;
    for (const std::int64_t r : wholeRates) {
        bases.push_back({{r, 1}, Source::whole});
        bases.push_back({{r * 1000, 1001}, Source::twin});
    }
    for (const Rate& g : guesses)
        if (const auto r = reduced(g.frames, g.seconds))
            bases.push_back({*r, Source::guess});

    const auto [shortest, shorter, median] = gapsAt(x, std::array{0.0, 0.1, 0.5});
    (void)shorter;
    const auto span = static_cast<double>(x.back() - x.front());
    std::vector<double> fitted;
    std::vector<Rate> holdingRates;
    const auto seeds = seedsOf(x);
    // Each gathering's weighing takes the stamps' ticks after the first: taken once.
    std::vector<double> sinceFirst;
    sinceFirst.reserve(x.size());
    for (const std::int64_t t : x)
        sinceFirst.push_back(static_cast<double>(t - x.front()));
    seeded.resize(seeds.size());
    for (std::size_t s = 0; s < seeds.size(); ++s) {
        const double seed = seeds[s];
        if (!(seed >= 1))
            continue;
        auto& [made, peak, fits] = seeded[s];
        if (made != seed) {
            made = seed;
            // Stamps jittered by nearly half a frame each way gather about the camera's points,
            // where a gap's count would go astray: placed from there. Where they gather less than
            // 0.4 as closely as stamps on their points (jittered by a third of a frame or more
            // each way), the peak over thousands of frames, as over a few hundred it stands hardly
            // above chance; else the peak over the first few hundred, as jitter that comes in
            // steps or drifts over hundreds of frames gathers stamps over thousands more closely
            // on a grid tilted across the camera's than on its own.
            if (seed >= 2) {
                const auto [overAll, gathered] = gatheringPeak(sinceFirst, seed);
                peak = gathered < 0.4 ? overAll : earlyGatheringPeak(sinceFirst, seed);
            } else
                peak = seed;
            // Each fit's stamps are counted again on the line it found, as a count of gaps can be
            // a frame astray here and there where the line through them is not.
            const auto again = [&](const std::optional<Fit>& fit) {
                return fit && fit->interval >= 1 ? Fit::placed(x, fit->interval) : fit;
            };
            fits = {again(Fit::of(x, seed)), again(Fit::followed(x, seed)), Fit::placed(x, peak),
                    s + 1 == seeds.size() ? Fit::everyFrame(x) : std::nullopt};
        }
        for (const auto& fit : fits) {
            if (!fit || fit->interval < 1)
                continue;
            // Fits led to one interval are narrowed once.
            if (std::any_of(fitted.begin(), fitted.end(), [&](double f) {
                    return std::fabs(f - fit->interval) * span < 0.01 * f * f;
                }))
                continue;
            fitted.push_back(fit->interval);
            // The simplest fraction of ticks among the intervals holding the stamps as closely as
            // any: the camera's own where they lie on its grid to their ticks' rounding. Jittered
            // stamps tell their interval no closer than a hundredth of a frame over them.
            const auto tight = fit->tightest(x);
            const double low = tight.low, high = tight.high;
            const double frames = std::max(span / fit->interval, 1.0);
            if (fit->spreadAt(x, low) < 1 && fit->spreadAt(x, high) < 1) {
                for (const Rate& rate :
                     ratesNear((low + high) / 2, (high - low) / 2 * (1 - 1e-9), den))
                    bases.push_back({rate, Source::measured});
                // And the simplest holding them at all, weighed as itself: its multiples part
                // the frames of one holding them already.
                const double from = tight.holdingFrom, to = tight.holdingTo;
                if (to > 0 && to >= from)
                    for (const Rate& rate :
                         ratesNear((from + to) / 2, (to - from) / 2 * (1 - 1e-9), den))
                        holdingRates.push_back(rate);
            } else {
                for (const double at : {low, high})
                    if (at == low || high > low)
                        for (const Rate& rate : ratesNear(at, 0.01 * at / frames, den))
                            bases.push_back({rate, Source::measured});
                // No more than a tenth of a frame over the stamps either way: a fit led astray
                // spreads them over its whole frame, and any rate lies that near.
                const double cap = 0.1 * low / frames;
                const double from = std::max(tight.from, low - cap);
                const double to = std::min(tight.to, high + cap);
                for (const auto& [at, reach] :
                     {std::pair{(from + to) / 2, (to - from) / 2},
                      std::pair{fit->interval, 0.01 * fit->interval / frames}})
                    if (reach > 0)
                        for (const Rate& rate : ratesNear(at, reach, den))
                            bases.push_back({rate, Source::measured});
            }
        }
    }

    std::vector<Candidate> all;
    for (const Candidate& base : bases)
        for (std::int64_t k = 1; k <= 4; ++k) {
            if (base.rate.frames > std::numeric_limits<std::int64_t>::max() / k)
                break;
            const auto rate = reduced(base.rate.frames * k, base.rate.seconds);
            if (!rate)
                continue;
            Candidate c{*rate, base.source, k};
            c.interval = intervalOf(c.rate, den);
            // A grid finer than a tick parts nothing the grid of a tick does not.
            if (!(c.interval >= 1))
                break;
            all.push_back(c);
        }
    for (const Rate& rate : holdingRates)
        all.push_back({rate, Source::measured, 1, intervalOf(rate, den)});
    // No two stamps nearest one point of a grid of the shortest gap: every picture shown.
    for (const Rate& finest : ratesNear(std::max(1.0, std::floor(shortest)), 0, den))
        if (std::none_of(all.begin(), all.end(),
                         [](const Candidate& c) { return c.source == Source::finest; }))
            all.push_back({finest, Source::finest, 1, intervalOf(finest, den)});
    // The same rate found twice is weighed once, as it came first, and as the fewest parts of
    // a rate it was found as (480 fps is itself, not four times 120).
    std::vector<Candidate> distinct;
    for (const Candidate& c : all) {
        const auto same = std::find_if(distinct.begin(), distinct.end(),
                                       [&](const Candidate& d) { return d.rate == c.rate; });
        if (same == distinct.end())
            distinct.push_back(c);
        else
            same->split = std::min(same->split, c.split);
    }
    return distinct;
}

/// Whether `r` is a whole standard rate, its thousandth slower twin, or one of `guesses`.
bool standardOrGuessed(Rate r, const std::vector<Rate>& guesses)
{
    return std::any_of(wholeRates.begin(), wholeRates.end(),
                       [&](std::int64_t w) {
                           return r == Rate{w, 1} || r == Rate{w * 1000, 1001};
                       }) ||
           std::any_of(guesses.begin(), guesses.end(), [&](Rate g) {
               return reduced(g.frames, g.seconds) == std::optional<Rate>(r);
           });
}

/// Whether `given`, a standard rate or a guess, is the camera's rate for which `found`, a rate
/// of neither, stood in: their points lie within a frame of each other over stamps spanning
/// `span` ticks of 1 / `den` s.
bool stoodInFor(Rate given, Rate found, std::int64_t span, std::int64_t den,
                const std::vector<Rate>& guesses)
{
    const double frames = static_cast<double>(span) * ratio(given) / static_cast<double>(den);
    return standardOrGuessed(given, guesses) && !standardOrGuessed(found, guesses) &&
           std::fabs(ratio(found) / ratio(given) - 1) * frames < 1;
}

/// A phone's clock: ticks a second.
constexpr int copiedClock = 600;

/// Where `times` are milliseconds (`den` 1000, ascending and distinct) and every one is a stamp
/// of `copiedClock` taken to the nearest millisecond (halves up, as a copy into Matroska writes
/// them): those stamps. Only over enough stamps that milliseconds of another clock are not taken
/// for it by chance (each falls at one of the places it can with a chance of three in five).
std::optional<std::vector<std::int64_t>> copiedFrom(const std::vector<std::int64_t>& times,
                                                    std::int64_t den)
{
    if (times.size() < 32 || den != 1000)
        return std::nullopt;
    const auto nearest = [](__int128 top, __int128 bottom) {
        const __int128 a = 2 * top + bottom, b = 2 * bottom;
        return static_cast<std::int64_t>(a / b - (a % b < 0 ? 1 : 0));
    };
    std::vector<std::int64_t> ticks;
    ticks.reserve(times.size());
    for (const std::int64_t t : times) {
        const std::int64_t tick = nearest(static_cast<__int128>(t) * copiedClock, den);
        if (nearest(static_cast<__int128>(tick) * den, copiedClock) != t)
            return std::nullopt;
        ticks.push_back(tick);
    }
    return ticks;
}

/// How many of `times` the readers take to the frame of the stamp before them on `grid`.
std::int64_t framesShared(const std::vector<std::int64_t>& times,
                          const NominalFrameDuration::Grid& grid, int tickDenominator)
{
    const std::int64_t from = NominalFrameDuration::origin(times, grid, tickDenominator);
    std::int64_t shared = 0, before = 0;
    for (std::size_t k = 0; k < times.size(); ++k) {
        const std::int64_t frame =
            NominalFrameDuration::frameOfStamp(grid, tickDenominator, times[k] - from);
        if (k > 0 && frame == before)
            ++shared;
        before = frame;
    }
    return shared;
}

/// Which of a whole rate's grid of `wholeInterval` ticks and its twin's (a thousandth slower) the
/// drift of stamps `x` across the whole rate's frames tells: the least-squares slope of each
/// stamp's distance from its frame's point over its frame, against the slope the twin's points
/// drift at; true for the twin. Nothing where the slope lies within four of its standard errors
/// of halfway between the two, or where the jitter tilts the stamps as a drift would.
std::optional<bool> twinByDrift(const std::vector<std::int64_t>& x, double wholeInterval)
{
    const auto n = static_cast<double>(x.size());
    if (x.size() < 3 || !(wholeInterval > 0))
        return std::nullopt;
    const std::int64_t from = originOf(x, wholeInterval);
    const auto frameAndOff = [&](std::int64_t t) {
        const auto since = static_cast<double>(t - from);
        const double frame = std::round(since / wholeInterval);
        return std::pair{frame, since - frame * wholeInterval};
    };
    double meanFrame = 0, meanOff = 0;
    for (const std::int64_t t : x) {
        const auto [frame, off] = frameAndOff(t);
        meanFrame += frame;
        meanOff += off;
    }
    meanFrame /= n;
    meanOff /= n;
    double frames = 0, both = 0;
    for (const std::int64_t t : x) {
        const auto [frame, off] = frameAndOff(t);
        frames += (frame - meanFrame) * (frame - meanFrame);
        both += (frame - meanFrame) * (off - meanOff);
    }
    if (!(frames > 0))
        return std::nullopt;
    const double slope = both / frames;
    // Each stamp's distance from the line, and that times its frame's distance from the middle.
    std::vector<double> off, weighted;
    off.reserve(x.size());
    weighted.reserve(x.size());
    for (const std::int64_t t : x) {
        const auto [frame, at] = frameAndOff(t);
        off.push_back(at - meanOff - slope * (frame - meanFrame));
        weighted.push_back((frame - meanFrame) * off.back());
    }
    // Jitter in steps, or swinging over longer than the stamps last, moves neighbouring stamps
    // alike and may tilt them as a drift does: where the distances of neighbours beyond their
    // ticks' rounding (a twelfth of a tick squared, however fine the tick) are mostly alike, the
    // slope tells nothing of the drift.
    double alike = 0, all = 0;
    for (std::size_t k = 0; k < off.size(); ++k) {
        all += off[k] * off[k];
        if (k > 0)
            alike += off[k] * off[k - 1];
    }
    const double beyondRounding = std::max(all - n / 12, all / 4);
    if (alike > 0.5 * beyondRounding)
        return std::nullopt;
    // Moderately alike neighbours still tell a slope less closely than as many stamps each
    // jittered alone: the error counts how alike each is to the few dozen before it (Newey and
    // West's weights).
    const std::size_t lags = std::min<std::size_t>(64, x.size() / 8);
    double spreadOfSlope = 0;
    for (std::size_t lag = 0; lag <= lags; ++lag) {
        double sum = 0;
        for (std::size_t k = lag; k < weighted.size(); ++k)
            sum += weighted[k] * weighted[k - lag];
        const double weight = lag == 0 ? 1 : 2 * (1 - static_cast<double>(lag) / (lags + 1));
        spreadOfSlope += weight * sum;
    }
    const double error = std::sqrt(std::max(spreadOfSlope, 0.0)) / frames;
    const double halfway = wholeInterval / 1000 / 2;
    if (std::fabs(slope - halfway) <= 4 * error)
        return std::nullopt;
    return slope > halfway;
}

/// Whether the stamps of a grid they lie on were cut down to their ticks rather than rounded:
/// they then lie up to a tick before their points, never after.
bool cutDown(const Candidate& c, std::int64_t origin)
{
    // Counted from a first picture stamped late, rounded first: a recording cut from a longer
    // one lies between the two, and was read so before its stamps were taken either way.
    if (origin != 0)
        return false;
    // Held to their ticks, they lie within the tick before their points, about half a tick
    // before them in the middle; on a rate a hair off the camera's, one as close, a few
    // hundredths of a tick after some points too.
    if (c.holdsStamps())
        return c.lowest < -0.5 - 1e-9 && (c.highest + c.lowest) / 2 < -0.25;
    // Jittered stamps cut down lie half a tick before their points on average.
    return (c.highest + c.lowest) / 2 < -0.25 && c.interval < 8;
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

std::int64_t NominalFrameDuration::origin(const std::vector<std::int64_t>& times, const Grid& grid,
                                          int tickDenominator)
{
    if (times.empty())
        return 0;
    return grid.fromFirstPicture ? times.front()
                                 : origin(times.front(), frameTicks(grid, tickDenominator));
}

std::int64_t NominalFrameDuration::neverShown(const std::vector<std::int64_t>& times,
                                              const Grid& grid, int tickDenominator)
{
    return neverShown(times, grid, tickDenominator, false);
}

bool NominalFrameDuration::everyPictureShown(const std::vector<std::int64_t>& times,
                                             const Grid& grid, int tickDenominator)
{
    return neverShown(times, grid, tickDenominator, true) == 0;
}

std::int64_t NominalFrameDuration::neverShown(const std::vector<std::int64_t>& times,
                                              const Grid& grid, int tickDenominator, bool untilOne)
{
    if (times.empty() || grid.rate.frames < 1 || grid.rate.seconds < 1 || tickDenominator < 1)
        return 0;
    if (const std::int64_t from = origin(times, grid, tickDenominator); from != 0) {
        std::vector<std::int64_t> read;
        read.reserve(times.size());
        for (const std::int64_t t : times)
            read.push_back(t - from);
        return neverShown(read, {grid.rate, grid.truncated, grid.split}, tickDenominator, untilOne);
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
    // Each frame's latest stamp is asked by the frames about it, those asked one after another:
    // the last few are kept.
    struct Kept {
        __int128 frame = 0, latest = 0;
        bool known = false;
    };
    std::array<Kept, 8> kept{};
    const auto lastStamp = [&](__int128 m) {
        Kept& slot = kept[static_cast<std::size_t>(m & 7)];
        if (!slot.known || slot.frame != m)
            slot = {m, lastStampOf(m, top, bottom, grid.truncated), true};
        return slot.latest;
    };
    const __int128 quarter = top / (4 * bottom);
    const std::span<const std::int64_t> all(times);
    // The first stamp after `value`, searched outward from stamp `hint`: the frames asked lie
    // about the stamp at hand, and a search of all the stamps for each cost most of the count.
    const auto firstAfter = [&](std::size_t hint, std::int64_t value) -> std::size_t {
        const std::size_t n = times.size();
        std::size_t low = std::min(hint, n), high = low, step = 1;
        if (low < n && times[low] <= value) {
            ++low;
            while (low + step - 1 < n && times[low + step - 1] <= value) {
                low += step;
                step *= 2;
            }
            high = std::min(n, low + step - 1);
        } else {
            while (high >= step && times[high - step] > value) {
                high -= step;
                step *= 2;
            }
            low = high >= step ? high - step + 1 : 0;
        }
        return static_cast<std::size_t>(
            std::upper_bound(times.begin() + static_cast<std::ptrdiff_t>(low),
                             times.begin() + static_cast<std::ptrdiff_t>(high), value) -
            times.begin());
    };
    // The picture a frame shows: the last stamped at or before its latest stamp, the first
    // where none is (a frame before the first picture asks for the first).
    const auto shownAt = [&](std::int64_t m, std::size_t hint) -> std::size_t {
        __int128 latest = lastStamp(m);
        const std::size_t from = firstAfter(hint, static_cast<std::int64_t>(lastStamp(m - 2)));
        const std::size_t to = firstAfter(from, static_cast<std::int64_t>(lastStamp(m + 2)));
        if (const auto parted = partedLatest(m, all.subspan(from, to - from), gridTick, lastStamp))
            latest = *parted;
        latest = std::max(latest, floorDiv(2 * m * top + bottom, 2 * bottom) + quarter);
        const std::size_t after =
            firstAfter(hint, static_cast<std::int64_t>(std::min<__int128>(
                                 latest, std::numeric_limits<std::int64_t>::max())));
        return after == 0 ? 0 : after - 1;
    };
    // A picture is shown, if at all, by its nearest frame or one beside it (the parting moves a
    // picture one frame; a frame past the next picture's frame shows that one or a later).
    // Frames ascend with the stamps: each is asked once.
    std::vector<bool> shown(times.size(), false);
    std::int64_t asked = -1;
    std::size_t open = 0; // the first picture neither shown nor known lost
    for (std::size_t k = 0; k < times.size(); ++k) {
        const std::int64_t frame = frameOfStamp(grid, tickDenominator, times[k]);
        for (std::int64_t m = std::max<std::int64_t>(asked + 1, frame - 1); m <= frame + 1; ++m)
            shown[shownAt(m, k)] = true;
        asked = std::max(asked, frame + 1);
        if (!untilOne)
            continue;
        // Every frame still to be asked shows the last picture stamped by its own tick and a
        // quarter of a frame, or a later one: a picture not shown yet whose next is stamped by
        // the next frame's is lost.
        const __int128 next =
            floorDiv(2 * (static_cast<__int128>(asked) + 1) * top + bottom, 2 * bottom) + quarter;
        for (; open + 1 < times.size() && (shown[open] || times[open + 1] <= next); ++open)
            if (!shown[open])
                return 1;
    }
    return std::count(shown.begin(), shown.end(), false);
}

std::optional<NominalFrameDuration::Grid>
NominalFrameDuration::cameraGrid(std::vector<std::int64_t> times, int tickNumerator,
                                 int tickDenominator, const std::vector<Rate>& guesses)
{
    return cameraGrid(std::move(times), tickNumerator, tickDenominator, guesses, {});
}

std::optional<NominalFrameDuration::Grid>
NominalFrameDuration::cameraGrid(std::vector<std::int64_t> times, int tickNumerator,
                                 int tickDenominator, const std::vector<Rate>& guesses,
                                 std::stop_token stop)
{
    SwingModel::throwIfCancelled(stop);
    if (tickNumerator < 1 || tickDenominator < 1)
        return std::nullopt;
    // Ticks of n/d s are n ticks of 1/d s each.
    if (tickNumerator != 1)
        for (std::int64_t& t : times)
            t = SwingModel::Saturating::multiply(t, tickNumerator);
    std::sort(times.begin(), times.end());
    times.erase(std::unique(times.begin(), times.end()), times.end());
    if (times.size() < 3)
        return std::nullopt;
    // Stamps that far apart are no recording's; their differences must stay exact in doubles.
    if (times.back() - times.front() > (std::int64_t{1} << 52) ||
        times.front() < -(std::int64_t{1} << 52) || times.back() > (std::int64_t{1} << 52))
        return std::nullopt;
    auto found = judge(times, tickDenominator, guesses, stop);
    // Stamps copied from a phone's clock of 600 ticks a second into milliseconds fall at three
    // places of every five, and so lie within half a frame of a grid of three of its ticks (200
    // fps) or finer whatever they are, and their rounding twice over moves a measured rate off
    // the camera's. Where such a grid or such a rate is found, the stamps are judged on the
    // clock they were stamped by too, and the grid found there taken where it is half as coarse
    // again or more, or is a standard rate or a guess for which a measured rate within a frame
    // of it over the stamps stood in: the same pictures get the same grid in every container.
    // (A camera stamping milliseconds can put them at those places too, at 200 fps say, and
    // they then tell finer than that clock: its own grid stands.) The readers read the copy's
    // own milliseconds, so that grid is kept only where they show every picture there.
    if (found &&
        (3 * ratio(found->rate) >= copiedClock - 1e-9 || !standardOrGuessed(found->rate, guesses)))
        if (const auto copied = copiedFrom(times, tickDenominator)) {
            SwingModel::throwIfCancelled(stop);
            // A copy's stamps start at its first picture: counted from zero only.
            const auto grid = judgeFromZero(*copied, copiedClock, guesses, stop);
            if (grid && (ratio(found->rate) >= 1.5 * ratio(grid->rate) ||
                         stoodInFor(grid->rate, found->rate, times.back() - times.front(),
                                    tickDenominator, guesses)))
                for (const bool truncated : {grid->truncated, !grid->truncated}) {
                    Grid g = *grid;
                    g.truncated = truncated;
                    if (everyPictureShown(times, g, tickDenominator))
                        return g;
                }
        }
    return found;
}

std::optional<NominalFrameDuration::Grid>
NominalFrameDuration::judge(const std::vector<std::int64_t>& times, int tickDenominator,
                            const std::vector<Rate>& guesses, std::stop_token stop)
{
    // A first picture within half a frame of time zero is counted from zero, a jittered stamp
    // like any other. But where every stamp lies about half a frame late (a camera's clock
    // started off its first picture), and jittered, so counted they straddle the frames' edges,
    // and no grid of the camera's rate shows every picture. Where the grid found leaves doubt,
    // the stamps are judged counted from the first picture too, and that grid taken where it
    // shows every picture and is the only one that does, or is a half coarser again or more, or
    // is a standard rate or a guess for which from zero a measured rate within a frame of it
    // over the stamps stood in (its points drifting clear of the edges), or holds the stamps
    // more closely (below). A first stamp later than a frame or so is counted from anyway (a
    // recording cut from a longer one).
    // What each seed finds, found once: the same counted from either.
    Seeded seeded;
    const auto fromZero = judgeFromZero(times, tickDenominator, guesses, stop, &seeded);
    const std::int64_t first = times.front();
    const double meanGap =
        static_cast<double>(times.back() - first) / static_cast<double>(times.size() - 1);
    if (!fromZero || first == 0 || static_cast<double>(first < 0 ? -first : first) > meanGap)
        return fromZero;
    // Only where the answer leaves doubt: the stamps gather about a place of its frame a tenth
    // of a frame or more off its points, or about no place, or most of its frames are empty (a
    // multiple of the camera's rate).
    {
        const double interval = static_cast<double>(tickDenominator) / ratio(fromZero->rate);
        std::complex<double> sum;
        for (const std::int64_t t : times) {
            const double q = static_cast<double>(t) / interval;
            sum += std::polar(1.0, 2 * std::numbers::pi * (q - std::floor(q)));
        }
        const double gathering = std::abs(sum) / static_cast<double>(times.size());
        const double place = std::arg(sum) / (2 * std::numbers::pi);
        const double frames = static_cast<double>(times.back() - first) / interval;
        if (gathering >= 0.5 && std::fabs(place) < 0.1 &&
            frames < 1.5 * static_cast<double>(times.size()))
            return fromZero;
    }
    std::vector<std::int64_t> fromFirst;
    fromFirst.reserve(times.size());
    for (const std::int64_t t : times)
        fromFirst.push_back(t - first);
    auto counted = judgeFromZero(fromFirst, tickDenominator, guesses, stop, &seeded);
    if (!counted || !everyPictureShown(fromFirst, *counted, tickDenominator))
        return fromZero;
    counted->fromFirstPicture = true;
    const bool standsIn =
        stoodInFor(counted->rate, fromZero->rate, times.back() - first, tickDenominator, guesses);
    // How widely the stamps lie about their nearest points of `grid`, counted from `from`: its
    // frame, and the spread as a share of it.
    const auto spread = [&](const Grid& grid, std::int64_t from) {
        const double interval = static_cast<double>(tickDenominator) / ratio(grid.rate);
        double lowest = std::numeric_limits<double>::infinity(), highest = -lowest;
        for (const std::int64_t t : times) {
            const auto since = static_cast<double>(t - from);
            const double off = since - std::floor(since / interval + 0.5) * interval;
            lowest = std::min(lowest, off);
            highest = std::max(highest, off);
        }
        return std::pair{interval, (highest - lowest) / interval};
    };
    // Counted from zero, stamps straddling the edges between frames lie across nearly the whole
    // frame; counted from the first picture, about their points: closer by a tick and by an
    // eighth of a frame, on a grid no finer unless they lie so across the whole of its frame
    // (and it is less than half as fine again: stamps jittered by nearly half a frame lie across
    // the whole of the camera's, and within less of a frame of a few ticks, whatever they are),
    // or within half as much of a grid less than twice as fine, or within half of its frame
    // where from zero they lie across more than half (where from zero a fraction of the rate
    // held pictures dropped in a pattern). Where from zero they lie across the whole frame of a
    // grid two thirds as fine (one picture in three dropped), a tick is closer, whatever share
    // of a frame of a few ticks it is. A grid coarser than the one from zero that holds them
    // more closely as a share of its frame is closer by both measures, however little (from
    // zero, stamps a tick late at three ticks a frame straddle its edges, and a finer grid
    // drifting across them holds them within less of its own).
    const auto [interval, counts] = spread(*counted, first);
    const double fromZeroShare = spread(*fromZero, 0).second;
    const double finer = ratio(counted->rate) / ratio(fromZero->rate);
    const bool closer = (counts + std::max(1 / interval, 0.125) < fromZeroShare &&
                         ((fromZeroShare > 0.875 && finer < 1.5) || finer <= 1.01 ||
                          (finer < 1.9 && (2 * counts < fromZeroShare ||
                                           (counts < 0.5 && fromZeroShare > 0.5))))) ||
                        (fromZeroShare > 0.95 && finer < 1.5 && counts < 0.75 &&
                         counts * interval + 1 < fromZeroShare * interval * finer) ||
                        (finer < 0.99 && counts < fromZeroShare);
    if (!everyPictureShown(times, *fromZero, tickDenominator) ||
        1.5 * ratio(counted->rate) <= ratio(fromZero->rate) || standsIn || closer)
        return counted;
    return fromZero;
}

std::optional<NominalFrameDuration::Grid>
NominalFrameDuration::judgeFromZero(const std::vector<std::int64_t>& times, int tickDenominator,
                                    const std::vector<Rate>& guesses, std::stop_token stop,
                                    Seeded* seeded)
{
    const std::int64_t den = tickDenominator;

    // Where the stamps gather most closely about each seed: found once, weighed again below.
    Seeded own;
    std::vector<SeedFound>& seedsFound = (seeded ? *seeded : own).seeds;
    std::vector<Candidate> candidates = candidatesFor(times, den, guesses, seedsFound);
    for (Candidate& c : candidates) {
        SwingModel::throwIfCancelled(stop);
        weigh(c, times);
    }
    // A grid parting the frames of one the stamps lie on to their ticks holds them so too, however
    // few ticks its frame is (the readers' grid where the camera's own leaves a picture unshown).
    for (const Candidate& base : candidates)
        if (base.holdsStamps() || base.heldFromZero)
            for (std::int64_t k = 2; k <= 4; ++k)
                if (base.rate.frames <= std::numeric_limits<std::int64_t>::max() / k)
                    if (const auto multiple = reduced(base.rate.frames * k, base.rate.seconds))
                        for (Candidate& c : candidates)
                            if (c.rate == *multiple && !c.crowded && !c.partsHeld) {
                                c.partsHeld = true;
                                c.split = k;
                            }

    // A grid with fewer frames from the first stamp to the last than there are pictures leaves
    // some unshown whatever else it does (give or take the frames at either end, where the
    // readers may take a stamp within a tick of an edge to the next): it is never asked.
    const auto tooFewFrames = [&](const Candidate& c) {
        return c.frames + 3 < static_cast<std::int64_t>(times.size());
    };
    // Whether the readers show every picture on a candidate, its stamps taken as they lie on it
    // (or else the other way to their ticks): what decides, asked of no more than a few
    // candidates, each once, as it costs far more than a candidate's weighing: a dozen over the
    // most stamps measured, more over fewer at the same cost.
    const std::size_t mostAsked =
        std::clamp<std::size_t>(12 * measuredPictures / times.size(), 12, 48);
    std::vector<std::pair<const Candidate*, std::optional<Grid>>> asked;
    const auto shown = [&](const Candidate* c) -> std::optional<Grid> {
        for (const auto& [k, grid] : asked)
            if (k == c)
                return grid;
        SwingModel::throwIfCancelled(stop);
        std::optional<Grid> found;
        const std::int64_t from = originOf(times, c->interval);
        const bool cut = cutDown(*c, from);
        // Where the stamps lie across the whole frame (cut down to one clock's ticks, then
        // rounded to milliseconds), how they lie tells not which way they were taken: of the
        // two ways that show every picture, the one giving fewer stamps the frame of the stamp
        // before them, which the readers show a frame late.
        std::int64_t fewest = 0;
        for (const bool truncated : {cut, !cut}) {
            const Grid grid{c->rate, truncated, c->split};
            if (!everyPictureShown(times, grid, tickDenominator))
                continue;
            const std::int64_t shared = framesShared(times, grid, tickDenominator);
            if (!found || shared < fewest) {
                found = grid;
                fewest = shared;
            }
            if (fewest == 0)
                break;
        }
        asked.emplace_back(c, found);
        return found;
    };
    // A grid fitted to the stamps whose points lie within a tick of a standard rate's or a
    // guess's over all of them, and holds them no more closely, is that rate measured, to
    // the ticks: where the rate leaves a picture unshown, the fit shows them all only by
    // where its points fall among the ticks, and drifts off the camera's over a longer
    // recording.
    const double span = static_cast<double>(times.back() - times.front());
    const auto sameToTheTicksAsOneLosing = [&](const Candidate* c) {
        return c->source == Source::measured &&
               std::any_of(asked.begin(), asked.end(), [&](const auto& a) {
                   return !a.second && a.first->source < Source::measured &&
                          c->spread() >= a.first->spread() - 1e-9 &&
                          std::fabs(c->interval - a.first->interval) * span / a.first->interval < 1;
               });
    };
    // The coarsest whole multiple (two to four times) of `base`'s rate that the readers show
    // every picture on, each picture on as many frames, and the candidate it is; nothing where
    // none does or the asking is spent.
    const auto coarsestMultipleShown =
        [&](const Candidate* base) -> std::optional<std::pair<Grid, const Candidate*>> {
        for (std::int64_t k = 2; k <= 4; ++k) {
            if (base->rate.frames > std::numeric_limits<std::int64_t>::max() / k)
                break;
            const auto multiple = reduced(base->rate.frames * k, base->rate.seconds);
            const auto found =
                std::find_if(candidates.begin(), candidates.end(), [&](const Candidate& c) {
                    return multiple && c.rate == *multiple && !c.crowded && !tooFewFrames(c);
                });
            if (found == candidates.end())
                continue;
            if (asked.size() >= mostAsked)
                return std::nullopt;
            if (auto grid = shown(&*found)) {
                grid->split = base->split * k;
                return std::pair{*grid, &*found};
            }
        }
        return std::nullopt;
    };
    // What the stamps' drift tells of a whole rate and its twin, once a whole rate's interval.
    std::vector<std::pair<double, std::optional<bool>>> drifts;
    const auto twinByDriftOf = [&](double wholeInterval) {
        for (const auto& [interval, told] : drifts)
            if (interval == wholeInterval)
                return told;
        drifts.emplace_back(wholeInterval, twinByDrift(times, wholeInterval));
        return drifts.back().second;
    };
    // Of `among`, in turn from the coarsest, the first the readers show every picture on. Grids
    // a hundredth and two frames apart over the stamps are as coarse: of those, a whole standard
    // rate first, then its twin, a guess, a measured rate, then the one holding the stamps most
    // closely, then the one splitting a rate's frames least.
    const auto coarsestShown = [&](std::vector<const Candidate*> among,
                                   bool multiples = false) -> std::optional<Grid> {
        std::stable_sort(among.begin(), among.end(), [](const Candidate* a, const Candidate* b) {
            return a->frames < b->frames;
        });
        // Jittered stamps' spreads a tick apart are as close where a frame is many ticks: then
        // the simpler rate. (Where it is a few, a tick moves a picture to another frame.) Grids
        // holding the stamps to their ticks' rounding hold them alike, however closely each: a
        // rate a hair off a clean camera's holds them a little more closely by where its points
        // fall among one clock's ticks, and not among another's. One on whose points every
        // stamp lies exactly (a clock of whole ticks a frame) is theirs before any.
        const auto roughly = [](const Candidate& c) {
            if (c.holdsStamps())
                return c.spread() < 1e-9 ? -1.0 : 0.0;
            return c.spread() < 2 || c.interval < 8 ? c.spread() : std::round(c.spread());
        };
        // A multiple found for a grid losing a picture waits while grids coarser than it are
        // asked: a grid of its own is no coarser for being a multiple. Multiples of grids about
        // as coarse as its own (two hundredths and two frames) found meanwhile wait with it; of
        // those, the multiple of the grid first in the order of grids alike.
        struct Pending {
            Grid grid;
            const Candidate* base;
        };
        std::vector<Pending> pending;
        double pendingFrames = std::numeric_limits<double>::infinity();
        const auto bestPending = [&]() -> std::optional<Grid> {
            const auto best =
                std::min_element(pending.begin(), pending.end(), [&](const auto& a, const auto& b) {
                    return std::tuple(a.base->source, roughly(*a.base), a.base->rate.seconds) <
                           std::tuple(b.base->source, roughly(*b.base), b.base->rate.seconds);
                });
            return best == pending.end() ? std::nullopt : std::optional<Grid>(best->grid);
        };
        while (!among.empty()) {
            if (static_cast<double>(among.front()->frames) >= pendingFrames)
                return bestPending();
            const double coarse = static_cast<double>(among.front()->frames) * 1.01 + 2;
            const auto end = std::find_if(among.begin(), among.end(), [&](const Candidate* c) {
                return static_cast<double>(c->frames) > coarse;
            });
            std::vector<const Candidate*> alike(among.begin(), end);
            // Grids on which many stamps share a frame last: pictures dropped in a pattern put
            // two on one frame of a fraction of the camera's rate again and again (a few share
            // one on any grid where stamps are jittered past half a frame).
            const auto crowds = [&](const Candidate* c) {
                return 8 * c->doubles > static_cast<std::int64_t>(times.size());
            };
            std::stable_sort(alike.begin(), alike.end(),
                             [&](const Candidate* a, const Candidate* b) {
                                 return std::tuple(crowds(a), a->source, a->doubles,
                                                   roughly(*a), a->rate.seconds, a->share(),
                                                   a->split) <
                                        std::tuple(crowds(b), b->source, b->doubles,
                                                   roughly(*b), b->rate.seconds, b->share(),
                                                   b->split);
                             });
            // Of grids alike, one holding the stamps half as loosely again as the closest (and
            // by more than a tick, or a millisecond) is not theirs, whatever rate it is: jittered
            // stamps of a twin spread over half of its whole rate's frame within a few hundred
            // frames. The same pictures copied into milliseconds tell no closer than that: so
            // judged, they are read alike in every container.
            double closest = std::numeric_limits<double>::infinity();
            for (const Candidate* c : alike)
                closest = std::min(closest, c->spread());
            const auto looser = [&](const Candidate* c) {
                return c->spread() >
                       std::max(1.5 * closest, closest + std::max(1.0, tickDenominator / 1000.0));
            };
            // Of a whole rate and its twin both holding the stamps about as closely, the one
            // their drift over all of them tells against is not theirs: over a few hundred
            // frames the two grids part by a quarter of a frame, which jitter and a tick's
            // rounding hide from the stamps' spread (a millisecond's, in a copy into Matroska of
            // stamps its MPEG-4 file holds on the twin) but not from their drift.
            const auto driftTellsAgainst = [&](const Candidate* c) {
                // Stamps spread over most of a frame (jittered by nearly half of it each way)
                // can lie nearest another frame of one grid than of the other, and tell their
                // drift no more.
                if ((c->source != Source::whole && c->source != Source::twin) || c->share() >= 0.75)
                    return false;
                for (const Candidate* o : alike) {
                    if (o->source == c->source || o->source > Source::twin || looser(o) ||
                        o->share() >= 0.75)
                        continue;
                    const Candidate* whole = c->source == Source::whole ? c : o;
                    const Candidate* twin = c->source == Source::whole ? o : c;
                    if (reduced(whole->rate.frames * 1000, whole->rate.seconds * 1001) !=
                        twin->rate)
                        continue;
                    const auto toldTwin = twinByDriftOf(whole->interval);
                    return toldTwin && *toldTwin == (c == whole);
                }
                return false;
            };
            const Candidate* first = nullptr;
            // Grids alike that lose a picture the first few times mostly lose them all: a few
            // asked of each, so grids further on are asked too.
            std::size_t askedOfThese = 0;
            for (const Candidate* c : alike) {
                if (looser(c) || sameToTheTicksAsOneLosing(c) || driftTellsAgainst(c))
                    continue;
                // One asked already costs nothing to ask again.
                const bool known = std::any_of(asked.begin(), asked.end(),
                                               [&](const auto& a) { return a.first == c; });
                if (!known && asked.size() >= mostAsked)
                    return bestPending();
                if (!known && askedOfThese++ >= std::max<std::size_t>(3, mostAsked / 4))
                    continue;
                if (const auto grid = shown(c))
                    return grid;
                if (!first)
                    first = c;
            }
            // Where the grid that fits best (of grids holding the stamps closely) leaves a
            // picture unshown, the coarsest whole multiple
            // of its rate that shows every one, each picture on as many frames: a grid a fraction
            // finer would show some on one frame and some on two.
            if (first && multiples &&
                (pending.empty() ||
                 static_cast<double>(first->frames) <=
                     static_cast<double>(pending.front().base->frames) * 1.02 + 2))
                if (const auto found = coarsestMultipleShown(first)) {
                    pending.push_back({found->first, first});
                    pendingFrames = std::min(pendingFrames,
                                             static_cast<double>(found->second->frames) * 0.99 - 2);
                }
            among.erase(among.begin(), end);
        }
        return bestPending();
    };

    const auto framesOf = [&](const Grid& grid) {
        for (const Candidate& c : candidates)
            if (c.rate == grid.rate)
                return c.frames;
        return std::int64_t{0};
    };

    // Else the coarsest grid holding every stamp within half of its frame and a tick's rounding,
    // each nearer its own frame's point than any other: the camera's, where jitter is bounded.
    // A coarser grid where pictures are dropped (a fraction of the rate) spreads them over its
    // whole frame; a finer one only splits the camera's frames. Stamps of whole ticks all lie at
    // one place of a grid whose frame is a whole part of every gap (one tick, say), which tells
    // nothing of them.
    std::int64_t common = 0;
    for (const std::int64_t t : times)
        common = std::gcd(common, t - times.front());
    const auto tellsNothing = [&](const Candidate& c) {
        const double parts = static_cast<double>(common) / c.interval;
        return parts >= 1 - 1e-9 && std::fabs(parts - std::round(parts)) < 1e-9;
    };
    // Stamps of whole ticks gather as closely on a grid of less than two ticks as on the grid
    // it mirrors across two (a frame of 1.9 ticks as of 2.11, as 1/1.9 + 1/2.11 is one), and
    // more closely on any grid of about a tick: such a grid is only weighed as a multiple of a
    // rate, parting its frames, where that rate's own grid leaves a picture unshown.
    const auto mirrored = [](const Candidate& c) { return c.interval < 2; };
    std::vector<const Candidate*> open;
    for (const Candidate& c : candidates)
        if (!c.crowded && !tooFewFrames(c) && !tellsNothing(c) && !mirrored(c))
            open.push_back(&c);
    // Stamps of whole ticks fall at a few places only of a frame of less than four ticks, and
    // lie within half of it on many such grids; and jitter that repeats (a phone's, over a few
    // frames) lies within half a frame of a grid several times finer than the camera's. A grid
    // on which most frames hold no picture, finer than one on which most frames hold one and
    // the stamps lie within three quarters of a frame, or of less than four ticks, tells nothing
    // of the camera.
    const auto filled = [&](const Candidate& c) {
        return static_cast<double>(c.frames) <= 1.5 * static_cast<double>(times.size());
    };
    const bool someFilled = std::any_of(candidates.begin(), candidates.end(), [&](const Candidate& c) {
        return !c.crowded && c.interval >= 4 && filled(c) && c.share() < 0.75 + 1 / c.interval &&
               c.spread() < c.interval - 1 - 1e-9;
    });
    const auto sparseAndFine = [&](const Candidate& c) {
        return static_cast<double>(c.frames) > 2 * static_cast<double>(times.size()) &&
               (c.interval < 4 || someFilled);
    };
    // Stamps on a grid to their ticks' rounding are that grid's, however many of its frames are
    // empty: the coarsest such grid (asked below, once the grids they lie nearest are known). A
    // grid of a few ticks that every stamp falls on, most of its frames empty, holds any such
    // stamps, and says nothing of them.
    std::vector<const Candidate*> holding;
    for (const Candidate& c : candidates)
        if (c.holdsStamps() && !tooFewFrames(c) &&
            !(c.interval < 4 && tellsNothing(c) && sparseAndFine(c)))
            holding.push_back(&c);
    // Stamps rounded twice (to a camera's clock of a few ticks a frame, then copied into
    // milliseconds) can lie a whole tick apart on the camera's grid, at its points' two sides,
    // and closer than that on a finer grid they fall on by chance (200 fps at 700 ticks: on
    // 300 fps). A grid holding them within a tick exactly is theirs where no grid holding them
    // more closely is as coarse; where one is (a twin, a tick off over the recording), that one.
    // A standard rate or its twin so holding them is theirs too where every grid as coarse
    // holding them more closely is measured, one within a tick of it over the stamps: that rate
    // measured a hair off (a clean 240 fps copied into milliseconds: 239.92). (FFmpeg's average
    // rate a hair off a clean camera's holds its stamps within a tick exactly by chance.) Where
    // no grid as coarse holds them more closely, one holding them within a tenth of a tick more
    // (the first clock's rounding, of a few hundredths of a millisecond) is theirs too: a clean
    // 239.76 fps copied into milliseconds lies within 1.04 of its twin and 1.83 of 240.
    double coarsestHeld = std::numeric_limits<double>::infinity();
    for (const Candidate* c : holding)
        coarsestHeld = std::min(coarsestHeld, static_cast<double>(c->frames));
    const std::vector<const Candidate*> strictlyHolding = holding;
    const auto measuredAs = [&](const Candidate& c) {
        if (c.source != Source::whole && c.source != Source::twin)
            return false;
        bool measured = false;
        for (const Candidate* h : strictlyHolding) {
            if (static_cast<double>(h->frames) > static_cast<double>(c.frames) * 1.01 + 2)
                continue;
            if (h->source != Source::measured && h->source != Source::finest)
                return false;
            measured =
                measured || std::fabs(h->interval - c.interval) * static_cast<double>(c.frames) < 1;
        }
        return measured;
    };
    for (const Candidate& c : candidates) {
        if (!c.weighed || c.crowded || c.holdsStamps() || c.interval < 4 || tooFewFrames(c))
            continue;
        const bool standard = c.source == Source::whole || c.source == Source::twin;
        const bool coarsest = static_cast<double>(c.frames) * 1.01 + 2 < coarsestHeld;
        if ((c.spread() < 1 + 1e-9 && (coarsest || measuredAs(c))) ||
            (standard && coarsest && c.spread() < 1.1 + 1e-9))
            holding.push_back(&c);
    }
    const auto held = coarsestShown(holding, true);
    // Jitter that repeats exactly (a sawtooth's) can lie to the tick on a grid several times as
    // fine as the camera's, which holds the stamps within half of its frame; a grid with a frame
    // for every two of the held grid's, where one picture in three is dropped, holds them at two
    // places a third of a frame apart, and is no such grid.
    // (A few stamps lie within half a frame of many a grid fitted to them by chance: a clip's
    // are held, unless a standard rate or FFmpeg's guess, of which there are few, holds them so.)
    const auto splitsEvenly = [&](const Candidate& c, std::int64_t heldFrames) {
        const bool given = c.source != Source::measured && c.source != Source::finest;
        return static_cast<double>(heldFrames) >= 1.6 * static_cast<double>(c.frames) &&
               times.size() >= (given ? 8u : 24u);
    };
    // Stamps of whole ticks lie within a tick less than a frame of any grid of whole ticks,
    // which says nothing of them by itself; but where every frame of two ticks holds one stamp
    // at most, a picture on each, the grid parts them as the camera's does (a camera's stamps
    // at two ticks a frame, jittered and cut down, lie on either tick of their frame), where
    // most of its frames hold one (a grid finer than the camera's leaves most empty) and no
    // grid a little coarser gathers the stamps more closely (a camera's of 2.3 ticks a frame,
    // whose stamps lie one to a frame of two ticks too).
    const auto fillsWholeTicks = [&](const Candidate& c) {
        const bool gatheredCoarser =
            std::any_of(candidates.begin(), candidates.end(), [&](const Candidate& o) {
                return !o.crowded && o.interval > c.interval && o.interval < 1.5 * c.interval &&
                       o.gathering > c.gathering + 0.1;
            });
        return !c.shared && !gatheredCoarser && c.interval >= 2 && c.interval < 3 &&
               static_cast<double>(c.frames) <= 1.25 * static_cast<double>(times.size()) &&
               std::fabs(c.interval - std::round(c.interval)) < 1e-9 &&
               c.spread() <= c.interval - 1 + 1e-9;
    };
    const auto room = [&](const Candidate& c) {
        const __int128 top = static_cast<__int128>(den) * c.rate.seconds;
        const __int128 parts = c.rate.frames / gcd128(top, c.rate.frames);
        double widest = c.interval - 1 / static_cast<double>(parts);
        // A frame a hair off a few ticks' whole part (2.999997 ticks) holds them no closer than
        // that whole part's frame, give or take the hair over the stamps.
        for (int q = 1; q <= 4; ++q) {
            const double near = std::round(c.interval * q) / q;
            if (near >= 1)
                widest = std::min(widest, near - 1.0 / q +
                                              std::fabs(c.interval - near) *
                                                  static_cast<double>(c.frames));
        }
        return widest;
    };
    const auto closeness = [&](const Candidate& c) { return c.spread() / room(c); };
    std::vector<const Candidate*> halfAFrame;
    // Stamps of whole ticks lie within a tick less than a frame of any grid's points: a spread so
    // wide says nothing.
    const auto withinHalf = [&](const Candidate& c) {
        return c.share() < 0.5 + 1 / c.interval &&
               (c.spread() < c.interval - 1 - 1e-9 || fillsWholeTicks(c)) && !sparseAndFine(c) &&
               (!held || splitsEvenly(c, framesOf(*held)));
    };
    for (const Candidate* c : open)
        if (withinHalf(*c))
            halfAFrame.push_back(c);
    // Stamps jittered each way by turns (pictures in pairs) spread wider than half a frame while
    // each lies within half of it of its own point, a picture on most frames (where few, a coarse
    // grid leaves each a frame of its own), and no grid as coarse (within a hundredth and two
    // frames) or less than half as fine again holds them within half of its frame (one drifting
    // across the camera's does so too; jitter in steps spreads stamps over more than half the
    // frame of a whole rate beside their twin's, which holds them within half of its own).
    const std::vector<const Candidate*> narrow = halfAFrame;
    for (const Candidate* c : open)
        if (c->doubles == 0 && c->share() < 0.75 && closeness(*c) < 0.95 &&
            static_cast<double>(c->frames) <= 1.25 * static_cast<double>(times.size()) &&
            !sparseAndFine(*c) && (!held || splitsEvenly(*c, framesOf(*held))) &&
            std::none_of(narrow.begin(), narrow.end(),
                         [&](const Candidate* f) {
                             return static_cast<double>(f->frames) >=
                                        static_cast<double>(c->frames) * 0.99 - 2 &&
                                    static_cast<double>(f->frames) <
                                        1.45 * static_cast<double>(c->frames);
                         }) &&
            std::find(narrow.begin(), narrow.end(), c) == narrow.end())
            halfAFrame.push_back(c);
    // A fraction of the camera's rate where pictures are dropped in a pattern (one in three: two
    // thirds of it) holds the stamps within half of its longer frame too, but at two places or
    // more of it: they gather about half as closely on it as on a finer grid holding them so.
    // (Jitter in steps of a quarter of a frame gathers the stamps more closely on twice or three
    // times the camera's rate: those are multiples, not what such a fraction is finer by.)
    const auto fractionOf = [](const Candidate& c, const Candidate& finer) {
        const double finerBy = static_cast<double>(finer.frames) / static_cast<double>(c.frames);
        return finerBy >= 1.2 && finerBy <= 1.8 && c.gathering < 0.6 * finer.gathering;
    };
    {
        // The finer grid tells a fraction of its rate however many of its frames are empty (a
        // screen recorder writing only the pictures that changed).
        std::vector<const Candidate*> all = halfAFrame;
        for (const Candidate* c : open)
            if (c->share() < 0.5 + 1 / c->interval && c->spread() < c->interval - 1 - 1e-9 &&
                sparseAndFine(*c))
                all.push_back(c);
        std::erase_if(halfAFrame, [&](const Candidate* c) {
            return std::any_of(all.begin(), all.end(),
                               [&](const Candidate* f) { return fractionOf(*c, *f); });
        });
    }
    // How far chance moves the gathering of so many stamps, and a twentieth more: as close.
    const double asCloseWithin = 0.05 + 2 / std::sqrt(static_cast<double>(times.size()));
    // Where every stamp lies nearest a frame of its own on some grids, of those holding them
    // about as closely as the closest: jitter short of half a frame keeps each picture nearest
    // its own frame of the camera's grid, which holds them more closely than its multiples (they
    // double the jitter's share of a frame) or a drifting grid. How closely is measured against
    // the widest stamps of whole ticks can lie on a grid's frame: a frame of 5 ticks holds any
    // such stamps within 4, one of 5.28 within nearly 5.28.
    // Stamps of whole ticks lie within a tick of a grid of two, whatever they are: where most of
    // its frames hold a picture, each on a frame of its own, it parts them as a camera recording
    // at two ticks a frame does.
    const auto twoTicksFilled = [&](const Candidate& c) {
        return c.interval == 2 &&
               static_cast<double>(c.frames) <= 1.25 * static_cast<double>(times.size());
    };
    std::vector<const Candidate*> ownFrames;
    for (const Candidate* c : open)
        if (c->doubles == 0 && !sparseAndFine(*c) && (closeness(*c) < 0.95 || twoTicksFilled(*c)))
            ownFrames.push_back(c);
    // A grid chosen by how closely the stamps gather on it yields to a coarser one holding each
    // nearest its own frame more closely: jitter in steps of a quarter of a frame, or stamps of
    // whole ticks, gather more closely on twice the camera's rate than on its own.
    const auto orCoarserOwnFrames = [&](const Grid& grid, const Candidate* chosen) {
        std::vector<const Candidate*> coarser;
        // A grid of two ticks tells only that it parts the pictures: it stands for the rate a
        // multiple was found of where that rate's own grid does not hold each stamp nearest a
        // frame of its own (stamps gathering on a grid of chance), or where the stamps hardly
        // tell the two apart (jitter in steps at two ticks a frame leaves a fitted rate a frame
        // or two off over them).
        const auto standsFor = [&](const Candidate& c) {
            if (closeness(c) < 0.95)
                return true;
            if (chosen->split <= 1)
                return false;
            const double base = chosen->interval * static_cast<double>(chosen->split);
            if (std::fabs(c.interval - base) * static_cast<double>(c.frames) < 2 * c.interval)
                return true;
            const std::int64_t common = std::gcd(chosen->rate.frames, chosen->split);
            const Rate own{chosen->rate.frames / common,
                           chosen->rate.seconds * (chosen->split / common)};
            for (const Candidate& b : candidates)
                if (b.rate == own)
                    return b.crowded || b.doubles > 0 || closeness(b) >= 0.95;
            return false;
        };
        for (const Candidate* c : ownFrames)
            if (1.5 * static_cast<double>(c->frames) <= static_cast<double>(chosen->frames) &&
                c->gathering >= 0.6 * chosen->gathering && standsFor(*c))
                coarser.push_back(c);
        if (const auto coarserGrid = coarsestShown(coarser))
            return *coarserGrid;
        return grid;
    };

    if (const auto grid = coarsestShown(halfAFrame, true)) {
        // A multiple of a grid holding the stamps within half of its frame, no coarser than the
        // grid they lie on to their ticks, only splits the frames of one holding them closer.
        if (held && grid->split > 1 &&
            static_cast<double>(framesOf(*grid)) >= static_cast<double>(framesOf(*held)) * 0.99 - 2)
            return held;
        // A few pictures stamped past half a frame lie within half of the frame of a multiple
        // of the camera's rate, on whose grid the others gather no closer than on the camera's,
        // which the readers show every picture on as they part them.
        const auto chosen = std::find_if(candidates.begin(), candidates.end(),
                                         [&](const Candidate& c) { return c.rate == grid->rate; });
        std::vector<const Candidate*> coarser;
        for (const Candidate* c : open)
            if (chosen != candidates.end() &&
                1.5 * static_cast<double>(c->frames) <= static_cast<double>(chosen->frames) &&
                c->gathering >= chosen->gathering - asCloseWithin && closeness(*c) < 0.95 &&
                asCloseWithin < 0.5) // a few stamps gather as closely on any grid
                coarser.push_back(c);
        if (const auto coarserGrid = coarsestShown(coarser)) {
            return coarserGrid;
        }
        return chosen != candidates.end() ? orCoarserOwnFrames(*grid, &*chosen) : *grid;
    }
    if (held)
        return held;

    // Else (stamps jittered by nearly half a frame each way, which spread over all of any
    // grid's frame) of the grids the stamps gather on about as closely as on the closest that
    // shows every picture, the coarsest: a grid drifting from the camera's spreads them evenly,
    // a fraction of its rate where pictures are dropped gathers them at places evenly apart,
    // which cancel.
    // The intervals about the gap most stamps lie apart, and a few of its parts, on whose grids
    // they gather most closely are weighed too.
    std::vector<Candidate> peaks;
    peaks.reserve(16);
    for (const auto& [seed, peak, fits] : seedsFound) {
        SwingModel::throwIfCancelled(stop);
        if (!seed || !(*seed >= 2))
            continue;
        const double frames = std::max(static_cast<double>(times.back() - times.front()) / peak, 1.0);
        for (const Rate& rate : ratesNear(peak, 0.05 / frames, den))
            if (peaks.size() < peaks.capacity() &&
                std::none_of(candidates.begin(), candidates.end(),
                             [&](const Candidate& c) { return c.rate == rate; })) {
                peaks.push_back({rate, Source::measured, 1, intervalOf(rate, den)});
                weigh(peaks.back(), times);
                if (!peaks.back().crowded && !tooFewFrames(peaks.back()) &&
                    !tellsNothing(peaks.back()) && !mirrored(peaks.back()))
                    open.push_back(&peaks.back());
            }
    }
    std::stable_sort(open.begin(), open.end(), [](const Candidate* a, const Candidate* b) {
        return a->gathering > b->gathering;
    });
    // Where the grid they gather on most closely leaves a picture unshown (stamps a tick or
    // two off at a few ticks a frame), the coarsest whole multiple of such a grid that shows
    // every one.
    // A grid with a frame for each picture and none to spare that shows every one shows each
    // on its own frame: no coarser grid shows them all, and it needs no gathering to tell it
    // (stamps a tick off at two and a half ticks a frame lie at two places of any grid's frame).
    // Of such grids, those holding the stamps within a tick (or a millisecond) as closely as
    // the closest and gathering them about as closely, a standard rate first: how many stamps
    // share a frame tells nothing of a grid that shows each on its own. (Two such grids a frame
    // apart over the stamps show each picture on its frame alike, but only one is the camera's
    // rate.)
    {
        std::vector<const Candidate*> full;
        double closest = std::numeric_limits<double>::infinity(), gathered = 0;
        for (const Candidate* c : open)
            if (c->frames + 1 <= static_cast<std::int64_t>(times.size())) {
                full.push_back(c);
                closest = std::min(closest, c->spread());
                gathered = std::max(gathered, c->gathering);
            }
        std::erase_if(full, [&](const Candidate* c) {
            return c->spread() > closest + std::max(1.0, tickDenominator / 1000.0) ||
                   c->gathering < gathered - asCloseWithin;
        });
        std::stable_sort(full.begin(), full.end(), [](const Candidate* a, const Candidate* b) {
            return std::tuple(a->source, a->rate.seconds, a->spread()) <
                   std::tuple(b->source, b->rate.seconds, b->spread());
        });
        std::size_t askedOfThese = 0;
        for (const Candidate* c : full) {
            if (sameToTheTicksAsOneLosing(c))
                continue;
            if (asked.size() >= mostAsked ||
                askedOfThese++ >= std::max<std::size_t>(3, mostAsked / 4))
                break;
            if (const auto grid = shown(c))
                return grid;
        }
    }
    if (!open.empty() && asked.size() < mostAsked) {
        // Grids whose points lie within a tick of the closest's over the stamps are it, to the
        // ticks: the simplest of them stands for it (where a standard rate loses a picture, one
        // a hair off it shows every one only by where its points fall among the ticks).
        const Candidate* closest = open.front();
        for (const Candidate* c : open)
            if (std::fabs(c->interval - open.front()->interval) * span / c->interval < 1 &&
                std::tuple(c->source, c->rate.seconds) <
                    std::tuple(closest->source, closest->rate.seconds))
                closest = c;
        std::vector<const Candidate*> asClose;
        for (const Candidate* c : open)
            if (c->gathering >= open.front()->gathering - asCloseWithin)
                asClose.push_back(c);
        // Where only fits as coarse as the closest (within a two-hundredth) gather the stamps so,
        // a standard rate or a guess alike is asked too, where no more stamps share its frames: at
        // a few ticks a frame, stamps of whole ticks lie at a few places of any grid's frame, and
        // gather by chance.
        const auto alikeGiven = [&](const Candidate* c) {
            return c->source < Source::measured && c->interval < 4 &&
                   std::fabs(static_cast<double>(c->frames - open.front()->frames)) <=
                       0.005 * static_cast<double>(open.front()->frames) + 2;
        };
        if (std::none_of(asClose.begin(), asClose.end(), alikeGiven))
            for (const Candidate* c : open)
                if (alikeGiven(c) && c->doubles <= open.front()->doubles)
                    asClose.push_back(c);
        // Stamps jittered by a third of a frame or more each way (they gather less than half as
        // closely as stamps on their points) are each nearest their own frame's point only on
        // grids within a fifth of a frame or so of the camera's over them, closer than the
        // gathering tells its rate: where the closest loses a picture, grids a fortieth of a
        // frame apart over the stamps, up to a quarter of a frame either way, are asked in turn
        // from it before a multiple splits the camera's frames. Twenty at most, each weighed and
        // asked once.
        std::vector<Candidate> nearby;
        nearby.reserve(20); // `asked` keeps pointers to them
        const auto nearbyShown = [&](const Candidate* c) -> std::optional<Grid> {
            if (c->gathering >= 0.5)
                return std::nullopt;
            const double frames = std::max(static_cast<double>(c->frames), 1.0);
            for (int k = 1; k <= 10; ++k)
                for (const int side : {-1, 1}) {
                    SwingModel::throwIfCancelled(stop);
                    // The simplest rate within each step, in frames a second.
                    const auto rates = ratesNear(c->interval * (1 + side * k * 0.025 / frames),
                                                 0.0125 * c->interval / frames, den);
                    if (rates.empty() || nearby.size() == nearby.capacity())
                        continue;
                    Candidate& near = nearby.emplace_back(Candidate{
                        rates.front(), Source::measured, 1, intervalOf(rates.front(), den)});
                    weigh(near, times);
                    if (!near.crowded && !sameToTheTicksAsOneLosing(&near))
                        if (const auto grid = shown(&near))
                            return grid;
                }
            // Asked of none found, they leave the asking of the grids below as it was.
            std::erase_if(asked, [&](const auto& a) {
                return std::any_of(nearby.begin(), nearby.end(),
                                   [&](const Candidate& near) { return &near == a.first; });
            });
            return std::nullopt;
        };
        std::optional<Grid> grid;
        if (!shown(closest)) {
            // Grids no finer than the closest come first: jittered so, stamps gather about as
            // closely on twice the camera's rate as on its own, and a fit of the camera's rate
            // lies among those as coarse.
            std::vector<const Candidate*> noFiner;
            for (const Candidate* c : asClose)
                if (static_cast<double>(c->frames) <=
                    static_cast<double>(closest->frames) * 1.01 + 2)
                    noFiner.push_back(c);
            grid = coarsestShown(noFiner);
            if (!grid)
                grid = nearbyShown(closest);
        }
        if (!grid && !shown(closest))
            if (const auto multiple = coarsestMultipleShown(closest)) {
                // A grid of its own coarser than that multiple, else the multiple. A grid of two
                // ticks most of whose frames are not filled shows every picture of any stamps of
                // whole ticks and tells nothing of them: it would show some pictures on one frame
                // and some on two.
                std::erase_if(asClose, [&](const Candidate* c) {
                    return static_cast<double>(c->frames) >
                               static_cast<double>(multiple->second->frames) * 0.99 - 2 ||
                           (c->interval == 2 && !twoTicksFilled(*c));
                });
                grid = coarsestShown(asClose);
                if (!grid)
                    grid = multiple->first;
            }
        if (!grid) {
            // Where the closest shows every picture, a grid less than a quarter coarser on which
            // more stamps share a frame than on it (or on the one they gather on most closely)
            // shows them all only as the readers part those: a grid drifting across the
            // camera's gathers a hundred stamps about as closely by chance. (A fraction of the
            // closest's rate, where it is a multiple of the camera's, is coarser by far.)
            if (shown(closest))
                std::erase_if(asClose, [&](const Candidate* c) {
                    return c->doubles > std::max(closest->doubles, open.front()->doubles) &&
                           1.25 * static_cast<double>(c->frames) >
                               static_cast<double>(closest->frames);
                });
            grid = coarsestShown(asClose, true);
        }
        if (grid) {
            for (const auto* kept : {&candidates, &peaks, &nearby})
                for (const Candidate& c : *kept)
                    if (c.rate == grid->rate)
                        return orCoarserOwnFrames(*grid, &c);
            return grid;
        }
    }
    // Else the coarsest grid of two ticks or more on which no two stamps are nearest one frame
    // that the readers show every picture on, before the finest: a screen recorder writing only
    // the pictures that changed, at two ticks a frame and jittered a tick either way, leaves
    // most of any grid's frames empty and gathers on none, and a grid of a tick splits its frames.
    // Three asked afresh, however many were asked above.
    {
        std::vector<const Candidate*> parting;
        for (const Candidate& c : candidates)
            if (!c.crowded && c.doubles == 0 && c.interval >= 2 && !tooFewFrames(c))
                parting.push_back(&c);
        std::stable_sort(
            parting.begin(), parting.end(),
            [](const Candidate* a, const Candidate* b) { return a->frames < b->frames; });
        asked.clear();
        for (const Candidate* c : parting) {
            if (asked.size() >= 3)
                break;
            if (const auto grid = shown(c))
                return grid;
        }
    }
    // Where no grid shows every picture, the grid of the gap most stamps lie apart, where it
    // loses fewer than one picture in a thousand (a stray stamp a tick after another): a grid of
    // a tick would part those at the cost of tens of thousands of frames a second.
    {
        const double most = seedsOf(times).front();
        const Candidate* nearest = nullptr;
        for (const Candidate& c : candidates)
            if (c.split == 1 &&
                (!nearest || std::fabs(c.interval - most) < std::fabs(nearest->interval - most)))
                nearest = &c;
        if (nearest && std::fabs(nearest->interval - most) < 0.01 * most)
            for (const bool truncated : {false, true})
                if (const Grid grid{nearest->rate, truncated, 1};
                    neverShown(times, grid, tickDenominator) * 1000 <
                    static_cast<std::int64_t>(times.size()))
                    return grid;
    }
    // The finest grid parting every two stamps, else one of a tick: every stamp on a frame of
    // its own.
    for (const Candidate& c : candidates)
        if (c.source == Source::finest) {
            asked.clear();
            if (const auto grid = shown(&c))
                return grid;
        }
    return Grid{{den, 1}, false, 1};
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
/// a file judge its grid on opening it: the last few answers are kept with the stamps, ticks and
/// guesses they came from.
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

/// `ofStream`, the presentation times of the stream's pictures read from its packets by
/// `readTimes` where its index does not list them (not read when `file` is empty).
template <typename Read>
std::optional<SwingModel::FrameDuration>
frameDurationOf(const AVStream& stream, const std::filesystem::path& file, const Read& readTimes,
                bool* truncated, std::int64_t* split, std::optional<std::int64_t>* origin,
                std::stop_token stop)
{
    if (truncated)
        *truncated = false;
    if (split)
        *split = 1;
    if (origin)
        origin->reset();
    const AVRational tick = stream.time_base;
    if (tick.num < 1 || tick.den < 1)
        return NominalFrameDuration::earlierRule(stream);
    const auto average = rateOf(stream.avg_frame_rate);
    // FFmpeg's own guess from the first packets' times: where it is only a rate every jittered
    // time fits, far above the average, it is no grid of the camera's and no answer of its own.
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
        if (const auto grid = judgedGrid(times, tick, guesses, stop)) {
            rate = grid->rate;
            if (truncated)
                *truncated = grid->truncated;
            if (split)
                *split = grid->split;
            if (origin) {
                // Zero or the first stamp, judged in ticks of 1 / den s.
                const std::int64_t first = *std::min_element(times.begin(), times.end());
                *origin = grid->fromFirstPicture
                              ? first
                              : NominalFrameDuration::origin(
                                    SwingModel::Saturating::multiply(first, tick.num),
                                    NominalFrameDuration::frameTicks(*grid, tick.den)) /
                                    tick.num;
            }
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
        truncated, nullptr, nullptr, stop);
}

std::optional<SwingModel::FrameDuration>
NominalFrameDuration::ofStream(MediaInput& input, int streamIndex, bool* truncated,
                               std::int64_t* split, std::optional<std::int64_t>* origin)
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
        truncated, split, origin, input.stopToken());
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
