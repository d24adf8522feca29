// Quitting while the body is tracked: the window goes and the program ends, without waiting for
// the frames the tracking had in the network.

#include "ShellTestSupport.h"

#include "App/Coordinator.h"
#include "App/SessionAnalysis.h"
#include "SwingModel/MediaHolds.h"
#include "ZuruvEri/PoseDetector.h"

#include <QProcess>

#include <condition_variable>
#include <cstdlib>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <unistd.h>

using namespace ShellTest;

namespace {

/// Holds every frame at the network's door until the test lets it through; lets go on its own
/// when the guard against a hang runs out.
class NetworkDoor {
public:
    /// On a network's thread.
    void forwarding()
    {
        std::unique_lock lock(mutex_);
        reached_ = true;
        changed_.notify_all();
        if (!changed_.wait_for(lock, std::chrono::milliseconds(AppTestSupport::hangMs),
                               [&] { return open_; }))
            outwaited_ = true;
    }
    /// Whether a frame went through on its own, nobody having opened the door before the guard
    /// ran out: someone waited for it.
    bool outwaited()
    {
        const std::lock_guard lock(mutex_);
        return outwaited_;
    }
    bool reached()
    {
        const std::lock_guard lock(mutex_);
        return reached_;
    }
    void open()
    {
        {
            const std::lock_guard lock(mutex_);
            open_ = true;
        }
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool reached_ = false;
    bool open_ = false;
    bool outwaited_ = false;
};

class QuitWhileTracking : public WindowFixture {
protected:
    /// Opens the window again, its background analysis holding every frame at `door`.
    void reopenWith(const std::shared_ptr<NetworkDoor>& door)
    {
        window.reset();
        App::AppEnvironment::setCurrent(nullptr);
        auto s = services();
        // A network's thread may finish a frame after the test: its door outlives every test.
        static std::vector<std::shared_ptr<NetworkDoor>> doors;
        doors.push_back(door);
        s.analysis.pose.forwarding = [](void* context) {
            static_cast<decltype(door.get())>(context)->forwarding();
        };
        s.analysis.pose.forwardingContext = door.get();
        window = std::make_unique<App::MainWindow>(s);
        window->show();
        ASSERT_TRUE(AppTestSupport::waitUntil(
            [&] { return window->root().state() == App::RootView::State::open; }));
    }

    /// A library of one swing of 421 frames whose body is not tracked yet, opened with its
    /// tracking holding a frame at `door`; sets `proxy` to the swing's movie.
    void trackingAtTheDoor(const std::shared_ptr<NetworkDoor>& door, fs::path& proxy)
    {
        ASSERT_NO_FATAL_FAILURE(open());
        auto swing = addSessionWithSwing();
        swing.sourceEndFrame = 420;
        swing.frameDuration = *SwingModel::FrameDuration::make(1, 60);
        environment()->swings().save(swing);
        proxy = home.libraryRoot() / swing.proxyPath;
        fs::copy_file(numberedProxy(), proxy, fs::copy_options::overwrite_existing);
        ASSERT_NO_FATAL_FAILURE(reopenWith(door));
        ASSERT_TRUE(AppTestSupport::waitUntil([&] { return door->reached(); }))
            << "the tracking never reached the network";
    }
};

} // namespace

// The background analysis tracks a swing's body as the library opens; the golfer quits while a
// frame is in the network (held there, as a frame on a busy machine takes its time). The window
// goes, and the program's end, which waits for every thread left to end on its own, comes while
// the frame is still in the network: the tracking let go of the swing's movie, and the network
// finishes its frame on its own afterwards, for nobody.
TEST_F(QuitWhileTracking, TheProgramsEndWaitsForNoFrameInTheNetwork)
{
    const auto door = std::make_shared<NetworkDoor>();
    fs::path proxy;
    ASSERT_NO_FATAL_FAILURE(trackingAtTheDoor(door, proxy));
    EXPECT_EQ(library().analysis().activity(),
              std::optional<std::string>(App::SessionAnalysis::trackingText));

    // Quit: the window and everything it made go, then the program waits for what was left.
    // Had either waited for the frame, the door would have let it through on its own.
    window.reset();
    App::AppEnvironment::setCurrent(nullptr);
    auto leftTasks = std::async(std::launch::async, [] { App::Coordinator::waitForLeftTasks(); });
    EXPECT_EQ(leftTasks.wait_for(std::chrono::milliseconds(AppTestSupport::hangMs)),
              std::future_status::ready);
    EXPECT_FALSE(door->outwaited()) << "the program's end waited for the frame in the network";
    EXPECT_FALSE(SwingModel::MediaHolds::shared().isHeld({proxy}));
    EXPECT_GE(ZuruvEri::PoseDetector::networksRunning(), 1);

    door->open();
    leftTasks.wait();
    EXPECT_TRUE(
        AppTestSupport::waitUntil([] { return ZuruvEri::PoseDetector::networksRunning() == 0; }));
}

namespace {

/// Says so and ends the process with 3 when the program's statics are torn down while a frame is
/// still in a network: the code and the statics that frame runs on would go under it.
struct TornDownUnderTheNetwork {
    ~TornDownUnderTheNetwork()
    {
        if (ZuruvEri::PoseDetector::networksRunning() == 0)
            return;
        static constexpr char said[] = "the program's statics were torn down under the network\n";
        [[maybe_unused]] const auto written = ::write(STDERR_FILENO, said, sizeof said - 1);
        std::_Exit(3);
    }
};

} // namespace

// Run alone by the test below, in a process of its own: the golfer quits while a frame is in the
// network, and the frame stays there as the test program ends.
TEST_F(QuitWhileTracking, DISABLED_TheProgramEndsWithAFrameInTheNetwork)
{
    const auto door = std::make_shared<NetworkDoor>();
    fs::path proxy;
    ASSERT_NO_FATAL_FAILURE(trackingAtTheDoor(door, proxy));
    window.reset();
    App::AppEnvironment::setCurrent(nullptr);
    static const TornDownUnderTheNetwork watch;
}

// A test program ends as the program does while a stopped tracking's frame is still in the
// network: at once and whole, nothing of it torn down under the frame, which would otherwise
// run on into code and statics already gone (a crash after every test has passed).
TEST(QuitWhileTrackingProgram, TheTestProgramEndsWithAFrameInTheNetworkAsTheProgramDoes)
{
    QProcess child;
    child.setProgram(QCoreApplication::applicationFilePath());
    child.setArguments(
        {"--gtest_filter=QuitWhileTracking.DISABLED_TheProgramEndsWithAFrameInTheNetwork",
         "--gtest_also_run_disabled_tests"});
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start();
    ASSERT_TRUE(child.waitForFinished(AppTestSupport::hangMs)) << "the program never ended";
    const QString said = QString::fromLocal8Bit(child.readAll());
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << said.toStdString();
    EXPECT_EQ(child.exitCode(), 0) << said.toStdString();
    EXPECT_TRUE(said.contains("[  PASSED  ] 1 test.")) << said.toStdString();
}
