// Analysing a session in the background: ten swings of 2 s at 1080p60 filmed in front of a
// launch monitor's screen go through body tracking, the screen search and the shot reading.
// Beside it, the same media work called directly (the pose detector on every proxy, the
// whole-frame survey and the field reads on the same frames), so the queue's own cost shows as
// `overhead` (queue time over direct time, minus one); the process's peak memory too.

#include "../Packages/ZuruvEri/Tests/LaunchMonitorScreen.h"
#include "BenchApplication.h"

#include "App/SessionAnalysis.h"

#include "AnalysisCore/ShotReadingBuilder.h"
#include "Persistence/LibraryDatabase.h"
#include "Persistence/PoseRepository.h"
#include "Persistence/SessionRepository.h"
#include "Persistence/SwingRepository.h"
#include "ZuruvEri/PanelReader.h"
#include "ZuruvEri/PoseDetector.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <stdexcept>

using namespace ZuruvEriTest;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int swingCount = 10;
constexpr std::int64_t framesPerSwing = 120; // 2 s at 60 fps
constexpr std::int64_t impactFrame = 60;
const std::vector<std::int64_t> readFrames = {0, 7, 14, 21, 29}; // where the reader looks

QCoreApplication& application()
{
    return BenchApplication::shared<QCoreApplication>("bench_App_SessionAnalysis");
}

/// A 2 s, 60 fps 1080p clip of the screen, every frame a key frame like the library's proxies.
std::filesystem::path proxyMovie()
{
    const auto graph = screenFilter({screenShots()[0], screenShots()[1]}, 1) + ",scale=1920:1080";
    return drawnFixture("color=c=black:s=960x540:r=60:d=2", graph,
                        "-c:v libx264 -preset ultrafast -g 1 -crf 20 -pix_fmt yuv420p", "mov");
}

SwingModel::SwingRecord swingRecord(int i)
{
    const std::string id = "SWING-" + std::to_string(i);
    const std::int64_t start = i * 900; // 15 s apart
    return SwingModel::SwingRecord(
        id, "SESSION", i, SwingModel::ViewAngle::faceOn, start, start + framesPerSwing - 1,
        *SwingModel::FrameDuration::make(1, 60), *SwingModel::DisplaySize::make(1920, 1080),
        {1, 0, 0, 1, 0, 0}, SwingModel::ColorInfo::sdrBT709(), false, "Media/" + id + "/proxy.mov",
        std::nullopt, SwingModel::AnnotationDocument{1, {}}, impactFrame, true, std::nullopt,
        std::nullopt, std::nullopt, std::nullopt, "2024-05-01T09:00:00.000Z",
        "2024-05-01T09:00:00.000Z", std::nullopt);
}

