// The library screens on a big library: the sidebar's first paint and reload over 10,000 swings,
// the import sheet's strike finding on a ten-minute recording, and switching the trends
// screen's measure over 500 swings.

#include "BenchApplication.h"
#include "ReviewUI/LibrarySidebar.h"
#include "ReviewUI/SwingProgressView.h"

#include "../Packages/ZuruvEri/Tests/MediaFixtures.h"

#include "AnalysisCore/TrendSource.h"
#include "ZuruvEri/ImpactAnalyzer.h"

#include <QApplication>
#include <QComboBox>
#include <QTreeView>

#include <benchmark/benchmark.h>

#include <fstream>
#include <map>
#include <memory>

namespace {

// Qt needs a QApplication before the first widget is built, so the benchmarks here that make
// widgets call this first. The strike finding makes none and does without it.
QApplication& application()
{
    return BenchApplication::shared<QApplication>("bench_ReviewUI_Library");
}

using SwingModel::SessionRecord;
using SwingModel::SwingRecord;

// The id "S" + n is what swing() writes into its swings as their session, so the two must keep the
// same form.
SessionRecord session(int n)
{
    // The month runs from 01 to 09 and the day from 10 to 19, so the text stays a valid date for
    // any n from 0 up: session 150 gets 2026-07-10. The pair repeats after 90 sessions, so times
    // are neither unique nor in the order of n.
    const std::string time =
        "2026-0" + std::to_string(1 + n % 9) + "-1" + std::to_string(n % 10) + "T09:00:00.000Z";
    return SessionRecord("S" + std::to_string(n), "Session " + std::to_string(n), "", time,
                         "/v.mov", std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                         std::nullopt, time, time, std::nullopt);
}

// Swing 2 of a session runs from frame 400 to 549 and the next starts at 600, so the swings of one
// session never overlap. The id joins both numbers ("W150-25"), which keeps it unique across the
// library and lets a benchmark select a swing by name.
SwingRecord swing(int sessionIndex, int ordinal)
{
    const std::string id = "W" + std::to_string(sessionIndex) + "-" + std::to_string(ordinal);
    return SwingRecord(
        id, "S" + std::to_string(sessionIndex), ordinal, SwingModel::ViewAngle::faceOn,
        ordinal * 200, ordinal * 200 + 149, *SwingModel::FrameDuration::make(1, 240),
        *SwingModel::DisplaySize::make(1920, 1080), {1, 0, 0, 1, 0, 0},
        SwingModel::ColorInfo::sdrBT709(), true, "Media/" + id + "/proxy.mov",
        "Media/" + id + "/filmstrip.heic", SwingModel::AnnotationDocument{1, {}}, std::nullopt,
        std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
        "2026-05-01T09:00:00.000Z", "2026-05-01T09:00:00.000Z", std::nullopt);
}

/// 200 sessions of 50 swings.
struct BigLibrary {
    std::vector<SessionRecord> sessions;
    // Keyed by session id. Each session has an entry, which the sidebar's lookup relies on, as
    // at() throws for an unknown id.
    std::map<std::string, std::vector<SwingRecord>> swings;
    BigLibrary()
    {
        for (int s = 0; s < 200; ++s) {
            sessions.push_back(session(s));
            auto& list = swings[sessions.back().id];
            for (int w = 0; w < 50; ++w)
                list.push_back(swing(s, w));
        }
    }
};

const BigLibrary& bigLibrary()
{
    // Built on the first call and kept until the program ends, so the benchmarks share one copy
    // and the sidebars can hold pointers into it.
    static const BigLibrary library;
    return library;
}

std::unique_ptr<ReviewUI::LibrarySidebar> makeSidebar()
{
    const auto& library = bigLibrary();
    // The lookup hands out a pointer to the stored list, not a copy, so the library must outlive
    // the sidebar and stay unchanged. The callbacks for actions do nothing.
    auto sidebar = std::make_unique<ReviewUI::LibrarySidebar>(ReviewUI::LibrarySidebar::Inputs{
        [&library](const std::string& id) { return &library.swings.at(id); },
        [](const std::string& relative) { return std::filesystem::path("/library") / relative; },
        [](auto) {}, [](const auto&) {}, [](const auto&) {},
        [](const auto&) { return std::string(); }});
    sidebar->resize(320, 900);
    return sidebar;
}

// Building the sidebar, loading 10,000 swings and painting its first screen.
void BM_SidebarFirstPaint(benchmark::State& state)
{
    application();
    // Builds the library before the loop, or the first iteration would be charged for making
    // 10,000 records.
    bigLibrary();
    for (auto _ : state) {
        auto sidebar = makeSidebar();
        sidebar->setSessions(bigLibrary().sessions);
        sidebar->show();
        // grab() renders at once, so layout and painting fall inside the timed part instead of
        // waiting for the event loop.
        const QImage first = sidebar->grab().toImage();
        benchmark::DoNotOptimize(first.constBits());
        // Taking the sidebar down, and the events that leaves behind, is kept out of the time.
        state.PauseTiming();
        sidebar.reset();
        QApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_SidebarFirstPaint)->Unit(benchmark::kMillisecond)->Iterations(5);

// A reload of the same 10,000 swings with a swing selected deep in the list, repainted.
void BM_SidebarReload(benchmark::State& state)
{
    application();
    auto sidebar = makeSidebar();
    sidebar->setSessions(bigLibrary().sessions);
    sidebar->setSelection(SwingModel::LibrarySelection::forSwing("W150-25"));
    sidebar->show();
    // Gets the first layout and paint over with before the loop, which then times reloads only.
    sidebar->grab();
    for (auto _ : state) {
        sidebar->setSessions(bigLibrary().sessions);
        // repaint() paints before it returns. update() would only queue a paint, and no event loop
        // runs here to deliver it.
        sidebar->view()->viewport()->repaint();
    }
}
BENCHMARK(BM_SidebarReload)->Unit(benchmark::kMillisecond)->Iterations(10);

// A reload after an import added a session of 10 swings at the top, and after it was deleted:
// the rows change shape, so the view lays them out again.
void BM_SidebarReloadChangedShape(benchmark::State& state)
{
    application();
    auto library = bigLibrary();
    auto grown = library.sessions;
    // Number 999 lies outside the library's 0 to 199, so its id cannot clash with an existing
    // session.
    grown.insert(grown.begin(), session(999));
    // A map of its own, because the shared library is const and has no S999. The entry stays while
    // the shorter list is on show, so lookups work for both shapes.
    std::map<std::string, std::vector<SwingRecord>> swings = library.swings;
    for (int w = 0; w < 10; ++w)
        swings["S999"].push_back(swing(999, w));
    // makeSidebar() would look swings up in the shared library, where at() throws for S999. The
    // map is declared before the sidebar and so outlives the pointers handed to it.
    auto sidebar = std::make_unique<ReviewUI::LibrarySidebar>(ReviewUI::LibrarySidebar::Inputs{
        [&swings](const std::string& id) { return &swings.at(id); },
        [](const std::string& relative) { return std::filesystem::path("/library") / relative; },
        [](auto) {}, [](const auto&) {}, [](const auto&) {},
        [](const auto&) { return std::string(); }});
    sidebar->resize(320, 900);
    sidebar->setSessions(library.sessions);
    sidebar->setSelection(SwingModel::LibrarySelection::forSwing("W150-25"));
    sidebar->show();
    sidebar->grab();
    // Whether the grown list is on show. The short one was loaded above, so the first iteration
    // adds the session, the second removes it, and every reload changes the rows.
    bool big = false;
    for (auto _ : state) {
        sidebar->setSessions(big ? library.sessions : grown);
        sidebar->view()->viewport()->repaint();
        big = !big;
    }
}
BENCHMARK(BM_SidebarReloadChangedShape)->Unit(benchmark::kMillisecond)->Iterations(10);

// The highest resident memory of the whole process so far, as Linux reports it; benchmarks run
// earlier in the same process count too. Gives 0 where the file or the entry does not exist.
long peakResidentKilobytes()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6));
    return 0;
}

