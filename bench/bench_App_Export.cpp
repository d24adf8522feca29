// The export coordinators on 1080p60 media, each beside what bounds it:
// - a whole two-second swing exported through `ExportCoordinator` (the original verified by its
//   fingerprint, 20 drawings rasterised, quarter speed, twice, H.264 at full size, sound slowed),
//   and the ffmpeg command line doing the same encode from the same picture of the drawings;
//   "ratio" is the coordinator's time over the command line's (target: at most 1.2);
// - three fault clips cut from a 1080p60 proxy by `FaultClipExporter`; "per_clip_s" is the mean
//   time of one clip from the press to its file (target: at most 1.5 s), and "ratio" its time over
//   the ffmpeg command line cutting, slowing, repeating and scaling the same frames.

#include "../Packages/OverlayKit/Tests/BusyFrame.h"
#include "../Packages/ZuruvEri/Tests/MediaFixtures.h"
#include "BenchApplication.h"

#include "App/ExportCoordinator.h"
#include "App/FaultClipExporter.h"
#include "Persistence/Timestamp.h"
#include "SwingModel/Uuid.h"
#include "ZuruvEri/SourceFingerprinter.h"

#include <QApplication>
#include <QImage>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <chrono>
#include <memory>

namespace {

namespace fs = std::filesystem;

void ensureApplication()
{
    BenchApplication::shared<QApplication>("bench_App_Export");
}

double peakMemoryMegabytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

/// A library whose one swing is the whole of a two-second 1080p60 recording with sound; its
/// proxy is a copy of the recording.
struct Library {
    MediaFixtures::TempFolder folder;
    fs::path source;
    std::shared_ptr<App::AppEnvironment> environment;
    std::optional<SwingModel::SwingRecord> swing;
    bool ready = false;

    Library()
    {
        try {
            source = MediaFixtures::makeMovie(folder / "recording.mp4", 2, "1920x1080", "60",
                                              "libx264", true, "-preset ultrafast");
            environment = std::make_shared<App::AppEnvironment>(folder / "library");
            const auto now = Persistence::Timestamp::now();
            SwingModel::SessionRecord session(
                SwingModel::Uuid::random(), "Range", "", now, source.string(), std::nullopt,
                ZuruvEri::SourceFingerprinter::fingerprint(source), std::nullopt, std::nullopt,
                std::nullopt, now, now, std::nullopt);
            environment->sessions().save(session);
            const auto id = SwingModel::Uuid::random();
            swing.emplace(
                id, session.id, 0, SwingModel::ViewAngle::faceOn, 0, 119,
                *SwingModel::FrameDuration::make(1, 60), *SwingModel::DisplaySize::make(1920, 1080),
                std::vector<double>{1, 0, 0, 1, 0, 0}, SwingModel::ColorInfo::sdrBT709(), true,
                "Media/" + id + "/proxy.mov", std::nullopt,
                SwingModel::AnnotationDocument{1, BusyFrame::annotations()}, 60, std::nullopt,
                std::nullopt, std::nullopt, std::nullopt, std::nullopt, now, now, std::nullopt);
            environment->swings().save(*swing);
            fs::create_directories(environment->mediaFolder() / id);
            fs::copy_file(source, environment->mediaFolder() / id / "proxy.mov");
            ready = true;
        } catch (const std::exception&) {
        }
    }
};

Library& library()
{
    static Library l;
    return l;
}

const ZuruvEri::ExportOptions exportOptions({0, 119}, 4, 2, ZuruvEri::ExportCodec::h264,
                                            ZuruvEri::ExportContainer::mov, std::nullopt, true);
double anchorSeconds = 0;

void BM_FfmpegCommandLineAnchor(benchmark::State& state)
{
    ensureApplication();
    auto& l = library();
    if (!l.ready) {
        state.SkipWithError("could not make the library with ffmpeg");
        return;
    }
    // The drawings as one picture, as the coordinator rasterises them for this export.
    const auto layers =
        App::ExportCoordinator::overlayLayers(*l.swing, BusyFrame::annotations(), exportOptions);
    const auto& layer = layers.at(0).image;
    QImage(layer.data, layer.cols, layer.rows, static_cast<qsizetype>(layer.step),
           QImage::Format_ARGB32_Premultiplied)
        .save(QString::fromStdString((l.folder / "drawings.png").string()));
    const std::string command =
        "ffmpeg -hide_banner -loglevel error -nostdin -y -stream_loop 1 -i " +
        MediaFixtures::quoted(l.source) + " -i " +
        MediaFixtures::quoted(l.folder / "drawings.png") +
        " -filter_complex \"[0:v]setpts=4*PTS[v];[v][1:v]overlay[out];"
        "[0:a]aformat=channel_layouts=mono,atempo=0.5,atempo=0.5[a]\" -map '[out]' -map '[a]' "
        "-fps_mode passthrough -c:v libx264 -c:a aac -ar 48000 -ac 1 -b:a 128k " +
        MediaFixtures::quoted(l.folder / "anchor.mov");
    double total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        MediaFixtures::run(command);
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    anchorSeconds = total / static_cast<double>(state.iterations());
}
BENCHMARK(BM_FfmpegCommandLineAnchor)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(2);

void BM_ExportCoordinatorWholeSwingFromTheOriginal(benchmark::State& state)
{
    ensureApplication();
    auto& l = library();
    if (!l.ready) {
        state.SkipWithError("could not make the library with ffmpeg");
        return;
    }
    auto services = App::ExportCoordinator::Services::standard();
    services.chooseDestination = [&](const std::string&) {
        return std::optional(l.folder / "export.mov");
    };
    App::ExportCoordinator coordinator(services, l.environment);
    double total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        coordinator.exportSwing(*l.swing, BusyFrame::annotations(), exportOptions);
        coordinator.waitForTasks();
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!coordinator.completedURL() || coordinator.resolvedSource()) {
            // The sheet was never opened here, so no warning may be shown either.
            state.SkipWithError(coordinator.errorMessage().value_or("no file").c_str());
            return;
        }
    }
    state.counters["peak_MB"] = peakMemoryMegabytes();
    if (anchorSeconds > 0)
        state.counters["ratio"] = total / static_cast<double>(state.iterations()) / anchorSeconds;
}
BENCHMARK(BM_ExportCoordinatorWholeSwingFromTheOriginal)
    ->Unit(benchmark::kSecond)
    ->UseRealTime()
    ->Iterations(2);

