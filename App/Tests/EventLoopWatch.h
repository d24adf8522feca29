#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace AppTestSupport {

/// The scheduler's account of the calling thread so far: the time it ran on a processor (its
/// own time), and the time it waited, runnable, for one (time it lost to other work on a busy
/// machine, not to anything it did or waited for). Zero where the system does not say.
struct ThreadTimes {
    std::chrono::nanoseconds running{};
    std::chrono::nanoseconds waitingForAProcessor{};
};

inline ThreadTimes threadTimesNow()
{
    std::ifstream stats("/proc/thread-self/schedstat");
    std::int64_t running = 0;
    std::int64_t waiting = 0;
    if (!(stats >> running >> waiting))
        return {};
    return {std::chrono::nanoseconds(running), std::chrono::nanoseconds(waiting)};
}

inline std::chrono::nanoseconds timeWaitingForAProcessor()
{
    return threadTimesNow().waitingForAProcessor;
}

namespace StackSampling {

inline constexpr int deepest = 64;

/// Where the signal handler writes one stack. Handed over through `pending` and taken by the
/// handler with one exchange, so that a sample the thread answers late never writes into a slot
/// its sampler has reused.
struct Slot {
    void* frames[deepest];
    std::atomic<int> depth{-1};
};

inline std::atomic<Slot*> pending{nullptr};

/// Runs on the sampled thread, inside whatever it was doing: nothing but `backtrace` (loaded
/// beforehand, so it allocates nothing here) and atomics.
inline void takeSample(int)
{
    const int saved = errno;
    if (Slot* slot = pending.exchange(nullptr))
        slot->depth.store(::backtrace(slot->frames, deepest), std::memory_order_release);
    errno = saved;
}

inline constexpr int signalNumber = SIGPROF;

/// One frame as a person reads it: the function's name, or the file and offset where the file
/// does not name it.
inline std::string describe(void* address)
{
    Dl_info info{};
    std::ostringstream text;
    if (::dladdr(address, &info) && info.dli_sname) {
        int status = 0;
        std::unique_ptr<char, decltype(&std::free)> plain(
            abi::__cxa_demangle(info.dli_sname, nullptr, nullptr, &status), &std::free);
        text << (status == 0 && plain ? plain.get() : info.dli_sname) << " +0x" << std::hex
             << (static_cast<char*>(address) - static_cast<char*>(info.dli_saddr));
    } else if (info.dli_fname) {
        text << info.dli_fname << " +0x" << std::hex
             << (static_cast<char*>(address) - static_cast<char*>(info.dli_fbase));
    } else {
        text << address;
    }
    return text.str();
}

/// The scheduler's word on a thread: its state letter (R running or runnable, S sleeping, D in
/// the disk's uninterruptible wait) and the kernel function it sleeps in.
inline std::string schedulerState(pid_t tid)
{
    const std::string task = "/proc/self/task/" + std::to_string(tid);
    std::string stat;
    std::getline(std::ifstream(task + "/stat"), stat);
    std::string state = "?";
    if (const auto close = stat.rfind(')'); close != std::string::npos && close + 2 < stat.size())
        state = stat.substr(close + 2, 1);
    std::string wchan;
    std::ifstream(task + "/wchan") >> wchan;
    return wchan.empty() || wchan == "0" ? state : state + " in " + wchan;
}

} // namespace StackSampling

/// The longest the window's thread went without turning its event loop while it watched: the
/// gaps between the ticks of a short timer, so that any wait on the thread counts, whatever
/// event it came from. A gap counts less the time the thread only waited for a processor that
/// other programs held.
///
/// Whenever the thread has been inside one turn past `sampleAfter`, a thread of the watch
/// samples its stack (a signal to the window's thread, whose handler takes the backtrace), so
/// that a turn found too long says what the window's thread was doing meanwhile:
/// `longestTurnStacks()`.
class EventLoopWatch {
public:
    static constexpr std::chrono::milliseconds sampleAfter{100};
    static constexpr std::chrono::milliseconds sampleEvery{40};

    /// One turn as watched: from one tick of the timer to the next, by the clock, the thread's
    /// own time in it, and the time it waited for a processor. What is left of the clock is
    /// the time the thread slept inside the turn: a wait on something.
    struct Turn {
        std::chrono::nanoseconds clock{};
        std::chrono::nanoseconds own{};
        std::chrono::nanoseconds waitingForAProcessor{};

        std::chrono::nanoseconds asleep() const
        {
            return std::max(std::chrono::nanoseconds(0), clock - own - waitingForAProcessor);
        }
    };

    EventLoopWatch() = default;
    EventLoopWatch(const EventLoopWatch&) = delete;
    EventLoopWatch& operator=(const EventLoopWatch&) = delete;
    ~EventLoopWatch() { stopSampling(); }

