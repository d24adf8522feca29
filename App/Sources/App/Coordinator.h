#pragma once

#include "App/Observable.h"

#include "SwingModel/EndWaiters.h"

#include <QObject>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>
#include <vector>

namespace App {

class Coordinator;

/// Where a coordinator's workers send their posts: the coordinator, or nowhere once it is
/// being deleted. Shared by the coordinator and its tasks, so a worker that outlives the
/// coordinator never reaches it.
struct TaskMailbox {
    std::mutex mutex;
    Coordinator* coordinator = nullptr;
};

/// What a task's body sees of its coordinator while it runs on its worker thread. The body never
/// touches the coordinator directly: it hands work back to the coordinator's thread with `post`.
class TaskContext {
public:
    std::uint64_t generation() const { return generation_; }
    const std::stop_token& stopToken() const { return stop_; }
    bool isCancelled() const { return stop_.stop_requested(); }
    /// Throws `SwingModel::CancellationError` once the task was cancelled.
    void throwIfCancelled() const;

    /// Runs `work` on the coordinator's thread, after what was posted before it. Dropped, never
    /// run, when the coordinator is deleted first. Never waits.
    void post(std::function<void()> work) const;
    /// As `post`, but `work` runs only while this task is still the coordinator's current one,
    /// so a superseded or cancelled task cannot overwrite its successor's state.
    void postIfCurrent(std::function<void()> work) const;

private:
    friend class Coordinator;
    TaskContext(std::shared_ptr<TaskMailbox> mailbox, Coordinator* coordinator,
                std::uint64_t generation, std::stop_token stop)
        : mailbox_(std::move(mailbox)), coordinator_(coordinator), generation_(generation),
          stop_(std::move(stop))
    {
    }
    std::shared_ptr<TaskMailbox> mailbox_;
    // Used only inside posted calls, which run only while the coordinator exists.
    Coordinator* coordinator_;
    std::uint64_t generation_;
    std::stop_token stop_;
};

/// The base of every coordinator: observable state on the GUI thread and at most one current
/// task on a worker thread of its own.
///
/// A task is started with `startTask(body, onEnd)`. It gets the next generation number and
/// becomes the current task; a task that was current before is cancelled (its stop is
/// requested) but still runs to its end. `body` runs on the worker; `onEnd` runs afterwards on
/// the coordinator's thread, told whether the task was still current, which it is not after
/// `cancelTask()` or a newer `startTask`. The current task is forgotten before `onEnd` runs, and
/// `taskRunningChanged()` is emitted after it.
///
/// Deleting the coordinator requests every task it started to stop and drops whatever they had
/// posted or will post. It waits for their workers, except for tasks started to be left (see
/// `WhenDeleted`), which end on their own. A body must therefore never wait for the
/// coordinator's thread.
class Coordinator : public QObject {
    Q_OBJECT
public:
    explicit Coordinator(QObject* parent = nullptr);
    ~Coordinator() override;

    /// A current task exists (started and neither ended nor cancelled).
    bool isTaskRunning() const { return current_.has_value(); }
    /// The current task's generation, or nothing.
    std::optional<std::uint64_t> currentTask() const { return current_; }

    /// Some task this coordinator started has not ended yet, current or superseded.
    bool hasUnfinishedTasks() const { return !tasks_.empty(); }

    /// Requests the current task to stop and forgets it at once; it ends on its own later and
    /// its `onEnd` is then told it is no longer current.
    void cancelTask();

    /// Blocks until every task this coordinator started has ended and its `onEnd` has run,
    /// processing the thread's events meanwhile. For tests and benchmarks.
    void waitForTasks();

    /// Calls `then` on the coordinator's thread once every task stopped so far (cancelled or
    /// superseded: every unfinished one but the current) has ended and its worker has let go of
    /// what it held; at once when none is left. For a caller that needs what stopped workers
    /// hold (an open file) let go, without waiting on the coordinator's thread: the current task
    /// is not waited for. Never called once the coordinator is being deleted.
    void afterStoppedTasks(std::function<void()> then);

    /// Blocks until every thread left to end on its own (`SwingModel::LeftThreads`: the tasks
    /// of deleted coordinators, the reads of screens torn down) has ended. The program calls it
    /// as it ends, before anything those threads use goes away.
    static void waitForLeftTasks();

    /// What deleting the coordinator does with a task still running, whose stop it requests.
    enum class WhenDeleted {
        /// The deletion waits for the worker to end.
        wait,
        /// The deletion returns at once and the worker ends on its own: for a body that holds
        /// everything it uses (by value or shared) and reaches the coordinator only through
        /// `post`, so that deleting its coordinator on the GUI thread never waits for it.
        leave,
    };

signals:
    void taskRunningChanged();

protected:
    using TaskBody = std::function<void(TaskContext&)>;
    using TaskEnd = std::function<void(bool wasCurrent)>;

    /// Cancels the current task (it still ends on its own) and starts `body` as the new current
    /// task. Returns its generation. An exception escaping `body` ends the task like a return.
    std::uint64_t startTask(TaskBody body, TaskEnd onEnd = {},
                            WhenDeleted whenDeleted = WhenDeleted::wait);

    bool isCurrentTask(std::uint64_t generation) const { return current_ == generation; }

    /// Stores `value` in `field` and emits `changed` when it differs from what was there.
    /// Returns whether it changed.
    template <class T, class U, class Owner>
    bool assign(T& field, U&& value, void (Owner::*changed)())
    {
        return assignObserved(static_cast<Owner*>(this), field, std::forward<U>(value), changed);
    }

private:
    friend class TaskContext;
    struct Task {
        std::uint64_t generation;
        TaskEnd onEnd;
        WhenDeleted whenDeleted;
        std::shared_ptr<std::atomic<bool>> finished;
        std::jthread worker;
    };
    void taskEnded(std::uint64_t generation);

    std::shared_ptr<TaskMailbox> mailbox_;
    std::uint64_t lastGeneration_ = 0;
    std::optional<std::uint64_t> current_;
    std::list<Task> tasks_;
    /// The callers of `afterStoppedTasks`, each with the tasks it still waits for.
    SwingModel::EndWaiters<std::uint64_t> waiters_;
};

} // namespace App
