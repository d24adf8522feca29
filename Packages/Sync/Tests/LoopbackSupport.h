#pragma once

// A listener on 127.0.0.1 whose accepted connections queue up for the test to take.

#include "Sync/SyncListener.h"

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>

namespace SyncTest {

inline Sync::SyncListener::Options loopbackOptions()
{
    Sync::SyncListener::Options options;
    options.bindAddress = "127.0.0.1";
    options.advertise = false;
    return options;
}

class Loopback {
public:
    explicit Loopback(const std::string& code,
                      Sync::SyncListener::Options options = loopbackOptions())
        : listener(code, std::move(options))
    {
        listener.start([this](std::unique_ptr<Sync::SyncConnection> c) {
            std::lock_guard lock(mutex_);
            accepted_.push_back(std::move(c));
            arrived_.notify_all();
        });
    }

    std::uint16_t port() const { return *listener.port(); }

    /// The next accepted connection, not started; nothing after `wait`.
    std::unique_ptr<Sync::SyncConnection>
    next(std::chrono::milliseconds wait = std::chrono::seconds(10))
    {
        std::unique_lock lock(mutex_);
        if (!arrived_.wait_for(lock, wait, [&] { return !accepted_.empty(); }))
            return nullptr;
        auto c = std::move(accepted_.front());
        accepted_.pop_front();
        return c;
    }

    /// Starts the next accepted connection on another thread.
    std::future<std::unique_ptr<Sync::SyncConnection>>
    serve(std::chrono::milliseconds timeout = std::chrono::seconds(10))
    {
        return std::async(std::launch::async, [this, timeout] {
            auto c = next();
            if (!c)
                throw std::runtime_error("nothing connected");
            c->start(timeout);
            return c;
        });
    }

    Sync::SyncListener listener;

private:
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::deque<std::unique_ptr<Sync::SyncConnection>> accepted_;
};

} // namespace SyncTest
