#include "ZuruvEri/MediaJobGate.h"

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

void MediaJobGate::wait()
{
    std::unique_lock lock(mutex_);
    const std::uint64_t ticket = nextTicket_++;
    turn_.wait(lock, [&] { return serving_ == ticket; });
}

std::uint64_t MediaJobGate::waitingCount()
{
    std::lock_guard lock(mutex_);
    // Tickets handed out beyond the one being served are waiting; when nobody holds the gate,
    // serving_ equals nextTicket_.
    return nextTicket_ > serving_ ? nextTicket_ - serving_ - 1 : 0;
}

void MediaJobGate::signal()
{
    {
        std::lock_guard lock(mutex_);
        ++serving_;
    }
    turn_.notify_all();
}

} // namespace ZuruvEri
