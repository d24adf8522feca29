// The real main window, offscreen, while the background analysis tracks the body of a swing with
// the real pose model, as the program starts it: a session of swings cut from a real recording
// (people walking, 1080p at 60 frames a second, proxies made as an import makes them) whose
// bodies are not tracked yet, so the window's start-up hands them to the tracker. Meanwhile the
// golfer opens another swing, steps it frame by frame with the arrow keys, plays it and jumps
// about it (ten frames at a time, and to its markers).
//
// For each of those, every turn of the window's thread is watched (the gaps between the ticks of
// a 5 ms timer: an event such as the window manager's ping waits at most one gap), and reported
// as counters in milliseconds:
// - longest_clock, p99_clock: the turn by the clock;
// - longest_own, p99_own: the window thread's own processor time in it;
// - longest_asleep: what is left of a turn once its own time and its wait for a processor (other
//   threads held the cores) are taken away: the time the window's thread waited on something;
// - tracking: 1 when the tracker was at work from the first turn to the last.
// A turn past 100 ms prints where the window's thread was (sampled stacks) to standard error.
//
// Run it on two cores with nothing else on them, as `taskset -c 0,1 bench_App_Responsiveness`:
// the tracker's threads are then the only load beside the window.

#include "App/AppEnvironment.h"
#include "App/LibraryView.h"
#include "App/LibraryViewModel.h"
#include "App/MainWindow.h"
#include "App/RootView.h"
#include "App/SessionAnalysis.h"
#include "BenchApplication.h"
#include "EventLoopWatch.h"
#include "MediaFixtures.h"
#include "Persistence/Timestamp.h"
#include "ReviewUI/LibrarySidebar.h"
#include "ReviewUI/PlayerView.h"
#include "ReviewUI/VideoSurface.h"
#include "ReviewUI/WindowStyle.h"
#include "SidebarRows.h"
#include "SwingModel/LibrarySelection.h"
#include "SwingModel/Uuid.h"
#include "VelloranBuildPaths.h"
#include "ZuruvEri/PoseDetector.h"
#include "ZuruvEri/ProxyGenerator.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <functional>
#include <iostream>
#include <memory>
#include <vector>

namespace fs = std::filesystem;
using AppTestSupport::EventLoopWatch;

namespace {

constexpr std::int64_t framesPerSwing = 240;
/// Swings enough that the tracker is still at work when the last benchmark ends, each of
/// three proxies given to two swings.
constexpr int swingCount = 6;

/// Eight seconds of the test data's real recording of people walking, cut to 16:9 and brought
/// to 1920 × 1080 at 60 frames a second, as a phone's recording of a swing would be.
const fs::path& recording()
{
    static const fs::path path = MediaFixtures::sharedFixture(
        "responsiveness real recording 1080p60 8s v1", "mp4", [](const fs::path& out) {
            MediaFixtures::ffmpeg(
                "-ss 2 -t 8 -i " +
                    MediaFixtures::quoted(std::string(VELLORAN_TEST_DATA_DIR) +
                                          "/opencv/vtest.avi") +
                    " -vf crop=768:432:0:72,scale=1920:1080,fps=60 -an -c:v libx264 -preset "
                    "ultrafast -pix_fmt yuv420p",
                out);
        });
    return path;
}

/// The proxy of source frames `first` … `first` + `framesPerSwing` − 1, made as an import makes
/// it.
fs::path proxyFrom(std::int64_t first)
{
    return MediaFixtures::sharedFixture(
        "responsiveness proxy 1080p60 from " + std::to_string(first) + " v1", "mov",
        [&](const fs::path& out) {
            MediaFixtures::TempFolder work;
            const auto made = ZuruvEri::ProxyGenerator().generate(
                recording(), {first, first + framesPerSwing - 1}, work / "proxy.mov");
            fs::copy_file(made.url, out);
        });
}

bool runUntil(const std::function<bool()>& done, int timeoutMs = 60000);

/// The process's application, a library whose one session holds `swingCount` swings without a
/// body track, each with three markers, and the main window over it, shown: its start-up has
/// handed the session to the tracker.
struct World {
    QTemporaryDir home;
    std::unique_ptr<App::MainWindow> window;
    std::vector<SwingModel::SwingRecord> swings;

