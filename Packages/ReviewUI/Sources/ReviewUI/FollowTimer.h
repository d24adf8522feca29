#pragma once

#include <functional>
#include <memory>

namespace ReviewUI {

/// The tick that follows a playing player, once per screen refresh (1/60 s). It runs only while
/// something plays; tests drive one by hand.
class FollowTimer {
public:
    virtual ~FollowTimer() = default;

    /// Calls `tick` on the GUI thread every 1/60 s until `stop`.
    virtual void start(std::function<void()> tick) = 0;
    virtual void stop() = 0;
    virtual bool isRunning() const = 0;

    /// A precise Qt timer on the GUI thread.
    static std::unique_ptr<FollowTimer> precise();
};

} // namespace ReviewUI
