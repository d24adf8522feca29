// The inspector's analysis panels bound to real coordinators over a library of one 20-swing
// session: what a pose detection's progress tick costs the panels, beside a change of track
// (which counts the session's undetected swings in the library), and a shot data update of a
// dozen readings whose rows are kept.

#include "App/AnalysisPanelsView.h"
#include "App/AppEnvironment.h"
#include "App/ImpactCalibration.h"
#include "App/LibraryViewModel.h"
#include "App/PoseCoordinator.h"
#include "App/ShotDataCoordinator.h"
#include "App/SimProfileCoordinator.h"
#include "App/SwingReviewModel.h"
#include "BenchApplication.h"

#include "../Packages/ZuruvEri/Tests/MediaFixtures.h"

#include "Persistence/Timestamp.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

/// `prefix` followed by the number.
std::string numbered(const char* prefix, int n)
{
    std::string out(prefix);
    out += std::to_string(n);
    return out;
}

// Each benchmark calls this before it builds a widget, since Qt allows no QWidget without a
// QApplication.
QApplication& application()
{
    return BenchApplication::shared<QApplication>("bench_App_AnalysisPanels");
}

/// A library of one session of 20 swings, none with a pose, the coordinators and the panels
/// showing the first swing.
struct Bound {
    // Members are destroyed from last to first: the view goes before the coordinators it was given
    // by reference, those before the environment, and the folder holding the library after all of
    // them.
    MediaFixtures::TempFolder folder;
    std::shared_ptr<App::AppEnvironment> environment;
    std::unique_ptr<App::LibraryViewModel> library;
    std::unique_ptr<App::SwingReviewModel> markers;
    std::unique_ptr<App::PoseCoordinator> pose;
    std::unique_ptr<App::ShotDataCoordinator> shots;
    std::unique_ptr<App::SimProfileCoordinator> profiles;
    std::unique_ptr<App::ImpactCalibration> impact;
    std::unique_ptr<App::AnalysisPanelsView> view;

    Bound()
    {
        // The 1 overwrites a value already set. The variable belongs to the whole process, so each
        // new `Bound` points it at its own folder before the environment and coordinators are
        // built.
        setenv("XDG_CONFIG_HOME", (folder / "config").c_str(), 1);
        environment = std::make_shared<App::AppEnvironment>(folder / "Library");
        const auto now = Persistence::Timestamp::now();
        environment->sessions().save(SwingModel::SessionRecord(
            "S", "Range", "", now, "/v.mov", std::nullopt, std::nullopt, std::nullopt, std::nullopt,
            std::nullopt, now, now, std::nullopt));
        // Swing i starts at frame 600i, so W0 has frames 0 to 419 and W1 600 to 1019: 420 frames,
        // or 1.75 s at 240 a second, with no overlap. The proxy paths are only names here; no
        // video is written to them.
        for (int i = 0; i < 20; ++i)
            environment->swings().save(SwingModel::SwingRecord(
                numbered("W", i), "S", i, SwingModel::ViewAngle::faceOn, i * 600, i * 600 + 419,
                *SwingModel::FrameDuration::make(1, 240),
                *SwingModel::DisplaySize::make(1920, 1080), {1, 0, 0, 1, 0, 0},
                SwingModel::ColorInfo::sdrBT709(), true, numbered("Media/W", i) + "/proxy.mov",
                std::nullopt, SwingModel::AnnotationDocument{1, {}}, 300, true, std::nullopt,
                std::nullopt, std::nullopt, std::nullopt, now, now, std::nullopt));
        library = std::make_unique<App::LibraryViewModel>(environment);
        markers = std::make_unique<App::SwingReviewModel>(*environment);
        pose = std::make_unique<App::PoseCoordinator>(*environment);
        shots = std::make_unique<App::ShotDataCoordinator>(*environment);
        profiles = std::make_unique<App::SimProfileCoordinator>(*environment);
        impact = std::make_unique<App::ImpactCalibration>(environment);
        // Built after the coordinators, because their pointers are dereferenced here.
        view = std::make_unique<App::AnalysisPanelsView>(
            App::AnalysisPanelsView::Coordinators{*library, *markers, *pose, *shots, *profiles,
                                                  *impact},
            App::AnalysisPanelsView::ScreenCallbacks{});
        // The markers, the pose and the view are each told the swing separately, so all three must
        // name the same one. The fetch is dereferenced unchecked, relying on W0 having been saved
        // above.
        library->reload();
        markers->load("W0");
        pose->load(*environment->swings().fetch("W0"), 300);
        view->showSwing("W0");
    }
};

// The signal is emitted by hand, with no detection running. The time is that of the slots
// connected directly to it: the loop never runs the event loop, so work they leave for later, such
// as a repaint, is not counted.
void BM_PoseProgressTick(benchmark::State& state)
{
    application();
    Bound bound;
    for (auto _ : state)
        emit bound.pose->progressChanged();
}
BENCHMARK(BM_PoseProgressTick)->Unit(benchmark::kMicrosecond);

// No track really changes between emissions, so each iteration meets the same library of 20
// swings.
void BM_PoseTrackChange(benchmark::State& state)
{
    application();
    Bound bound;
    for (auto _ : state)
        emit bound.pose->trackChanged();
}
BENCHMARK(BM_PoseTrackChange)->Unit(benchmark::kMicrosecond);

// The IDs and names depend on the index alone, so two bases give the same fields in the same order
// and differ only in value and text. The text drops any fraction of `base`, so it agrees with the
// value only for whole numbers.
SwingModel::ShotData dozenReadings(double base)
{
    SwingModel::ShotData data;
    data.attribution = SwingModel::ShotData::Attribution::fromNextSwing();
    for (int i = 0; i < 12; ++i) {
        SwingModel::ShotReading r;
        r.fieldID = numbered("F", i);
        r.fieldName = numbered("Field ", i);
        r.unit = "mph";
        r.value = base + i;
        r.rawString = std::to_string(static_cast<int>(base) + i);
        r.agreedFrames = 4;
        r.sampledFrames = 5;
        // Odd indices are read and even ones disagreed, six of each, whatever the base.
        r.state = i % 2 ? SwingModel::ShotReading::State::read
                        : SwingModel::ShotReading::State::disagreed;
        data.readings.push_back(r);
    }
    return data;
}

void BM_ShotDataUpdate(benchmark::State& state)
{
    application();
    ReviewUI::ShotDataPanel panel;
    ReviewUI::ShotDataInput input;
    std::vector<SwingModel::SimField> fields;
    // The IDs F0 to F11 are those `dozenReadings` gives, so each reading has its field in the
    // profile.
    for (int i = 0; i < 12; ++i)
        fields.push_back({numbered("F", i),
                          numbered("Field ", i),
                          "mph",
                          SwingModel::SimFieldKind::integer({1, 4}),
                          {0.05 * i, 0.1, 0.05, 0.05}});
    input.profile =
        SwingModel::SimProfile("Bay", *SwingModel::DisplaySize::make(1920, 1080), fields);
    // Both sets are made before the loop, so building their strings is not timed; copying one into
    // the input is.
    const auto a = dozenReadings(100), b = dozenReadings(200);
    bool flip = false;
    for (auto _ : state) {
        // The flag turns before it is tested, so the first pass takes `a` and the next `b`: F3
        // goes 103, 203, 103. Each call thus brings values that differ from the last ones.
        input.data = (flip = !flip) ? a : b;
        panel.setInput(input);
    }
}
BENCHMARK(BM_ShotDataUpdate)->Unit(benchmark::kMicrosecond);

} // namespace
