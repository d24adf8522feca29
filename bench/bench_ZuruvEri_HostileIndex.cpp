// Opening movies whose index claims far more than they hold (100,000 pictures claiming 500 MB,
// three of 500 MB past the end of a 2.5 KB movie, 10,000 and 100,000 of 16 bytes): the probe
// and a reader's opening, each to its end. Reports the processor seconds per run, the bytes
// read (and the zeros standing for lost pictures among them) against the file's size, and the
// process's peak memory over what it held before.

#include "HostileMovie.h"
#include "PeakMemory.h"

#include "ZuruvEri/Ffmpeg.h"
#include "ZuruvEri/MediaInput.h"
#include "ZuruvEri/MediaProbe.h"
#include "ZuruvEri/VideoFrameReader.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <filesystem>
#include <functional>

using namespace ZuruvEri;

namespace {

double processorSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void measure(benchmark::State& state, const std::function<void(const std::filesystem::path&)>& read)
{
    const auto& movie = MediaFixtures::hostileMovies().at(static_cast<std::size_t>(state.range(0)));
    const auto file = MediaFixtures::hostileMovie(movie);
    state.SetLabel(movie.name);
    read(file); // the first opening of a file warms what every later one finds
    PeakMemory::reset();
    const std::int64_t before = PeakMemory::statusKiB("VmRSS:");
    const auto work = MediaInput::workSoFar();
    const double cpu = processorSeconds();
    for (auto _ : state)
        read(file);
    const auto after = MediaInput::workSoFar();
    const double runs = static_cast<double>(state.iterations());
    state.counters["cpu_s"] = (processorSeconds() - cpu) / runs;
    state.counters["file_bytes"] = static_cast<double>(std::filesystem::file_size(file));
    state.counters["read_bytes"] = static_cast<double>(after.bytes - work.bytes) / runs;
    state.counters["zero_bytes"] = static_cast<double>(after.zeros - work.zeros) / runs;
    state.counters["peak_MB"] =
        static_cast<double>(PeakMemory::statusKiB("VmHWM:") - before) / 1024.0;
}

void Probe(benchmark::State& state)
{
    measure(state, [](const std::filesystem::path& file) {
        benchmark::DoNotOptimize(MediaProbe::probe(file).frameCount);
    });
}

void ReaderOpening(benchmark::State& state)
{
    measure(state, [](const std::filesystem::path& file) {
        VideoFrameReader reader(file, {.pixelFormat = AV_PIX_FMT_GRAY8, .threads = 1});
        benchmark::DoNotOptimize(reader.width());
    });
}

} // namespace

BENCHMARK(Probe)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(ReaderOpening)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