// What the import sheet runs to propose swings: the strikes of a ten-minute recording with a
// shot every 20 seconds.
void BM_ImportSheetStrikeFinding(benchmark::State& state)
{
    using MediaFixtures::Sound;
    const auto recording =
        MediaFixtures::sharedFixture("libscreens ten minutes of strikes v1", "mp4", [](auto& p) {
            std::vector<Sound> sounds;
            // Strikes at 10.35 s, 30.35 s and so on up to 590.35 s: 30 in all. Every third, from
            // 30.35 s on, is a mat sound, which makes 10 mat and 20 ball strikes to read the
            // "swings" counter against.
            for (int s = 10; s < 600; s += 20)
                sounds.push_back({s % 60 == 30 ? Sound::mat : Sound::ball, s + 0.35});
            MediaFixtures::strikeMovie(p, sounds, 600, "-c:a aac -b:a 128k",
                                       "color=c=gray:s=64x48:r=30");
        });
    std::size_t found = 0;
    for (auto _ : state) {
        const auto result = ZuruvEri::ImpactAnalyzer::analyse(
            recording, AnalysisCore::ImpactDetection::recordingSettings,
            AnalysisCore::SwingSegmentation::importWindow);
        found = result.swings.size();
    }
    state.counters["swings"] = static_cast<double>(found);
    state.counters["peak_MB"] = static_cast<double>(peakResidentKilobytes()) / 1024;
}
BENCHMARK(BM_ImportSheetStrikeFinding)->Unit(benchmark::kMillisecond)->Iterations(3);

