#include "ShellTestSupport.h"
#include "SmallDisk.h"
#include "VelloranBuildPaths.h"

#include "App/InstanceLock.h"
#include "App/OpeningFailureText.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QSignalSpy>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <future>
#include <thread>

#include <sys/mount.h>
#include <unistd.h>

using namespace ShellTest;
using App::InstanceLock;

namespace {

class Instance : public ShellFixture {};

// Why the lock file cannot be made, for each refusal of the system: in words, never a
// permission problem for a full disk.
TEST(InstanceLockProblem, SaysWhyTheLockFileCannotBeMade)
{
    const fs::path lock = "/data/app.velloran.Velloran.lock";
    const std::string start =
        "Velloran cannot lock its library at /data/app.velloran.Velloran.lock: ";
    for (const auto& [error, said] : std::vector<std::pair<int, std::string>>{
             {ENOSPC, "the disk is full. Free some space on it and start Velloran again."},
             {EDQUOT, "the disk is full. Free some space on it and start Velloran again."},
             {EACCES, "the folder cannot be written to. Check that you may write to it."},
             {EPERM, "the folder cannot be written to. Check that you may write to it."},
             {EROFS, "the disk is read-only."},
             {EIO, "Input/output error."},
         })
        EXPECT_EQ(InstanceLock::problem(error, lock), start + said) << error;
}

// On a disk with no byte free the library is still locked, without the holder's details, and
// a second start finds it held; what the opening then meets is said as a full disk, and on a
// read-only disk the start says so.
TEST_F(Instance, AFullDiskStillLocksTheLibraryAndAReadOnlyOneIsSaid)
{
    SmallDisk disk(home.dataHome() / "disk");
    if (!disk.ready())
        GTEST_SKIP() << disk.why;
    const fs::path root = disk.path() / "app.velloran.Velloran";
    {
        App::AppEnvironment made(root);
    }
    disk.fill();
    ASSERT_FALSE(std::ofstream(disk.path() / "one more") << std::string(4096, 'x') << std::flush)
        << "the disk still takes bytes";

    auto first = InstanceLock::acquire(root);
    ASSERT_EQ(first.outcome, InstanceLock::Outcome::acquired) << first.problem;
    const fs::path lockFile = root.string() + ".lock";
    EXPECT_TRUE(fs::exists(lockFile));
    // The library's database needs a few pages of its own to be opened: the window's recovery
    // screen says the disk is full.
    try {
        App::AppEnvironment opened(root);
        ADD_FAILURE() << "opened without a byte of space";
    } catch (const std::exception& error) {
        EXPECT_EQ(App::openingFailureText(error),
                  "The disk is full. Opening the library needs a little free space on it.");
    }
    first.lock->stopListening();
    const auto second = InstanceLock::acquire(root);
    EXPECT_EQ(second.outcome, InstanceLock::Outcome::busy);
    EXPECT_EQ(second.problem, "Velloran is already open with this library but does not answer. "
                              "Quit it, or end that process, and start Velloran again.");
    first.lock.reset();
    EXPECT_FALSE(fs::exists(lockFile));
    // A lock file left empty by an instance that ended is taken over.
    std::ofstream(lockFile).close();
    auto again = InstanceLock::acquire(root);
    EXPECT_EQ(again.outcome, InstanceLock::Outcome::acquired) << again.problem;
    again.lock.reset();

    ASSERT_TRUE(disk.makeReadOnly());
    const auto readOnly = InstanceLock::acquire(root);
    EXPECT_EQ(readOnly.outcome, InstanceLock::Outcome::busy);
    EXPECT_EQ(readOnly.problem, InstanceLock::problem(EROFS, lockFile));
}

TEST_F(Instance, ASecondClaimOnTheLibraryAsksTheFirstToComeForward)
{
    auto first = InstanceLock::acquire(home.libraryRoot());
    ASSERT_EQ(first.outcome, InstanceLock::Outcome::acquired);
    QSignalSpy forward(first.lock.get(), &InstanceLock::activationRequested);

    // The holder answers on this thread's event loop, so the second claim runs beside it.
    auto second = std::async(std::launch::async,
                             [&] { return InstanceLock::acquire(home.libraryRoot()).outcome; });
    ASSERT_TRUE(AppTestSupport::waitUntil(
        [&] { return second.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    EXPECT_EQ(second.get(), InstanceLock::Outcome::handedOver);
    EXPECT_EQ(forward.count(), 1);

    // A holder that no longer answers (it is quitting) is reported, not waited on for ever.
    first.lock->stopListening();
    const auto busy = InstanceLock::acquire(home.libraryRoot());
    EXPECT_EQ(busy.outcome, InstanceLock::Outcome::busy);
    EXPECT_NE(busy.problem.find("already open with this library"), std::string::npos);

    // Once it lets go, the library is free again.
    first.lock.reset();
    EXPECT_EQ(InstanceLock::acquire(home.libraryRoot()).outcome, InstanceLock::Outcome::acquired);
}

TEST_F(Instance, TheRealProgramCreatesItsLibraryStaysUpAndASecondStartHandsOver)
{
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.insert("HOME", QString::fromStdString(home.dataHome().parent_path().string()));
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    QProcess first;
    first.setProcessEnvironment(environment);
    first.setProgram(VELLORAN_EXECUTABLE);
    first.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    first.start();
    ASSERT_TRUE(first.waitForStarted(10000));
    ASSERT_TRUE(AppTestSupport::waitUntil(
        [&] { return fs::exists(home.libraryRoot() / "library.sqlite"); }, 20000));
    EXPECT_TRUE(fs::is_directory(home.libraryRoot() / "Media"));
    EXPECT_FALSE(first.waitForFinished(1500)) << "the program ended by itself";
    EXPECT_EQ(first.state(), QProcess::Running);

    QProcess second;
    second.setProcessEnvironment(environment);
    second.setProgram(VELLORAN_EXECUTABLE);
    second.start();
    ASSERT_TRUE(second.waitForFinished(15000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(first.state(), QProcess::Running);

    first.terminate();
    EXPECT_TRUE(first.waitForFinished(10000));
}

} // namespace
