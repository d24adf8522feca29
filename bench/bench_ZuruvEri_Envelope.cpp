// The three band-passed envelopes of a ten-minute recording, beside the ffmpeg command line
// decoding and band-passing the same sound track once.

#include "ZuruvEri/AudioEnvelopeReader.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include <sys/resource.h>

using namespace ZuruvEri;

namespace {

struct Recording {
    std::filesystem::path folder;
    std::filesystem::path movie;
    bool made = false;

    Recording()
    {
        std::random_device random;
        folder =
            std::filesystem::temp_directory_path() / ("zuruveri-bench-" + std::to_string(random()));
        std::filesystem::create_directories(folder);
        movie = folder / "ten-minutes.mp4";
        // A small picture and ten minutes of stereo AAC at 48 kHz: pink noise as the room, with
        // a sharp click every five seconds.
        const std::string command =
            "ffmpeg -nostdin -hide_banner -loglevel error -y "
            "-f lavfi -i color=c=gray:s=160x90:r=30:d=600 "
            "-f lavfi -i \"anoisesrc=d=600:c=pink:r=48000:a=0.02[n];"
            "aevalsrc='0.8*sin(2*PI*4000*t)*exp(-400*mod(t,5))':d=600:s=48000[c];"
            "[n][c]amix=inputs=2:normalize=0,aformat=channel_layouts=stereo\" "
            "-c:v libx264 -preset ultrafast -c:a aac -b:a 128k -shortest \"" +
            movie.string() + "\"";
        made = std::system(command.c_str()) == 0;
    }
    ~Recording()
    {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
};

const Recording& recording()
{
    static const Recording r;
    return r;
}

double secondsOfOneFfmpegPass()
{
    static const double seconds = [] {
        const std::string command =
            "ffmpeg -nostdin -hide_banner -loglevel error -threads 1 -i \"" +
            recording().movie.string() +
            "\" -vn -af \"aresample=48000,pan=mono|c0=0.5*c0+0.5*c1,"
            "bandpass=f=3200:width_type=q:width=1\" -f null -";
        double best = 1e9;
        for (int i = 0; i < 3; ++i) {
            const auto start = std::chrono::steady_clock::now();
            if (std::system(command.c_str()) != 0)
                return 0.0;
            best = std::min(
                best,
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        }
        return best;
    }();
    return seconds;
}

double peakMegabytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;
}

// The ffmpeg command line: decode, resample to 48 kHz mono, band-pass, once.
void BM_FfmpegCommandLineOnePass(benchmark::State& state)
{
    if (!recording().made) {
        state.SkipWithError("could not make the recording with ffmpeg");
        return;
    }
    for (auto _ : state)
        state.SetIterationTime(secondsOfOneFfmpegPass());
}
BENCHMARK(BM_FfmpegCommandLineOnePass)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// Reads the envelopes of the given centres per iteration; reports the mean time over one
// command-line pass as `ratioToFfmpegPass`, and the process's peak memory.
void readEnvelopes(benchmark::State& state, std::initializer_list<double> centres)
{
    if (!recording().made || secondsOfOneFfmpegPass() <= 0) {
        state.SkipWithError("could not make or decode the recording with ffmpeg");
        return;
    }
    double total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (const double centre : centres)
            benchmark::DoNotOptimize(AudioEnvelopeReader::read(recording().movie, centre, 1, 1));
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        total += seconds;
    }
    state.counters["ratioToFfmpegPass"] =
        total / static_cast<double>(state.iterations()) / secondsOfOneFfmpegPass();
    state.counters["peakMB"] = peakMegabytes();
}

// One envelope (3200 Hz), as the impact backfill reads it.
void BM_StrikeEnvelope(benchmark::State& state)
{
    readEnvelopes(state, {3200.0});
}
BENCHMARK(BM_StrikeEnvelope)->UseManualTime()->Unit(benchmark::kMillisecond);

// The three envelopes the impact analyzer reads one after another (target: at most 3.6 passes).
void BM_ThreeEnvelopes(benchmark::State& state)
{
    readEnvelopes(state, {3200.0, 500.0, 6400.0});
}
BENCHMARK(BM_ThreeEnvelopes)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
