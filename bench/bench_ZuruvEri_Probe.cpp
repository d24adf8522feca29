// The probe of five kinds of recording, as the import sheet runs it (the camera's grid and the
// frame count): a 10-second 1080p60 H.264 recording, a 60-second phone clip at 30 fps on 600
// ticks with sound, jitter and drops, its Matroska copy, 30 seconds of slow motion at 240 fps,
// and a 10-minute clip at 30 fps, each the first time and again. The processor time of every
// thread of the process is what counts. Beside them, the walk over every frame of a
// 100,000-frame recording with a single key frame and one with a key frame every 240 pictures
// (240 fps, 32×32): its cost grows with the frames, not with the length of a group of pictures.

#include "BenchFolder.h"
#include "ZuruvEri/MediaProbe.h"
#include "ZuruvEri/NominalFrameDuration.h"
#include "ZuruvEri/VideoFrameReader.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

using namespace ZuruvEri;

namespace {

using BenchFolder::folder;

std::filesystem::path made(const std::string& name, const std::string& arguments)
{
    static std::map<std::string, std::filesystem::path> movies;
    if (const auto found = movies.find(name); found != movies.end())
        return found->second;
    const auto path = folder() / name;
    const std::string command =
        "ffmpeg -hide_banner -loglevel error -nostdin -y " + arguments + " '" + path.string() + "'";
    if (std::system(command.c_str()) != 0)
        std::abort();
    movies.emplace(name, path);
    return path;
}

/// A phone's stamps: up to 4 ticks early or late, one picture in 23 dropped.
const std::string phoneTiming = "settb=1/600,setpts='N*20+mod(N*N*7+N*3+4\\,9)-4',"
                                "select='gt(mod(n*n*5+n*11\\,23)\\,0)+eq(n\\,0)'";

std::filesystem::path recording(int which)
{
    switch (which) {
    case 0:
        return made("1080p60.mp4", "-f lavfi -i testsrc2=s=1920x1080:r=60:d=10 -f lavfi -i "
                                   "sine=frequency=440:sample_rate=48000:d=10 -c:v libx264 "
                                   "-preset ultrafast -pix_fmt yuv420p -c:a aac");
    case 1:
        return made("phone.mov", "-f lavfi -i testsrc2=s=640x360:r=30:d=60 -f lavfi -i "
                                 "sine=frequency=440:sample_rate=44100:d=60 -vf \"" +
                                     phoneTiming +
                                     "\" -c:v libx264 -preset ultrafast -bf 2 -pix_fmt yuv420p "
                                     "-fps_mode passthrough -enc_time_base 1/600 "
                                     "-video_track_timescale 600 -c:a aac");
    case 2:
        return made("phone.mkv", "-i '" + recording(1).string() + "' -c copy");
    case 3:
        return made("240fps.mp4", "-f lavfi -i testsrc2=s=320x240:r=240:d=30 -c:v libx264 "
                                  "-preset ultrafast -pix_fmt yuv420p -video_track_timescale 600");
    default:
        return made("10min.mp4", "-f lavfi -i testsrc2=s=320x180:r=30:d=600 -c:v libx264 "
                                 "-preset ultrafast -pix_fmt yuv420p");
    }
}

/// A file probed again, as every reader of it does on opening it: the picture times and the grid
/// found on its first probe are kept.
void BM_Probe(benchmark::State& state)
{
    const auto movie = recording(static_cast<int>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(MediaProbe::probe(movie).frameCount);
}

/// A file's first probe, as an import runs it on each file once: nothing kept from before, the
/// file as if just written (what is kept of a file is kept only while it is not written again).
void BM_FirstProbe(benchmark::State& state)
{
    const auto movie = recording(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        NominalFrameDuration::forgetKeptAnswers();
        std::filesystem::last_write_time(movie, std::filesystem::file_time_type::clock::now());
        benchmark::DoNotOptimize(MediaProbe::probe(movie).frameCount);
    }
}

/// 100,000 numbered pictures at 240 fps, 32×32, a key frame every `keyInterval`.
std::filesystem::path longGroups(int keyInterval)
{
    return made("long-" + std::to_string(keyInterval) + ".mp4",
                "-f lavfi -i testsrc2=s=32x32:r=240 -frames:v 100000 -c:v libx264 -preset "
                "ultrafast -bf 3 -pix_fmt yuv420p -g " +
                    std::to_string(keyInterval) +
                    " -x264-params scenecut=0 -video_track_timescale 600");
}

void BM_WalkEveryFrame(benchmark::State& state)
{
    const auto movie = longGroups(static_cast<int>(state.range(0)));
    const auto frameDuration = MediaProbe::probe(movie).frameDuration;
    for (auto _ : state) {
        VideoFrameReader reader(movie, {.pixelFormat = AV_PIX_FMT_GRAY8, .threads = 1});
        benchmark::DoNotOptimize(reader.readFrames(
            0, std::int64_t{1} << 40, frameDuration,
            [](std::int64_t, const VideoFrame& picture) { return picture.image != nullptr; }));
    }
}

} // namespace

// 0: 1080p60 · 1: phone clip · 2: its Matroska copy · 3: 240 fps · 4: 10 minutes at 30 fps.
BENCHMARK(BM_FirstProbe)->DenseRange(0, 4)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Probe)->DenseRange(0, 4)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);
// A key frame every 100,000 pictures (only the first) and every 240.
BENCHMARK(BM_WalkEveryFrame)
    ->Arg(100000)
    ->Arg(240)
    ->MeasureProcessCPUTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
