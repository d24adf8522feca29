/*
 * Checks that delayed calls run once due and are dropped when cancelled or when their context
 * object is destroyed, first on a clock the test moves by hand, then on the real one, where it has
 * to wait.
 */
#include "AppTestSupport.h"

#include "App/Scheduler.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace App;
using namespace std::chrono_literals;
using AppTestSupport::waitUntil;

TEST(ManualSchedulerTest, RunsDueCallsInTimeOrderAndSkipsCancelledAndOrphaned)
{
    ManualScheduler scheduler;
    QObject owner;
    auto doomed = std::make_unique<QObject>();
    std::vector<std::string> ran;
    const auto start = scheduler.now();

    scheduler.after(300ms, &owner, [&] { ran.push_back("300"); });
    scheduler.after(100ms, &owner, [&] {
        ran.push_back("100");
        // Scheduled from inside a call: runs in the same advance when it falls due in it.
        scheduler.after(50ms, &owner, [&] { ran.push_back("150"); });
    });
    // Due at the same moment as the call above, so the expected order also pins ties to the order
    // of scheduling.
    scheduler.after(100ms, &owner, [&] { ran.push_back("100 second"); });
    const auto cancelled = scheduler.after(200ms, &owner, [&] { ran.push_back("cancelled"); });
    scheduler.after(200ms, doomed.get(), [&] { ran.push_back("orphan"); });
    scheduler.cancel(cancelled);
    scheduler.cancel(cancelled); // spent tickets are ignored
    doomed.reset();

    scheduler.advance(99ms);
    EXPECT_TRUE(ran.empty());
    // 99 + 201 lands exactly on 300, so a call due at the very end of an advance must run. "150"
    // appears only if the clock reads 100 while its outer call runs; counted from 300 it would
    // fall due at 350.
    scheduler.advance(201ms);
    EXPECT_EQ(ran, (std::vector<std::string>{"100", "100 second", "150", "300"}));
    EXPECT_EQ(scheduler.now() - start, 300ms);
    // Cancelled and orphaned calls must not linger in the count either.
    EXPECT_EQ(scheduler.pendingCount(), 0u);
}

TEST(SystemSchedulerTest, FiresAfterItsDelayUnlessCancelledOrItsContextIsGone)
{
    auto scheduler = Scheduler::system();
    QObject owner;
    auto doomed = std::make_unique<QObject>();
    std::vector<std::string> ran;
    const auto start = scheduler->now();
    // The kept call has the longest delay, so both 10 ms calls would already be due when it runs.
    scheduler->after(30ms, &owner, [&] { ran.push_back("kept"); });
    const auto ticket = scheduler->after(10ms, &owner, [&] { ran.push_back("cancelled"); });
    scheduler->after(10ms, doomed.get(), [&] { ran.push_back("orphan"); });
    scheduler->cancel(ticket);
    doomed.reset();

    ASSERT_TRUE(waitUntil([&] { return !ran.empty(); }));
    // Only a lower bound, as a real timer may fire late.
    EXPECT_GE(scheduler->now() - start, 30ms);
    AppTestSupport::waitUntil([] { return false; }, 50); // give the others a chance to misfire
    EXPECT_EQ(ran, std::vector<std::string>{"kept"});
}
