// The cost of reading a launch monitor's six numbers off one frame.

#include "../Packages/ZuruvEri/Tests/LaunchMonitorScreen.h"

#include "ZuruvEri/PanelReader.h"

#include <benchmark/benchmark.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

using namespace ZuruvEri;
using namespace ZuruvEriTest;

namespace {

const cv::Mat& screenFrame()
{
    static const cv::Mat frame = [] {
        cv::Mat bgr = cv::imread(screenImage(screenShots()[0]).string(), cv::IMREAD_COLOR), bgra;
        cv::cvtColor(bgr, bgra, cv::COLOR_BGR2BGRA);
        return bgra;
    }();
    return frame;
}

// Six fields on one decoded frame, with the job's engine already loaded.
void BM_ReadSixFieldsOnOneFrame(benchmark::State& state)
{
    const auto& frame = screenFrame();
    if (frame.empty()) {
        state.SkipWithError("could not render the screen with ffmpeg");
        return;
    }
    const auto fields = screenReadFields();
    TextRecognizer recognizer;
    for (auto _ : state) {
        for (const auto& field : fields)
            benchmark::DoNotOptimize(
                PanelReader::readField(recognizer, frame, field.rect, field.kind));
    }
}
BENCHMARK(BM_ReadSixFieldsOnOneFrame)->Unit(benchmark::kMillisecond);

// One field whose text is no value of the shape it is read as (a whole number read as a sided
// value): what giving it up costs, every other scale tried in turn.
void BM_ReadAFieldThatIsNoValueOfItsShape(benchmark::State& state)
{
    const auto& frame = screenFrame();
    if (frame.empty()) {
        state.SkipWithError("could not render the screen with ffmpeg");
        return;
    }
    const auto spin = screenReadFields()[3];
    const auto sided = AnalysisCore::ShotFieldKind::sided("R", "L", {1, 3}, 1);
    TextRecognizer recognizer;
    for (auto _ : state)
        benchmark::DoNotOptimize(PanelReader::readField(recognizer, frame, spin.rect, sided));
}
BENCHMARK(BM_ReadAFieldThatIsNoValueOfItsShape)->Unit(benchmark::kMillisecond);

// The whole call: the gate, the engine, opening the proxy and decoding from one second before
// frame 45 (a key frame every 15 frames), then the six fields.
void BM_ReadCallSixFieldsOneFrame(benchmark::State& state)
{
    static const auto movie = screenMovie();
    const auto fields = screenReadFields();
    const auto rate = *SwingModel::FrameDuration::make(1, 30);
    for (auto _ : state)
        benchmark::DoNotOptimize(PanelReader::read(movie, {45}, fields, rate));
}
BENCHMARK(BM_ReadCallSixFieldsOneFrame)->Unit(benchmark::kMillisecond);

// Loading the engine, which a job does once.
void BM_LoadEngine(benchmark::State& state)
{
    for (auto _ : state) {
        TextRecognizer recognizer;
        benchmark::DoNotOptimize(&recognizer);
    }
}
BENCHMARK(BM_LoadEngine)->Unit(benchmark::kMillisecond);

// A survey of the whole frame.
void BM_SurveyWholeFrame(benchmark::State& state)
{
    const auto& frame = screenFrame();
    if (frame.empty()) {
        state.SkipWithError("could not render the screen with ffmpeg");
        return;
    }
    TextRecognizer recognizer;
    for (auto _ : state)
        benchmark::DoNotOptimize(PanelReader::surveyFrame(recognizer, frame, {{0, 0, 1, 1}}));
}
BENCHMARK(BM_SurveyWholeFrame)->Unit(benchmark::kMillisecond);

} // namespace
