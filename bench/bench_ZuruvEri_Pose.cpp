// The pose network on its own (one frame at a time, and several networks at once as the
// detector runs them), and a 600-frame swing end to end: decoding, letterboxing, inference and
// MoveNet's decoding. The detector's overhead is its time per frame over the bare networks'.

#include "ZuruvEri/PoseDetector.h"
#include "ZuruvEri/VideoFrameReader.h"

#include <benchmark/benchmark.h>
#include <opencv2/core/utility.hpp>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include <sys/resource.h>

using namespace ZuruvEri;

namespace {

constexpr int swingFrames = 600;

// A 600-frame swing proxy: 1080p at 60 frames a second, HEVC with every frame a key frame at
// 0.12 bits per pixel, as the proxy generator writes them.
struct Swing {
    std::filesystem::path folder;
    std::filesystem::path movie;
    bool made = false;

    Swing()
    {
        std::random_device random;
        folder = std::filesystem::temp_directory_path() /
                 ("zuruveri-pose-bench-" + std::to_string(random()));
        std::filesystem::create_directories(folder);
        movie = folder / "proxy.mov";
        const std::string command =
            "ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i testsrc2=s=1920x1080:r=60 "
            "-frames:v " +
            std::to_string(swingFrames) +
            " -c:v libx265 -preset ultrafast -x265-params log-level=error:keyint=1 -b:v 14930k "
            "-pix_fmt yuv420p -tag:v hvc1 \"" +
            movie.string() + "\"";
        made = std::system(command.c_str()) == 0;
    }
    ~Swing()
    {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
};

const Swing& swing()
{
    static const Swing s;
    return s;
}

MoveNetModel::Variant variantOf(int64_t arg)
{
    return arg == 0 ? MoveNetModel::Variant::thunder : MoveNetModel::Variant::lightning;
}

cv::Mat someBlob(const MoveNetModel& model)
{
    cv::Mat picture(720, 1280, CV_8UC3);
    cv::randu(picture, 0, 255);
    return model.makeBlob(letterbox(picture, model.inputSize()).square);
}

// CPU seconds the whole process has used so far (all threads).
double processSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec * 1e-6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

int runnersFor(int64_t arg)
{
    return arg > 0 ? static_cast<int>(arg) : std::max(1, cv::getNumThreads());
}

struct Timing {
    double wall = 0;
    double cpu = 0;
};

// `frames` forward passes and decodings over `runners` networks at once, the way the detector
// spreads them, setting the networks up included.
Timing bareNetworks(const MoveNetModel& model, int runners, int frames, const cv::Mat& blob)
{
    const auto start = std::chrono::steady_clock::now();
    const double cpuStart = processSeconds();
    std::atomic<int> next = 0;
    auto run = [&](int) {
        cv::dnn::Net net = model.makeNet();
        while (next.fetch_add(1) < frames)
            benchmark::DoNotOptimize(model.decode(model.forward(net, blob)));
    };
    if (runners == 1)
        run(0);
    else
        cv::parallel_for_(
            cv::Range(0, runners),
            [&](const cv::Range& r) {
                for (int i = r.start; i < r.end; ++i)
                    run(i);
            },
            runners);
    return {std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
            processSeconds() - cpuStart};
}

// One network, one frame at a time, OpenCV spreading each layer over its threads.
void BM_PoseNetworkFrame(benchmark::State& state)
{
    const auto model = PoseDetector::model(variantOf(state.range(0)));
    const cv::Mat blob = someBlob(*model);
    cv::dnn::Net net = model->makeNet();
    model->forward(net, blob);
    for (auto _ : state)
        benchmark::DoNotOptimize(model->forward(net, blob));
    state.SetLabel(model->identifier());
}
BENCHMARK(BM_PoseNetworkFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Several networks at once: time per frame of `swingFrames` frames.
void BM_PoseNetworksInFlight(benchmark::State& state)
{
    const auto model = PoseDetector::model(variantOf(state.range(0)));
    const int runners = runnersFor(state.range(1));
    const cv::Mat blob = someBlob(*model);
    for (auto _ : state)
        state.SetIterationTime(bareNetworks(*model, runners, swingFrames, blob).wall / swingFrames);
    state.SetLabel(model->identifier() + ", " + std::to_string(runners) + " in flight");
}
BENCHMARK(BM_PoseNetworksInFlight)
    ->ArgsProduct({{0, 1}, {1, 2, 4, 0}})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1);

// The detector's reading alone: decoding the swing's frames upright, scaled into the model's
// square, and making the network's inputs.
Timing readFrames(const MoveNetModel& model, int decoderThreads)
{
    const auto start = std::chrono::steady_clock::now();
    const double cpuStart = processSeconds();
    const int side = model.inputSize();
    cv::Size content;
    {
        const VideoFrameReader probe(swing().movie, {});
        content = letterboxContentSize({probe.uprightWidth(), probe.uprightHeight()}, side);
    }
    VideoFrameReader reader(swing().movie, {.pixelFormat = AV_PIX_FMT_BGR24,
                                            .width = content.width,
                                            .height = content.height,
                                            .threads = decoderThreads});
    while (auto frame = reader.next()) {
        const AVFrame& image = *frame->image;
        const cv::Mat bgr(image.height, image.width, CV_8UC3, image.data[0],
                          static_cast<size_t>(image.linesize[0]));
        benchmark::DoNotOptimize(model.makeBlob(letterbox(bgr, side).square));
    }
    return {std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
            processSeconds() - cpuStart};
}

// Time per frame of the reading alone.
void BM_PoseFrameReading(benchmark::State& state)
{
    if (!swing().made) {
        state.SkipWithError("ffmpeg could not make the swing");
        return;
    }
    const auto model = PoseDetector::model(MoveNetModel::Variant::thunder);
    Timing timing;
    for (auto _ : state) {
        timing = readFrames(*model, static_cast<int>(state.range(0)));
        state.SetIterationTime(timing.wall / swingFrames);
    }
    state.counters["cpu_ms_per_frame"] = timing.cpu * 1000 / swingFrames;
    state.SetLabel(state.range(0) == 0 ? "decoder threads chosen by FFmpeg"
                                       : std::to_string(state.range(0)) + " decoder threads");
}
BENCHMARK(BM_PoseFrameReading)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1);

// The whole detection of a 600-frame 1080p swing; the counters give the seconds for the swing
// and the detector's overhead over the bare networks at the same number in flight.
void BM_PoseSwing600(benchmark::State& state)
{
    if (!swing().made) {
        state.SkipWithError("ffmpeg could not make the swing");
        return;
    }
    const auto variant = variantOf(state.range(0));
    const auto model = PoseDetector::model(variant);
    const int runners = runnersFor(state.range(1));
    const Timing bare = bareNetworks(*model, runners, swingFrames, someBlob(*model));
    double seconds = 0;
    double cpu = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const double cpuStart = processSeconds();
        MediaJobGate gate;
        const auto track =
            PoseDetector::detect(swing().movie, "BENCH", swingFrames, {}, {},
                                 {.model = variant, .framesInFlight = runners, .gate = &gate});
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        cpu = processSeconds() - cpuStart;
        if (track.frames.size() != swingFrames)
            state.SkipWithError("the track lacks frames");
        state.SetIterationTime(seconds);
    }
    // Wall time suffers from anything else the machine runs; the work done (CPU seconds of the
    // process) much less so. The work splits into the networks, the proxy's decoding and
    // scaling (measured alone), and what the detector adds around them.
    const Timing reading = readFrames(*model, 0);
    state.counters["swing_s"] = seconds;
    state.counters["bare_s"] = bare.wall;
    state.counters["overhead_pct"] = (seconds / bare.wall - 1) * 100;
    state.counters["swing_cpu_s"] = cpu;
    state.counters["bare_cpu_s"] = bare.cpu;
    state.counters["reading_cpu_s"] = reading.cpu;
    state.counters["cpu_overhead_pct"] = (cpu / bare.cpu - 1) * 100;
    state.counters["glue_cpu_pct"] = (cpu - bare.cpu - reading.cpu) / bare.cpu * 100;
    state.SetLabel(model->identifier() + ", " + std::to_string(runners) + " in flight");
}
BENCHMARK(BM_PoseSwing600)
    ->ArgsProduct({{0, 1}, {0}})
    ->Args({0, 1})
    ->Unit(benchmark::kSecond)
    ->UseManualTime()
    ->Iterations(1);

} // namespace
