// The shell's start-up and its settings window, on a library of 10,000 swings.
#include "App/AppEnvironment.h"
#include "App/AppSettings.h"
#include "App/InstanceLock.h"
#include "App/LibraryView.h"
#include "App/LibraryViewModel.h"
#include "App/MainWindow.h"
#include "App/RootView.h"
#include "App/SettingsWindow.h"
#include "BenchApplication.h"
#include "PeakMemory.h"
#include "Persistence/InMemorySecretBackend.h"
#include "Persistence/Timestamp.h"
#include "SwingModel/Uuid.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <optional>

namespace {

// Times a shell start until its window is painted, the opening of the settings window, the shaft
// label count behind it, and a start that finds its lock path taken. The first three share one
// seeded library, built on first use and kept for the process, while the lock benchmark works in a
// temporary folder of its own. Two of them also set the process-wide current environment and clear
// it again, so that none is left for whatever runs next. Set-up stays outside the measured loops,
// and bookkeeping inside them runs with the timer paused.
constexpr int sessionCount = 500;
constexpr int swingsPerSession = 20;

/// The process's application and a library of 10,000 swings in 500 sessions, made once.
struct World {
    QTemporaryDir home;
    std::filesystem::path root;

    // The order matters: Qt reads the platform name when the application is constructed, and the
    // XDG folders must point into the temporary home before the library root is asked for. The
    // environment used for seeding is local, so it is gone before a benchmark opens the library
    // again.
    World()
    {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        qputenv("XDG_DATA_HOME", home.filePath("data").toUtf8());
        qputenv("XDG_CONFIG_HOME", home.filePath("config").toUtf8());
        BenchApplication::shared<QApplication>("bench_App_Shell");
        root = App::AppEnvironment::defaultLibraryRoot();
        App::AppEnvironment library(root);
        const std::string now = Persistence::Timestamp::now();
        for (int s = 0; s < sessionCount; ++s) {
            SwingModel::SessionRecord session(SwingModel::Uuid::random(),
                                              "Session " + std::to_string(s), "", now, "/v.mov",
                                              std::nullopt, std::nullopt, std::nullopt,
                                              std::nullopt, std::nullopt, now, now, std::nullopt);
            library.sessions().save(session);
            for (int n = 0; n < swingsPerSession; ++n) {
                const std::string id = SwingModel::Uuid::random();
                // Each swing spans 300 frames, 2.5 s at 120 fps, and starts 200 after the one
                // before: swing 0 covers 0 to 299 and swing 1 covers 200 to 499. The media paths
                // are only recorded; this loop writes no files for them.
                library.swings().save(SwingModel::SwingRecord(
                    id, session.id, n, SwingModel::ViewAngle::downTheLine, n * 200, n * 200 + 299,
                    *SwingModel::FrameDuration::make(1, 120),
                    *SwingModel::DisplaySize::make(1920, 1080), {1, 0, 0, 1, 0, 0},
                    SwingModel::ColorInfo::sdrBT709(), true, "Media/" + id + "/proxy.mov",
                    "Media/" + id + "/filmstrip.heic", SwingModel::AnnotationDocument{1, {}},
                    std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                    std::nullopt, now, now, std::nullopt));
            }
        }
    }
};

// The static is built on the first call, which the callers make before their timed loop, so
// seeding is not measured and repeated runs reuse the same rows.
World& world()
{
    static World w;
    return w;
}

// Runs the event loop in slices of at most about 5 ms until the condition holds. There is no time
// limit, so the condition must be one that event handling eventually makes true.
void settle(const std::function<bool()>& done)
{
    while (!done())
        QApplication::processEvents(QEventLoop::AllEvents, 5);
}

// From the window shown to the library listed in it and painted: the opening text, the
// library's opening, the window's construction with its coordinators, the start-up reload.
void BM_LaunchToMainWindowPainted(benchmark::State& state)
{
    World& w = world();
    for (auto _ : state) {
        App::ShellServices services;
        services.libraryRoot = w.root;
        App::MainWindow window(services);
        window.resize(1180, 760);
        window.show();
        // The view pointer is null until the library view exists, so it is tested before the model
        // is read.
        settle([&] {
            auto* library = window.root().libraryView();
            return library && library->model().sessions().size() == sessionCount;
        });
        // Paints at once, inside the timed part, where update() would only queue a paint event.
        window.repaint();
        state.PauseTiming();
        window.close();
        App::AppEnvironment::setCurrent(nullptr);
        state.ResumeTiming();
    }
    state.counters["swings"] = sessionCount * swingsPerSession;
}
BENCHMARK(BM_LaunchToMainWindowPainted)->Unit(benchmark::kMillisecond)->UseRealTime();

// From "Settings…" to the window painted, with the library open.
void BM_OpenSettingsWindow(benchmark::State& state)
{
    World& w = world();
    App::AppEnvironment::setCurrent(std::make_shared<App::AppEnvironment>(w.root));
    // The defaults file lies beside the library in the temporary home and secrets stay in memory,
    // so the user's own settings and keyring are not involved.
    App::AppSettings settings(
        std::make_shared<Persistence::UserDefaults>(w.root.parent_path() / "defaults.json"),
        Persistence::KeychainStore("app.velloran.Velloran",
                                   std::make_shared<Persistence::InMemorySecretBackend>()));
    for (auto _ : state) {
        // Held in an optional so that the window can be destroyed while the timer is paused.
        std::optional<App::SettingsWindow> window(std::in_place, settings,
                                                  App::SettingsWindow::ShowInFileManager{},
                                                  App::SettingsWindow::FolderChooser{});
        window->show();
        window->repaint();
        state.PauseTiming();
        window.reset();
        state.ResumeTiming();
    }
    App::AppEnvironment::setCurrent(nullptr);
}
BENCHMARK(BM_OpenSettingsWindow)->Unit(benchmark::kMillisecond)->UseRealTime();

// The settings window's count of drawn shaft labels, on its worker: every session, swing and
// placement list read.
void BM_CountShaftLabelsOffTheWindow(benchmark::State& state)
{
    World& w = world();
    const App::AppEnvironment library(w.root);
    for (auto _ : state)
        benchmark::DoNotOptimize(App::SettingsWindow::shaftLabelCount(library));
}
BENCHMARK(BM_CountShaftLabelsOffTheWindow)->Unit(benchmark::kMillisecond)->UseRealTime();

// A start whose lock path holds a 1 GB file (sparse) or a lock file of the usual few lines, held
// by a holder that does not answer: the time to the start's answer and the memory it adds.
void BM_StartBesideWhatStandsAtTheLockPath(benchmark::State& state)
{
    // Repeated here because this benchmark does not call world() and may be the only one run.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    BenchApplication::shared<QApplication>("bench_App_Shell");
    QTemporaryDir folder;
    const std::filesystem::path root = folder.filePath("app.velloran.Velloran").toStdString();
    const std::filesystem::path lock = root.string() + ".lock";
    std::unique_ptr<App::InstanceLock> holder;
    if (state.range(0) > 0) {
        std::ofstream(lock).close();
        std::filesystem::resize_file(lock, static_cast<std::uintmax_t>(state.range(0)));
    } else {
        holder = std::move(App::InstanceLock::acquire(root).lock);
        // The lock stays held while nobody answers on it.
        holder->stopListening();
    }
    std::int64_t growthKiB = 0;
    bool turnedAway = true;
    for (auto _ : state) {
        state.PauseTiming();
        PeakMemory::reset();
        // Growth is the later peak minus what is resident now: 50,000 KiB before and a peak of
        // 50,400 gives 400. The largest of the iterations is reported.
        const auto before = PeakMemory::statusKiB("VmRSS:");
        state.ResumeTiming();
        turnedAway = turnedAway &&
                     App::InstanceLock::acquire(root).outcome == App::InstanceLock::Outcome::busy;
        state.PauseTiming();
        growthKiB = std::max(growthKiB, PeakMemory::statusKiB("VmHWM:") - before);
        state.ResumeTiming();
    }
    state.counters["file_MiB"] = static_cast<double>(state.range(0)) / (1 << 20);
    state.counters["turned_away"] = turnedAway ? 1 : 0;
    state.counters["peak_growth_KiB"] = static_cast<double>(growthKiB);
}
// Argument 0 selects the held lock file, and 2^30 the sparse file, reported as 1024 MiB. Real time
// is used because waiting on a silent holder costs little processor time.
BENCHMARK(BM_StartBesideWhatStandsAtTheLockPath)
    ->Arg(0)
    ->Arg(std::int64_t(1) << 30)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
