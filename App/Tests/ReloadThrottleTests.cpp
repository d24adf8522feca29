#include "App/ReloadThrottle.h"
#include "App/Scheduler.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// A queue reporting progress every 50 ms for two seconds reloads the library at most four times
// a second, the first request at once and the last one never lost.
TEST(ReloadThrottle, AtMostFourReloadsASecondAndTheLastRequestIsHonoured)
{
    auto scheduler = std::make_shared<App::ManualScheduler>();
    std::vector<App::Scheduler::Clock::time_point> reloads;
    App::ReloadThrottle throttle([&] { reloads.push_back(scheduler->now()); }, 250ms, scheduler);

    throttle.request();
    ASSERT_EQ(reloads.size(), 1u);
    for (int i = 0; i < 40; ++i) {
        scheduler->advance(50ms);
        throttle.request();
    }
    scheduler->advance(1s);
    for (std::size_t i = 1; i < reloads.size(); ++i)
        EXPECT_GE(reloads[i] - reloads[i - 1], 250ms);
    // The request made at the very end was folded into one more reload after it.
    EXPECT_GE(reloads.back(), App::Scheduler::Clock::time_point{} + 2000ms);

    // After a quiet spell a request runs at once again.
    const auto count = reloads.size();
    throttle.request();
    EXPECT_EQ(reloads.size(), count + 1);
}

} // namespace
