#pragma once

#include <QObject>
#include <QPointer>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <utility>

namespace App {

/// Delays and the clock that coordinators read, behind one seam so tests can drive time by
/// hand. Everything runs on the GUI thread.
class Scheduler {
public:
    using Clock = std::chrono::steady_clock;
    using Ticket = std::uint64_t;

    virtual ~Scheduler() = default;

    virtual Clock::time_point now() const = 0;
    /// Runs `work` once `delay` has passed, on the thread of `context`, unless the ticket is
    /// cancelled or `context` is deleted first. Tickets are never 0.
    virtual Ticket after(std::chrono::milliseconds delay, QObject* context,
                         std::function<void()> work) = 0;
    /// Cancels a pending call; an unknown or spent ticket is ignored.
    virtual void cancel(Ticket ticket) = 0;

    /// The real clock and Qt timers, shared by the process.
    static std::shared_ptr<Scheduler> system();
};

/// A scheduler whose time moves only when `advance` is called: due calls run in the order of
/// their due time, then of scheduling.
class ManualScheduler : public Scheduler {
public:
    Clock::time_point now() const override { return now_; }
    Ticket after(std::chrono::milliseconds delay, QObject* context,
                 std::function<void()> work) override;
    void cancel(Ticket ticket) override;

    /// Moves time forward by `step`, running every call that falls due on the way (calls
    /// scheduled by those calls included, when they fall due within the step).
    void advance(std::chrono::milliseconds step);
    std::size_t pendingCount() const { return pending_.size(); }

private:
    struct Pending {
        Ticket ticket;
        QPointer<QObject> context;
        std::function<void()> work;
    };
    Clock::time_point now_{};
    Ticket lastTicket_ = 0;
    std::multimap<Clock::time_point, Pending> pending_;
};

} // namespace App
