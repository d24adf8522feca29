#include "App/Coordinator.h"

#include "SwingModel/Cancellation.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <exception>

namespace App {

void TaskContext::throwIfCancelled() const
{
    SwingModel::throwIfCancelled(stop_);
}

void TaskContext::post(std::function<void()> work) const
{
    // The coordinator is the call's context: Qt discards a queued call whose context object
    // was deleted, so nothing here keeps the coordinator alive or reaches a dead one.
    QMetaObject::invokeMethod(coordinator_, std::move(work), Qt::QueuedConnection);
}

void TaskContext::postIfCurrent(std::function<void()> work) const
{
    Coordinator* coordinator = coordinator_;
    const std::uint64_t generation = generation_;
    post([coordinator, generation, work = std::move(work)] {
        if (coordinator->isCurrentTask(generation))
            work();
    });
}

Coordinator::Coordinator(QObject* parent) : QObject(parent) {}

Coordinator::~Coordinator()
{
    for (Task& task : tasks_)
        task.worker.request_stop();
    for (Task& task : tasks_) {
        if (task.worker.joinable())
            task.worker.join();
    }
    // Calls the workers posted to this object are discarded by Qt with the object.
}

std::uint64_t Coordinator::startTask(TaskBody body, TaskEnd onEnd)
{
    if (current_) {
        for (Task& task : tasks_) {
            if (task.generation == *current_)
                task.worker.request_stop();
        }
    }
    const std::uint64_t generation = ++lastGeneration_;
    const bool wasRunning = current_.has_value();
    current_ = generation;
    Task& task = tasks_.emplace_back(Task{generation, std::move(onEnd), {}});
    task.worker = std::jthread([this, generation, body = std::move(body)](std::stop_token stop) {
        TaskContext context(this, generation, std::move(stop));
        try {
            body(context);
        } catch (const std::exception&) {
            // The body reports its own failures through posted state; nothing escapes a worker.
        } catch (...) {
        }
        context.post([this, generation] { taskEnded(generation); });
    });
    if (!wasRunning)
        emit taskRunningChanged();
    return generation;
}

void Coordinator::cancelTask()
{
    if (!current_)
        return;
    for (Task& task : tasks_) {
        if (task.generation == *current_)
            task.worker.request_stop();
    }
    current_.reset();
    emit taskRunningChanged();
}

void Coordinator::taskEnded(std::uint64_t generation)
{
    for (auto it = tasks_.begin(); it != tasks_.end(); ++it) {
        if (it->generation != generation)
            continue;
        // The worker posted this as its last act, so the join is immediate.
        it->worker.join();
        TaskEnd onEnd = std::move(it->onEnd);
        tasks_.erase(it);
        const bool wasCurrent = current_ == generation;
        if (wasCurrent)
            current_.reset();
        if (onEnd)
            onEnd(wasCurrent);
        if (wasCurrent)
            emit taskRunningChanged();
        return;
    }
}

void Coordinator::waitForTasks()
{
    while (!tasks_.empty()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
}

} // namespace App
