#include "App/Coordinator.h"

#include "SwingModel/Cancellation.h"
#include "SwingModel/LeftThreads.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <algorithm>
#include <exception>

namespace App {

void TaskContext::throwIfCancelled() const
{
    SwingModel::throwIfCancelled(stop_);
}

void TaskContext::post(std::function<void()> work) const
{
    // The coordinator is the call's context: Qt discards a queued call whose context object
    // was deleted, and once its deletion has begun nothing is posted to it, so nothing here
    // keeps the coordinator alive or reaches a dead one.
    std::lock_guard lock(mailbox_->mutex);
    if (mailbox_->coordinator)
        QMetaObject::invokeMethod(mailbox_->coordinator, std::move(work), Qt::QueuedConnection);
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

Coordinator::Coordinator(QObject* parent)
    : QObject(parent), mailbox_(std::make_shared<TaskMailbox>())
{
    mailbox_->coordinator = this;
}

Coordinator::~Coordinator()
{
    {
        std::lock_guard lock(mailbox_->mutex);
        mailbox_->coordinator = nullptr;
    }
    for (Task& task : tasks_)
        task.worker.request_stop();
    for (Task& task : tasks_) {
        if (!task.worker.joinable())
            continue;
        if (task.whenDeleted == WhenDeleted::leave)
            SwingModel::LeftThreads::shared().add(std::move(task.worker), task.finished);
        else
            task.worker.join();
    }
    // Calls the workers posted to this object are discarded by Qt with the object.
}

void Coordinator::waitForLeftTasks()
{
    SwingModel::LeftThreads::shared().waitForAll();
}

std::uint64_t Coordinator::startTask(TaskBody body, TaskEnd onEnd, WhenDeleted whenDeleted)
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
    auto finished = std::make_shared<std::atomic<bool>>(false);
    Task& task = tasks_.emplace_back(Task{generation, std::move(onEnd), whenDeleted, finished, {}});
    task.worker = std::jthread([this, mailbox = mailbox_, finished, generation,
                                body = std::move(body)](std::stop_token stop) {
        TaskContext context(mailbox, this, generation, std::move(stop));
        try {
            body(context);
        } catch (const std::exception&) {
            // The body reports its own failures through posted state; nothing escapes a worker.
        } catch (...) {
        }
        context.post([this, generation] { taskEnded(generation); });
        *finished = true;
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
        break;
    }
    // Taken out before any is called: a caller may stop or start tasks of its own.
    for (const auto& then : waiters_.ended(generation))
        then();
}

void Coordinator::afterStoppedTasks(std::function<void()> then)
{
    std::vector<std::uint64_t> stopped;
    for (const Task& task : tasks_)
        if (current_ != task.generation)
            stopped.push_back(task.generation);
    if (auto now = waiters_.add(std::move(stopped), std::move(then)))
        now();
}

void Coordinator::waitForTasks()
{
    while (!tasks_.empty()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
}

} // namespace App
