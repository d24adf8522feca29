#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <stop_token>

namespace ZuruvEri {

/// Admits one heavy media job at a time (proxies, filmstrips, stills, export, pose detection,
/// text reading, motion masks, clip cutting, the archive's media read), strictly in the
/// order the jobs arrived: a ticket lock. Waiting blocks the calling thread, so take it on a
/// worker thread, never on the GUI thread, and only around one step: a holder must never wait
/// for the gate again (it is not re-entrant). A job with a stop waits with it: asked to stop,
/// it leaves the queue without the gate, and the others keep their order.
///
///     {
///         auto lease = MediaJobGate::shared().acquire();
///         … open readers and writers, do the work …
///     } // given back on every way out
class MediaJobGate {
public:
    /// The one gate of the process.
    static MediaJobGate& shared();

    /// Holding the gate; gives it back when destroyed or by `release()`. Move-only.
    class Lease {
    public:
        Lease() = default;
        Lease(Lease&& other) noexcept : gate_(other.gate_) { other.gate_ = nullptr; }
        Lease& operator=(Lease&& other) noexcept;
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        ~Lease() { release(); }

        bool holds() const { return gate_ != nullptr; }
        void release();

    private:
        friend class MediaJobGate;
        explicit Lease(MediaJobGate* gate) : gate_(gate) {}
        MediaJobGate* gate_ = nullptr;
    };

    /// Returns once the caller holds the gate; callers are admitted first come, first served.
    [[nodiscard]] Lease acquire();

    /// As `acquire()`, or, once `stop` is asked (before or while waiting), returns at once a
    /// lease that does not hold the gate (`holds()` is false). A stopped caller's turn is
    /// skipped when it comes: whoever is behind it is admitted as if it had never queued.
    [[nodiscard]] Lease acquire(std::stop_token stop);

    /// As `acquire(stop)` for a job that ends when stopped: throws SwingModel::CancellationError
    /// where that gives back a lease holding nothing.
    [[nodiscard]] Lease admit(std::stop_token stop);

    /// As `admit(stop)`, calling `waiting` once, from the caller's thread and before it blocks,
    /// when its turn has not come yet: another job holds the gate or is ahead of it.
    [[nodiscard]] Lease admit(std::stop_token stop, const std::function<void()>& waiting);

    /// The raw pair, for a holder whose hold spans calls (the archive's bulk read); every
    /// `wait()` must be matched by exactly one `signal()`.
    void wait();
    void signal();

    /// Callers waiting for the gate now (not counting the holder).
    std::uint64_t waitingCount();

    MediaJobGate() = default; // tests make their own; the application uses shared()
    MediaJobGate(const MediaJobGate&) = delete;
    MediaJobGate& operator=(const MediaJobGate&) = delete;

private:
    /// Takes a ticket and waits for its turn, telling `waiting` (when given) first if the turn
    /// has not come; a lease holding nothing once `stop` is asked.
    Lease queue(std::stop_token stop, const std::function<void()>& waiting);
    /// Moves to the next ticket still waiting; under `mutex_`.
    void advance();

    std::mutex mutex_;
    std::condition_variable_any turn_;
    std::uint64_t nextTicket_ = 0;
    std::uint64_t serving_ = 0;
    /// Tickets of callers that stopped waiting before their turn came: passed over.
    std::set<std::uint64_t> abandoned_;
};

/// The gate as the library archive export holds it across its whole read of the media.
struct MediaJobGateAccess {
    static void acquireForBulkRead() { MediaJobGate::shared().wait(); }
    static void releaseForBulkRead() { MediaJobGate::shared().signal(); }
};

} // namespace ZuruvEri
