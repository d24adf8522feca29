#pragma once

// Cameras made at random, as the property test of the camera's grid walks them: the stamps a
// camera of some rate writes at some time scale, rounded or cut down to their ticks, with
// pictures dropped and stamps jittered the ways cameras, phones and screen recorders do, and
// each stamp's own picture number, so a test can tell which frame each picture belongs to.

#include "ZuruvEri/NominalFrameDuration.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace ZuruvEri {
// A rate as the fraction it is, in a failure's words.
inline void PrintTo(const NominalFrameDuration::Rate& rate, std::ostream* out)
{
    *out << rate.frames << "/" << rate.seconds;
}
} // namespace ZuruvEri

namespace CameraGenerator {

using Rate = ZuruvEri::NominalFrameDuration::Rate;

enum class Drops { none, random, runs, periodic, changedOnly };
enum class Jitter { none, random, steps, sawtooth, drifting, heavy };

/// The standard rates cameras record at, each with a twin a thousandth slower.
constexpr std::array<std::int64_t, 17> standardRates = {24,  25,  30,  48,  50,  60,  90,  100, 120,
                                                        150, 180, 200, 240, 250, 300, 480, 960};

struct Camera {
    Rate rate;
    std::int64_t timescale = 600;
    int pictures = 2400; // made, before drops
    bool truncated = false;
    Drops drops = Drops::none;
    Jitter jitter = Jitter::none;
    double jitterFrames = 0; // the most a stamp moves, in frames
    /// Copied into Matroska: the stamps taken again to whole milliseconds.
    bool matroska = false;
    /// What FFmpeg would guess (its base rate where every stamp fits, else its average rate).
    std::vector<Rate> guesses;
    /// Cut from a longer recording: so many of its first stamps gone, and the rest counted from
    /// the first kept where `restarted` (a copy whose times start at zero again).
    std::size_t trimmedStamps = 0;
    bool restarted = false;

    /// The stamps (ticks of 1/`tickDenominator()` s), ascending, and each one's picture number.
    std::vector<std::int64_t> stamps;
    std::vector<std::int64_t> numbers;

