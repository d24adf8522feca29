#pragma once

#include <atomic>
#include <concepts>
#include <list>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>
#include <utility>

namespace SwingModel {

/// The threads of owners that went without waiting for them (a screen torn down while its
/// worker still reads a slow file), each until it ends; those still running when the process
/// ends are joined then. Safe from any thread; adding never waits for a thread still running.
class LeftThreads {
public:
    /// The one list of the process.
    static LeftThreads& shared();

    LeftThreads() = default;
    LeftThreads(const LeftThreads&) = delete;
    LeftThreads& operator=(const LeftThreads&) = delete;
    ~LeftThreads() { waitForAll(); }

    /// `worker` ends on its own; `finished` turns true as its last act.
    void add(std::jthread worker, std::shared_ptr<const std::atomic<bool>> finished);

    /// Joins every thread left so far, and those they leave meanwhile.
    void waitForAll();

private:
    struct Left {
        std::jthread worker;
        std::shared_ptr<const std::atomic<bool>> finished;
    };
    std::mutex mutex_;
    std::list<Left> workers_;
};

/// A worker thread whose owner never waits for it: going, or being replaced, asks it to stop
/// and leaves it to end on its own (`LeftThreads`). What the body reaches must outlive the owner
/// (shared state, an `OwnerLink`). Move-only; lives on its owner's thread.
class UnwaitedThread {
public:
    UnwaitedThread() = default;
    template <std::invocable<std::stop_token> Body>
    explicit UnwaitedThread(Body body) : finished_(std::make_shared<std::atomic<bool>>(false))
    {
        worker_ = std::jthread(
            [body = std::move(body), finished = finished_](std::stop_token stop) mutable {
                {
                    // What the body captured goes with it: a file it held is let go before the
                    // thread counts as ended.
                    Body run = std::move(body);
                    run(std::move(stop));
                }
                finished->store(true);
            });
    }
    UnwaitedThread(UnwaitedThread&& other) noexcept = default;
    UnwaitedThread& operator=(UnwaitedThread&& other) noexcept
    {
        if (this != &other) {
            leave();
            worker_ = std::move(other.worker_);
            finished_ = std::move(other.finished_);
        }
        return *this;
    }
    ~UnwaitedThread() { leave(); }

    /// Asks the thread to stop and lets it end on its own.
    void leave()
    {
        if (!worker_.joinable())
            return;
        worker_.request_stop();
        LeftThreads::shared().add(std::move(worker_), std::move(finished_));
    }

private:
    std::jthread worker_;
    std::shared_ptr<std::atomic<bool>> finished_;
};

/// What a worker reaches of an owner that may go first: the owner, while it is there. The
/// owner calls `leave` before anything of it goes; a call under `withOwner` then either has
/// finished or finds nobody. Safe from any thread.
template <class Owner> class OwnerLink {
public:
    explicit OwnerLink(Owner* owner) : owner_(owner) {}

    void leave()
    {
        std::lock_guard lock(mutex_);
        owner_ = nullptr;
    }

    /// Calls `f` with the owner while it is there; keep it short (a post to the owner).
    template <class F> void withOwner(F&& f)
    {
        std::lock_guard lock(mutex_);
        if (owner_)
            std::forward<F>(f)(*owner_);
    }

private:
    std::mutex mutex_;
    Owner* owner_;
};

} // namespace SwingModel
