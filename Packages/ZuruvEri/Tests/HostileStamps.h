#pragma once

// Stamps no camera writes but files can hold: bursts of pictures a tick apart far from each
// other, rates sweeping and ramping, random stamps over trillions of ticks, gaps up to the end of
// 64 bits and gaps that share no factor. Judging a camera's grid from any of them must end, at a
// cost bounded by their number, whatever their gaps and values.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace HostileStamps {

struct StampSet {
    std::string name;
    /// Ascending and distinct, in ticks of 1/`tickDenominator` s.
    std::vector<std::int64_t> times;
    int tickDenominator;
};

/// `bursts` bursts of `perBurst` pictures a tick apart, each `apart` ticks after the one before.
inline std::vector<std::int64_t> bursts(int bursts, int perBurst, std::int64_t apart)
{
    std::vector<std::int64_t> times;
    for (int b = 0; b < bursts; ++b)
        for (int i = 0; i < perBurst; ++i)
            times.push_back(b * apart + i);
    return times;
}

/// `count` pictures at rates going from `from` to `to` fps, the rate of picture n being `rate(n)`,
/// each stamped at the sum of the frames before it, to the nearest of `ticks` a second.
template <typename RateOf>
std::vector<std::int64_t> atRates(int count, std::int64_t ticks, const RateOf& rate)
{
    std::vector<std::int64_t> times;
    double t = 0;
    for (int n = 0; n < count; ++n) {
        const auto stamp = static_cast<std::int64_t>(std::llround(t));
        if (times.empty() || stamp > times.back())
            times.push_back(stamp);
        t += static_cast<double>(ticks) / rate(n);
    }
    return times;
}

/// A rate sweeping evenly from 24 to 960 fps over 2,400 pictures, at 90000 ticks a second.
inline std::vector<std::int64_t> sweep()
{
    return atRates(2400, 90000, [](int n) { return 24 + (960.0 - 24) * n / 2399; });
}

/// A phone's speed ramp at 600 ticks a second: 800 pictures at 30 fps, 800 going to 240 fps,
/// 800 at 240 fps.
inline std::vector<std::int64_t> ramp()
{
    return atRates(2400, 600, [](int n) {
        return n < 800 ? 30.0 : n < 1600 ? 30 + (240.0 - 30) * (n - 800) / 800 : 240.0;
    });
}

/// 2,400 numbers drawn at random from 0 to `span` − 1 by a generator seeded `seed`, sorted, the
/// same drawn twice kept once.
inline std::vector<std::int64_t> randomDistinct(std::int64_t span, std::uint64_t seed)
{
    std::mt19937_64 random(seed);
    std::uniform_int_distribution<std::int64_t> at(0, span - 1);
    std::vector<std::int64_t> drawn;
    while (drawn.size() < 2400) {
        drawn.push_back(at(random));
        if (drawn.size() == 2400) {
            std::sort(drawn.begin(), drawn.end());
            drawn.erase(std::unique(drawn.begin(), drawn.end()), drawn.end());
        }
    }
    return drawn;
}

/// 2,400 stamps drawn at random over 5·10^12 ticks.
inline std::vector<std::int64_t> randomOverTrillions()
{
    return randomDistinct(5'000'000'000'000, 20251216);
}

/// 2,400 stamps drawn at random over an hour of a phone's 600 ticks, copied into milliseconds
/// (to the nearest, halves up): every one a stamp of that clock, so judged on it too.
inline std::vector<std::int64_t> randomPhoneTicksInMilliseconds()
{
    std::vector<std::int64_t> times = randomDistinct(3600 * 600, 20261217);
    for (std::int64_t& t : times)
        t = (t * 2000 + 600) / 1200;
    return times;
}

/// 2,400 pictures at 30 fps on 600 ticks in runs of 20, the gap after each run ten times the one
/// before, from 10^6 ticks, starting again at 10^6 past 10^16: up to about 10^17 ticks.
inline std::vector<std::int64_t> hugeGaps()
{
    std::vector<std::int64_t> times;
    std::int64_t t = 0, gap = 1'000'000;
    for (int n = 0; n < 2400; ++n) {
        times.push_back(t);
        if (n % 20 == 19) {
            t += gap;
            gap = gap >= 10'000'000'000'000'000 ? 1'000'000 : gap * 10;
        } else
            t += 20;
    }
    return times;
}

/// 1,200 pictures at 30 fps on 600 ticks, then 1,200 more past 2^62.
inline std::vector<std::int64_t> nearTheEndOf64Bits()
{
    std::vector<std::int64_t> times;
    for (std::int64_t n = 0; n < 2400; ++n)
        times.push_back(n * 20 + (n < 1200 ? 0 : std::int64_t{1} << 62));
    return times;
}

/// 2,400 stamps whose gaps are the primes from 2 on.
inline std::vector<std::int64_t> primesAsGaps()
{
    std::vector<std::int64_t> times = {0};
    for (std::int64_t p = 2; times.size() < 2400; ++p) {
        bool prime = true;
        for (std::int64_t d = 2; d * d <= p && prime; ++d)
            prime = p % d != 0;
        if (prime)
            times.push_back(times.back() + p);
    }
    return times;
}

/// 2,400 pictures at 30 fps on 2^31 − 1 ticks a second, each stamp moved at random by up to
/// 0.3 of a frame.
inline std::vector<std::int64_t> jitteredAtTheFinestTimeScale()
{
    std::mt19937_64 random(31);
    const double frame = 2147483647.0 / 30;
    std::uniform_real_distribution<double> moved(-0.3, 0.3);
    std::vector<std::int64_t> times;
    for (int n = 0; n < 2400; ++n)
        times.push_back(std::llround((n + (n ? moved(random) : 0)) * frame));
    return times;
}

/// The bursts of `bursts(2, 60, gap)` at 90000 ticks a second: the gap between them is what a
/// walk of the grid from stamp to stamp pays for.
inline StampSet burstsApart(std::int64_t gap)
{
    return {"120 stamps at 90000 in two bursts " + std::to_string(gap) + " ticks apart",
            bursts(2, 60, gap), 90000};
}

inline constexpr int finestTimeScale = 2147483647;

/// The 2,400 stamps in bursts of 60 a tick apart, 0.47 s apart, at 2^31 − 1 ticks a second.
inline StampSet burstsAtTheFinestTimeScale()
{
    return {"2,400 stamps in bursts of 60 a tick apart, 0.47 s apart, at 2^31 - 1",
            bursts(40, 60, std::llround(0.47 * finestTimeScale)), finestTimeScale};
}

inline std::vector<StampSet> hostileStampSets()
{
    return {
        burstsAtTheFinestTimeScale(),
        burstsApart(178 * 90000),
        burstsApart(1'000'000),
        burstsApart(4'000'000),
        {"a rate sweeping from 24 to 960 fps at 90000", sweep(), 90000},
        {"a speed ramp from 30 to 240 fps at 600", ramp(), 600},
        {"2,400 random stamps over 5e12 ticks", randomOverTrillions(), 1000},
        {"2,400 random stamps of 600 ticks in milliseconds", randomPhoneTicksInMilliseconds(),
         1000},
        {"huge gaps, up to 1e16 ticks", hugeGaps(), 600},
        {"stamps past 2^62", nearTheEndOf64Bits(), 600},
        {"primes as gaps at 90000", primesAsGaps(), 90000},
        {"30 fps at 2^31 - 1, jittered by 0.3 of a frame", jitteredAtTheFinestTimeScale(),
         finestTimeScale},
        {"2,400 stamps a tick apart at a tick a second", bursts(1, 2400, 0), 1},
    };
}

} // namespace HostileStamps
