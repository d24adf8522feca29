// The comparison screen on two 1080p60 proxies made by the proxy generator, in a window of
// 1000 × 700: how soon both sides first show a picture once the screen is made (target: at most
// 300 ms), and from a right-arrow key press to both sides painted with their new frames (target:
// at most 50 ms at the median, "median_ms"); and one repaint of the pictures on show, side by
// side and laid over each other, in the window thread's own processor time ("own_median_ms").

#include "../Packages/ZuruvEri/Tests/MediaFixtures.h"
#include "BenchApplication.h"

#include "ReviewUI/ComparisonView.h"
#include "ZuruvEri/ProxyGenerator.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QThread>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <memory>

namespace {

namespace fs = std::filesystem;
using AnalysisCore::PPosition;
using AnalysisCore::PPositionName;

void ensureApplication()
{
    BenchApplication::shared<QApplication>("bench_ReviewUI_Comparison");
}

struct Proxies {
    MediaFixtures::TempFolder folder;
    fs::path left, right;
    bool ready = false;
    Proxies()
    {
        try {
            const auto a = MediaFixtures::makeMovie(folder / "a.mp4", 2, "1920x1080", "60",
                                                    "libx264", true, "-preset ultrafast");
            const auto b = MediaFixtures::ffmpeg("-f lavfi -i smptehdbars=s=1920x1080:r=60:d=2 "
                                                 "-c:v libx264 -preset ultrafast -pix_fmt yuv420p",
                                                 folder / "b.mp4");
            ZuruvEri::ProxyGenerator generator;
            left = folder / "left.mov";
            right = folder / "right.mov";
            generator.generate(a, {0, 119}, left);
            generator.generate(b, {0, 119}, right);
            ready = true;
        } catch (const std::exception&) {
        }
    }
};

Proxies& proxies()
{
    static Proxies p;
    return p;
}

std::vector<PPosition> positions(std::int64_t p4, std::int64_t p7)
{
    std::vector<PPosition> out;
    for (int i = 0; i < 10; ++i)
        out.push_back(PPosition::missing(static_cast<PPositionName>(i),
                                         PPosition::Reason::notFoundInThisSwing));
    out[0] = PPosition::found(PPositionName::p1, 0);
    out[3] = PPosition::found(PPositionName::p4, p4);
    out[6] = PPosition::found(PPositionName::p7, p7);
    return out;
}

std::unique_ptr<ReviewUI::ComparisonView> makeScreen()
{
    const auto side = [](std::string id, const fs::path& url, std::int64_t p4, std::int64_t p7) {
        return ReviewUI::ComparisonSide{
            std::move(id), "Swing",      "",
            url,           120,          *SwingModel::FrameDuration::make(1, 60),
            16.0 / 9.0,    std::nullopt, positions(p4, p7)};
    };
    auto view = std::make_unique<ReviewUI::ComparisonView>(
        side("L", proxies().left, 60, 100), side("R", proxies().right, 50, 110), [] {});
    view->resize(1000, 700);
    view->show();
    return view;
}

/// Processes events until both sides have painted the frames the screen asked for.
bool waitForBothSides(const ReviewUI::ComparisonView& view)
{
    QElapsedTimer timer;
    timer.start();
    while (!(view.paintedLeftFrame() == view.playheadFrame() &&
             view.paintedRightFrame() == view.rightFrame())) {
        if (timer.elapsed() > 10000)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 1);
        QThread::usleep(200);
    }
    return true;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

void BM_FirstPicturesOfBothSides(benchmark::State& state)
{
    ensureApplication();
    if (!proxies().ready) {
        state.SkipWithError("could not make the proxies");
        return;
    }
    std::vector<double> times;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        auto view = makeScreen();
        if (!waitForBothSides(*view)) {
            state.SkipWithError("the first pictures never came");
            return;
        }
        times.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count());
    }
    state.counters["median_ms"] = median(times);
}
BENCHMARK(BM_FirstPicturesOfBothSides)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(10);

void BM_StepBothSidesPainted(benchmark::State& state)
{
    ensureApplication();
    if (!proxies().ready) {
        state.SkipWithError("could not make the proxies");
        return;
    }
    auto view = makeScreen();
    waitForBothSides(*view);
    std::vector<double> times;
    int direction = 1;
    for (auto _ : state) {
        if (view->playheadFrame() >= 118)
            direction = -1;
        else if (view->playheadFrame() <= 1)
            direction = 1;
        const auto start = std::chrono::steady_clock::now();
        QKeyEvent press(QEvent::KeyPress, direction > 0 ? Qt::Key_Right : Qt::Key_Left,
                        Qt::NoModifier);
        QApplication::sendEvent(view.get(), &press);
        if (!waitForBothSides(*view)) {
            state.SkipWithError("a step was never painted");
            return;
        }
        times.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count());
    }
    state.counters["median_ms"] = median(times);
}
BENCHMARK(BM_StepBothSidesPainted)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(100);

/// The calling thread's own processor time.
double threadMilliseconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

/// One repaint of what the layout shows (both sides, or the overlay with its ghost), the pictures
/// already there: what the window thread spends, and waits, for each paint.
void BM_RepaintPictures(benchmark::State& state)
{
    ensureApplication();
    if (!proxies().ready) {
        state.SkipWithError("could not make the proxies");
        return;
    }
    const bool overlay = state.range(0) == 1;
    auto view = makeScreen();
    view->seek(30);
    if (!waitForBothSides(*view)) {
        state.SkipWithError("the pictures never came");
        return;
    }
    view->setLayout(overlay ? ReviewUI::ComparisonView::Layout::overlay
                            : ReviewUI::ComparisonView::Layout::sideBySide);
    std::vector<QWidget*> canvases;
    for (const char* name : overlay ? std::vector<const char*>{"overlayVideo"}
                                    : std::vector<const char*>{"leftVideo", "rightVideo"})
        canvases.push_back(view->findChild<QWidget*>(name));
    // Whatever the first paints of this layout set going has come back.
    for (int i = 0; i < 50; ++i) {
        for (QWidget* canvas : canvases)
            canvas->repaint();
        QApplication::processEvents(QEventLoop::AllEvents, 1);
        QThread::usleep(2000);
    }
    std::vector<double> wall, own;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        const double before = threadMilliseconds();
        for (QWidget* canvas : canvases)
            canvas->repaint();
        own.push_back(threadMilliseconds() - before);
        wall.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
        state.SetIterationTime(wall.back() / 1000);
        QApplication::processEvents();
    }
    state.counters["wall_median_ms"] = median(wall);
    state.counters["own_median_ms"] = median(own);
}
BENCHMARK(BM_RepaintPictures)
    ->ArgName("overlay")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Iterations(100)
    ->Unit(benchmark::kMillisecond);

} // namespace
