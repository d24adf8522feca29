/*
 * Runs a reload now, or once at the interval's end, dropping the requests in between.
 */
#include "App/ReloadThrottle.h"

namespace App {

ReloadThrottle::ReloadThrottle(std::function<void()> reload, std::chrono::milliseconds interval,
                               std::shared_ptr<Scheduler> scheduler, QObject* parent)
    : QObject(parent), reload_(std::move(reload)), interval_(interval),
      scheduler_(std::move(scheduler))
{
}

void ReloadThrottle::request()
{
    if (pending_)
        return;
    const auto now = scheduler_->now();
    if (!lastRun_ || now - *lastRun_ >= interval_)
        return runNow();
    pending_ = true;
    // With a 250 ms interval and 100.4 ms gone, the remaining 149.6 ms become 150, so rounding
    // cannot make the run early.
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*lastRun_ + interval_ - now);
    scheduler_->after(wait, this, [this] {
        pending_ = false;
        runNow();
    });
}

void ReloadThrottle::runNow()
{
    // Set first, so a request from inside the reload is measured against this run.
    lastRun_ = scheduler_->now();
    reload_();
}

} // namespace App