    std::int64_t tickDenominator() const { return matroska ? 1000 : timescale; }
    /// One frame in ticks of the stamps.
    double interval() const
    {
        return static_cast<double>(tickDenominator()) * static_cast<double>(rate.seconds) /
               static_cast<double>(rate.frames);
    }
    /// How far a stamp can lie from its picture's point, in ticks of the stamps: jitter, then
    /// rounding or cutting down to a tick, and a copy's rounding to milliseconds.
    double error() const
    {
        return jitterFrames * interval() + (truncated ? 1.0 : 0.5) +
               (matroska ? 0.5 * 1000.0 / static_cast<double>(timescale) : 0);
    }
    /// Whether the stamps tell each picture's frame: jitter and rounding together leave each
    /// stamp nearer its own frame's point than any other's (jittered stamps are mapped through
    /// the ticks they fall on, which may cost a tick more).
    bool stampsTellTheirFrames() const
    {
        const bool clean = jitter == Jitter::none;
        return jitter != Jitter::heavy && error() + (clean ? 0 : 1) < interval() / 2;
    }
    /// Whether a standard rate or its twin made clean stamps, not copied into milliseconds, over
    /// enough ticks to tell the two apart: then the stamps show that rate exactly.
    bool standardRateTold() const
    {
        const bool standard =
            std::any_of(standardRates.begin(), standardRates.end(), [&](std::int64_t r) {
                return rate == Rate{r, 1} || rate == Rate{r * 1000, 1001};
            });
        const auto frames = static_cast<double>(numbers.back() - numbers.front());
        return jitter == Jitter::none && !matroska && standard && frames * interval() / 1000 > 1;
    }
    /// Whether the readers show every picture of the stamps on a grid of `r`, the stamps taken
    /// one way or the other to their ticks, its frames counted from time zero or the first
    /// picture.
    bool showsEveryPicture(Rate r) const
    {
        const int ticks = static_cast<int>(tickDenominator());
        for (const bool fromFirst : {false, true})
            for (const bool cutDown : {false, true})
                if (ZuruvEri::NominalFrameDuration::neverShown(stamps, {r, cutDown, 1, fromFirst},
                                                               ticks) == 0)
                    return true;
        return false;
    }
    std::string describe(std::uint64_t seed) const
    {
        static constexpr std::array dropNames = {"no drops", "random drops", "runs of drops",
                                                 "a repeating drop pattern",
                                                 "only changed pictures written"};
        static constexpr std::array jitterNames = {"no jitter",       "random jitter",
                                                   "jitter in steps", "sawtooth jitter",
                                                   "drifting jitter", "heavy jitter"};
        return "seed " + std::to_string(seed) + ": " + std::to_string(rate.frames) + "/" +
               std::to_string(rate.seconds) + " fps at " + std::to_string(timescale) +
               (matroska ? " copied into milliseconds" : "") +
               (truncated ? ", truncated" : ", rounded") + ", " + std::to_string(pictures) +
               " pictures, " + dropNames[static_cast<std::size_t>(drops)] + ", " +
               jitterNames[static_cast<std::size_t>(jitter)] + " of " +
               std::to_string(jitterFrames) + " frame, " + std::to_string(stamps.size()) +
               " stamps" +
               (trimmedStamps == 0 ? ""
                                   : ", the first " + std::to_string(trimmedStamps) + " cut" +
                                         (restarted ? " and the rest counted from zero" : ""));
    }
};

inline std::int64_t floorDiv(__int128 a, __int128 b)
{
    __int128 q = a / b;
    if (a % b != 0 && a < 0)
        --q;
    return static_cast<std::int64_t>(q);
}

/// How long a camera records: mostly up to a couple of minutes, or a clip of a few pictures,
/// whose stamps tell its grid from few gaps.
enum class Length { usual, clip };

/// The camera of `seed`: the same seed and length give the same camera.
inline Camera generate(std::uint64_t seed, Length length = Length::usual)
{
    std::mt19937_64 random(seed * 0x9E3779B97F4A7C15ull + 0x1234567ull);
    const auto uniform = [&](double low, double high) {
        return std::uniform_real_distribution<double>(low, high)(random);
    };
    const auto between = [&](std::int64_t low, std::int64_t high) {
        return std::uniform_int_distribution<std::int64_t>(low, high)(random);
    };
    const auto chance = [&](double p) { return uniform(0, 1) < p; };

    Camera c;
    // The rate: a standard one or its thousandth slower twin, a whole one of no standard, or
    // one of no standard at all (27.3, 245.01 fps).
    const double kind = uniform(0, 1);
    if (kind < 0.45) {
        const std::int64_t r =
            standardRates[static_cast<std::size_t>(between(0, standardRates.size() - 1))];
        c.rate = chance(0.5) ? Rate{r, 1} : Rate{r * 1000, 1001};
    } else if (kind < 0.65) {
        c.rate = {between(1, 1000), 1};
    } else {
        const std::int64_t seconds = chance(0.5) ? 10 : 100;
        c.rate = {between(seconds, 1000 * seconds), seconds};
    }
    const std::int64_t g = std::gcd(c.rate.frames, c.rate.seconds);
    c.rate = {c.rate.frames / g, c.rate.seconds / g};
    const double fps = static_cast<double>(c.rate.frames) / static_cast<double>(c.rate.seconds);

    // The time scale: one a container writes, or any at all where a frame is two ticks or more.
    static constexpr std::array<std::int64_t, 12> usual = {
        600, 1000, 1200, 2997, 15360, 24000, 30000, 44100, 60000, 90000, 1000000, 90090000};
    const auto lowest = static_cast<std::int64_t>(std::ceil(2 * fps));
    do {
        if (chance(0.6))
            c.timescale = usual[static_cast<std::size_t>(between(0, usual.size() - 1))];
        else
            c.timescale = static_cast<std::int64_t>(
                std::exp(uniform(std::log(std::max<double>(lowest, 1)), std::log(2147483647.0))));
    } while (c.timescale < lowest || c.timescale > 2147483647);

    c.pictures = length == Length::clip ? static_cast<int>(between(3, 59))
                 : chance(0.8)          ? 2400
                                        : static_cast<int>(between(60, 2400));
    c.truncated = chance(0.3);

    const double dropKind = uniform(0, 1);
    c.drops = dropKind < 0.3    ? Drops::none
              : dropKind < 0.5  ? Drops::random
              : dropKind < 0.65 ? Drops::runs
              : dropKind < 0.8  ? Drops::periodic
                                : Drops::changedOnly;
    const double jitterKind = uniform(0, 1);
    c.jitter = jitterKind < 0.4    ? Jitter::none
               : jitterKind < 0.6  ? Jitter::random
               : jitterKind < 0.72 ? Jitter::steps
               : jitterKind < 0.84 ? Jitter::sawtooth
               : jitterKind < 0.94 ? Jitter::drifting
                                   : Jitter::heavy;
    // A screen recorder's clock does not wander by half a frame.
    if (c.drops == Drops::changedOnly && c.jitter == Jitter::heavy)
        c.jitter = Jitter::random;
    // Copied into Matroska's milliseconds from a container's clock of 600 ticks a second or
    // finer, where a frame is still four milliseconds: rounded twice, a stamp can lie nearly a
    // millisecond off.
    c.matroska = fps <= 250 && c.timescale >= 600 && chance(0.15);

    // Which pictures are kept.
    std::vector<bool> kept(static_cast<std::size_t>(c.pictures), true);
    const double share = uniform(0.02, 0.3);
    const int period = static_cast<int>(between(3, 29));
    const int dropsPerPeriod = static_cast<int>(between(1, std::max(1, period / 3)));
    const double changed = uniform(0.3, 0.5); // written, of a screen recorder's frames
    for (int n = 0; n < c.pictures; ++n) {
        auto keep = kept[static_cast<std::size_t>(n)];
        switch (c.drops) {
        case Drops::none:
            break;
        case Drops::random:
            keep = !chance(share);
            break;
        case Drops::runs:
            if (chance(share / 4)) {
                const int run = static_cast<int>(between(1, 5));
                for (int k = n; k < std::min(c.pictures, n + run); ++k)
                    kept[static_cast<std::size_t>(k)] = false;
                n += run - 1;
            }
            break;
        case Drops::periodic:
            keep = (n % period) >= dropsPerPeriod;
            break;
        case Drops::changedOnly:
            // What changed comes in bursts: a picture is written more often after one that was.
            keep = chance(n > 0 && kept[static_cast<std::size_t>(n - 1)] ? changed + 0.2
                                                                         : changed - 0.1);
            break;
        }
    }
    kept.front() = true;

    // How far each stamp moves, in frames.
    switch (c.jitter) {
    case Jitter::none:
        break;
    case Jitter::heavy:
        c.jitterFrames = uniform(0.35, 0.45);
        break;
    default:
        c.jitterFrames = uniform(0.05, 0.25);
        break;
    }
    const int stepLength = static_cast<int>(between(5, 200));
    const int tooth = static_cast<int>(between(4, 40));
    const double driftPeriod = uniform(50, 2000);
    double step = 0;
    const double interval = static_cast<double>(c.timescale) * static_cast<double>(c.rate.seconds) /
                            static_cast<double>(c.rate.frames);
    std::vector<std::pair<std::int64_t, std::int64_t>> made; // stamp, number
    for (int n = 0; n < c.pictures; ++n) {
        double moved = 0; // frames
        const double a = c.jitterFrames;
        switch (c.jitter) {
        case Jitter::none:
            break;
        case Jitter::random:
        case Jitter::heavy:
            moved = uniform(-a, a);
            break;
        case Jitter::steps:
            if (n % stepLength == 0)
                step = chance(0.5) ? uniform(0.5 * a, a) : -uniform(0.5 * a, a);
            moved = step;
            break;
        case Jitter::sawtooth:
            moved = -a + 2 * a * static_cast<double>(n % tooth) / tooth;
            break;
        case Jitter::drifting:
            moved = a * std::sin(2 * M_PI * n / driftPeriod);
            break;
        }
        if (!kept[static_cast<std::size_t>(n)])
            continue;
        // Exact ticks of the picture's time, then moved, then to a tick.
        const __int128 top = static_cast<__int128>(n) * c.timescale * c.rate.seconds;
        const double exact =
            static_cast<double>(top) / static_cast<double>(c.rate.frames) + moved * interval;
        std::int64_t stamp;
        if (moved == 0)
            stamp = c.truncated ? floorDiv(top, c.rate.frames)
                                : floorDiv(2 * top + c.rate.frames, 2 * c.rate.frames);
        else
            stamp = static_cast<std::int64_t>(c.truncated ? std::floor(exact)
                                                          : std::floor(exact + 0.5));
        if (c.matroska) // to the nearest millisecond, as a copy writes them
            stamp = floorDiv(static_cast<__int128>(stamp) * 2000 + c.timescale, 2 * c.timescale);
        made.emplace_back(stamp, n);
    }
    // A stamp moved past its neighbour is written in the order of the stamps.
    std::sort(made.begin(), made.end());
    made.erase(std::unique(made.begin(), made.end(),
                           [](const auto& a, const auto& b) { return a.first == b.first; }),
               made.end());
    for (const auto& [stamp, number] : made) {
        c.stamps.push_back(stamp);
        c.numbers.push_back(number);
    }

    // FFmpeg's guesses: the base rate where every stamp lies on it, the average rate otherwise:
    // the pictures' gaps over the stamps' span, or, as FFmpeg counts it from an index, every
    // picture over the span and the last picture's duration (one to four of the camera's frames,
    // as a slower source's frame can be, in whole ticks). Drawn after the stamps, so that a seed
    // makes the same stamps whatever its guesses.
    if (c.stamps.size() >= 2) {
        const std::int64_t span = c.stamps.back() - c.stamps.front();
        const bool average = span > 0 && chance(0.5);
        const bool own = chance(0.3);
        if (average) {
            auto frames = static_cast<std::int64_t>(c.stamps.size() - 1);
            std::int64_t over = span;
            if (chance(0.5)) {
                frames += 1;
                over += std::max<std::int64_t>(
                    1, std::llround(c.interval() * static_cast<double>(1 + between(0, 3))));
            }
            const std::int64_t d = c.tickDenominator();
            const std::int64_t h = std::gcd(frames * d, over);
            c.guesses.push_back({frames * d / h, over / h});
        }
        if (own)
            c.guesses.push_back(c.rate);
    }
    return c;
}

/// The camera of `seed` cut as a golfer trims a recording: its first 1 to 50 stamps gone, the
/// rest kept where they were or (every other seed) counted from the first kept, whose jitter
/// then moves them all. Nothing is cut where fewer than three stamps would be left.
inline Camera trimmed(std::uint64_t seed)
{
    Camera c = generate(seed);
    const std::size_t cut = 1 + seed % 50;
    if (c.stamps.size() < cut + 3)
        return c;
    c.stamps.erase(c.stamps.begin(), c.stamps.begin() + static_cast<std::ptrdiff_t>(cut));
    c.numbers.erase(c.numbers.begin(), c.numbers.begin() + static_cast<std::ptrdiff_t>(cut));
    c.trimmedStamps = cut;
    c.restarted = seed % 2 == 1;
    if (c.restarted) {
        const std::int64_t first = c.stamps.front();
        for (std::int64_t& stamp : c.stamps)
            stamp -= first;
    }
    return c;
}

/// The camera of `seed` whose clock started off its first picture: every stamp late by one
/// amount, 0.3 to 0.5 of a frame in whole ticks (drawn from the seed), so that counted from time
/// zero the stamps of a jittered camera straddle the edges between frames.
inline Camera lateClock(std::uint64_t seed)
{
    Camera c = generate(seed);
    std::mt19937_64 random(seed * 0x9E3779B97F4A7C15ull + 0x2545F4914F6CDD1Dull);
    const auto late = static_cast<std::int64_t>(
        std::floor(std::uniform_real_distribution<double>(0.3, 0.5)(random) * c.interval()));
    for (std::int64_t& stamp : c.stamps)
        stamp += late;
    return c;
}

} // namespace CameraGenerator
