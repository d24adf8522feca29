#include "EventLoopWatch.h"

#include "AppTestSupport.h"

#include <QSemaphore>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <thread>

using AppTestSupport::EventLoopWatch;

namespace {

// A turn that waits on another thread is found the longest, and the watch says where the
// window's thread waited in it: the stack names the wait, and the scheduler found it asleep. The
// thread waits until the watch has sampled it twice, and at least 400 ms, far longer than any
// other turn; how long the turn then measures is the machine's business, not the test's.
TEST(EventLoopWatch, SaysWhereTheWindowThreadWaitedInItsLongestTurn)
{
    EventLoopWatch watch;
    watch.start();
    QSemaphore done;
    std::thread worker;
    std::optional<std::size_t> waitedIn;
    std::atomic<bool> sampledTwice = false;
    bool waited = false;
    QTimer::singleShot(20, [&] {
        waitedIn = watch.turns().size();
        const std::size_t sampledBefore = watch.samplesTaken();
        worker = std::thread([&, sampledBefore] {
            const auto start = std::chrono::steady_clock::now();
            std::this_thread::sleep_for(std::chrono::milliseconds(400));
            // A guard against hanging only.
            while (watch.samplesTaken() < sampledBefore + 2 &&
                   std::chrono::steady_clock::now() - start < std::chrono::minutes(2))
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            sampledTwice = watch.samplesTaken() >= sampledBefore + 2;
            done.release();
        });
        done.acquire();
        waited = true;
    });
    ASSERT_TRUE(AppTestSupport::waitUntil([&] { return waited; }));
    AppTestSupport::waitUntil([] { return false; }, 50);
    watch.stop();
    worker.join();

    ASSERT_TRUE(sampledTwice) << "the watch never sampled the waiting thread";
    EXPECT_EQ(watch.longestTurnIndex(), *waitedIn);
    const std::string stacks = watch.longestTurnStacks();
    EXPECT_NE(stacks.find("QSemaphore::acquire"), std::string::npos) << stacks;
    EXPECT_NE(stacks.find("(S"), std::string::npos) << stacks;
}

} // namespace
