#include "AppTestSupport.h"

#include "App/Coordinator.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace App;
using AppTestSupport::waitUntil;

namespace {

/// The smallest coordinator: one observable text, and tasks started from outside.
class Probe : public Coordinator {
    Q_OBJECT
public:
    const std::optional<std::string>& status() const { return status_; }
    void setStatus(std::optional<std::string> value)
    {
        assign(status_, std::move(value), &Probe::statusChanged);
    }
    std::uint64_t start(TaskBody body, TaskEnd onEnd) { return startTask(body, onEnd); }
    bool isCurrent(std::uint64_t generation) const { return isCurrentTask(generation); }

signals:
    void statusChanged();

private:
    std::optional<std::string> status_;
};

} // namespace

TEST(CoordinatorTest, AssignNotifiesOnlyWhenTheValueChanges)
{
    struct Case {
        std::optional<std::string> before;
        std::optional<std::string> after;
        int notifications;
    };
    const std::vector<Case> cases = {
        {std::nullopt, std::nullopt, 0}, {std::nullopt, "a", 1}, {"a", "a", 0}, {"a", "b", 1},
        {"a", std::nullopt, 1},          {"", std::nullopt, 1},
    };
    for (const auto& c : cases) {
        Probe probe;
        probe.setStatus(c.before);
        QSignalSpy spy(&probe, &Probe::statusChanged);
        probe.setStatus(c.after);
        EXPECT_EQ(spy.count(), c.notifications);
        EXPECT_EQ(probe.status(), c.after);
    }
}

TEST(CoordinatorTest, ATaskRunsOffTheGuiThreadAndComesBackInOrder)
{
    Probe probe;
    QSignalSpy running(&probe, &Coordinator::taskRunningChanged);
    std::vector<std::string> seen;
    std::atomic<bool> onWorker{false};
    std::optional<bool> endedCurrent;
    const auto guiThread = std::this_thread::get_id();

    const auto generation = probe.start(
        [&](TaskContext& task) {
            onWorker = std::this_thread::get_id() != guiThread;
            for (int i = 0; i < 3; ++i)
                task.postIfCurrent([&, i] {
                    EXPECT_EQ(std::this_thread::get_id(), guiThread);
                    seen.push_back("step " + std::to_string(i));
                });
        },
        [&](bool wasCurrent) {
            seen.push_back("end");
            endedCurrent = wasCurrent;
            // The task is forgotten before its end runs, so the end may start another.
            EXPECT_FALSE(probe.isTaskRunning());
        });
    EXPECT_TRUE(probe.isTaskRunning());
    EXPECT_EQ(probe.currentTask(), generation);
    EXPECT_EQ(running.count(), 1);

    probe.waitForTasks();
    EXPECT_TRUE(onWorker);
    EXPECT_EQ(seen, (std::vector<std::string>{"step 0", "step 1", "step 2", "end"}));
    EXPECT_EQ(endedCurrent, true);
    EXPECT_FALSE(probe.isTaskRunning());
    EXPECT_EQ(running.count(), 2);
}

TEST(CoordinatorTest, ASupersededTaskEndsWithoutTouchingItsSuccessor)
{
    Probe probe;
    std::vector<std::string> ends;
    std::atomic<bool> firstSawStop{false};

    const auto first = probe.start(
        [&](TaskContext& task) {
            while (!task.isCancelled())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            firstSawStop = true;
            task.postIfCurrent([&] { probe.setStatus("first"); });
        },
        [&](bool wasCurrent) { ends.push_back(wasCurrent ? "first current" : "first stale"); });

    std::atomic<bool> release{false};
    const auto second = probe.start(
        [&](TaskContext& task) {
            task.postIfCurrent([&] { probe.setStatus("second"); });
            while (!release && !task.isCancelled())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        },
        [&](bool wasCurrent) { ends.push_back(wasCurrent ? "second current" : "second stale"); });
    EXPECT_GT(second, first);

    ASSERT_TRUE(waitUntil([&] { return ends.size() == 1; }));
    EXPECT_TRUE(firstSawStop);
    EXPECT_EQ(ends.front(), "first stale");
    // The first task's late post came before its end and was dropped.
    EXPECT_NE(probe.status(), "first");
    ASSERT_TRUE(waitUntil([&] { return probe.status() == "second"; }));
    EXPECT_TRUE(probe.isCurrent(second));

    release = true;
    probe.waitForTasks();
    EXPECT_EQ(ends.back(), "second current");
}

