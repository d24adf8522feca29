// Strikes of a ten-minute recording's envelope (600,000 windows of 1 ms): this runs once per
// import, after decoding the sound, and must cost far less than the decoding itself.

#include "AnalysisCore/ImpactDetection.h"
#include "AnalysisCore/StreamingImpactDetection.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

constexpr std::size_t tenMinutes = 600'000;

/// Room noise around 0.002 with a strike every five seconds: a sharp rise to about 300 times
/// the noise and a 60 ms decay, the shape of a ball struck off a mat.
std::vector<double> recordingEnvelope()
{
    std::vector<double> envelope(tenMinutes);
    std::uint64_t state = 0x9E3779B97F4A7C15u;
    for (double& v : envelope) {
        state = state * 6364136223846793005u + 1442695040888963407u;
        v = 0.002 * (0.5 + static_cast<double>(state >> 11) * 0x1p-53);
    }
    for (std::size_t strike = 2'500; strike + 100 < tenMinutes; strike += 5'000) {
        envelope[strike] = 0.2;
        envelope[strike + 1] = 0.6;
        for (std::size_t k = 2; k < 60; ++k)
            envelope[strike + k] = 0.6 * std::exp(-0.1 * static_cast<double>(k - 1));
    }
    return envelope;
}

void BM_StrikesOfTenMinutes(benchmark::State& state)
{
    const auto envelope = recordingEnvelope();
    std::size_t found = 0;
    for (auto _ : state) {
        auto candidates = AnalysisCore::ImpactDetection::impacts(
            envelope, 1, AnalysisCore::ImpactDetection::recordingSettings);
        found = candidates.size();
        benchmark::DoNotOptimize(candidates);
    }
    state.counters["strikes"] = static_cast<double>(found);
}
BENCHMARK(BM_StrikesOfTenMinutes)->Unit(benchmark::kMillisecond);

// The same recording arriving a tenth of a second at a time, as sound does while it is read.
void BM_StreamedStrikesOfTenMinutes(benchmark::State& state)
{
    const auto envelope = recordingEnvelope();
    std::vector<std::vector<double>> chunks;
    for (std::size_t at = 0; at < envelope.size(); at += 100)
        chunks.emplace_back(envelope.begin() + static_cast<std::ptrdiff_t>(at),
                            envelope.begin() + static_cast<std::ptrdiff_t>(at + 100));
    std::size_t found = 0;
    for (auto _ : state) {
        AnalysisCore::StreamingImpactDetection detector(
            1, AnalysisCore::ImpactDetection::recordingSettings);
        found = 0;
        for (const auto& chunk : chunks)
            found += detector.append(chunk).size();
        found += detector.finish().size();
    }
    state.counters["strikes"] = static_cast<double>(found);
}
BENCHMARK(BM_StreamedStrikesOfTenMinutes)->Unit(benchmark::kMillisecond);

// The background's share of the work: one median per second of sound.
void BM_BackgroundMediansOfTenMinutes(benchmark::State& state)
{
    const auto envelope = recordingEnvelope();
    for (auto _ : state) {
        auto medians = AnalysisCore::ImpactDetection::medians(envelope, 1000);
        benchmark::DoNotOptimize(medians);
    }
}
BENCHMARK(BM_BackgroundMediansOfTenMinutes)->Unit(benchmark::kMillisecond);

} // namespace
