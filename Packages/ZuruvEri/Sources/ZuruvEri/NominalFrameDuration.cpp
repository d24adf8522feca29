#include "ZuruvEri/NominalFrameDuration.h"

#include "ZuruvEri/Ffmpeg.h"
#include "ZuruvEri/FfmpegHandles.h"
#include "ZuruvEri/MediaInput.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numeric>

namespace ZuruvEri {

namespace {

using Rate = NominalFrameDuration::Rate;

/// The rates cameras record at; a measured interval within a tick of one of them is that rate
/// exactly (the nearest, where two are).
constexpr std::array<Rate, 22> standardRates = {
    {{24000, 1001}, {24, 1},       {25, 1},  {30000, 1001}, {30, 1},        {48, 1},
     {50, 1},       {60000, 1001}, {60, 1},  {90, 1},       {100, 1},       {120000, 1001},
     {120, 1},      {150, 1},      {180, 1}, {200, 1},      {240000, 1001}, {240, 1},
     {250, 1},      {300, 1},      {480, 1}, {960, 1}}};

/// How many of a stream's first pictures are measured: enough that a drift of a thousandth
/// (30000/1001 against 30) shows in ticks of 1/600 s.
constexpr std::size_t measuredPictures = 1200;
/// Read from the packets themselves, where no index lists them: a few seconds' worth.
constexpr std::size_t measuredPackets = 300;

/// The presentation times of the first pictures of stream `index` of `file`, read from its
/// packets; nothing when it cannot be read.
std::vector<std::int64_t> packetTimes(const std::filesystem::path& file, int index)
{
    std::vector<std::int64_t> times;
    try {
        MediaInput input(file);
        PacketPtr packet = makePacket();
        // Other streams' packets count too, so a file whose pictures are few or far between is
        // not read to its end.
        std::size_t read = 0;
        while (times.size() < measuredPackets && read++ < 20 * measuredPackets &&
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
    std::vector<std::int64_t> gaps;
    for (std::size_t k = 1; k < times.size(); ++k)
        gaps.push_back(times[k] - times[k - 1]);
    std::vector<std::int64_t> sorted = gaps;
    std::nth_element(sorted.begin(),
                     sorted.begin() + static_cast<std::ptrdiff_t>(sorted.size() / 2), sorted.end());
    const auto median = static_cast<double>(sorted[sorted.size() / 2]);
    // The gaps of pictures in turn, a few ticks early or late or rounded to whole ticks
    // (2 and 3 for 2.5), average to the interval; a dropped picture's gap of two or more
    // intervals is left out.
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
    const double interval = sum / static_cast<double>(kept); // ticks
    const double tick = static_cast<double>(tickNumerator) / tickDenominator;
    const auto intervalOf = [&](Rate r) { return 1 / (ratio(r) * tick); };

    std::optional<Rate> nearest;
    double nearestDistance = std::numeric_limits<double>::infinity();
    const auto consider = [&](Rate r) {
        const double distance = std::fabs(intervalOf(r) - interval);
        if (distance < nearestDistance) {
            nearest = r;
            nearestDistance = distance;
        }
    };
    for (const Rate& r : standardRates)
        consider(r);
    if (guess && guess->frames >= 1 && guess->seconds >= 1)
        consider(*guess);
    if (nearest && nearestDistance <= std::max(1.0, interval / 1000)) {
        // Where the measurement cannot tell a whole rate from its thousandth slower twin (240
        // from 240000/1001 over a hundred pictures), the camera's rate is the whole one.
        const double uncertainty =
            static_cast<double>(longest - shortest + 1) / static_cast<double>(kept);
        for (const Rate& r : standardRates)
            if (r.seconds == 1 && std::fabs(intervalOf(r) - interval) <= uncertainty)
                return r;
        return nearest;
    }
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
