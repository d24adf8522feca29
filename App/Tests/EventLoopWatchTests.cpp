#include "EventLoopWatch.h"

#include "AppTestSupport.h"

#include <QSemaphore>
#include <QTimer>

#include <gtest/gtest.h>

#include <thread>

using AppTestSupport::EventLoopWatch;

namespace {

// A turn that waits on another thread is found the longest, and the watch says where the
// window's thread waited in it: the stack names the wait, and the scheduler found it asleep.
TEST(EventLoopWatch, SaysWhereTheWindowThreadWaitedInItsLongestTurn)
{
    EventLoopWatch watch;
    watch.start();
    QSemaphore done;
    std::thread worker;
    bool waited = false;
    QTimer::singleShot(20, [&] {
        worker = std::thread([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(400));
            done.release();
        });
        done.acquire();
        waited = true;
    });
    ASSERT_TRUE(AppTestSupport::waitUntil([&] { return waited; }));
    AppTestSupport::waitUntil([] { return false; }, 50);
    watch.stop();
    worker.join();

    EXPECT_GE(watch.longest(), std::chrono::milliseconds(300));
    const std::string stacks = watch.longestTurnStacks();
    EXPECT_NE(stacks.find("QSemaphore::acquire"), std::string::npos) << stacks;
    EXPECT_NE(stacks.find("(S"), std::string::npos) << stacks;
}

} // namespace
