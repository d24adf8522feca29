// Reading a JSON object of many keys into a dictionary, from 15,000 to 120,000 keys: the cost
// grows as n log n (keys are sorted once per object, never inserted by a linear search).

#include "SwingModel/JsonCoding.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <string>

namespace {

std::string objectOfKeys(std::size_t count)
{
    std::string text = "{";
    for (std::size_t i = 0; i < count; ++i)
        text += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":" + std::to_string(i);
    return text + "}";
}

void BM_ObjectOfKeys(benchmark::State& state)
{
    const auto keys = static_cast<std::size_t>(state.range(0));
    const auto text = objectOfKeys(keys);
    for (auto _ : state)
        benchmark::DoNotOptimize(
            SwingModel::decodeJsonText<std::map<std::string, std::int64_t>>(text));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
    state.SetComplexityN(static_cast<std::int64_t>(keys));
}

} // namespace

BENCHMARK(BM_ObjectOfKeys)
    ->Arg(15'000)
    ->Arg(30'000)
    ->Arg(60'000)
    ->Arg(120'000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oNLogN);
