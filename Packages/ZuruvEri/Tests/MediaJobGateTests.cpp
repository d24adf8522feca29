#include "ZuruvEri/MediaJobGate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace ZuruvEri;
using namespace std::chrono_literals;

namespace {

/// Starts a job that waits at the gate, records its name when admitted, and holds the gate
/// until `done` is set. Returns once the job is queued, so jobs queue in the order started.
struct Jobs {
    MediaJobGate gate;
    std::mutex mutex;
    std::vector<std::string> admitted;
    std::vector<std::jthread> threads;

    /// A job with a stop waits with it (stopped by its thread's `request_stop()`) and records
    /// "name stopped" when it leaves the queue without the gate.
    void start(const std::string& name, std::atomic<bool>& done, bool stoppable = false)
    {
        const auto before = gate.waitingCount();
        threads.emplace_back([this, name, &done, stoppable](std::stop_token stop) {
            auto lease = stoppable ? gate.acquire(stop) : gate.acquire();
            {
                std::lock_guard lock(mutex);
                admitted.push_back(lease.holds() ? name : name + " stopped");
            }
            while (lease.holds() && !done)
                std::this_thread::sleep_for(1ms);
        });
        while (gate.waitingCount() == before)
            std::this_thread::sleep_for(1ms);
    }
    /// Waits until `count` jobs were admitted, then a little longer to see that no more are.
    std::vector<std::string> orderOnce(size_t count)
    {
        for (int i = 0; i < 5000 && order().size() < count; ++i)
            std::this_thread::sleep_for(1ms);
        std::this_thread::sleep_for(20ms);
        return order();
    }
    std::vector<std::string> order()
    {
        std::lock_guard lock(mutex);
        return admitted;
    }
};

} // namespace

TEST(MediaJobGate, AdmitsWaitingJobsFirstComeFirstServedOneAtATime)
{
    Jobs jobs;
    auto holder = jobs.gate.acquire();
    std::atomic<bool> a{false}, b{false}, c{false};
    jobs.start("A", a);
    jobs.start("B", b);
    jobs.start("C", c);
    EXPECT_TRUE(jobs.order().empty());

    EXPECT_EQ(jobs.gate.waitingCount(), 3u);
    holder.release();
    EXPECT_EQ(jobs.orderOnce(1), (std::vector<std::string>{"A"}));
    // A newcomer while A holds the gate waits behind B and C: no barging.
    std::atomic<bool> d{false};
    jobs.start("D", d);
    a = true;
    EXPECT_EQ(jobs.orderOnce(2), (std::vector<std::string>{"A", "B"}));
    b = true;
    c = true;
    d = true;
    jobs.threads.clear();
    EXPECT_EQ(jobs.order(), (std::vector<std::string>{"A", "B", "C", "D"}));
}

TEST(MediaJobGate, AFreedGateAdmitsAtOnceAndLeasesGiveItBackOnEveryWayOut)
{
    MediaJobGate gate;
    {
        auto lease = gate.acquire();
    }
    try {
        auto lease = gate.acquire();
        throw std::runtime_error("job failed");
    } catch (const std::runtime_error&) {
    }
    auto first = gate.acquire();
    MediaJobGate::Lease moved = std::move(first);
    EXPECT_FALSE(first.holds());
    EXPECT_TRUE(moved.holds());
    moved.release();
    moved.release(); // a second release of the same lease gives nothing back twice
    gate.wait();     // the raw pair of the bulk read
    gate.signal();
    auto last = gate.acquire(); // would hang if the gate had been over- or under-released
    EXPECT_TRUE(last.holds());
}

// A job asked to stop while it waits leaves the queue at once, without the gate, wherever it
// stands in it; the gate then comes round to everyone else in the order they came, as if the
// stopped ones had never queued, and is free once the last has gone.
TEST(MediaJobGate, AStoppedWaiterLeavesTheQueueAndTheOthersKeepTheirOrder)
{
    // Each letter is a job queued in that order behind a holder; lower case ones are stopped
    // while they wait.
    const char* const queues[] = {"aB", "AbC", "ABc", "abcD", "AbcDe", "abc"};
    for (const std::string queue : queues) {
        SCOPED_TRACE(queue);
        Jobs jobs;
        auto holder = jobs.gate.acquire();
        std::vector<std::unique_ptr<std::atomic<bool>>> done;
        std::vector<std::string> expected;
        for (const char job : queue) {
            done.push_back(std::make_unique<std::atomic<bool>>(false));
            jobs.start(std::string(1, job), *done.back(), std::islower(job));
        }
        // Every stopped one is out while the holder still holds the gate.
        for (size_t i = 0; i < queue.size(); ++i)
            if (std::islower(queue[i])) {
                jobs.threads[i].request_stop();
                expected.push_back(std::string(1, queue[i]) + " stopped");
                EXPECT_EQ(jobs.orderOnce(expected.size()), expected);
            }
        EXPECT_EQ(jobs.gate.waitingCount(), queue.size() - expected.size());

        holder.release();
        for (size_t i = 0; i < queue.size(); ++i) {
            if (std::islower(queue[i]))
                continue;
            expected.push_back(std::string(1, queue[i]));
            EXPECT_EQ(jobs.orderOnce(expected.size()), expected);
            *done[i] = true;
        }
        for (auto& thread : jobs.threads)
            thread.join();
        EXPECT_EQ(jobs.gate.waitingCount(), 0u);
        // Would hang had a stopped job's turn been left waiting for it.
        auto last = jobs.gate.acquire();
        EXPECT_TRUE(last.holds());
    }
}

// A stop asked before the job comes to the gate keeps it out even of a free gate; one never
// asked, or asked only once the job holds the gate, changes nothing.
TEST(MediaJobGate, AStopDecidesOnlyWhileTheJobHasNotBeenAdmitted)
{
    MediaJobGate gate;
    std::stop_source stopped;
    stopped.request_stop();
    EXPECT_FALSE(gate.acquire(stopped.get_token()).holds());
    EXPECT_EQ(gate.waitingCount(), 0u);

    std::stop_source later;
    auto lease = gate.acquire(later.get_token());
    EXPECT_TRUE(lease.holds());
    later.request_stop();
    EXPECT_TRUE(lease.holds());
    lease.release();
    EXPECT_TRUE(gate.acquire(std::stop_token()).holds());
    EXPECT_TRUE(gate.acquire().holds()); // the previous lease went back at its statement's end
}
