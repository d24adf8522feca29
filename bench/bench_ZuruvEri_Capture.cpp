// Live capture: can the encoder keep up with a camera, and what do a ring buffer and a motion
// mask cost per frame.

#include "ZuruvEri/CaptureEncoder.h"
#include "ZuruvEri/Ffmpeg.h"
#include "ZuruvEri/MotionMask.h"
#include "ZuruvEri/SampleRingBuffer.h"

#include <benchmark/benchmark.h>

#include <random>

using namespace ZuruvEri;

namespace {

/// A camera picture in BGRA with texture that changes from frame to frame.
FramePtr cameraPicture(int width, int height, int n)
{
    FramePtr frame = makeFrame(AV_PIX_FMT_BGRA, width, height);
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = frame->data[0] + static_cast<std::ptrdiff_t>(y) * frame->linesize[0];
        for (int x = 0; x < width * 4; ++x)
            row[x] = static_cast<std::uint8_t>((x * 3 + y * 5 + n * 11 + ((x * y) >> 7)) & 0xff);
    }
    return frame;
}

// One picture into the encoder, samples straight into a ten-second ring buffer; the
// "frames_per_second" counter is the rate the encoder sustains (a camera at 60 needs 60).
void BM_EncodeCameraFrame(benchmark::State& state)
{
    const int width = static_cast<int>(state.range(0));
    const int height = static_cast<int>(state.range(1));
    std::vector<FramePtr> pictures;
    for (int n = 0; n < 8; ++n)
        pictures.push_back(cameraPicture(width, height, n));
    SampleRingBuffer buffer({10, 1});
    CaptureEncoder encoder([&](const CompressedSample& s) { buffer.append(s); });
    std::int64_t n = 0;
    for (auto _ : state) {
        encoder.encode(*pictures[static_cast<std::size_t>(n % 8)], {n, 60}, MediaTime{1, 60}, 60);
        ++n;
    }
    encoder.finish();
    state.counters["frames_per_second"] =
        benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsRate);
    state.counters["retained_MB"] = static_cast<double>(buffer.retainedBytes()) / 1e6;
}
BENCHMARK(BM_EncodeCameraFrame)
    ->Args({1280, 720})
    ->Args({1920, 1080})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The motion mask of one upright 1080p luma frame against the one before, with a swinging
// club's worth of changed pixels.
void BM_MotionMask1080p(benchmark::State& state)
{
    const int width = 1920, height = 1080;
    std::vector<std::uint8_t> previous(static_cast<std::size_t>(width * height));
    std::mt19937 random(7);
    for (auto& p : previous)
        p = static_cast<std::uint8_t>(random() & 0x7f);
    auto current = previous;
    for (int i = 0; i < 20000; ++i)
        current[random() % current.size()] = 255;
    for (auto _ : state)
        benchmark::DoNotOptimize(MotionMask::moved(previous, current, width, height, 30));
}
BENCHMARK(BM_MotionMask1080p)->Unit(benchmark::kMillisecond);

} // namespace
