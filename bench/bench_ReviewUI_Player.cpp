// The review screen driven offscreen on a 1080p60 all-intra proxy (HEVC, as an import writes it):
// - key press to new frame painted, per press: median and 99th percentile in milliseconds;
// - a burst of arrow presses as fast as a held key can send them: how long after the last press
//   its frame is painted (no backlog means about one press's latency);
// - playback at full speed with the pose, shaft, guide and annotation overlays on: distinct
//   frames painted per second of movie (60 is every frame);
// - the window thread's own processor time from an arrow press until its new frame is painted
//   (what the window costs the machine per frame; time it waits for other threads is not in it);
// - one paint of a new 1080p picture handed over as the player hands it, in a 1280 × 720 surface:
//   the window thread's time by the clock and its own processor time (the difference is what it
//   waited for other threads).

#include "BenchApplication.h"
#include "MediaFixtures.h"

#include "ReviewUI/PlayerView.h"
#include "ReviewUI/VideoSurface.h"

#include "Persistence/GuidePreferences.h"
#include "Persistence/UserDefaults.h"
#include "ZuruvEri/ProxyGenerator.h"
#include "ZuruvEri/VideoFrameReader.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTest>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <set>
#include <thread>

#include <time.h>

using namespace ReviewUI;
using SwingModel::NormalizedPoint;
using SwingModel::PoseJointName;

