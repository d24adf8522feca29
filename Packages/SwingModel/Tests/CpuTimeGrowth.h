#pragma once

// How the cost of some work grows with its input, in the CPU time of the thread that does it:
// other processes on a busy machine stretch wall time at will, but add little to the time this
// thread itself spends computing. Tests that guard against quadratic work compare an input with
// one eight times its size, which no load turns from about 9 into about 64.

#include <time.h>

#include <algorithm>
#include <cstddef>
#include <limits>

namespace CpuTimeGrowth {

/// Eightfold input costs about 8 × log(8n) / log(n) ≈ 9 to 10 times as much for work of
/// O(n log n), about 64 times for quadratic work. Well between the two, and far from both.
inline constexpr double logLinearLimit = 30;

/// The CPU time this thread has used so far, in seconds.
inline double threadSeconds()
{
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

/// This thread's CPU time for `run(input)`, in seconds.
template <class Input, class Run> double secondsOf(const Input& input, Run& run)
{
    const double started = threadSeconds();
    run(input);
    return threadSeconds() - started;
}

/// How many times as much CPU time `run` takes on `make(8 * n)` as on `make(n)`; making the
/// inputs is not measured. Compare it with `logLinearLimit`. Each input is run several times,
/// the two in turn so that both meet the machine in the same states, and the fastest run of each
/// counts: whatever else slows a run (a page fault, a cache emptied by another process, a busy
/// sibling of the processor core) only adds to it.
template <class Make, class Run> double eightfold(Make&& make, Run&& run, std::size_t n)
{
    const auto small = make(n);
    const auto large = make(8 * n);
    double fastestSmall = std::numeric_limits<double>::infinity();
    double fastestLarge = fastestSmall;
    for (int i = 0; i < 9; ++i) {
        fastestSmall = std::min(fastestSmall, secondsOf(small, run));
        fastestLarge = std::min(fastestLarge, secondsOf(large, run));
    }
    return fastestLarge / std::max(fastestSmall, 1e-9);
}

} // namespace CpuTimeGrowth