double clipAnchorSeconds = 0;

void BM_FfmpegCommandLineFaultClipAnchor(benchmark::State& state)
{
    auto& l = library();
    if (!l.ready) {
        state.SkipWithError("could not make the library with ffmpeg");
        return;
    }
    // The P4 clip of the benchmark below: frames 35 to 80, a quarter of real speed, three times.
    const std::string command =
        "ffmpeg -hide_banner -loglevel error -nostdin -y -i " + MediaFixtures::quoted(l.source) +
        " -vf \"trim=start_frame=35:end_frame=81,loop=loop=2:size=46,setpts=N*4/60/TB,"
        "scale=1280:720\" -an -fps_mode passthrough -c:v libx264 " +
        MediaFixtures::quoted(l.folder / "clip-anchor.mov");
    double total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        MediaFixtures::run(command);
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    clipAnchorSeconds = total / static_cast<double>(state.iterations());
}
BENCHMARK(BM_FfmpegCommandLineFaultClipAnchor)
    ->Unit(benchmark::kSecond)
    ->UseRealTime()
    ->Iterations(3);

void BM_FaultClipsFromA1080pProxy(benchmark::State& state)
{
    ensureApplication();
    auto& l = library();
    if (!l.ready) {
        state.SkipWithError("could not make the library with ffmpeg");
        return;
    }
    using AnalysisCore::PPosition;
    using AnalysisCore::PPositionName;
    const std::vector<PPosition> positions = {
        PPosition::found(PPositionName::p1, 5), PPosition::found(PPositionName::p4, 50),
        PPosition::found(PPositionName::p6, 70), PPosition::found(PPositionName::p7, 80),
        PPosition::found(PPositionName::p10, 115)};
    const SwingModel::CoachingReport report{
        1,
        "model",
        "summary",
        {{"a", "A", "", "", "p4", SwingModel::CoachingSeverity::major},
         {"b", "B", "", "", "p6", SwingModel::CoachingSeverity::worthWorkingOn},
         {"c", "C", "", "", "p7", SwingModel::CoachingSeverity::minor}},
        "2026-01-01T00:00:00.000Z"};
    const auto clips = l.folder / "clips";
    fs::create_directories(clips);
    App::FaultClipExporter exporter([&] { return std::optional(clips); }, l.environment);
    double total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        exporter.exportClips(*l.swing, report, positions, "Range");
        exporter.waitForTasks();
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    if (exporter.lastSummary() != "Wrote 3 clips.")
        state.SkipWithError(exporter.lastSummary().value_or("no summary").c_str());
    const double perClip = total / static_cast<double>(state.iterations()) / 3;
    state.counters["per_clip_s"] = perClip;
    if (clipAnchorSeconds > 0)
        state.counters["ratio"] = perClip / clipAnchorSeconds;
}
BENCHMARK(BM_FaultClipsFromA1080pProxy)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(3);

} // namespace