    /// Starts watching the calling thread, which runs the event loop.
    void start()
    {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, [this] { tick(); });
        clock_.start();
        const ThreadTimes times = threadTimesNow();
        lostBefore_ = times.waitingForAProcessor;
        ranBefore_ = times.running;
        startSampling();
        timer_.start();
    }
    void stop()
    {
        tick();
        timer_.stop();
        stopSampling();
    }
    std::chrono::milliseconds longest() const
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(longest_);
    }
    /// Every turn watched, in order. Read after `stop()`, or on the watched thread: the turn
    /// under way is recorded next, at `turns().size()`.
    const std::vector<Turn>& turns() const { return turns_; }
    /// Where the longest turn is in `turns()`. Read after `stop()`.
    std::size_t longestTurnIndex() const
    {
        return static_cast<std::size_t>(longestTurn_.load(std::memory_order_relaxed));
    }
    /// How many times the window's thread was sampled so far; from any thread.
    std::size_t samplesTaken() const { return samplesTaken_.load(std::memory_order_acquire); }

    /// What the window's thread was doing in its longest turn, as sampled past `sampleAfter`:
    /// each distinct stack once, with how many samples found it there and the scheduler's word
    /// on the thread. Read after `stop()`.
    std::string longestTurnStacks() const
    {
        std::ostringstream text;
        text << "The window's thread, in its longest turn (" << longest().count()
             << " ms less its wait for a processor), ";
        if (longestSampledTurn_ != longestTurn_.load()) {
            text << "was never sampled: it was not inside one turn past " << sampleAfter.count()
                 << " ms by the clock.";
            return text.str();
        }
        text << "sampled " << longestSamples_.size() << " times from " << sampleAfter.count()
             << " ms into it:\n";
        describeSamples(text, longestSamples_);
        return text.str();
    }

    /// What the window's thread was doing in each turn that ran past `sampleAfter` by the
    /// clock, as `longestTurnStacks` tells the longest: the first `keptLongTurns` such turns.
    /// Read after `stop()`.
    static constexpr std::size_t keptLongTurns = 40;
    std::string longTurnStacks() const
    {
        std::ostringstream text;
        for (const LongTurn& turn : longTurns_) {
            text << "A turn of the window's thread ";
            if (turn.turn < turns_.size()) {
                const Turn& watched = turns_[turn.turn];
                const auto ms = [](std::chrono::nanoseconds t) {
                    return std::chrono::duration_cast<std::chrono::milliseconds>(t).count();
                };
                text << "of " << ms(watched.clock) << " ms by the clock (" << ms(watched.own)
                     << " ms its own time, " << ms(watched.waitingForAProcessor)
                     << " ms waiting for a processor, " << ms(watched.asleep()) << " ms asleep), ";
            }
            text << "sampled " << turn.samples.size() << " times from " << sampleAfter.count()
                 << " ms into it:\n";
            describeSamples(text, turn.samples);
        }
        return text.str();
    }

