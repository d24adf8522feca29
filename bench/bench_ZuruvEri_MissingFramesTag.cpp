// Opening a proxy whose list of frames standing for lost pictures ("app.velloran.missing-frames")
// names the same frame 32 million times (64 MB), against one whose list names each frame once:
// the reader's time, the memory it adds at its peak while the demuxer reads the tag, and what it
// still holds once open.

#include "BenchFolder.h"
#include "PeakMemory.h"

#include "ZuruvEri/VideoFrameReader.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

using namespace ZuruvEri;

namespace {

using BenchFolder::folder;

/// Four frames, each a key frame, as a proxy has them, whose tag holds `names`.
std::filesystem::path proxyNaming(const std::string& file, std::int64_t repeats)
{
    const auto metadata = folder() / (file + ".txt");
    {
        std::ofstream out(metadata);
        out << ";FFMETADATA1\n" << VideoFrameReader::missingFramesTag << "=0";
        for (std::int64_t k = 1; k < repeats; ++k)
            out << ",2";
        out << "\n";
    }
    const auto proxy = folder() / (file + ".mov");
    const std::string command =
        "ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi -i color=black:s=64x32:r=30 "
        "-f ffmetadata -i '" +
        metadata.string() +
        "' -map 0:v -map_metadata 1 -frames:v 4 -c:v libx264 -g 1 -pix_fmt yuv420p "
        "-movflags use_metadata_tags '" +
        proxy.string() + "'";
    if (std::system(command.c_str()) != 0)
        std::abort();
    return proxy;
}

void openProxy(benchmark::State& state, const std::filesystem::path& proxy)
{
    std::int64_t peakKiB = 0;
    std::int64_t heldKiB = 0;
    std::size_t marks = 0;
    for (auto _ : state) {
        PeakMemory::reset();
        const std::int64_t before = PeakMemory::statusKiB("VmRSS:");
        VideoFrameReader reader(proxy, {.pixelFormat = AV_PIX_FMT_GRAY8, .threads = 1});
        marks = reader.markedMissing().size();
        peakKiB = std::max(peakKiB, PeakMemory::statusKiB("VmHWM:") - before);
        malloc_trim(0);
        heldKiB = std::max(heldKiB, PeakMemory::statusKiB("VmRSS:") - before);
        benchmark::DoNotOptimize(marks);
    }
    state.counters["marks"] = static_cast<double>(marks);
    state.counters["peakMiB"] = static_cast<double>(peakKiB) / 1024.0;
    state.counters["heldMiB"] = static_cast<double>(heldKiB) / 1024.0;
}

void BM_OpenProxyNamingEachFrameOnce(benchmark::State& state)
{
    static const auto proxy = proxyNaming("once", 2);
    openProxy(state, proxy);
}

void BM_OpenProxyNamingAFrame32MillionTimes(benchmark::State& state)
{
    static const auto proxy = proxyNaming("repeated", 32'000'000);
    openProxy(state, proxy);
}

} // namespace

BENCHMARK(BM_OpenProxyNamingEachFrameOnce)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_OpenProxyNamingAFrame32MillionTimes)->Unit(benchmark::kMillisecond)->Iterations(3);
