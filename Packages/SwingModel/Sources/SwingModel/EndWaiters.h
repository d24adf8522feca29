#pragma once

#include <algorithm>
#include <functional>
#include <list>
#include <utility>
#include <vector>

namespace SwingModel {

/// Callers that wait, each without blocking, for every job of a set to end: a caller is handed
/// back once the last job it waits for has ended. Not thread-safe by itself: its owner guards
/// it and calls what is handed back outside its own lock, since a caller may start or end jobs.
template <class Job> class EndWaiters {
public:
    /// `then` waits for `jobs`; handed back at once when there is none.
    std::function<void()> add(std::vector<Job> jobs, std::function<void()> then)
    {
        if (jobs.empty())
            return then;
        waiters_.push_back({std::move(jobs), std::move(then)});
        return {};
    }

    /// `job` has ended: the callers it was the last job of.
    std::vector<std::function<void()>> ended(const Job& job)
    {
        std::vector<std::function<void()>> ready;
        for (auto it = waiters_.begin(); it != waiters_.end();) {
            std::erase(it->jobs, job);
            if (it->jobs.empty()) {
                ready.push_back(std::move(it->then));
                it = waiters_.erase(it);
            } else {
                ++it;
            }
        }
        return ready;
    }

private:
    struct Waiter {
        std::vector<Job> jobs;
        std::function<void()> then;
    };
    std::list<Waiter> waiters_;
};

} // namespace SwingModel