private:
    struct Sample {
        std::chrono::milliseconds intoTheTurn;
        std::string state;
        std::vector<void*> frames;
    };
    struct LongTurn {
        std::uint64_t turn;
        std::vector<Sample> samples;
    };

    static void describeSamples(std::ostringstream& text, const std::vector<Sample>& taken)
    {
        std::vector<std::pair<std::vector<void*>, std::vector<const Sample*>>> stacks;
        for (const Sample& sample : taken) {
            auto same = std::find_if(stacks.begin(), stacks.end(), [&](const auto& stack) {
                return stack.first == sample.frames;
            });
            if (same == stacks.end())
                stacks.push_back({sample.frames, {&sample}});
            else
                same->second.push_back(&sample);
        }
        for (const auto& [frames, samples] : stacks) {
            text << samples.size() << " sample(s), at";
            for (const Sample* sample : samples)
                text << ' ' << sample->intoTheTurn.count() << " ms (" << sample->state << ')';
            text << ":\n";
            if (frames.empty())
                text << "    (the thread did not answer: it was held where no signal reaches)\n";
            for (std::size_t i = 0; i < frames.size(); ++i)
                text << "    #" << i << ' ' << StackSampling::describe(frames[i]) << '\n';
        }
    }

    static std::int64_t nowNs()
    {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }

    void tick()
    {
        const ThreadTimes times = threadTimesNow();
        const auto lost = times.waitingForAProcessor;
        const auto clock = std::chrono::nanoseconds(clock_.nsecsElapsed());
        const auto gap = clock - (lost - lostBefore_);
        clock_.restart();
        turns_.push_back({clock, times.running - ranBefore_, lost - lostBefore_});
        lostBefore_ = lost;
        ranBefore_ = times.running;
        const std::uint64_t turn = turn_.load(std::memory_order_relaxed);
        if (gap > longest_) {
            longest_ = gap;
            longestTurn_.store(turn, std::memory_order_relaxed);
        }
        turnStartNs_.store(nowNs(), std::memory_order_relaxed);
        // Published last: a sampler that sees the next turn sees which turn was the longest.
        turn_.store(turn + 1, std::memory_order_release);
    }

    void startSampling()
    {
        // Loaded here, where it may allocate, never first in the handler.
        void* warm[StackSampling::deepest];
        ::backtrace(warm, StackSampling::deepest);
        windowThread_ = static_cast<pid_t>(::syscall(SYS_gettid));
        struct sigaction action {};
        action.sa_handler = &StackSampling::takeSample;
        action.sa_flags = SA_RESTART;
        sigemptyset(&action.sa_mask);
        installed_ = ::sigaction(StackSampling::signalNumber, &action, &previous_) == 0;
        if (!installed_)
            return;
        turnStartNs_.store(nowNs());
        stopping_ = false;
        sampler_ = std::thread([this] { sample(); });
    }

    void stopSampling()
    {
        if (sampler_.joinable()) {
            {
                std::lock_guard lock(mutex_);
                stopping_ = true;
            }
            wake_.notify_all();
            sampler_.join();
        }
        if (installed_) {
            ::sigaction(StackSampling::signalNumber, &previous_, nullptr);
            installed_ = false;
        }
    }

    /// The sampler's loop: the samples of the turn under way, kept when that turn ends as the
    /// longest so far.
    void sample()
    {
        std::vector<Sample> current;
        std::uint64_t currentTurn = turn_.load(std::memory_order_acquire);
        std::int64_t lastSampleNs = 0;
        const auto turnEnded = [&](std::uint64_t now) {
            if (!current.empty() && longTurns_.size() < keptLongTurns)
                longTurns_.push_back({currentTurn, current});
            if (!current.empty() && longestTurn_.load(std::memory_order_relaxed) == currentTurn) {
                longestSamples_ = std::move(current);
                longestSampledTurn_ = currentTurn;
            }
            current.clear();
            currentTurn = now;
        };
        std::unique_lock lock(mutex_);
        while (!wake_.wait_for(lock, std::chrono::milliseconds(10), [&] { return stopping_; })) {
            const std::uint64_t turn = turn_.load(std::memory_order_acquire);
            if (turn != currentTurn)
                turnEnded(turn);
            const std::int64_t start = turnStartNs_.load(std::memory_order_relaxed);
            const std::int64_t now = nowNs();
            const auto into = std::chrono::nanoseconds(now - start);
            if (into < sampleAfter || std::chrono::nanoseconds(now - lastSampleNs) <
                                          std::chrono::nanoseconds(sampleEvery))
                continue;
            // Bounded: a turn that never ends is told by its first samples.
            if (current.size() >= 200)
                continue;
            lastSampleNs = now;
            Sample taken{std::chrono::duration_cast<std::chrono::milliseconds>(into),
                         StackSampling::schedulerState(windowThread_), stackOfTheWindowThread()};
            samplesTaken_.fetch_add(1, std::memory_order_release);
            // The turn may have ended while the thread answered: the sample is then another's.
            if (turn_.load(std::memory_order_acquire) == currentTurn)
                current.push_back(std::move(taken));
        }
        const std::uint64_t last = turn_.load(std::memory_order_acquire);
        turnEnded(last);
    }

    /// The window thread's stack now; empty when it does not answer within a second (held in
    /// the kernel where no signal reaches it).
    std::vector<void*> stackOfTheWindowThread()
    {
        slot_.depth.store(-1);
        StackSampling::pending.store(&slot_);
        if (::syscall(SYS_tgkill, ::getpid(), windowThread_, StackSampling::signalNumber) != 0) {
            StackSampling::pending.store(nullptr);
            return {};
        }
        for (int waited = 0; waited < 1000 && slot_.depth.load(std::memory_order_acquire) < 0;
             ++waited)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (StackSampling::pending.exchange(nullptr) == &slot_)
            return {}; // never taken: the thread answers after, into nothing
        // Taken: the handler is writing, or has written, the slot.
        while (slot_.depth.load(std::memory_order_acquire) < 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // The handler's own frame and the signal's return path are not the thread's.
        const int skipped = std::min(2, slot_.depth.load());
        return std::vector<void*>(slot_.frames + skipped, slot_.frames + slot_.depth.load());
    }

    QTimer timer_;
    QElapsedTimer clock_;
    std::chrono::nanoseconds lostBefore_{};
    std::chrono::nanoseconds ranBefore_{};
    std::chrono::nanoseconds longest_{};
    std::vector<Turn> turns_;

    std::atomic<std::uint64_t> turn_{0};
    std::atomic<std::uint64_t> longestTurn_{~std::uint64_t(0)};
    std::atomic<std::int64_t> turnStartNs_{0};
    std::atomic<std::size_t> samplesTaken_{0};
    pid_t windowThread_ = 0;
    bool installed_ = false;
    struct sigaction previous_ {};
    StackSampling::Slot slot_;
    std::vector<Sample> longestSamples_;
    std::vector<LongTurn> longTurns_;
    std::uint64_t longestSampledTurn_ = ~std::uint64_t(0) - 1;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::thread sampler_;
};

} // namespace AppTestSupport
