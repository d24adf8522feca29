#include "ZuruvEri/NominalFrameDuration.h"

#include "ZuruvEri/Ffmpeg.h"
#include "ZuruvEri/FfmpegHandles.h"
#include "ZuruvEri/MediaInput.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <deque>
#include <limits>
#include <mutex>
#include <numbers>
#include <numeric>

#include <sys/stat.h>

namespace ZuruvEri {

namespace {

using Rate = NominalFrameDuration::Rate;

/// The rates cameras record at; the one near a measured interval whose grid the stamps fit best
/// is that rate exactly.
constexpr std::array<Rate, 22> standardRates = {
    {{24000, 1001}, {24, 1},       {25, 1},  {30000, 1001}, {30, 1},        {48, 1},
     {50, 1},       {60000, 1001}, {60, 1},  {90, 1},       {100, 1},       {120000, 1001},
     {120, 1},      {150, 1},      {180, 1}, {200, 1},      {240000, 1001}, {240, 1},
     {250, 1},      {300, 1},      {480, 1}, {960, 1}}};

/// How many of a stream's first pictures are measured: enough that a drift of a thousandth
/// (30000/1001 against 30, 240000/1001 against 240 in ticks of 1 ms) stands out of a few ticks of
/// jitter, ten seconds and more of most recordings.
constexpr std::size_t measuredPictures = 2400;

std::vector<std::int64_t> readPacketTimes(const std::filesystem::path& file, int index)
{
    std::vector<std::int64_t> times;
    try {
        MediaInput input(file);
        PacketPtr packet = makePacket();
        // Other streams' packets count too, so a file whose pictures are few or far between is
        // not read to its end.
        std::size_t read = 0;
        while (times.size() < measuredPictures && read++ < 20 * measuredPictures &&
               input.readPacket(*packet)) {
            if (packet->stream_index != index)
                continue;
            const std::int64_t time = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
            if (time != AV_NOPTS_VALUE)
                times.push_back(time);
        }
    } catch (const std::exception&) {
        times.clear();
    }
    return times;
}

/// The presentation times of the first pictures of stream `index` of `file`, read from its
/// packets; nothing when it cannot be read. Every reader of a file asks, and reading thousands
/// of packets takes a moment: the last few files' answers are kept while the file is the same
/// (the same file, not written since).
std::vector<std::int64_t> packetTimes(const std::filesystem::path& file, int index)
{
    struct Measured {
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = 0;
        timespec modified{};
        timespec changed{};
        int index = 0;
        std::vector<std::int64_t> times;
    };
    struct stat status {};
    if (::stat(file.c_str(), &status) != 0)
        return readPacketTimes(file, index);
    const auto same = [&](const Measured& m) {
        return m.device == status.st_dev && m.inode == status.st_ino && m.size == status.st_size &&
               m.modified.tv_sec == status.st_mtim.tv_sec &&
               m.modified.tv_nsec == status.st_mtim.tv_nsec &&
               m.changed.tv_sec == status.st_ctim.tv_sec &&
               m.changed.tv_nsec == status.st_ctim.tv_nsec && m.index == index;
    };
    static std::mutex mutex;
    static std::deque<Measured> measured;
    {
        std::lock_guard lock(mutex);
        for (const Measured& m : measured)
            if (same(m))
                return m.times;
    }
    auto times = readPacketTimes(file, index);
    std::lock_guard lock(mutex);
    if (std::none_of(measured.begin(), measured.end(), same)) {
        measured.push_front({status.st_dev, status.st_ino, status.st_size, status.st_mtim,
                             status.st_ctim, index, times});
        if (measured.size() > 8)
            measured.pop_back();
    }
    return times;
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

/// `interval` ticks as a fraction p / q with a small q (continued fractions).
std::pair<std::int64_t, std::int64_t> smallFraction(double interval)
{
    std::int64_t p0 = 1, q0 = 0, p1 = static_cast<std::int64_t>(std::floor(interval)), q1 = 1;
    double rest = interval - std::floor(interval);
    while (rest > 1e-9 && std::fabs(static_cast<double>(p1) / q1 - interval) > 0.01) {
        const double inverse = 1 / rest;
        const auto a = static_cast<std::int64_t>(std::floor(inverse));
        const std::int64_t p2 = a * p1 + p0;
        const std::int64_t q2 = a * q1 + q0;
        if (q2 > 1000)
            break;
        p0 = p1, q0 = q1, p1 = p2, q1 = q2;
        rest = inverse - static_cast<double>(a);
    }
    return {p1, q1};
}

/// How well stamps fit the grid of a rate: where on the grid's period each stamp falls
/// (its phase), how closely the phases gather (1: all at one point of the grid, 0: spread evenly,
/// as a wrong rate's drift spreads them), and how far in ticks the stamps lie from the grid point
/// they gather at (root mean square). A dropped picture leaves a grid point empty and moves no
/// stamp off the grid.
struct GridFit {
    double concentration = 0;
    double spread = 0; // ticks

    static GridFit of(const std::vector<std::int64_t>& times, Rate rate, int tickNumerator,
                      int tickDenominator)
    {
        // The grid's period is tickDenominator × seconds / (tickNumerator × frames) ticks; a
        // stamp's phase is taken exactly in integers, so far stamps lose nothing to rounding.
        const __int128 period = static_cast<__int128>(tickDenominator) * rate.seconds;
        const __int128 step = static_cast<__int128>(tickNumerator) * rate.frames;
        std::vector<double> phases;
        phases.reserve(times.size());
        double x = 0, y = 0;
        for (const std::int64_t t : times) {
            const __int128 rest = ((static_cast<__int128>(t) - times.front()) * step) % period;
            const double phase = static_cast<double>(rest) / static_cast<double>(period);
            phases.push_back(phase);
            x += std::cos(2 * std::numbers::pi * phase);
            y += std::sin(2 * std::numbers::pi * phase);
        }
        const auto n = static_cast<double>(times.size());
        GridFit fit;
        fit.concentration = std::hypot(x, y) / n;
        const double centre = std::atan2(y, x) / (2 * std::numbers::pi);
        const double ticks = static_cast<double>(period) / static_cast<double>(step);
        double squares = 0;
        for (const double phase : phases) {
            const double off = phase - centre;
            const double wrapped = off - std::round(off);
            squares += wrapped * wrapped;
        }
        fit.spread = std::sqrt(squares / n) * ticks;
        return fit;
    }
};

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
                                                     std::optional<Rate> guess)
{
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
    std::vector<std::int64_t> gaps;
    for (std::size_t k = 1; k < times.size(); ++k)
        gaps.push_back(times[k] - times[k - 1]);
    std::vector<std::int64_t> sorted = gaps;
    std::nth_element(sorted.begin(),
                     sorted.begin() + static_cast<std::ptrdiff_t>(sorted.size() / 2), sorted.end());
    const auto median = static_cast<double>(sorted[sorted.size() / 2]);
    // A first estimate of the interval: the gaps of pictures in turn, a dropped picture's gap of
    // two or more intervals left out.
    double sum = 0;
    std::int64_t kept = 0; // gaps
    std::int64_t shortest = std::numeric_limits<std::int64_t>::max();
    std::int64_t longest = 0;
    for (const std::int64_t gap : gaps)
        if (std::fabs(static_cast<double>(gap) - median) <= median / 2) {
            sum += static_cast<double>(gap);
            ++kept;
            shortest = std::min(shortest, gap);
            longest = std::max(longest, gap);
        }
    if (kept == 0)
        return std::nullopt;
    // Gaps that never vary are a rate made exactly (a proxy, an export): that rate, unsnapped.
    if (shortest == longest)
        return reduced(tickDenominator, static_cast<std::int64_t>(tickNumerator) * shortest);
    // The pictures next to a dropped one are as early or late as any, so leaving out the long
    // gaps beside drops biases that mean; the whole span over the frames it holds (each gap a
    // whole number of intervals) does not.
    double interval = sum / static_cast<double>(kept); // ticks
    const auto span = static_cast<double>(spanTicks);
    for (int pass = 0; pass < 2; ++pass) {
        double frames = 0;
        for (const std::int64_t gap : gaps)
            frames += std::max(1.0, std::round(static_cast<double>(gap) / interval));
        interval = span / frames;
    }

    const auto fit = [&](Rate r) { return GridFit::of(times, r, tickNumerator, tickDenominator); };
    const double tick = static_cast<double>(tickNumerator) / tickDenominator;
    const auto intervalOf = [&](Rate r) { return 1 / (ratio(r) * tick); };
    // Rates near the measured interval are candidates; the one whose grid the stamps fit best is
    // the camera's. Grids of twice the rate or more (which every stamp fits too) lie far outside.
    const double reach = std::max(1.0, interval / 50);
    const auto near = [&](Rate r) { return std::fabs(intervalOf(r) - interval) <= reach; };
    std::optional<Rate> best;
    GridFit bestFit;
    for (const Rate& r : standardRates)
        if (near(r)) {
            const GridFit f = fit(r);
            if (!best || f.concentration > bestFit.concentration) {
                best = r;
                bestFit = f;
            }
        }
    if (best) {
        // A whole rate and its thousandth slower twin drift apart by a thousandth of a frame a
        // frame; the twin is the camera's only when it fits better and the stamps run long
        // enough for that drift to stand out of their scatter. Else the whole rate.
        const Rate whole = best->seconds == 1 ? *best : Rate{best->frames / 1000, 1};
        const Rate twin = Rate{whole.frames * 1000, 1001};
        const bool standardTwin =
            std::find(standardRates.begin(), standardRates.end(), twin) != standardRates.end();
        if (!standardTwin || !near(twin) || !near(whole))
            return best;
        const GridFit wholeFit = fit(whole);
        const GridFit twinFit = fit(twin);
        const double drift = span * (intervalOf(twin) - intervalOf(whole)) / intervalOf(whole);
        const double scatter = std::max(
            wholeFit.concentration >= twinFit.concentration ? wholeFit.spread : twinFit.spread,
            0.5 / std::sqrt(3.0));
        const double noise = 4 * scatter * std::sqrt(12 / static_cast<double>(times.size()));
        return twinFit.concentration > wholeFit.concentration && drift > noise ? twin : whole;
    }
    if (guess && guess->frames >= 1 && guess->seconds >= 1 && near(*guess))
        return guess;
    // A rate of its own: the measured interval as a fraction of ticks with a small denominator.
    const auto [p, q] = smallFraction(interval);
    const __int128 frames = static_cast<__int128>(tickDenominator) * q;
    const __int128 seconds = static_cast<__int128>(tickNumerator) * p;
    if (p < 1 || frames > std::numeric_limits<std::int64_t>::max() ||
        seconds > std::numeric_limits<std::int64_t>::max())
        return std::nullopt;
    return reduced(static_cast<std::int64_t>(frames), static_cast<std::int64_t>(seconds));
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

std::optional<SwingModel::FrameDuration>
NominalFrameDuration::ofStream(const AVStream& stream, const std::filesystem::path& file)
{
    const AVRational tick = stream.time_base;
    if (tick.num < 1 || tick.den < 1)
        return earlierRule(stream);
    const auto average = rateOf(stream.avg_frame_rate);
    // FFmpeg's own guess from the first packets' times; a guess far above the average (a
    // rate every jittered time fits, not the camera's) is no guess.
    auto guess = rateOf(stream.r_frame_rate);
    if (guess && average && ratio(*guess) > 2 * ratio(*average))
        guess.reset();

    // A QuickTime or MPEG-4 index lists the time of every picture; one of key frames only (as
    // in Matroska) tells nothing of the rate.
    std::vector<std::int64_t> times;
    bool everyPicture = false;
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

    if (!everyPicture && !file.empty()) {
        times = packetTimes(file, stream.index);
        everyPicture = true;
    }
    std::optional<Rate> rate;
    if (everyPicture)
        rate = cameraRate(std::move(times), tick.num, tick.den, guess);
    if (!rate)
        rate = guess ? guess : average;
    if (rate)
        if (auto duration = exact(*rate, tick.den))
            return duration;
    return earlierRule(stream);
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
