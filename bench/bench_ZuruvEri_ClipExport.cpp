// Exporting a two-second 1080p60 swing at quarter speed, three times over, with one drawing
// burned in and the sound slowed alongside; beside it the ffmpeg command line doing the same
// encode (same scaling, overlay, slowing, codecs and encoder defaults). The export's
// "ratio" counter is its time over the command line's.

#include "../Packages/ZuruvEri/Tests/MediaFixtures.h"

#include "ZuruvEri/ClipExporter.h"

#include <benchmark/benchmark.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <sys/resource.h>

#include <chrono>

using namespace ZuruvEri;

namespace {

// Both benchmarks share one instance, so they encode the same movie and the same drawing, held as
// a matrix for the exporter and as a PNG for ffmpeg. `ready` is set last, so an exception at any
// step leaves it false and both benchmarks skip.
struct Fixture {
    MediaFixtures::TempFolder folder;
    std::filesystem::path source;
    std::filesystem::path overlayPicture;
    cv::Mat overlay;
    bool ready = false;

    Fixture()
    {
        // An exception escaping here would leave the static in `fixture()` unbuilt, and the next
        // call would try again. Caught, it leaves a finished object that says it isn't ready.
        try {
            source = MediaFixtures::makeMovie(folder / "swing.mp4", 2, "1920x1080", "60", "libx264",
                                              true, "-preset ultrafast");
            // A drawing at the output size: a shaft line and a circle on transparency.
            overlay = cv::Mat(720, 1280, CV_8UC4, cv::Scalar(0, 0, 0, 0));
            // Channels are in OpenCV's BGRA order: an opaque yellow line here, then a circle with
            // alpha 200, which makes the overlay blend as well as copy.
            cv::line(overlay, {300, 600}, {900, 150}, cv::Scalar(0, 255, 255, 255), 6, cv::LINE_AA);
            cv::circle(overlay, {640, 300}, 120, cv::Scalar(255, 128, 0, 200), 5, cv::LINE_AA);
            overlayPicture = folder / "drawing.png";
            cv::imwrite(overlayPicture.string(), overlay);
            ready = true;
        } catch (const std::exception&) {
        }
    }
};

Fixture& fixture()
{
    static Fixture f;
    return f;
}

// Both ends count, as in ffmpeg's `between`: 60 of the 120 source frames carry the drawing.
constexpr std::int64_t drawnFrom = 30;
constexpr std::int64_t drawnTo = 89;

// Set by the anchor benchmark, which must therefore be registered before the export. It stays 0 if
// the anchor is skipped or filtered out, and then no ratio is reported.
double anchorSeconds = 0;

// Linux gives `ru_maxrss` in KiB. It is the process's high-water mark, so it also covers building
// the fixture, but not the ffmpeg child processes.
double peakMemoryMegabytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void BM_FfmpegCommandLineAnchor(benchmark::State& state)
{
    auto& f = fixture();
    if (!f.ready) {
        state.SkipWithError("could not make the swing with ffmpeg");
        return;
    }
    const auto output = f.folder / "anchor.mov";
    // `-stream_loop 2` adds two passes to the first. `4*PTS` stretches each from 2 to 8 seconds,
    // 24 in all, and two `atempo=0.5` slow the sound to the same quarter. `mod(n,120)` restarts
    // the drawing's range in each pass: output frame 150 counts as 30 and is drawn on. Passthrough
    // keeps the slowed frames from being duplicated.
    const std::string command =
        "ffmpeg -hide_banner -loglevel error -nostdin -y -stream_loop 2 -i " +
        MediaFixtures::quoted(f.source) + " -i " + MediaFixtures::quoted(f.overlayPicture) +
        " -filter_complex \"[0:v]scale=1280:720,setpts=4*PTS[v];[v][1:v]overlay=enable="
        "'between(mod(n\\,120)\\," +
        std::to_string(drawnFrom) + "\\," + std::to_string(drawnTo) +
        ")'[out];[0:a]aformat=channel_layouts=mono,atempo=0.5,atempo=0.5[a]\" -map '[out]' "
        "-map '[a]' -fps_mode passthrough -c:v libx264 -c:a aac -ar 48000 -ac 1 -b:a 128k " +
        MediaFixtures::quoted(output);
    double total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        MediaFixtures::run(command);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        total += took.count();
    }
    anchorSeconds = total / static_cast<double>(state.iterations());
}
// Real time is needed because the encoding runs in a child process, whose work this process's CPU
// clock doesn't show.
BENCHMARK(BM_FfmpegCommandLineAnchor)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(2);

void BM_ExportSwingQuarterSpeedThreeLoopsOneDrawing(benchmark::State& state)
{
    auto& f = fixture();
    if (!f.ready) {
        state.SkipWithError("could not make the swing with ffmpeg");
        return;
    }
    const ClipExporter exporter;
    // These values must match the command line: frames 0 to 119 are the whole movie, 4 is its
    // `setpts` factor, 3 its passes and 720 its scaled height.
    const ExportOptions options({0, 119}, 4, 3, ExportCodec::h264, ExportContainer::mov, 720, true);
    const std::vector<OverlayLayer> layers{{{drawnFrom, drawnTo}, f.overlay, false}};
    double total = 0;
    std::int64_t frames = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const auto result =
            exporter.exportClip(f.source, 0, f.folder / "export.mov", options, layers);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        total += took.count();
        frames = result.frameCount;
    }
    const double mean = total / static_cast<double>(state.iterations());
    state.counters["frames"] = static_cast<double>(frames);
    state.counters["peak_MB"] = peakMemoryMegabytes();
    if (anchorSeconds > 0)
        state.counters["ratio"] = mean / anchorSeconds;
}
BENCHMARK(BM_ExportSwingQuarterSpeedThreeLoopsOneDrawing)
    ->Unit(benchmark::kSecond)
    ->UseRealTime()
    ->Iterations(2);

} // namespace
