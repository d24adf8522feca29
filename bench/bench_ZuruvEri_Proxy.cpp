// Proxy and filmstrip of a 10-second 1080p60 recording, against the ffmpeg command line doing the
// same encode (same x265 preset and parameters, size, bit rate, sound copied) as the anchor.
// Reports seconds per run, the ratios to the anchor (proxy plus filmstrip, and proxy alone) and
// the process's peak memory.

#include "ZuruvEri/FilmstripGenerator.h"
#include "ZuruvEri/ProxyGenerator.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <random>
#include <string>

using namespace ZuruvEri;

namespace {

const std::filesystem::path& folder()
{
    static const std::filesystem::path path = [] {
        std::random_device random;
        auto p =
            std::filesystem::temp_directory_path() / ("zuruveri-bench-" + std::to_string(random()));
        std::filesystem::create_directories(p);
        return p;
    }();
    return path;
}

const std::filesystem::path& source()
{
    static const std::filesystem::path path = [] {
        auto p = folder() / "round-1080p60.mp4";
        const std::string command =
            "ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi -i "
            "testsrc2=s=1920x1080:r=60:d=10 -f lavfi -i sine=frequency=440:sample_rate=48000:d=10 "
            "-c:v libx264 -preset ultrafast -crf 18 -pix_fmt yuv420p -c:a aac -b:a 128k '" +
            p.string() + "'";
        if (std::system(command.c_str()) != 0)
            std::abort();
        return p;
    }();
    return path;
}

double seconds(const std::function<void()>& body)
{
    const auto start = std::chrono::steady_clock::now();
    body();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double anchorSeconds()
{
    static const double value = [] {
        const auto size = *ProxyGenerator::proxySize(1920, 1080);
        const auto rate = ProxyGenerator::bitRate(size, *SwingModel::FrameDuration::make(1, 60));
        const std::string command =
            "ffmpeg -hide_banner -loglevel error -nostdin -y -i '" + source().string() +
            "' -map 0:v:0 -map 0:a:0 -c:v libx265 -preset " + ProxyGenerator::x265Preset +
            " -x265-params " + ProxyGenerator::x265Parameters(0) + " -b:v " + std::to_string(rate) +
            " -pix_fmt yuv420p -tag:v hvc1 -c:a copy '" + (folder() / "anchor.mov").string() + "'";
        return seconds([&] {
            if (std::system(command.c_str()) != 0)
                std::abort();
        });
    }();
    return value;
}

double peakMegabytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void report(benchmark::State& state, double total, std::int64_t runs)
{
    const double anchor = anchorSeconds();
    state.counters["anchor_s"] = anchor;
    state.counters["ratio"] = total / static_cast<double>(runs) / anchor;
    state.counters["peak_MB"] = peakMegabytes();
}

void BM_ProxyAndFilmstrip(benchmark::State& state)
{
    const ProxyGenerator proxies;
    const FilmstripGenerator filmstrips;
    double total = 0;
    std::int64_t runs = 0;
    for (auto _ : state) {
        std::optional<ProxyResult> proxy;
        const double proxySeconds = seconds([&] {
            proxy = proxies.generate(source(), {0, 599}, folder() / "proxy.mov");
        });
        const double stripSeconds = seconds([&] {
            benchmark::DoNotOptimize(filmstrips.generate(
                proxy->url, FilmstripGenerator::defaultThumbnailCount, folder() / "strip.heic"));
        });
        const double s = proxySeconds + stripSeconds;
        state.SetIterationTime(s);
        state.counters["proxy_s"] = proxySeconds;
        state.counters["filmstrip_s"] = stripSeconds;
        state.counters["proxy_ratio"] = proxySeconds / anchorSeconds();
        total += s;
        ++runs;
    }
    report(state, total, runs);
}

void BM_FfmpegCommandLineAnchor(benchmark::State& state)
{
    for (auto _ : state)
        state.SetIterationTime(anchorSeconds());
    state.counters["peak_MB"] = peakMegabytes();
}

} // namespace

BENCHMARK(BM_FfmpegCommandLineAnchor)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);
// One run each: a full-HD all-intra encode takes a while on a small machine.
BENCHMARK(BM_ProxyAndFilmstrip)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);