// Switching the trends screen to a measure it has not drawn yet, over 20 sessions of 25 swings
// with launch-monitor numbers: the trend is built by the real statistics and drawn.
void BM_TrendsMetricSwitch(benchmark::State& state)
{
    application();
    std::vector<SessionRecord> sessions;
    std::map<std::string, std::vector<SwingRecord>> swings;
    const std::vector<std::string> names = {"Ball speed", "Carry", "Spin"};
    for (int s = 0; s < 20; ++s) {
        SessionRecord record = session(s);
        std::vector<SwingModel::SimField> fields;
        // The name is the same in every session but the id is not ("Carry3" in session 3), so a
        // field id alone does not link readings across sessions.
        for (const auto& name : names)
            fields.push_back({name + std::to_string(s), name, "mph",
                              SwingModel::SimFieldKind::decimal({1, 3}, 1),
                              SwingModel::NormalizedRect{0, 0, 0.1, 0.1}});
        record.simProfile =
            SwingModel::SimProfile("Bay", *SwingModel::DisplaySize::make(1920, 1080), fields);
        auto& list = swings[record.id];
        for (int w = 0; w < 25; ++w) {
            SwingRecord r = swing(s, w);
            SwingModel::ShotData shot;
            for (const auto& field : fields) {
                SwingModel::ShotReading reading;
                reading.fieldID = field.id;
                reading.fieldName = field.name;
                // Spreads the values over 100 to 149: session 3, swing 10 gives 100 + 51 % 50 =
                // 101. The three fields of one swing share the value.
                reading.value = 100 + (s * 7 + w * 3) % 50;
                reading.rawString = std::to_string(*reading.value);
                shot.readings.push_back(reading);
            }
            r.shotData = shot;
            list.push_back(r);
        }
        sessions.push_back(record);
    }
    ReviewUI::SwingProgressView::Inputs inputs;
    inputs.metrics = AnalysisCore::TrendSource::metrics(sessions);
    inputs.metricID = inputs.metrics.front().id;
    // Holds sessions and swings by reference; both are declared before the view and outlive it.
    // The inner lookup returns its list by value, so each call copies a session's 25 swings.
    inputs.trend = [&](const std::string& id, std::optional<SwingModel::Club> club) {
        return AnalysisCore::TrendSource::trend(
            id, club, sessions, [&](const std::string& s) { return swings.at(s); },
            [](const SwingRecord&) {
                return std::optional<AnalysisCore::TrendSource::Measured>(
                    AnalysisCore::TrendSource::Measured{3.0, 4.0});
            });
    };
    ReviewUI::SwingProgressView view(inputs);
    view.resize(900, 1000);
    view.show();
    view.grab();
    // Alternates between entries 1 and 2 and never picks 0, since the inputs name the first metric
    // and a combo box signals only a real change of index.
    int next = 1;
    for (auto _ : state) {
        state.PauseTiming();
        view.setInputs(inputs); // the library changed: nothing is kept
        QApplication::processEvents();
        // Found again after setInputs(), with the clock stopped, so no pointer is kept across the
        // change and the search is not timed.
        auto* picker = view.widget()->findChild<QComboBox*>("metricPicker");
        state.ResumeTiming();
        picker->setCurrentIndex(next);
        view.grab();
        next = next == 1 ? 2 : 1;
    }
}
BENCHMARK(BM_TrendsMetricSwitch)->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace
