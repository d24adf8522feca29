#include "ShellTestSupport.h"
#include "VelloranBuildPaths.h"

#include "App/InstanceLock.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QSignalSpy>

#include <future>
#include <thread>

using namespace ShellTest;
using App::InstanceLock;

namespace {

class Instance : public ShellFixture {};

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
