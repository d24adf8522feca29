// Stamps no camera writes but files can hold (bursts a tick apart far from each other, sweeping
// and ramping rates, random stamps over trillions of ticks, huge and prime gaps, the finest time
// scale): a stop asked before or while the camera's grid of each is judged ends the judgement,
// and as files, a stop asked while the probe judges one ends the probe. No test here measures
// time: a wait ends at the event, its time-out only guards against a hang.

#include "CameraFiles.h"
#include "HostileStamps.h"

#include "ZuruvEri/MediaProbe.h"
#include "ZuruvEri/NominalFrameDuration.h"
#include "ZuruvEri/ProbeError.h"

#include "SwingModel/Cancellation.h"
#include "SwingModel/LeftThreads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <future>
#include <memory>
#include <numeric>
#include <stop_token>
#include <thread>
#include <utility>

#include <pthread.h>
#include <time.h>

using namespace ZuruvEri;
using HostileStamps::StampSet;
using Rate = NominalFrameDuration::Rate;

namespace {

/// Guards a wait that would otherwise hang; never a measure of speed.
constexpr auto guard = std::chrono::seconds(120);

/// The judgement with a stop, where the rule offers it: `Rule::cameraGrid` with a stop token
/// after the guesses.
template <typename Rule>
concept StoppableJudgement = requires(std::vector<std::int64_t> times,
                                      std::vector<typename Rule::Rate> guesses,
                                      std::stop_token stop)
{
    Rule::cameraGrid(times, 1, 1, guesses, stop);
};

/// Runs `body` with a stop token on a thread of its own, and tells when it has ended and how much
/// CPU time it has spent so far.
class Worker {
public:
    template <typename Body> explicit Worker(Body body)
    {
        const auto state = state_;
        thread_ = SwingModel::UnwaitedThread([state, body = std::move(body)](std::stop_token stop) {
            clockid_t clock;
            if (pthread_getcpuclockid(pthread_self(), &clock) == 0)
                state->clock.store(clock);
            state->started.store(true);
            try {
                body(stop);
            } catch (const SwingModel::CancellationError&) {
                state->cancelled.store(true);
            } catch (...) {
                state->failed.store(true);
            }
            state->ended.set_value();
        });
        ended_ = state_->ended.get_future();
    }

    /// Waits until the body has spent `cpu` of its own CPU time, or has ended.
    void waitForWork(std::chrono::milliseconds cpu) const
    {
        while (ended_.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) {
            if (!state_->started.load())
                continue;
            timespec spent{};
            if (clock_gettime(state_->clock.load(), &spent) == 0 &&
                std::chrono::seconds(spent.tv_sec) + std::chrono::nanoseconds(spent.tv_nsec) >= cpu)
                return;
        }
    }
    /// Asks the body to stop, as a sheet closed on it does, and lets it end on its own.
    void stop() { thread_.leave(); }
    bool endsWithinGuard() const { return ended_.wait_for(guard) == std::future_status::ready; }
    bool cancelled() const { return state_->cancelled.load(); }
    bool failed() const { return state_->failed.load(); }

private:
    struct State {
        std::atomic<clockid_t> clock{};
        std::atomic<bool> started{false}, cancelled{false}, failed{false};
        std::promise<void> ended;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
    std::future<void> ended_;
    SwingModel::UnwaitedThread thread_;
};

template <typename Rule> void expectAStopAskedBeforeToEndTheJudgement()
{
    if constexpr (StoppableJudgement<Rule>) {
        for (const StampSet& set : HostileStamps::hostileStampSets()) {
            SCOPED_TRACE(set.name);
            std::stop_source stop;
            stop.request_stop();
            EXPECT_THROW(Rule::cameraGrid(set.times, 1, set.tickDenominator, {}, stop.get_token()),
                         SwingModel::CancellationError);
        }
    } else {
        GTEST_SKIP() << "the camera's grid is judged with no stop";
    }
}

template <typename Rule> void expectAStopAskedWhileJudgingToEndIt()
{
    if constexpr (StoppableJudgement<Rule>) {
        for (const StampSet& set :
             {HostileStamps::burstsAtTheFinestTimeScale(),
              StampSet{"random", HostileStamps::randomOverTrillions(), 1000}}) {
            SCOPED_TRACE(set.name);
            Worker judging([set](std::stop_token stop) {
                Rule::cameraGrid(set.times, 1, set.tickDenominator, {}, stop);
            });
            judging.waitForWork(std::chrono::milliseconds(5));
            judging.stop();
            EXPECT_TRUE(judging.endsWithinGuard());
            EXPECT_FALSE(judging.failed());
        }
    } else {
        GTEST_SKIP() << "the camera's grid is judged with no stop";
    }
}

} // namespace

// A stop asked before the judgement starts is seen at its first look, between candidates.
TEST(HostileStampStop, AStopAskedBeforeTheJudgementEndsItWithTheCancellation)
{
    expectAStopAskedBeforeToEndTheJudgement<NominalFrameDuration>();
}

// A stop asked while the costliest sets are judged ends the judgement: it throws the cancellation,
// or has found its grid meanwhile.
TEST(HostileStampStop, AStopAskedWhileTheJudgementRunsEndsIt)
{
    expectAStopAskedWhileJudgingToEndIt<NominalFrameDuration>();
}

namespace {

/// The burst, ramp and random sets as recordings of numbered pictures: the bursts in MPEG-4 on
/// 2^31 − 1 ticks, the ramp copied into Matroska, the random stamps written straight into
/// Matroska in milliseconds (their gaps are longer than an MPEG-4 index holds).
struct HostileFile {
    const char* name;
    std::filesystem::path (*make)();
};

const std::vector<HostileFile>& hostileFiles()
{
    static const std::vector<HostileFile> files = {
        {"bursts",
         [] {
             const StampSet set = HostileStamps::burstsAtTheFinestTimeScale();
             return CameraFiles::recording(set.times, set.tickDenominator, {"mp4"});
         }},
        {"ramp", [] { return CameraFiles::recording(HostileStamps::ramp(), 600, {"mkv"}); }},
        {"random",
         [] {
             return CameraFiles::recording(HostileStamps::randomOverTrillions(), 1000,
                                           {.container = "mkv", .direct = true});
         }},
    };
    return files;
}

} // namespace

// A stop asked while the probe judges a file (once it has spent a tenth of a second of its own
// CPU, past reading what the file holds) ends the probe, as a sheet closed on it does: it throws
// the cancellation, or has returned meanwhile; the program's end then waits for nothing of it.
TEST(HostileStampFiles, AStopAskedWhileTheProbeRunsEndsIt)
{
    for (const HostileFile& file : hostileFiles()) {
        SCOPED_TRACE(file.name);
        const auto path = file.make();
        NominalFrameDuration::forgetKeptAnswers();
        Worker probing([path](std::stop_token stop) {
            try {
                MediaProbe::probe(path, stop);
            } catch (const ProbeError&) {
                // A refusal of the file ends the probe as well.
            }
        });
        probing.waitForWork(std::chrono::milliseconds(100));
        probing.stop();
        EXPECT_TRUE(probing.endsWithinGuard());
        EXPECT_FALSE(probing.failed());
    }
    auto end =
        std::async(std::launch::async, [] { SwingModel::LeftThreads::shared().waitForAll(); });
    EXPECT_EQ(end.wait_for(guard), std::future_status::ready);
}
