// The coaching client's cost. "AskToFirstRequestByte": from asking about a swing of a 1080p60
// proxy (all-intra HEVC, as an import writes it) to the moment the request starts on its way: ten
// key-frame stills extracted (at most 1024 high), encoded as JPEG 0.8, and the request body built
// (target 1.5 s). "ClientOverhead": building, serialising and reading one request of those ten
// stills against a reply handed back in process, so the figure is the client's own work (target 50
// ms). "LocalRoundTrip": the same through libcurl to the local HTTPS stand-in of the service, a new
// TLS connection each time; it includes the stand-in's own time (Python), so it is an upper bound.

#include "../Packages/Coaching/Tests/CoachingTestSupport.h"
#include "../Packages/Coaching/Tests/LocalCoachingServer.h"
#include "../Packages/ZuruvEri/Tests/MediaFixtures.h"

#include "AnalysisCore/KeyFrameSelection.h"
#include "Coaching/AnthropicProvider.h"
#include "Coaching/CurlTransport.h"
#include "ZuruvEri/KeyFrameExtractor.h"
#include "ZuruvEri/ProxyGenerator.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>

using namespace Coaching;
using Clock = std::chrono::steady_clock;

namespace {

/// A two-second 1080p60 swing's proxy, made as an import makes it.
const std::filesystem::path& proxy()
{
    static const auto path = MediaFixtures::sharedFixture(
        "coaching-bench-proxy-of-1080p60-2s-x264", "mov", [](const auto& output) {
            MediaFixtures::TempFolder folder;
            const auto source = MediaFixtures::makeMovie(folder / "swing.mp4", 2, "1920x1080", "60",
                                                         "libx264", false, "-preset ultrafast");
            ZuruvEri::ProxyGenerator().generate(source, {0, 119}, output);
        });
    return path;
}

const auto frameDuration = *SwingModel::FrameDuration::make(1, 60);

std::vector<AnalysisCore::PPosition> tenPositions()
{
    std::vector<AnalysisCore::PPosition> positions;
    for (const auto name : SwingModel::allCases<AnalysisCore::PPositionName>())
        positions.push_back(
            AnalysisCore::PPosition::found(name, 11 * static_cast<std::int64_t>(positions.size())));
    return positions;
}

/// The coordinator's road from positions to the stills sent.
std::vector<CoachingContract::Frame> stills()
{
    const auto keyFrames = AnalysisCore::KeyFrameSelection::frames(tenPositions(), 10);
    std::vector<std::int64_t> frames;
    for (const auto& k : keyFrames)
        frames.push_back(k.frame);
    std::vector<CoachingContract::Frame> out;
    for (const auto& extracted :
         ZuruvEri::KeyFrameExtractor::extract(proxy(), frames, frameDuration, 1024)) {
        const auto key = std::ranges::find(keyFrames, extracted.frame,
                                           &AnalysisCore::KeyFrameSelection::Frame::frame);
        if (auto jpeg = ZuruvEri::KeyFrameExtractor::jpeg(extracted.image, 0.8))
            out.push_back({key->label(), key->title(), extracted.frame, std::move(*jpeg)});
    }
    return out;
}

std::string toolReply()
{
    return CoachingTest::messageReply(nlohmann::json::array({CoachingTest::toolUse(
        {{"summary", "A steady swing."},
         {"faults", nlohmann::json::array({{{"fault_id", "early_extension"},
                                            {"observation", "The hips move in at P6."},
                                            {"severity", "major"}}})}})}));
}

/// Notes when the request is handed over, then answers it without the network.
class HandOver final : public HttpTransport {
public:
    Clock::time_point handedOver;
    HttpResponse post(const HttpRequest& request, std::stop_token) override
    {
        handedOver = Clock::now();
        benchmark::DoNotOptimize(request.body.data());
        return {200, toolReply()};
    }
};

CoachingContract::Facts facts()
{
    return CoachingContract::Facts::of(
        CoachingTest::swing(SwingModel::ViewAngle::downTheLine, 1, 60), std::nullopt,
        AnalysisCore::Handedness::right, std::nullopt);
}

void BM_AskToFirstRequestByte(benchmark::State& state)
{
    proxy();
    auto transport = std::make_shared<HandOver>();
    const AnthropicProvider provider("sk-bench", transport, FaultLibrary::bundled());
    std::size_t bytes = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        const auto frames = stills();
        provider.report(frames, facts(), "2026-05-01T10:00:00.000Z", {});
        state.SetIterationTime(
            std::chrono::duration<double>(transport->handedOver - start).count());
        bytes = 0;
        for (const auto& f : frames)
            bytes += f.jpeg.size();
    }
    state.counters["stills_kB"] = static_cast<double>(bytes) / 1024.0;
}
BENCHMARK(BM_AskToFirstRequestByte)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_ClientOverhead(benchmark::State& state)
{
    const auto frames = stills();
    const AnthropicProvider provider("sk-bench", std::make_shared<HandOver>(),
                                     FaultLibrary::bundled());
    for (auto _ : state)
        benchmark::DoNotOptimize(provider.report(frames, facts(), "2026-05-01T10:00:00.000Z", {}));
}
BENCHMARK(BM_ClientOverhead)->Unit(benchmark::kMillisecond);

void BM_LocalRoundTrip(benchmark::State& state)
{
    const auto frames = stills();
    CoachingTest::LocalCoachingServer server;
    server.reply("bench", 200, toolReply());
    const AnthropicProvider provider(
        "sk-bench",
        std::make_shared<CurlTransport>(CurlTransport::Options{server.certificateAuthorities()}),
        FaultLibrary::bundled(), {server.endpoint("bench")});
    for (auto _ : state)
        benchmark::DoNotOptimize(provider.report(frames, facts(), "2026-05-01T10:00:00.000Z", {}));
}
BENCHMARK(BM_LocalRoundTrip)->Unit(benchmark::kMillisecond)->Iterations(20);

/// From asking a question to stop to the client giving up on a service that does not answer.
void BM_CancelLatency(benchmark::State& state)
{
    CoachingTest::LocalCoachingServer server;
    server.reply("silent", {{"mode", "hang"}});
    const AnthropicProvider provider(
        "sk-bench",
        std::make_shared<CurlTransport>(CurlTransport::Options{server.certificateAuthorities()}),
        FaultLibrary::bundled(), {server.endpoint("silent")});
    const std::vector<CoachingContract::Frame> frames{{"P4", "Top of backswing", 37, {0xFF}}};
    for (auto _ : state) {
        std::stop_source stop;
        Clock::time_point gaveUp;
        std::jthread asking([&] {
            try {
                provider.report(frames, facts(), "t", stop.get_token());
            } catch (const std::exception&) {
                gaveUp = Clock::now();
            }
        });
        // Well into the wait for the reply.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const auto asked = Clock::now();
        stop.request_stop();
        asking.join();
        state.SetIterationTime(std::chrono::duration<double>(gaveUp - asked).count());
    }
}
BENCHMARK(BM_CancelLatency)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace
