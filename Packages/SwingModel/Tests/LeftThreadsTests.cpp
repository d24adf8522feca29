#include "SwingModel/LeftThreads.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

using SwingModel::LeftThreads;
using SwingModel::OwnerLink;
using SwingModel::UnwaitedThread;

namespace {

/// A gate a thread waits at until the test opens it, whatever stop it is asked; a guard of a
/// minute opens it for an owner that waits for its thread, which would otherwise hang.
struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false;
    int passed = 0;
    bool byGuard = false;

    void pass()
    {
        std::unique_lock lock(mutex);
        byGuard = !changed.wait_for(lock, std::chrono::minutes(1), [&] { return open; }) || byGuard;
        ++passed;
    }
    void openUp()
    {
        std::lock_guard lock(mutex);
        open = true;
        changed.notify_all();
    }
};

// A thread whose owner goes, or replaces it, is asked to stop and left running: neither waits
// for it. The left threads are joined at the end, each having let go of what it captured, and
// a thread finds its owner through the link only while the owner is there.
TEST(UnwaitedThread, GoingOrBeingReplacedAsksToStopAndWaitsForNothing)
{
    auto gate = std::make_shared<Gate>();
    int owner = 7;
    auto link = std::make_shared<OwnerLink<int>>(&owner);
    std::atomic<int> stopsSeen = 0, ownersSeen = 0;
    const auto body = [&] {
        return [gate, link, &stopsSeen, &ownersSeen](std::stop_token stop) {
            gate->pass();
            stopsSeen += stop.stop_requested() ? 1 : 0;
            link->withOwner([&](int& o) { ownersSeen += o == 7 ? 1 : 0; });
        };
    };
    {
        UnwaitedThread first(body());
        first = UnwaitedThread(body()); // the first is left here
    }                                   // and the second here
    link->leave();
    gate->openUp();
    LeftThreads::shared().waitForAll();
    EXPECT_EQ(gate->passed, 2);
    EXPECT_FALSE(gate->byGuard) << "the owner waited for its thread";
    EXPECT_EQ(stopsSeen, 2);
    EXPECT_EQ(ownersSeen, 0);
    EXPECT_EQ(gate.use_count(), 1) << "a thread kept what it captured";
}

} // namespace
