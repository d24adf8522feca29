/*
 * Times LibraryMerge::incoming on two row sets of equal size that share their ids, both built
 * before the timed loop, and fits the cost measured from 1,000 to 64,000 rows to a growth curve.
 */
#include "SwingModel/Revision.h"

#include <benchmark/benchmark.h>

#include <cstdio>

using namespace SwingModel;

namespace {

struct Row {
    std::string id;
    std::optional<Revision> revision;
    std::optional<std::string> deletedAt;
};

std::vector<Row> rows(std::int64_t n, std::int64_t counter)
{
    std::vector<Row> out;
    out.reserve(static_cast<std::size_t>(n));
    char id[40];
    for (std::int64_t i = n - 1; i >= 0; --i) {
        // The multiplier is odd, so modulo 2^32 no id repeats, yet the rows come unsorted: i = 1
        // gives 9E3779B1.
        std::snprintf(id, sizeof id, "%08llX-0000-4000-8000-000000000000",
                      static_cast<unsigned long long>(i * 2654435761u % 4294967296u));
        // For the same i the incoming counter is one above the local one: 2 to 4 against 1 to 3.
        out.push_back({id, Revision{counter + (i % 3), "DEVICE"}, std::nullopt});
    }
    return out;
}

// A sync of n incoming against n local rows: linear in the rows plus one sort.
void BM_Incoming(benchmark::State& state)
{
    auto incoming = rows(state.range(0), 2);
    auto local = rows(state.range(0), 1);
    for (auto _ : state)
        benchmark::DoNotOptimize(LibraryMerge::incoming(incoming, local));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_Incoming)->RangeMultiplier(4)->Range(1000, 64000)->Complexity();

} // namespace