    World()
    {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        qputenv("XDG_DATA_HOME", home.filePath("data").toUtf8());
        qputenv("XDG_CONFIG_HOME", home.filePath("config").toUtf8());
        BenchApplication::shared<QApplication>("bench_App_Responsiveness");
        // The program's own style, as it paints.
        QApplication::setStyle(new ReviewUI::WindowStyle);
        // Loaded before anything is watched, as the program has it loaded after its first
        // swing; the loading is the tracker's, not the window's.
        ZuruvEri::PoseDetector::model(ZuruvEri::PoseDetectorOptions{}.model);
        const fs::path root = App::AppEnvironment::defaultLibraryRoot();
        {
            App::AppEnvironment library(root);
            const std::string now = Persistence::Timestamp::now();
            SwingModel::SessionRecord session(
                SwingModel::Uuid::random(), "Range", "", now, recording().string(), std::nullopt,
                std::nullopt, std::nullopt, std::nullopt, std::nullopt, now, now, std::nullopt);
            library.sessions().save(session);
            for (int n = 0; n < swingCount; ++n) {
                const std::string id = SwingModel::Uuid::random();
                const std::int64_t first = (n % 3) * 100;
                SwingModel::SwingRecord swing(
                    id, session.id, n, SwingModel::ViewAngle::faceOn, first,
                    first + framesPerSwing - 1, *SwingModel::FrameDuration::make(1, 60),
                    *SwingModel::DisplaySize::make(1920, 1080), {1, 0, 0, 1, 0, 0},
                    SwingModel::ColorInfo::sdrBT709(), false, "Media/" + id + "/proxy.mov",
                    std::nullopt, SwingModel::AnnotationDocument{1, {}}, std::nullopt, std::nullopt,
                    std::nullopt, std::nullopt, std::nullopt, std::nullopt, now, now, std::nullopt);
                fs::create_directories(library.mediaFolder() / id);
                fs::copy_file(proxyFrom(first), root / swing.proxyPath);
                library.swings().save(swing);
                for (std::int64_t frame : {60, 120, 180})
                    library.markers().save(SwingModel::MarkerRecord(
                        SwingModel::Uuid::random(), id, frame, "Mark", now, now, std::nullopt));
                swings.push_back(swing);
            }
        }
        App::ShellServices services;
        services.libraryRoot = root;
        window = std::make_unique<App::MainWindow>(services);
        window->resize(1440, 900);
        window->show();
        window->activateWindow();
        if (!QTest::qWaitForWindowActive(window.get()))
            std::cerr << "The window never became active: keys go where the focus is.\n";
        // The library opens off the window's thread; its lists once it has.
        runUntil([&] { return library() && swingRow(0).isValid(); });
    }

    App::LibraryView* library() { return window->root().libraryView(); }
    /// The row of the session's `n`th swing (0 the first) in the sidebar.
    QModelIndex swingRow(int n)
    {
        return SidebarRows::row(*library()->sidebar().model(), 1, n + 1);
    }
    bool tracking()
    {
        auto* view = library();
        return view && view->analysis().activity() == App::SessionAnalysis::trackingText;
    }
    ReviewUI::PlayerView* screen()
    {
        auto* view = library();
        return view ? qobject_cast<ReviewUI::PlayerView*>(view->detail()) : nullptr;
    }
};

World*& theWorld()
{
    static World* w = nullptr; // never destroyed: see BenchApplication
    return w;
}

World& world()
{
    if (!theWorld())
        theWorld() = new World;
    return *theWorld();
}

/// Runs the event loop until `done` holds, checked after every batch of events, blocking while
/// there is nothing to do (the watch's timer wakes it every 5 ms).
bool runUntil(const std::function<bool()>& done, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    }
    return true;
}

double milliseconds(std::chrono::nanoseconds t)
{
    return std::chrono::duration<double, std::milli>(t).count();
}

double percentile(std::vector<double> samples, double p)
{
    if (samples.empty())
        return 0;
    std::sort(samples.begin(), samples.end());
    const auto index = static_cast<std::size_t>(p * static_cast<double>(samples.size() - 1) + 0.5);
    return samples[std::min(index, samples.size() - 1)];
}

/// Clicks the `n`th swing's row, as the golfer opens it, and waits for its first picture; then
/// clicks the video, as the golfer does before stepping.
bool openSwing(World& w, int n)
{
    QTreeView* rows = w.library()->sidebar().view();
    const QModelIndex row = w.swingRow(n);
    if (!row.isValid())
        return false;
    rows->scrollTo(row);
    QTest::mouseClick(rows->viewport(), Qt::LeftButton, {}, rows->visualRect(row).center());
    const bool shown = runUntil([&] {
        auto* screen = w.screen();
        return screen && screen->swing().id == w.swings[static_cast<std::size_t>(n)].id &&
               screen->videoSurface()->paintedFrame().has_value();
    });
    if (!shown)
        return false;
    w.screen()->setFocus();
    return true;
}

/// Presses a key on the focused screen and waits until the frame it goes to is painted.
bool press(World& w, Qt::Key key, Qt::KeyboardModifiers modifiers = {})
{
    QTest::keyClick(QApplication::focusWidget(), key, modifiers);
    return runUntil([&] {
        auto* screen = w.screen();
        return screen && screen->videoSurface()->paintedFrame() == screen->playhead().frame();
    });
}

