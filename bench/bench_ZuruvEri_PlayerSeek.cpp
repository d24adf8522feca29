// The frame-accurate player on a 1080p60 proxy whose every frame is a key frame: scattered seeks
// (each should decode the one frame asked for) and stepping frame after frame (decoding on).
// Reports the time per shown picture.

#include "ZuruvEri/FrameAccuratePlayer.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

using namespace ZuruvEri;

namespace {

constexpr std::int64_t frames = 120;

const std::filesystem::path& proxy()
{
    static const std::filesystem::path path = [] {
        std::random_device random;
        const auto folder =
            std::filesystem::temp_directory_path() / ("zuruveri-bench-" + std::to_string(random()));
        std::filesystem::create_directories(folder);
        auto p = folder / "proxy-1080p60.mov";
        const std::string command =
            "ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi -i "
            "testsrc2=s=1920x1080:r=60:d=2 -c:v libx264 -preset ultrafast -g 1 -pix_fmt yuv420p '" +
            p.string() + "'";
        if (std::system(command.c_str()) != 0)
            std::abort();
        return p;
    }();
    return path;
}

const SwingModel::FrameDuration sixtieth = *SwingModel::FrameDuration::make(1, 60);

void seekEach(benchmark::State& state, std::int64_t stride)
{
    FrameAccuratePlayer player(proxy(), sixtieth, [](std::int64_t, const VideoFrame& picture) {
        benchmark::DoNotOptimize(picture.image->data[0][0]);
    });
    if (!player.waitUntilReady(std::chrono::seconds(30)))
        state.SkipWithError("the proxy did not open");
    std::int64_t frame = 0;
    for (auto _ : state) {
        frame = (frame + stride) % frames;
        player.seek(frame).wait();
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_ScatteredSeeks(benchmark::State& state)
{
    seekEach(state, 37);
}

void BM_StepFrameByFrame(benchmark::State& state)
{
    seekEach(state, 1);
}

} // namespace

BENCHMARK(BM_ScatteredSeeks)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StepFrameByFrame)->Unit(benchmark::kMillisecond)->UseRealTime();
