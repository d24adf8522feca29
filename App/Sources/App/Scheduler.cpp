/*
 * Keeps delayed calls in a map under numbered tickets, in two ways: with one Qt timer per call on
 * the steady clock, or in a list ordered by due time that moves only by hand. In both, a call
 * leaves its map before its work runs, so the work may itself schedule or cancel calls without
 * upsetting the bookkeeping.
 */
#include "App/Scheduler.h"

#include <QTimer>

namespace App {

namespace {

class SystemScheduler : public Scheduler {
public:
    Clock::time_point now() const override { return Clock::now(); }

    Ticket after(std::chrono::milliseconds delay, QObject* context,
                 std::function<void()> work) override
    {
        const Ticket ticket = ++lastTicket_;
        // The context owns the timer, so deleting the context deletes the timer and the call never
        // comes.
        auto* timer = new QTimer(context);
        timer->setSingleShot(true);
        timer->setTimerType(Qt::PreciseTimer);
        timers_[ticket] = timer;
        QObject::connect(timer, &QTimer::timeout, context,
                         [this, ticket, timer, work = std::move(work)] {
                             timers_.erase(ticket);
                             // Deleted later rather than here, because this runs inside the
                             // timer's own signal.
                             timer->deleteLater();
                             work();
                         });
        // A timer deleted with its context leaves a ticket that must not be used again.
        QObject::connect(timer, &QObject::destroyed, [this, ticket] { timers_.erase(ticket); });
        timer->start(delay);
        return ticket;
    }

    void cancel(Ticket ticket) override
    {
        auto it = timers_.find(ticket);
        if (it == timers_.end())
            return;
        QTimer* timer = it->second;
        timers_.erase(it);
        // Stopped at once: deleteLater waits for the event loop, and the timer could still fire
        // before then.
        timer->stop();
        timer->deleteLater();
    }

private:
    Ticket lastTicket_ = 0;
    std::map<Ticket, QTimer*> timers_;
};

} // namespace

std::shared_ptr<Scheduler> Scheduler::system()
{
    static const std::shared_ptr<Scheduler> shared = std::make_shared<SystemScheduler>();
    return shared;
}

Scheduler::Ticket ManualScheduler::after(std::chrono::milliseconds delay, QObject* context,
                                         std::function<void()> work)
{
    const Ticket ticket = ++lastTicket_;
    // A multimap keeps entries with equal due times in the order they were added, which gives the
    // promised order of scheduling.
    pending_.emplace(now_ + delay, Pending{ticket, context, std::move(work)});
    return ticket;
}

void ManualScheduler::cancel(Ticket ticket)
{
    for (auto it = pending_.begin(); it != pending_.end(); ++it) {
        if (it->second.ticket == ticket) {
            pending_.erase(it);
            return;
        }
    }
}

void ManualScheduler::advance(std::chrono::milliseconds step)
{
    const Clock::time_point end = now_ + step;
    // The first entry is looked up afresh on each round, since work can add entries. With a step
    // of 100 ms, a call due at 30 that schedules another 50 ms later has it run at 80 in the same
    // advance.
    while (!pending_.empty() && pending_.begin()->first <= end) {
        auto first = pending_.begin();
        // A call scheduled with a negative delay is due in the past; the clock must not go back
        // for it.
        now_ = std::max(now_, first->first);
        Pending due = std::move(first->second);
        pending_.erase(first);
        if (due.context)
            due.work();
    }
    now_ = end;
}

} // namespace App