TEST(CoordinatorTest, CancellingForgetsTheTaskAtOnceAndItEndsAsStale)
{
    Probe probe;
    std::optional<bool> endedCurrent;
    bool threwCancellation = false;
    probe.start(
        [&](TaskContext& task) {
            try {
                while (true) {
                    task.throwIfCancelled();
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
            } catch (const std::exception&) {
                threwCancellation = true;
                throw; // escapes the body: the task still ends normally
            }
        },
        [&](bool wasCurrent) { endedCurrent = wasCurrent; });
    QSignalSpy running(&probe, &Coordinator::taskRunningChanged);
    probe.cancelTask();
    EXPECT_FALSE(probe.isTaskRunning());
    EXPECT_EQ(running.count(), 1);
    probe.waitForTasks();
    EXPECT_TRUE(threwCancellation);
    EXPECT_EQ(endedCurrent, false);
    EXPECT_EQ(running.count(), 1); // nothing more to report once it was forgotten
}

TEST(CoordinatorTest, ADeletedCoordinatorDropsWhatItsTaskPosted)
{
    auto posted = std::make_shared<std::atomic<int>>(0);
    auto ended = std::make_shared<bool>(false);
    auto probe = std::make_unique<Probe>();
    std::atomic<bool> postedBeforeDeletion{false};
    probe->start(
        [posted, &postedBeforeDeletion](TaskContext& task) {
            task.post([posted] { ++*posted; });
            postedBeforeDeletion = true;
            while (!task.isCancelled())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            task.post([posted] { ++*posted; });
        },
        [ended](bool) { *ended = true; });
    // Waits without processing events, so the first post stays queued, undelivered.
    for (int i = 0; i < 5000 && !postedBeforeDeletion.load(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(postedBeforeDeletion.load());
    probe.reset(); // cancels and waits for the worker
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(*posted, 0);
    EXPECT_FALSE(*ended);
}

// A caller that needs what stopped workers hold let go is called back from the event loop once
// they have all ended, never blocking the coordinator's thread meanwhile: a worker stuck in a
// step that does not look at its stop holds the call back only, not the thread. The current
// task is not waited for, a call with no stopped task comes at once, and a deleted
// coordinator never calls.
TEST(CoordinatorTest, AfterStoppedTasksCallsBackOnceTheStoppedWorkersHaveLetGo)
{
    auto probe = std::make_unique<Probe>();
    std::atomic<bool> release{false};
    std::atomic<bool> holding{false};
    // Looks at nothing until released, as a step of a media job does.
    const auto stuck = [&](TaskContext&) {
        holding = true;
        while (!release)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        holding = false;
    };
    probe->start(stuck, {});
    probe->start(
        [](TaskContext& task) {
            while (!task.isCancelled())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        },
        {});
    ASSERT_TRUE(waitUntil([&] { return holding.load(); }));

    std::optional<bool> heldWhenCalled;
    probe->afterStoppedTasks([&] { heldWhenCalled = holding.load(); });
    QCoreApplication::processEvents();
    EXPECT_EQ(heldWhenCalled, std::nullopt);
    release = true;
    ASSERT_TRUE(waitUntil([&] { return heldWhenCalled.has_value(); }));
    EXPECT_EQ(heldWhenCalled, false);
    EXPECT_TRUE(probe->isTaskRunning());

    bool atOnce = false;
    probe->afterStoppedTasks([&] { atOnce = true; });
    EXPECT_TRUE(atOnce);

    release = false;
    probe->cancelTask();
    probe->start(stuck, {});
    probe->cancelTask();
    bool calledAfterDeletion = false;
    probe->afterStoppedTasks([&] { calledAfterDeletion = true; });
    release = true;
    probe.reset();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_FALSE(calledAfterDeletion);
}

#include "CoordinatorTests.moc"
