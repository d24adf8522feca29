#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

/// A read held up as a slow file holds one up, deaf to any stop: it lasts until the test lets it
/// go, or for a guard of seconds that only an owner waiting for the read reaches, so that such
/// an owner comes back to tell instead of hanging. Safe from any thread.
class HeldRead {
public:
    /// Called by the read: waits for the test or the guard.
    void hold()
    {
        std::unique_lock lock(mutex_);
        started_ = true;
        changed_.notify_all();
        changed_.wait_for(lock, std::chrono::seconds(5), [&] { return letGo_; });
        ended_ = true;
    }
    void waitUntilStarted()
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return started_; });
    }
    /// Whether the read ended, by the test or by the guard.
    bool ended()
    {
        std::lock_guard lock(mutex_);
        return ended_;
    }
    void letGo()
    {
        std::lock_guard lock(mutex_);
        letGo_ = true;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool started_ = false, letGo_ = false, ended_ = false;
};
