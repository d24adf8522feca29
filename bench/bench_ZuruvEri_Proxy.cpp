// Proxy and filmstrip of a 10-second 1080p60 recording, against the ffmpeg command line doing the
// same encode (same x265 preset and parameters, every frame forced as an IDR frame, size, bit
// rate, sound copied) as the anchor. Reports seconds per run, the proxy's frames per second, its
// PSNR against the source (and the anchor's), the ratios to the anchor (proxy plus filmstrip,
// proxy alone, and processor time) and the process's peak memory.

#include "BenchFolder.h"
#include "ZuruvEri/FilmstripGenerator.h"
#include "ZuruvEri/ProxyGenerator.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <string>

using namespace ZuruvEri;

namespace {

using BenchFolder::folder;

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

/// Wall-clock and processor seconds (all threads, of this process or of finished children).
struct Cost {
    double wall = 0;
    double cpu = 0;
};

double processorSeconds(int who)
{
    rusage usage{};
    getrusage(who, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

Cost measure(int who, const std::function<void()>& body)
{
    const auto start = std::chrono::steady_clock::now();
    const double cpu = processorSeconds(who);
    body();
    return {std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
            processorSeconds(who) - cpu};
}

Cost anchor()
{
    const auto size = *ProxyGenerator::proxySize(1920, 1080);
    const auto rate = ProxyGenerator::bitRate(size, *SwingModel::FrameDuration::make(1, 60));
    const std::string command =
        "ffmpeg -hide_banner -loglevel error -nostdin -y -i '" + source().string() +
        "' -map 0:v:0 -map 0:a:0 -c:v libx265 -preset " + ProxyGenerator::x265Preset +
        " -forced-idr 1 -force_key_frames expr:1 -x265-params " +
        ProxyGenerator::x265Parameters(0, size.height()) + " -b:v " + std::to_string(rate) +
        " -pix_fmt yuv420p -tag:v hvc1 -c:a copy '" + (folder() / "anchor.mov").string() + "'";
    return measure(RUSAGE_CHILDREN, [&] {
        if (std::system(command.c_str()) != 0)
            std::abort();
    });
}

/// The average PSNR of a movie's pictures against the source's, in dB, as ffmpeg's filter
/// measures it.
double psnr(const std::filesystem::path& movie)
{
    const auto log = folder() / "psnr.txt";
    const std::string command = "ffmpeg -hide_banner -nostdin -i '" + movie.string() + "' -i '" +
                                source().string() + "' -lavfi psnr -f null - 2> '" + log.string() +
                                "'";
    if (std::system(command.c_str()) != 0)
        std::abort();
    std::ifstream in(log);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto at = text.rfind("average:");
    if (at == std::string::npos)
        std::abort();
    return std::stod(text.substr(at + 8));
}

double peakMegabytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// Rounds in the order anchor, ours, ours, anchor, so a machine whose load drifts during the run
// weighs on both alike.
void BM_ProxyAndFilmstripAgainstFfmpeg(benchmark::State& state)
{
    const ProxyGenerator proxies;
    const FilmstripGenerator filmstrips;
    source();
    for (auto _ : state) {
        Cost anchors, proxy, strip;
        const auto add = [](Cost& sum, const Cost& c) {
            sum.wall += c.wall;
            sum.cpu += c.cpu;
        };
        const auto ours = [&] {
            std::optional<ProxyResult> result;
            add(proxy, measure(RUSAGE_SELF, [&] {
                    result = proxies.generate(source(), {0, 599}, folder() / "proxy.mov");
                }));
            add(strip, measure(RUSAGE_SELF, [&] {
                    benchmark::DoNotOptimize(
                        filmstrips.generate(result->url, FilmstripGenerator::defaultThumbnailCount,
                                            folder() / "strip.heic"));
                }));
        };
        add(anchors, anchor());
        ours();
        ours();
        add(anchors, anchor());
        state.SetIterationTime((proxy.wall + strip.wall) / 2);
        state.counters["anchor_s"] = anchors.wall / 2;
        state.counters["proxy_s"] = proxy.wall / 2;
        state.counters["filmstrip_s"] = strip.wall / 2;
        state.counters["ratio"] = (proxy.wall + strip.wall) / anchors.wall;
        state.counters["proxy_ratio"] = proxy.wall / anchors.wall;
        state.counters["cpu_ratio"] = (proxy.cpu + strip.cpu) / anchors.cpu;
        state.counters["proxy_fps"] = 2 * 600 / proxy.wall;
        state.counters["anchor_fps"] = 2 * 600 / anchors.wall;
        state.counters["proxy_cpu_s_per_frame"] = proxy.cpu / (2 * 600);
        state.counters["psnr_dB"] = psnr(folder() / "proxy.mov");
        state.counters["anchor_psnr_dB"] = psnr(folder() / "anchor.mov");
    }
    state.counters["peak_MB"] = peakMegabytes();
}

} // namespace

// One round of four encodes: a full-HD all-intra encode takes a while on a small machine.
BENCHMARK(BM_ProxyAndFilmstripAgainstFfmpeg)
    ->UseManualTime()
    ->Unit(benchmark::kSecond)
    ->Iterations(1);