/// Runs `act` while the window thread's turns are watched, and reports them.
void watched(benchmark::State& state, const char* what, const std::function<bool(World&)>& act)
{
    World& w = world();
    if (!runUntil([&] { return w.tracking(); })) {
        state.SkipWithError("the body was never tracked");
        return;
    }
    bool trackedThroughout = true;
    EventLoopWatch watch;
    for (auto _ : state) {
        watch.start();
        const bool done = act(w);
        trackedThroughout = w.tracking();
        watch.stop();
        if (!done) {
            state.SkipWithError("the golfer's steps did not come through");
            return;
        }
    }
    std::vector<double> clock, own;
    double longestAsleep = 0;
    for (const auto& turn : watch.turns()) {
        clock.push_back(milliseconds(turn.clock));
        own.push_back(milliseconds(turn.own));
        longestAsleep = std::max(longestAsleep, milliseconds(turn.asleep()));
    }
    const double longestClock = clock.empty() ? 0 : *std::max_element(clock.begin(), clock.end());
    state.counters["turns"] = static_cast<double>(clock.size());
    state.counters["longest_clock"] = longestClock;
    state.counters["p99_clock"] = percentile(clock, 0.99);
    state.counters["longest_own"] = own.empty() ? 0 : *std::max_element(own.begin(), own.end());
    state.counters["p99_own"] = percentile(own, 0.99);
    state.counters["longest_asleep"] = longestAsleep;
    state.counters["tracking"] = trackedThroughout ? 1 : 0;
    if (longestClock > 100)
        std::cerr << what << ":\n" << watch.longTurnStacks() << std::flush;
}

// From the click on a swing's row to its first picture painted, another swing of the session
// shown before (its screen torn down on the way).
void BM_OpenASwingWhileTheBodyIsTracked(benchmark::State& state)
{
    World& w = world();
    if (!w.screen() && !openSwing(w, 0)) {
        state.SkipWithError("the first swing did not open");
        return;
    }
    watched(state, "Opening a swing", [](World& world) {
        // The next swing of the session after the one on screen.
        int next = 0;
        while (next < swingCount &&
               world.swings[static_cast<std::size_t>(next)].id != world.screen()->swing().id)
            ++next;
        return openSwing(world, (next + 1) % swingCount);
    });
}
BENCHMARK(BM_OpenASwingWhileTheBodyIsTracked)
    ->Iterations(1)
    ->Repetitions(5)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Sixty presses of → and as many of ←, each once the frame before is painted.
void BM_StepASwingWhileTheBodyIsTracked(benchmark::State& state)
{
    World& w = world();
    if (!w.screen() && !openSwing(w, 1)) {
        state.SkipWithError("the swing did not open");
        return;
    }
    watched(state, "Stepping", [](World& world) {
        world.screen()->setFocus();
        for (int i = 0; i < 60; ++i)
            if (!press(world, Qt::Key_Right))
                return false;
        for (int i = 0; i < 60; ++i)
            if (!press(world, Qt::Key_Left))
                return false;
        return true;
    });
}
BENCHMARK(BM_StepASwingWhileTheBodyIsTracked)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Space from the first frame, two seconds of the swing played at its speed, Space again.
void BM_PlayASwingWhileTheBodyIsTracked(benchmark::State& state)
{
    World& w = world();
    if (!w.screen() && !openSwing(w, 1)) {
        state.SkipWithError("the swing did not open");
        return;
    }
    watched(state, "Playing", [](World& world) {
        world.screen()->setFocus();
        world.screen()->requestSeek(0);
        if (!runUntil([&] { return world.screen()->videoSurface()->paintedFrame() == 0; }))
            return false;
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        if (!world.screen()->isPlaying())
            return false;
        QElapsedTimer clock;
        clock.start();
        runUntil([&] { return clock.elapsed() >= 2000; });
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        return !world.screen()->isPlaying();
    });
}
BENCHMARK(BM_PlayASwingWhileTheBodyIsTracked)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Shift+→ across the swing and Shift+← back, ten frames a press, then to each marker by its
// number, each press once the frame before is painted.
void BM_JumpAboutASwingWhileTheBodyIsTracked(benchmark::State& state)
{
    World& w = world();
    if (!w.screen() && !openSwing(w, 1)) {
        state.SkipWithError("the swing did not open");
        return;
    }
    watched(state, "Jumping", [](World& world) {
        world.screen()->setFocus();
        for (int i = 0; i < framesPerSwing / 10; ++i)
            if (!press(world, Qt::Key_Right, Qt::ShiftModifier))
                return false;
        for (int i = 0; i < framesPerSwing / 10; ++i)
            if (!press(world, Qt::Key_Left, Qt::ShiftModifier))
                return false;
        for (Qt::Key marker : {Qt::Key_3, Qt::Key_1, Qt::Key_2, Qt::Key_3, Qt::Key_1})
            if (!press(world, marker))
                return false;
        return true;
    });
}
BENCHMARK(BM_JumpAboutASwingWhileTheBodyIsTracked)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

// The window is closed once the benchmarks are done, while everything it and its workers stand
// on is still there (the pose model, Qt's own statics): the background analysis stopped and
// waited for first.
int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (World* w = theWorld()) {
        if (auto* library = w->library()) {
            library->analysis().cancel();
            library->analysis().waitForTasks();
        }
        w->window.reset();
        App::AppEnvironment::setCurrent(nullptr);
    }
    return 0;
}
