#include "ZuruvEri/MediaJobGate.h"

#include "SwingModel/Cancellation.h"

namespace ZuruvEri {

MediaJobGate& MediaJobGate::shared()
{
    static MediaJobGate* gate = new MediaJobGate(); // never destroyed: jobs may outlive main
    return *gate;
}

MediaJobGate::Lease& MediaJobGate::Lease::operator=(Lease&& other) noexcept
{
    if (this != &other) {
        release();
        gate_ = other.gate_;
        other.gate_ = nullptr;
    }
    return *this;
}

void MediaJobGate::Lease::release()
{
    if (gate_) {
        gate_->signal();
        gate_ = nullptr;
    }
}

MediaJobGate::Lease MediaJobGate::acquire()
{
    wait();
    return Lease(this);
}

MediaJobGate::Lease MediaJobGate::acquire(std::stop_token stop)
{
    return queue(std::move(stop), {});
}

MediaJobGate::Lease MediaJobGate::queue(std::stop_token stop, const std::function<void()>& waiting)
{
    std::unique_lock lock(mutex_);
    if (stop.stop_requested())
        return Lease();
    const std::uint64_t ticket = nextTicket_++;
    if (serving_ != ticket && waiting) {
        // Told without the lock: the caller may post to another thread, or look at the gate.
        lock.unlock();
        waiting();
        lock.lock();
    }
    if (turn_.wait(lock, stop, [&] { return serving_ == ticket; }))
        return Lease(this);
    // Stopped before its turn: a ticket lock cannot take a ticket back, so the turn is marked
    // to be passed over when it comes.
    abandoned_.insert(ticket);
    return Lease();
}

MediaJobGate::Lease MediaJobGate::admit(std::stop_token stop)
{
    return admit(std::move(stop), {});
}

MediaJobGate::Lease MediaJobGate::admit(std::stop_token stop, const std::function<void()>& waiting)
{
    auto lease = queue(std::move(stop), waiting);
    if (!lease.holds())
        throw SwingModel::CancellationError();
    return lease;
}

void MediaJobGate::wait()
{
    std::unique_lock lock(mutex_);
    const std::uint64_t ticket = nextTicket_++;
    turn_.wait(lock, [&] { return serving_ == ticket; });
}

std::uint64_t MediaJobGate::waitingCount()
{
    std::lock_guard lock(mutex_);
    // Tickets handed out beyond the one being served are waiting, but for those given up; when
    // nobody holds the gate, serving_ equals nextTicket_.
    const std::uint64_t handedOut = nextTicket_ > serving_ ? nextTicket_ - serving_ - 1 : 0;
    return handedOut - abandoned_.size();
}

void MediaJobGate::signal()
{
    {
        std::lock_guard lock(mutex_);
        advance();
    }
    turn_.notify_all();
}

void MediaJobGate::advance()
{
    ++serving_;
    while (abandoned_.erase(serving_) > 0)
        ++serving_;
}

} // namespace ZuruvEri
