#include "ZuruvEri/MediaJobGate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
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

    void start(const std::string& name, std::atomic<bool>& done)
    {
        const auto before = gate.waitingCount();
        threads.emplace_back([this, name, &done] {
            auto lease = gate.acquire();
            {
                std::lock_guard lock(mutex);
                admitted.push_back(name);
            }
            while (!done)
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