namespace {

constexpr std::int64_t frames = 120;

QApplication& application()
{
    return BenchApplication::shared<QApplication>("bench_ReviewUI_Player");
}

const std::filesystem::path& proxy()
{
    static const std::filesystem::path path = MediaFixtures::sharedFixture(
        "review-bench-proxy-1080p60-v1", "mov", [](const std::filesystem::path& out) {
            MediaFixtures::TempFolder work;
            const auto source = MediaFixtures::makeMovie(
                work / "source.mp4", 2.0, "1920x1080", "60", "libx264", false, "-preset ultrafast");
            const auto made =
                ZuruvEri::ProxyGenerator().generate(source, {0, frames - 1}, work / "proxy.mov");
            std::filesystem::copy_file(made.url, out);
        });
    return path;
}

SwingModel::PoseTrack standingGolfer()
{
    SwingModel::PoseTrack track{"swing", {}, "movenet.thunder.4", frames};
    const std::vector<std::pair<PoseJointName, NormalizedPoint>> body = {
        {PoseJointName::nose, {0.5, 0.25}},          {PoseJointName::neck, {0.5, 0.33}},
        {PoseJointName::leftShoulder, {0.54, 0.35}}, {PoseJointName::rightShoulder, {0.46, 0.35}},
        {PoseJointName::leftElbow, {0.53, 0.45}},    {PoseJointName::rightElbow, {0.47, 0.45}},
        {PoseJointName::leftWrist, {0.51, 0.53}},    {PoseJointName::rightWrist, {0.49, 0.53}},
        {PoseJointName::root, {0.5, 0.55}},          {PoseJointName::leftHip, {0.53, 0.55}},
        {PoseJointName::rightHip, {0.47, 0.55}},     {PoseJointName::leftKnee, {0.545, 0.68}},
        {PoseJointName::rightKnee, {0.455, 0.68}},   {PoseJointName::leftAnkle, {0.55, 0.8}},
        {PoseJointName::rightAnkle, {0.45, 0.8}},
    };
    for (std::int64_t f = 0; f < frames; ++f) {
        SwingModel::PoseFrame pose{f, {}};
        for (const auto& [name, point] : body)
            pose.joints[name] = {{point.x + 0.0005 * static_cast<double>(f), point.y}, 0.9};
        track.frames.push_back(pose);
    }
    return track;
}

/// The screen on the proxy with every overlay on, shown and active, first frame painted;
/// nothing (and the benchmark skipped) when it does not get there.
std::unique_ptr<PlayerView> openScreen(benchmark::State& state, MediaFixtures::TempFolder& settings)
{
    application();
    SwingModel::SwingRecord swing(
        "swing", "session", 0, SwingModel::ViewAngle::faceOn, 0, frames - 1,
        *SwingModel::FrameDuration::make(1, 60), *SwingModel::DisplaySize::make(1920, 1080),
        {1, 0, 0, 1, 0, 0}, {}, false, "Media/swing/proxy.mov", std::nullopt, {}, 60, true,
        std::nullopt, std::nullopt, std::nullopt, std::nullopt, "2026-05-01T10:00:00.000Z",
        "2026-05-01T10:00:00.000Z", std::nullopt);
    for (int i = 0; i < 6; ++i) {
        SwingModel::Annotation line;
        line.id = std::to_string(i);
        line.kind = SwingModel::Annotation::Kind::line;
        line.points = {{0.1, 0.1 + 0.12 * i}, {0.9, 0.15 + 0.12 * i}};
        line.style = SwingModel::Annotation::Style::defaultStyle();
        line.binding = SwingModel::Annotation::Binding::all();
        line.opacity = 1;
        swing.annotations.annotations.push_back(line);
    }
    PlayerInputs inputs{swing,
                        proxy(),
                        std::nullopt,
                        {},
                        standingGolfer(),
                        {{0, {0.5, 0.5}, {0.3, 0.8}, false}, {119, {0.5, 0.5}, {0.7, 0.2}, false}},
                        {AnalysisCore::PPosition::found(AnalysisCore::PPositionName::p1, 0)}};
    PlaybackEnvironment environment;
    environment.guides = std::make_shared<Persistence::GuidePreferences>(
        std::make_shared<Persistence::UserDefaults>(settings / "defaults.json"));
    auto view =
        std::make_unique<PlayerView>(std::move(inputs), PlayerCallbacks{}, std::move(environment));
    view->resize(1280, 760);
    view->show();
    view->activateWindow();
    if (!QTest::qWaitForWindowActive(view.get()) ||
        !view->player().waitUntilReady(std::chrono::seconds(30)) ||
        !QTest::qWaitFor([&] { return view->videoSurface()->paintedFrame() == 0; }, 30000)) {
        state.SkipWithError("the screen did not open");
        return nullptr;
    }
    // The arrows step while the screen has the focus, as after a click on the video.
    view->setFocus();
    return view;
}

double percentile(std::vector<double> samples, double p)
{
    if (samples.empty())
        return 0;
    std::sort(samples.begin(), samples.end());
    const auto index = static_cast<std::size_t>(p * static_cast<double>(samples.size() - 1) + 0.5);
    return samples[std::min(index, samples.size() - 1)];
}

/// Runs the event loop until `done` holds, checked after every event, blocking while there is
/// nothing to do (QTest::qWaitFor sleeps between checks, and a polling loop would take a core
/// from the decoder it measures).
template <class Done> bool runUntil(Done done, int timeoutMs = 20000)
{
    QElapsedTimer clock;
    clock.start();
    QTimer deadline; // wakes the loop to give up
    deadline.start(timeoutMs);
    QEventLoop loop;
    while (!done()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        loop.processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

bool waitPainted(PlayerView& view, std::int64_t frame)
{
    return runUntil([&] { return view.videoSurface()->paintedFrame() == frame; });
}

/// Milliseconds from `since` until `frame` is painted, recorded as the iteration's time; nothing
/// (and the benchmark skipped) when it is not painted.
std::optional<double> timePainted(benchmark::State& state, PlayerView& view, std::int64_t frame,
                                  const QElapsedTimer& since)
{
    if (!waitPainted(view, frame)) {
        state.SkipWithError("the frame was not painted");
        return std::nullopt;
    }
    const double ms = static_cast<double>(since.nsecsElapsed()) / 1e6;
    state.SetIterationTime(ms / 1000);
    return ms;
}

/// Presses the arrow towards `direction`, turning it round at the ends; the frame asked for.
std::int64_t step(PlayerView& view, int& direction)
{
    if (view.playhead().frame() + direction < 0 || view.playhead().frame() + direction >= frames)
        direction = -direction;
    const std::int64_t target = view.playhead().frame() + direction;
    QTest::keyClick(&view, direction > 0 ? Qt::Key_Right : Qt::Key_Left);
    return target;
}

void BM_KeyPressToFramePainted(benchmark::State& state)
{
    MediaFixtures::TempFolder settings;
    auto view = openScreen(state, settings);
    if (!view)
        return;
    std::vector<double> latencies;
    int direction = 1;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        const std::int64_t target = step(*view, direction);
        const auto ms = timePainted(state, *view, target, clock);
        if (!ms)
            return;
        latencies.push_back(*ms);
    }
    state.counters["median_ms"] = percentile(latencies, 0.5);
    state.counters["p99_ms"] = percentile(latencies, 0.99);
}
BENCHMARK(BM_KeyPressToFramePainted)
    ->UseManualTime()
    ->Iterations(200)
    ->Unit(benchmark::kMillisecond);

void BM_HeldArrowDrains(benchmark::State& state)
{
    MediaFixtures::TempFolder settings;
    auto view = openScreen(state, settings);
    if (!view)
        return;
    constexpr int presses = 40;
    std::vector<double> drains;
    for (auto _ : state) {
        const bool forward = view->playhead().frame() < frames / 2;
        for (int i = 0; i < presses; ++i) {
            QTest::keyClick(view.get(), forward ? Qt::Key_Right : Qt::Key_Left);
            QApplication::processEvents(); // a held key's repeats arrive between paints
        }
        const std::int64_t target = view->playhead().frame();
        QElapsedTimer clock;
        clock.start();
        const auto ms = timePainted(state, *view, target, clock);
        if (!ms)
            return;
        drains.push_back(*ms);
    }
    state.counters["drain_median_ms"] = percentile(drains, 0.5);
    state.counters["drain_max_ms"] = percentile(drains, 1.0);
}
BENCHMARK(BM_HeldArrowDrains)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

/// The calling thread's own processor time.
double threadMilliseconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

void BM_WindowThreadTimePerStep(benchmark::State& state)
{
    MediaFixtures::TempFolder settings;
    auto view = openScreen(state, settings);
    if (!view)
        return;
    std::vector<double> own;
    int direction = 1;
    for (auto _ : state) {
        const double before = threadMilliseconds();
        const std::int64_t target = step(*view, direction);
        if (!waitPainted(*view, target)) {
            state.SkipWithError("the frame was not painted");
            return;
        }
        own.push_back(threadMilliseconds() - before);
        state.SetIterationTime(own.back() / 1000);
    }
    state.counters["median_ms"] = percentile(own, 0.5);
    state.counters["p99_ms"] = percentile(own, 0.99);
}
BENCHMARK(BM_WindowThreadTimePerStep)
    ->UseManualTime()
    ->Iterations(100)
    ->Unit(benchmark::kMillisecond);

void BM_PaintANewPicture(benchmark::State& state)
{
    application();
    std::vector<ZuruvEri::VideoFrame> pictures;
    {
        ZuruvEri::VideoFrameReader reader(proxy(), {.pixelFormat = AV_PIX_FMT_RGBA});
        for (int i = 0; i < 2; ++i)
            if (auto picture = reader.next())
                pictures.push_back(std::move(*picture));
    }
    if (pictures.size() < 2) {
        state.SkipWithError("the proxy has no pictures");
        return;
    }
    VideoSurface surface;
    surface.resize(1280, 720);
    surface.show();
    QApplication::processEvents();
    const auto handOut = surface.frameCallback();
    std::vector<double> wall, own;
    std::int64_t frame = 0;
    for (auto _ : state) {
        // Handed over on a thread of its own, as the player's decoding thread does.
        std::thread([&] { handOut(frame, pictures[frame % 2]); }).join();
        ++frame;
        QElapsedTimer clock;
        clock.start();
        const double before = threadMilliseconds();
        surface.repaint();
        own.push_back(threadMilliseconds() - before);
        wall.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
        state.SetIterationTime(wall.back() / 1000);
        QApplication::processEvents();
    }
    state.counters["wall_median_ms"] = percentile(wall, 0.5);
    state.counters["wall_p99_ms"] = percentile(wall, 0.99);
    state.counters["own_median_ms"] = percentile(own, 0.5);
}
BENCHMARK(BM_PaintANewPicture)->UseManualTime()->Iterations(100)->Unit(benchmark::kMillisecond);

/// One paint of the video with every overlay, on the GUI thread, as each new frame costs it.
void BM_PaintVideoWithOverlays(benchmark::State& state)
{
    MediaFixtures::TempFolder settings;
    auto view = openScreen(state, settings);
    if (!view)
        return;
    for (auto _ : state)
        view->videoSurface()->repaint();
}
BENCHMARK(BM_PaintVideoWithOverlays)->Unit(benchmark::kMillisecond);

void BM_PlaybackWithOverlays(benchmark::State& state)
{
    MediaFixtures::TempFolder settings;
    auto view = openScreen(state, settings);
    if (!view)
        return;
    double shownPerSixty = 0;
    for (auto _ : state) {
        view->seek(0);
        waitPainted(*view, 0);
        std::set<std::int64_t> painted;
        const auto connection = QObject::connect(view->videoSurface(), &VideoSurface::framePainted,
                                                 [&](qint64 frame) { painted.insert(frame); });
        QElapsedTimer clock;
        clock.start();
        view->togglePlayback();
        if (!runUntil([&] { return !view->isPlaying(); })) {
            state.SkipWithError("playback did not end");
            return;
        }
        waitPainted(*view, frames - 1);
        QObject::disconnect(connection);
        const double seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
        state.SetIterationTime(seconds);
        shownPerSixty = static_cast<double>(painted.size()) / static_cast<double>(frames - 1) * 60;
    }
    state.counters["frames_shown_per_60"] = shownPerSixty;
}
BENCHMARK(BM_PlaybackWithOverlays)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace
