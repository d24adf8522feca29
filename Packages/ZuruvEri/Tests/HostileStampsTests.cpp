// Stamps no camera writes but files can hold (bursts a tick apart far from each other, sweeping
// and ramping rates, random stamps over trillions of ticks, huge and prime gaps, the finest time
// scale): the camera's grid of each is judged, and where one is found the readers show every
// picture on it. As files, the probe of each returns, and a stop asked while it judges ends it.
// No test here measures time: a wait ends at the event, its time-out only guards against a hang.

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

/// FFmpeg's average rate of stamps: the pictures' gaps over their span.
Rate averageRate(const StampSet& set)
{
    const auto frames = static_cast<__int128>(set.times.size() - 1) * set.tickDenominator;
    const __int128 span = set.times.back() - set.times.front();
    __int128 a = frames, b = span;
    while (b != 0)
        a = std::exchange(b, a % b);
    return {static_cast<std::int64_t>(frames / a), static_cast<std::int64_t>(span / a)};
}

class HostileStampSets : public testing::TestWithParam<StampSet> {};

std::string nameOf(const testing::TestParamInfo<StampSet>& info)
{
    std::string name;
    for (const char c : info.param.name)
        name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
}

} // namespace

// Judged with no guess and with FFmpeg's average rate as one: no grid, or one on which the
// readers show every picture.
TEST_P(HostileStampSets, AreJudgedToAGridShowingEveryPictureOrNone)
{
    const StampSet& set = GetParam();
    for (const std::vector<Rate>& guesses : {std::vector<Rate>{}, {averageRate(set)}}) {
        SCOPED_TRACE(guesses.empty() ? "no guess" : "the average rate guessed");
        const auto got =
            NominalFrameDuration::cameraGrid(set.times, 1, set.tickDenominator, guesses);
        if (got) {
            EXPECT_EQ(NominalFrameDuration::neverShown(set.times, *got, set.tickDenominator), 0)
                << got->rate.frames << "/" << got->rate.seconds << " fps, split " << got->split;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Hostile, HostileStampSets,
                         testing::ValuesIn(HostileStamps::hostileStampSets()), nameOf);

namespace {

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

// The probe of each file returns (its grid judged afresh, not kept from an earlier probe): a
// frame duration and at least a frame, or a refusal of the file.
TEST(HostileStampFiles, TheProbeOfEachReturns)
{
    for (const HostileFile& file : hostileFiles()) {
        SCOPED_TRACE(file.name);
        const auto path = file.make();
        NominalFrameDuration::forgetKeptAnswers();
        auto frames = std::make_shared<std::atomic<std::int64_t>>(-1);
        Worker probing([path, frames](std::stop_token) {
            try {
                frames->store(MediaProbe::probe(path).frameCount);
            } catch (const ProbeError&) {
                frames->store(0);
            }
        });
        if (!probing.endsWithinGuard()) {
            ADD_FAILURE() << "the probe has not returned";
            continue;
        }
        EXPECT_FALSE(probing.failed());
        EXPECT_NE(frames->load(), -1);
    }
}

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
