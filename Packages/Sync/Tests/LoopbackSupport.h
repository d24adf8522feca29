/*
 * Runs a SyncListener with advertising off and turns its callbacks into state that a test can poll
 * or block on. The start callback moves each paired connection into a queue and wakes next(),
 * which serve() calls in turn on a thread of its own. Handshake errors go to a list that
 * failures() copies out, and one mutex covers both containers. A fake clock can be set in the
 * options, so that hold-backs are noted as durations and take no real time.
 */
#pragma once

// A listener on 127.0.0.1 whose accepted connections queue up for the test to take.

#include "Sync/SyncListener.h"

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <vector>

namespace SyncTest {

inline Sync::SyncListener::Options loopbackOptions()
{
    Sync::SyncListener::Options options;
    options.bindAddress = "127.0.0.1";
    options.advertise = false;
    return options;
}

/// A clock for the listener's hold-back that never waits: it notes each wait and moves on.
class FakeClock final : public Sync::SyncListener::Clock {
public:
    TimePoint now() const override
    {
        std::lock_guard lock(mutex_);
        return now_;
    }
    void waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& woken,
                   TimePoint until) override
    {
        // The largest time point means there is no deadline, so this blocks for real until
        // notified. Treating it as a wait would push now_ to the end of time, and no later
        // deadline could count.
        if (until == TimePoint::max()) {
            woken.wait(lock);
            return;
        }
        std::lock_guard own(mutex_);
        // A deadline already reached notes nothing. From 0, waiting until 500 ms records 500 ms
        // and sets now_ to it; waiting until 500 ms again adds no entry.
        if (until > now_) {
            waits_.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(until - now_));
            now_ = until;
        }
    }
    std::vector<std::chrono::milliseconds> waits() const
    {
        std::lock_guard lock(mutex_);
        return waits_;
    }

private:
    mutable std::mutex mutex_;
    TimePoint now_{};
    std::vector<std::chrono::milliseconds> waits_;
};

class Loopback {
public:
    explicit Loopback(const std::string& code,
                      Sync::SyncListener::Options options = loopbackOptions())
        : listener(code, withReports(std::move(options)))
    {
        listener.start([this](std::unique_ptr<Sync::SyncConnection> c) {
            std::lock_guard lock(mutex_);
            accepted_.push_back(std::move(c));
            arrived_.notify_all();
        });
    }

    std::uint16_t port() const { return *listener.port(); }

    /// The failed handshakes the listener reported so far.
    std::vector<Sync::ConnectionError> failures()
    {
        std::lock_guard lock(mutex_);
        return failures_;
    }

    /// The next paired connection; nothing after `wait`.
    std::unique_ptr<Sync::SyncConnection>
    next(std::chrono::milliseconds wait = std::chrono::seconds(120))
    {
        std::unique_lock lock(mutex_);
        // The predicate finds a connection that arrived before this call and ignores spurious
        // wake-ups. With a wait of 0 ms it just looks at the queue.
        if (!arrived_.wait_for(lock, wait, [&] { return !accepted_.empty(); }))
            return nullptr;
        auto c = std::move(accepted_.front());
        accepted_.pop_front();
        return c;
    }

    /// The next paired connection, on another thread (the listener has started it).
    std::future<std::unique_ptr<Sync::SyncConnection>>
    serve(std::chrono::milliseconds timeout = std::chrono::seconds(120))
    {
        return std::async(std::launch::async, [this, timeout] {
            // This waits next()'s default 120 seconds; `timeout` goes to start() alone. An
            // exception thrown here comes out of the future's get().
            auto c = next();
            if (!c)
                throw std::runtime_error("nothing connected");
            c->start(timeout);
            return c;
        });
    }

private:
    Sync::SyncListener::Options withReports(Sync::SyncListener::Options options)
    {
        auto theirs = std::move(options.handshakeFailed);
        options.handshakeFailed = [this, theirs](const Sync::ConnectionError& e) {
            {
                // The lock ends before the caller's own handler runs, so that handler may call
                // failures() without deadlock and finds this error already in the list.
                std::lock_guard lock(mutex_);
                failures_.push_back(e);
            }
            if (theirs)
                theirs(e);
        };
        return options;
    }

    std::mutex mutex_;
    std::condition_variable arrived_;
    std::deque<std::unique_ptr<Sync::SyncConnection>> accepted_;
    std::vector<Sync::ConnectionError> failures_;

public:
    // Declared last, so it is built after the mutex and queues its callbacks use and destroyed
    // before them.
    Sync::SyncListener listener;
};

} // namespace SyncTest
