// Drawing every overlay of a busy frame (20 annotations, a skeleton, the shaft with its plane
// line, 6 field boxes and a draft) at 1920 × 1080: the screen redraws all of it on every frame,
// so it must fit well inside a frame's time (target: a quarter of a 60 Hz frame, 4 ms).
// Rasterising the annotations for a 600-frame export, beside that export itself: the "ratio"
// counter is the rasterising's share of the export's time (target: at most 0.1).

#include "../Packages/OverlayKit/Tests/BusyFrame.h"
#include "../Packages/OverlayKit/Tests/ExportLayers.h"
#include "../Packages/ZuruvEri/Tests/MediaFixtures.h"
#include "BenchApplication.h"

#include "OverlayKit/AnnotationRasterizer.h"
#include "ZuruvEri/ClipExporter.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

namespace {

void ensureApplication()
{
    BenchApplication::shared<QGuiApplication>("bench_OverlayKit_Draw");
}

void BM_DrawBusyFrame1080p(benchmark::State& state)
{
    ensureApplication();
    const BusyFrame::Scene scene;
    const QRectF bounds(0, 0, 1920, 1080);
    QImage screen(1920, 1080, QImage::Format_ARGB32_Premultiplied);
    screen.fill(QColor(0x20, 0x28, 0x30));
    for (auto _ : state) {
        QPainter painter(&screen);
        scene.paint(painter, bounds);
        painter.end();
        benchmark::DoNotOptimize(screen.constBits());
    }
}
BENCHMARK(BM_DrawBusyFrame1080p)->Unit(benchmark::kMillisecond);

constexpr std::int64_t exportFrames = 600;
const SwingModel::ClosedRange<std::int64_t> exportRange{0, exportFrames - 1};
double exportSeconds = 0;

std::vector<OverlayKit::RasterLayer> rasterizeForExport()
{
    // 1080p capped at 720 on its short side, as the export writes it.
    const auto size = OverlayKit::AnnotationRasterizer::pixelSize(
        *SwingModel::DisplaySize::make(1920, 1080), 720);
    const auto annotations = BusyFrame::annotations();
    return OverlayKit::AnnotationRasterizer::layers(annotations, exportRange, size,
                                                    BusyFrame::aspectRatio);
}

void BM_Export600Frames720p(benchmark::State& state)
{
    ensureApplication();
    MediaFixtures::TempFolder folder;
    std::filesystem::path source;
    try {
        source = MediaFixtures::makeMovie(folder / "swing.mp4", 10, "1920x1080", "60", "libx264",
                                          false, "-preset ultrafast");
    } catch (const std::exception&) {
        state.SkipWithError("could not make the swing with ffmpeg");
        return;
    }
    const auto layers = toExportLayers(rasterizeForExport());
    const ZuruvEri::ExportOptions options(exportRange, 1, 1, ZuruvEri::ExportCodec::h264,
                                          ZuruvEri::ExportContainer::mov, 720, false);
    const ZuruvEri::ClipExporter exporter;
    double total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        exporter.exportClip(source, 0, folder / "export.mov", options, layers);
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    exportSeconds = total / static_cast<double>(state.iterations());
    state.counters["layers"] = static_cast<double>(layers.size());
}
BENCHMARK(BM_Export600Frames720p)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

void BM_Rasterize600FrameExport720p(benchmark::State& state)
{
    ensureApplication();
    double total = 0;
    std::size_t layers = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const auto result = rasterizeForExport();
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        layers = result.size();
        benchmark::DoNotOptimize(result.data());
    }
    state.counters["layers"] = static_cast<double>(layers);
    if (exportSeconds > 0)
        state.counters["ratio"] = total / static_cast<double>(state.iterations()) / exportSeconds;
}
BENCHMARK(BM_Rasterize600FrameExport720p)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
