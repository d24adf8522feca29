// Smoothing a 720-frame pose track and finding its positions, as every screen that shows a swing
// does when it opens one.

#include "AnalysisCore/PPositionDetection.h"
#include "AnalysisCore/PoseSmoothing.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <random>

namespace {

using SwingModel::NormalizedPoint;
using SwingModel::PoseJointName;

constexpr std::int64_t frameCount = 720;
constexpr std::int64_t impactFrame = 480;

/// Every joint on every frame: a body at rest with a little noise, and hands that rise to a top
/// at frame 360, come down to impact at 480 and rise again to a finish.
SwingModel::PoseTrack swingTrack()
{
    std::mt19937 random(3);
    std::uniform_real_distribution<double> jitter(-0.0005, 0.0005);
    SwingModel::PoseTrack track{
        "00000000-0000-0000-0000-000000000002", {}, "movenet.thunder.4", frameCount};
    for (std::int64_t f = 0; f < frameCount; ++f) {
        SwingModel::PoseFrame frame;
        frame.frame = f;
        const double phase =
            f < 120 ? 0 : std::sin(std::numbers::pi * static_cast<double>(f - 120) / 360.0);
        const NormalizedPoint hands{0.5 - 0.15 * phase, 0.64 - 0.35 * std::abs(phase)};
        for (auto name : SwingModel::allCases<PoseJointName>()) {
            const double offset = static_cast<double>(static_cast<int>(name)) * 0.02;
            NormalizedPoint p{0.4 + offset * 0.3, 0.2 + offset};
            if (name == PoseJointName::leftWrist || name == PoseJointName::rightWrist)
                p = hands;
            else if (name == PoseJointName::leftElbow || name == PoseJointName::rightElbow)
                p = {(hands.x + 0.5) / 2, (hands.y + 0.4) / 2};
            frame.joints[name] = {{p.x + jitter(random), p.y + jitter(random)}, 0.9};
        }
        track.frames.push_back(std::move(frame));
    }
    return track;
}

void analyse(const SwingModel::PoseTrack& smoothed)
{
    auto analysis = AnalysisCore::PPositionDetection::analyse(
        smoothed, impactFrame, std::nullopt, AnalysisCore::PPositionDetection::standardSettings);
    benchmark::DoNotOptimize(analysis);
}

/// From a track the caller keeps: smoothing copies it (most of the time goes into the copy's
/// joint tables).
void smoothingAndPositions(benchmark::State& state)
{
    const auto track = swingTrack();
    for (auto _ : state)
        analyse(AnalysisCore::PoseSmoothing::medianOfThree(track));
}
BENCHMARK(smoothingAndPositions)->Unit(benchmark::kMicrosecond);

/// From a track just loaded for the purpose, smoothed in place; loading and freeing it are not
/// counted.
void smoothingInPlaceAndPositions(benchmark::State& state)
{
    const auto track = swingTrack();
    for (auto _ : state) {
        state.PauseTiming();
        auto loaded = track;
        state.ResumeTiming();
        auto smoothed = AnalysisCore::PoseSmoothing::medianOfThree(std::move(loaded));
        analyse(smoothed);
        state.PauseTiming();
        smoothed = {};
        state.ResumeTiming();
    }
}
BENCHMARK(smoothingInPlaceAndPositions)->Unit(benchmark::kMicrosecond);

} // namespace
