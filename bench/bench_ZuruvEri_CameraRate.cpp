// The camera's grid from the stamps of 5,000 pictures, as the probe measures a recording: a phone
// at 30 fps on 600 with its stamps up to 5 ticks early or late and a picture in 17 dropped, slow
// motion at 239.76 fps on 600 with every second stamp a tick early or late, and 27.3 fps on 90000
// (a rate of no standard) jittered by up to a quarter of a frame. And the grid's judgement of
// each hostile stamp set (bursts, sweeps, ramps, random stamps, huge and prime gaps, the finest
// time scale), whose worst case bounds what any file can cost: each reports its CPU time for
// every 2,400 stamps (cpu_per_2400_stamps, in seconds) beside the time of one judgement.

#include "HostileStamps.h"

#include "ZuruvEri/NominalFrameDuration.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

using namespace ZuruvEri;

namespace {

using Rate = NominalFrameDuration::Rate;

std::vector<std::int64_t> stamps(Rate rate, std::int64_t timescale, int jitter, bool everySecond,
                                 int dropEvery)
{
    std::mt19937 random(12345);
    std::uniform_int_distribution<int> shift(-jitter, jitter);
    std::vector<std::int64_t> times;
    for (int n = 0; n < 5000; ++n) {
        if (dropEvery && n % dropEvery == dropEvery - 1)
            continue;
        const auto twice = static_cast<__int128>(2) * n * timescale * rate.seconds;
        const auto exact = static_cast<std::int64_t>((twice + rate.frames) / (2 * rate.frames));
        times.push_back(exact + (everySecond && n % 2 == 0 ? 0 : shift(random)));
    }
    return times;
}

void measure(benchmark::State& state, const std::vector<std::int64_t>& times, int timescale)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(NominalFrameDuration::cameraGrid(times, 1, timescale, {}));
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(times.size()));
}

void BM_PhoneAt30(benchmark::State& state)
{
    measure(state, stamps({30, 1}, 600, 5, false, 17), 600);
}

void BM_SlowMotionAt239_76(benchmark::State& state)
{
    measure(state, stamps({240000, 1001}, 600, 1, true, 0), 600);
}

void BM_OwnRateAt27_3(benchmark::State& state)
{
    measure(state, stamps({273, 10}, 90000, 824, false, 0), 90000);
}

/// The judgement of one hostile stamp set, FFmpeg's guesses left out.
void judge(benchmark::State& state, const HostileStamps::StampSet& set)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(
            NominalFrameDuration::cameraGrid(set.times, 1, set.tickDenominator, {}));
    const auto stamps = static_cast<double>(set.times.size());
    state.counters["stamps"] = stamps;
    state.counters["cpu_per_2400_stamps"] = benchmark::Counter(
        stamps / 2400, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

/// One benchmark per hostile set, and the bursts at gaps growing fourfold: the cost of a
/// judgement that walks from stamp to stamp grows with the gap.
[[maybe_unused]] const bool registered = [] {
    auto sets = HostileStamps::hostileStampSets();
    for (const std::int64_t gap : {16'000'000, 64'000'000, 256'000'000})
        sets.push_back(HostileStamps::burstsApart(gap));
    for (const auto& set : sets)
        benchmark::RegisterBenchmark(("BM_HostileStamps/" + set.name).c_str(), judge, set)
            ->Unit(benchmark::kMillisecond);
    return true;
}();

} // namespace

BENCHMARK(BM_PhoneAt30)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SlowMotionAt239_76)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OwnRateAt27_3)->Unit(benchmark::kMillisecond);
