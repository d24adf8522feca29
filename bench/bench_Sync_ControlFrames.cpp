// Decoding control frames as a peer sends them: a hostile object of 120,000 keys beside the kind
// and as an offer's rows, 32 MiB of "[", and a real offer of 100,000 swings (the largest a control
// frame is sized for). Each reports the frame's size and the growth of peak memory over what was
// held before it, as a multiple of the frame's size.

#include "PeakMemory.h"
#include "SwingModel/JsonCoding.h"
#include "SwingModel/Records.h"
#include "SwingModel/Uuid.h"
#include "Sync/SyncFraming.h"
#include "Sync/SyncPayload.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>

using namespace Sync;

namespace {

Sync::Bytes controlFrame(const std::string& json)
{
    Bytes frame(5 + json.size());
    frame[0] = 1;
    for (int i = 0; i < 4; ++i)
        frame[1 + i] = std::uint8_t(json.size() >> (24 - 8 * i));
    std::copy(json.begin(), json.end(), frame.begin() + 5);
    return frame;
}

std::string keys(int count)
{
    std::string json;
    for (int i = 0; i < count; ++i)
        json += ",\"k" + std::to_string(i) + "\":" + std::to_string(i);
    return json;
}

Bytes manyKeys()
{
    return controlFrame(R"({"kind":"done")" + keys(120000) + "}");
}

Bytes manyKeysAsRows()
{
    return controlFrame(R"({"kind":"offer","payload":{)" + keys(120000).substr(1) + "}}");
}

Bytes brackets()
{
    return controlFrame(std::string(32 << 20, '['));
}

// 1,000 sessions of 100 swings, each swing with its impact marker, as a phone offers them.
SyncPayload largestOfferRows()
{
    const std::string stamp = "2024-06-01T10:00:00.000Z";
    const std::string device = SwingModel::Uuid::random();
    SyncPayload rows;
    for (int s = 0; s < 1000; ++s) {
        SwingModel::SessionRecord session(SwingModel::Uuid::random(), "Range session", "", stamp,
                                          "IMG_0001.MOV", std::nullopt, std::nullopt, std::nullopt,
                                          std::nullopt, std::nullopt, stamp, stamp, std::nullopt);
        session.revision = SwingModel::Revision{1, device};
        for (int k = 0; k < 100; ++k) {
            const auto id = SwingModel::Uuid::random();
            SwingModel::SwingRecord swing(
                id, session.id, k, SwingModel::ViewAngle::faceOn, 30 * k, 30 * k + 89,
                *SwingModel::FrameDuration::make(1, 30), *SwingModel::DisplaySize::make(1080, 1920),
                {1, 0, 0, 1, 0, 0}, SwingModel::ColorInfo::sdrBT709(), true, expectedProxyPath(id),
                "Media/" + id + "/filmstrip.heic", SwingModel::AnnotationDocument{1, {}},
                std::int64_t{45}, true, false, std::nullopt, std::nullopt, std::nullopt, stamp,
                stamp, std::nullopt);
            swing.revision = SwingModel::Revision{3, device};
            SwingModel::MarkerRecord marker(SwingModel::Uuid::random(), id, 45, "Impact", stamp,
                                            stamp, std::nullopt);
            marker.revision = SwingModel::Revision{1, device};
            rows.swings.push_back(std::move(swing));
            rows.markers.push_back(std::move(marker));
        }
        rows.sessions.push_back(std::move(session));
    }
    return rows;
}

Bytes largestOffer()
{
    return SyncFraming::encode(SyncMessage::offer(largestOfferRows()));
}

void decode(benchmark::State& state, const Bytes& frame)
{
    std::int64_t growthKiB = 0;
    for (auto _ : state) {
        state.PauseTiming();
        PeakMemory::reset();
        const auto before = PeakMemory::statusKiB("VmRSS:");
        state.ResumeTiming();
        {
            SyncFraming::Decoder decoder;
            try {
                benchmark::DoNotOptimize(decoder.append(frame));
            } catch (const SwingModel::DecodingError&) {
            }
        }
        state.PauseTiming();
        growthKiB = std::max(growthKiB, PeakMemory::statusKiB("VmHWM:") - before);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(frame.size()));
    state.counters["frame_MiB"] = static_cast<double>(frame.size()) / (1 << 20);
    state.counters["peak_growth_MiB"] = static_cast<double>(growthKiB) / 1024.0;
    state.counters["peak_per_frame_byte"] =
        static_cast<double>(growthKiB) * 1024.0 / static_cast<double>(frame.size());
}

void BM_ManyKeys(benchmark::State& state)
{
    static const Bytes frame = manyKeys();
    decode(state, frame);
}

void BM_ManyKeysAsRows(benchmark::State& state)
{
    static const Bytes frame = manyKeysAsRows();
    decode(state, frame);
}

void BM_Brackets(benchmark::State& state)
{
    static const Bytes frame = brackets();
    decode(state, frame);
}

void BM_LargestOffer(benchmark::State& state)
{
    static const Bytes frame = largestOffer();
    decode(state, frame);
}

// The row check of the largest offer, as either side runs it on every row before an offer is
// sent or taken: each row encoded as the offer carries it.
void BM_LargestOfferRowCheck(benchmark::State& state)
{
    static const SyncPayload rows = largestOfferRows();
    for (auto _ : state)
        benchmark::DoNotOptimize(payloadProblem(rows));
    state.counters["rows"] = static_cast<double>(rows.count());
    state.counters["rows_per_second"] = benchmark::Counter(
        static_cast<double>(rows.count()), benchmark::Counter::kIsIterationInvariantRate);
}

} // namespace

BENCHMARK(BM_ManyKeys)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ManyKeysAsRows)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Brackets)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LargestOffer)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_LargestOfferRowCheck)->Unit(benchmark::kMillisecond)->Iterations(3);