/// A fresh folder of its own, so that two runs at once never share a library.
std::filesystem::path freshFolder()
{
    std::string pattern =
        (std::filesystem::temp_directory_path() / "bench-session-analysis-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    return pattern;
}

struct Library {
    std::filesystem::path root = freshFolder();
    std::optional<Persistence::LibraryDatabase> database;

    Library()
    {
        database = Persistence::LibraryDatabase::open(root / "library.sqlite");
        database->migrate();
        Persistence::SessionRepository(*database).save(SwingModel::SessionRecord(
            "SESSION", "Range", "", std::nullopt, (root / "no recording.mov").string(),
            std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
            "2024-05-01T09:00:00.000Z", "2024-05-01T09:00:00.000Z", std::nullopt));
        for (int i = 0; i < swingCount; ++i) {
            const auto swing = swingRecord(i);
            std::filesystem::create_directories((root / swing.proxyPath).parent_path());
            std::filesystem::copy_file(proxyMovie(), root / swing.proxyPath);
            Persistence::SwingRepository(*database).save(swing);
        }
    }
    ~Library() { std::filesystem::remove_all(root); }

    /// Back to nothing analysed.
    void reset() const
    {
        Persistence::SessionRepository(*database).update("SESSION",
                                                         [](auto& s) { s.simProfile.reset(); });
        for (int i = 0; i < swingCount; ++i) {
            const auto id = swingRecord(i).id;
            Persistence::PoseRepository(*database).softDelete(id);
            Persistence::SwingRepository(*database).update(id, [](auto& s) { s.shotData.reset(); });
        }
    }
};

double seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

double peakMegabytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

/// Seconds of each part of the work, summed over the rounds.
struct Times {
    double pose = 0, panel = 0, shots = 0;
    double total() const { return pose + panel + shots; }
};

/// The whole session through the queue; the phases are timed from the activity lines.
bool analyseThroughQueue(const Library& library, Times& times)
{
    library.reset();
    App::SessionAnalysis analysis(library.root, *library.database);
    std::map<std::string, Clock::time_point> started;
    QObject::connect(&analysis, &App::SessionAnalysis::activityChanged, [&] {
        if (analysis.activity())
            started.emplace(*analysis.activity(), Clock::now());
    });
    QEventLoop idle;
    QObject::connect(&analysis, &App::SessionAnalysis::taskRunningChanged, [&] {
        if (!analysis.isTaskRunning())
            idle.quit();
    });
    const auto begin = Clock::now();
    analysis.analyse("SESSION", {});
    idle.exec();
    const auto end = Clock::now();
    if (started.size() != 3)
        return false;
    times.pose += seconds(started.at(App::SessionAnalysis::panelText) - begin);
    times.panel += seconds(started.at(App::SessionAnalysis::shotsText) -
                           started.at(App::SessionAnalysis::panelText));
    times.shots += seconds(end - started.at(App::SessionAnalysis::shotsText));
    return true;
}

/// The same media work, called directly.
void analyseDirectly(const Library& library,
                     const std::vector<ZuruvEri::PanelReader::Field>& fields, Times& times)
{
    const auto rate = *SwingModel::FrameDuration::make(1, 60);
    const auto begin = Clock::now();
    for (int i = 0; i < swingCount; ++i) {
        const auto swing = swingRecord(i);
        benchmark::DoNotOptimize(ZuruvEri::PoseDetector::detect(library.root / swing.proxyPath,
                                                                swing.id, framesPerSwing));
    }
    const auto survey = Clock::now();
    benchmark::DoNotOptimize(ZuruvEri::PanelReader::survey(library.root / swingRecord(0).proxyPath,
                                                           {0, 1, 2}, rate, {{0, 0, 1, 1}}));
    const auto reads = Clock::now();
    for (int i = 1; i < swingCount; ++i)
        benchmark::DoNotOptimize(ZuruvEri::PanelReader::read(
            library.root / swingRecord(i).proxyPath, readFrames, fields, rate));
    const auto end = Clock::now();
    times.pose += seconds(survey - begin);
    times.panel += seconds(reads - survey);
    times.shots += seconds(end - reads);
}

// Rounds alternate which of the two goes first, so a machine whose load drifts weighs on both
// alike.
void BM_AnalyseSessionAgainstDirectCalls(benchmark::State& state)
{
    application();
    const Library library;
    Times warmUp;
    if (!analyseThroughQueue(library, warmUp)) {
        state.SkipWithError("the session was not analysed in full");
        return;
    }
    std::vector<ZuruvEri::PanelReader::Field> fields;
    for (const auto& f : Persistence::SessionRepository(*library.database)
                             .fetch("SESSION")
                             ->simProfile.value_or(SwingModel::SimProfile())
                             .fields)
        fields.push_back({f.id, f.rect, AnalysisCore::ShotReadingBuilder::kind(f.kind)});
    if (fields.size() != 6) {
        state.SkipWithError("the screen's six fields were not found");
        return;
    }

    Times queue, direct;
    std::int64_t rounds = 0;
    for (auto _ : state) {
        const double before = queue.total();
        if (rounds % 2 == 0) {
            analyseThroughQueue(library, queue);
            analyseDirectly(library, fields, direct);
        } else {
            analyseDirectly(library, fields, direct);
            analyseThroughQueue(library, queue);
        }
        state.SetIterationTime(queue.total() - before);
        ++rounds;
    }
    const auto n = static_cast<double>(rounds);
    state.counters["pose_s"] = queue.pose / n;
    state.counters["panel_s"] = queue.panel / n;
    state.counters["shots_s"] = queue.shots / n;
    state.counters["direct_pose_s"] = direct.pose / n;
    state.counters["direct_panel_s"] = direct.panel / n;
    state.counters["direct_shots_s"] = direct.shots / n;
    state.counters["overhead"] = queue.total() / direct.total() - 1;
    state.counters["peak_MB"] = peakMegabytes();
}
BENCHMARK(BM_AnalyseSessionAgainstDirectCalls)
    ->Unit(benchmark::kSecond)
    ->UseManualTime()
    ->Iterations(2);

} // namespace
