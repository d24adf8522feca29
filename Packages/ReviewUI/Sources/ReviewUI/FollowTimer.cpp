/*
 * Implements the follow tick with a repeating Qt timer, whose timeout forwards to the stored
 * callback.
 */
#include "ReviewUI/FollowTimer.h"

#include <QTimer>

namespace ReviewUI {

namespace {

class PreciseFollowTimer final : public FollowTimer {
public:
    PreciseFollowTimer()
    {
        timer_.setTimerType(Qt::PreciseTimer);
        // 16 ms rather than 16.7: a tick falls inside every frame of a 60 fps movie.
        timer_.setInterval(16);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            if (tick_)
                tick_();
        });
    }

    // Replaces the previous callback, and on a running timer begins the interval again. The
    // callback is kept after stop, which just halts the timer.
    void start(std::function<void()> tick) override
    {
        tick_ = std::move(tick);
        timer_.start();
    }
    void stop() override { timer_.stop(); }
    bool isRunning() const override { return timer_.isActive(); }

private:
    QTimer timer_;
    std::function<void()> tick_;
};

} // namespace

std::unique_ptr<FollowTimer> FollowTimer::precise()
{
    return std::make_unique<PreciseFollowTimer>();
}

} // namespace ReviewUI
