#include "RealProgram.h"
#include "ShellTestSupport.h"
#include "SmallDisk.h"
#include "VelloranBuildPaths.h"

#include "App/InstanceLock.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QSignalSpy>
#include <QThread>

#include <atomic>
#include <cerrno>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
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
// a second start finds it held; the library opens there, and what an opening that needs room
// meets is said as a full disk. On a read-only disk the start says so.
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
    ASSERT_TRUE(disk.full()) << "the disk still takes bytes";

    auto first = InstanceLock::acquire(root);
    ASSERT_EQ(first.outcome, InstanceLock::Outcome::acquired) << first.problem;
    const fs::path lockFile = root.string() + ".lock";
    EXPECT_TRUE(fs::exists(lockFile));
    // The library closed before opens with what its last session left beside its database.
    EXPECT_NO_THROW(App::AppEnvironment opened(root));
    // So does one without the index SQLite keeps beside it, as an earlier version's close left
    // a library: its opening keeps that index in memory.
    for (const char* side : {"library.sqlite-wal", "library.sqlite-shm"})
        fs::remove(root / side);
    disk.fill();
    ASSERT_TRUE(disk.full()) << "the disk still takes bytes";
    EXPECT_NO_THROW(App::AppEnvironment opened(root));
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

/// Starts the real program over `dataHome` and kills it once it has opened its library, as a
/// crash or a power cut ends it: its lock file stays behind, naming a process that is gone.
/// Returns that process's identifier.
qint64 killedOnceOpen(const fs::path& dataHome)
{
    auto program = RealProgram::start(dataHome);
    EXPECT_TRUE(RealProgram::opened(*program, dataHome / "app.velloran.Velloran"));
    const qint64 pid = program->processId();
    EXPECT_TRUE(RealProgram::kill(*program));
    return pid;
}

/// Whether process `pid` holds a flock(2) lock on `file`, as the kernel lists it.
bool holdsLock(qint64 pid, const fs::path& file)
{
    struct stat status {};
    if (::stat(file.c_str(), &status) != 0)
        return false;
    std::ifstream locks("/proc/locks");
    for (std::string line; std::getline(locks, line);) {
        std::istringstream fields(line);
        std::string number, kind, advisory, mode, holder, device;
        fields >> number >> kind >> advisory >> mode >> holder >> device;
        if (kind == "FLOCK" && holder == std::to_string(pid) &&
            device.ends_with(":" + std::to_string(status.st_ino)))
            return true;
    }
    return false;
}

// A lock file left by an instance that ended (a crash, a kill, a power cut) still names its
// process. On a disk that is full or read-only it is taken all the same, and the window opens
// the library (closed before, so what SQLite keeps beside it stands); a start is turned away
// only by a live instance, or for what is true of the disk.
TEST_F(Instance, ALockLeftByAnInstanceThatEndedIsTakenOnAFullOrReadOnlyDisk)
{
    const fs::path killedHome = home.dataHome().parent_path() / "killed";
    const qint64 ended = killedOnceOpen(killedHome);
    std::stringstream left;
    left << std::ifstream(killedHome / "app.velloran.Velloran.lock").rdbuf();
    ASSERT_TRUE(left.str().starts_with(std::to_string(ended) + "\n")) << left.str();
    ASSERT_NE(::kill(static_cast<pid_t>(ended), 0), 0) << "the killed instance still runs";

    const fs::path root = home.libraryRoot();
    const fs::path lockFile = root.string() + ".lock";
    enum class Lock { ended, empty, none, live };
    enum class Disk { full, readOnly };
    struct Case {
        const char* name;
        Lock lock;
        Disk disk;
        InstanceLock::Outcome outcome;
        /// What the start says when it is turned away, or else what the window's opening says
        /// (empty: the library opens).
        std::string said;
    };
    const Case cases[] = {
        {"details of an instance that ended, full disk", Lock::ended, Disk::full,
         InstanceLock::Outcome::acquired, ""},
        {"an empty lock file, full disk", Lock::empty, Disk::full, InstanceLock::Outcome::acquired,
         ""},
        {"details of an instance that ended, read-only disk", Lock::ended, Disk::readOnly,
         InstanceLock::Outcome::acquired, ""},
        {"no lock file, read-only disk", Lock::none, Disk::readOnly, InstanceLock::Outcome::busy,
         InstanceLock::problem(EROFS, lockFile)},
        {"a live instance that does not answer, full disk", Lock::live, Disk::full,
         InstanceLock::Outcome::busy,
         "Velloran is already open with this library (process " + std::to_string(::getpid()) +
             ") but does not answer. Quit it, or end that process, and start Velloran again."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SmallDisk disk(home.dataHome());
        if (!disk.ready())
            GTEST_SKIP() << disk.why;
        {
            App::AppEnvironment made(root);
        }
        InstanceLock::Result live;
        switch (c.lock) {
        case Lock::ended:
            std::ofstream(lockFile) << left.str();
            break;
        case Lock::empty:
            std::ofstream(lockFile).close();
            break;
        case Lock::none:
            break;
        case Lock::live:
            live = InstanceLock::acquire(root);
            ASSERT_EQ(live.outcome, InstanceLock::Outcome::acquired);
            live.lock->stopListening();
            break;
        }
        if (c.disk == Disk::full) {
            disk.fill();
            ASSERT_TRUE(disk.full()) << "the disk still takes bytes";
        } else {
            ASSERT_TRUE(disk.makeReadOnly());
        }

        auto claim = InstanceLock::acquire(root);
        EXPECT_EQ(claim.outcome, c.outcome) << claim.problem;
        if (claim.outcome != InstanceLock::Outcome::acquired) {
            EXPECT_EQ(claim.problem, c.said);
            continue;
        }
        // Held: a later start finds the library taken.
        claim.lock->stopListening();
        EXPECT_EQ(InstanceLock::acquire(root).outcome, InstanceLock::Outcome::busy);
        const auto window = openWindow();
        EXPECT_EQ(window->root().state(),
                  c.said.empty() ? App::RootView::State::open : App::RootView::State::failed);
        EXPECT_EQ(window->root().openingError().value_or(""), c.said);
        App::AppEnvironment::setCurrent(nullptr);
    }
}

// The golfer's road: the program is killed with its library open, the disk is then full or
// read-only, and the program started again comes up holding the library, so that a third
// start hands over to it.
TEST_F(Instance, TheRealProgramStartsAgainAfterItWasKilledOnAFullOrReadOnlyDisk)
{
    for (const bool readOnly : {false, true}) {
        SCOPED_TRACE(readOnly ? "read-only disk" : "full disk");
        SmallDisk disk(home.dataHome(), "8m");
        if (!disk.ready())
            GTEST_SKIP() << disk.why;
        killedOnceOpen(home.dataHome());
        ASSERT_TRUE(fs::exists(home.libraryRoot().string() + ".lock"));
        if (readOnly) {
            ASSERT_TRUE(disk.makeReadOnly());
        } else {
            disk.fill();
            ASSERT_TRUE(disk.full()) << "the disk still takes bytes";
        }

        auto again = RealProgram::start(home.dataHome());
        const fs::path lockFile = home.libraryRoot().string() + ".lock";
        ASSERT_TRUE(AppTestSupport::waitUntil([&] {
            return again->state() != QProcess::Running || holdsLock(again->processId(), lockFile);
        }));
        ASSERT_TRUE(holdsLock(again->processId(), lockFile)) << "the start was turned away";
        // It holds the lock before its window's loop runs; a start in that gap is told the
        // holder does not answer and waits on that message. The sign it is up: it answers.
        ASSERT_TRUE(AppTestSupport::waitUntil([&] {
            return InstanceLock::acquire(home.libraryRoot()).outcome ==
                   InstanceLock::Outcome::handedOver;
        })) << "the start never answered";
        auto third = RealProgram::start(home.dataHome());
        EXPECT_TRUE(third->waitForFinished(AppTestSupport::hangMs))
            << "the third start was turned away too";
        EXPECT_EQ(third->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(third->exitCode(), 0);
        EXPECT_EQ(again->state(), QProcess::Running);
        again->terminate();
        EXPECT_TRUE(again->waitForFinished(AppTestSupport::hangMs));
    }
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
    ASSERT_TRUE(first.waitForStarted(AppTestSupport::hangMs));
    ASSERT_TRUE(RealProgram::opened(first, home.libraryRoot()));
    EXPECT_TRUE(fs::is_directory(home.libraryRoot() / "Media"));
    EXPECT_FALSE(first.waitForFinished(1500)) << "the program ended by itself";
    EXPECT_EQ(first.state(), QProcess::Running);

    QProcess second;
    second.setProcessEnvironment(environment);
    second.setProgram(VELLORAN_EXECUTABLE);
    second.start();
    ASSERT_TRUE(second.waitForFinished(AppTestSupport::hangMs));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(first.state(), QProcess::Running);

    first.terminate();
    EXPECT_TRUE(first.waitForFinished(AppTestSupport::hangMs));
}

/// Bytes this thread has read through the system so far: files, pipes and sockets.
std::int64_t bytesReadByThisThread()
{
    std::ifstream io("/proc/thread-self/io");
    for (std::string key; io >> key;) {
        std::int64_t value = 0;
        io >> value;
        if (key == "rchar:")
            return value;
    }
    return 0;
}

struct Start {
    InstanceLock::Result result;
    /// What the start read, of whatever it met.
    std::int64_t bytesRead = 0;
};

/// A start on a thread of its own, beside the test's event loop on which a holder of this
/// process answers, waited for as an event: a start that hangs fails the test, and `unstick`
/// gives it whatever it waits on.
std::optional<Start> startBeside(const fs::path& root, const std::function<void()>& unstick)
{
    auto done = std::make_shared<std::promise<Start>>();
    auto answer = done->get_future();
    QThread* const here = QThread::currentThread();
    // A thread of Qt's own: the holder a start becomes listens with socket notifiers. One that
    // hangs is left running rather than ended under the test.
    QThread* const beside = QThread::create([root, done, here] {
        Start start;
        const std::int64_t before = bytesReadByThisThread();
        start.result = InstanceLock::acquire(root);
        start.bytesRead = bytesReadByThisThread() - before;
        if (start.result.lock)
            start.result.lock->moveToThread(here);
        done->set_value(std::move(start));
    });
    QObject::connect(beside, &QThread::finished, beside, &QObject::deleteLater);
    beside->start();
    const auto answered = [&] {
        return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    };
    if (!AppTestSupport::waitUntil(answered)) {
        ADD_FAILURE() << "the start does not answer";
        unstick();
        if (!AppTestSupport::waitUntil(answered))
            return std::nullopt;
    }
    return answer.get();
}

/// A thing on the disk as it stands: its kind, size and, when small, its bytes.
struct Snapshot {
    bool exists = false;
    mode_t kind = 0;
    off_t size = 0;
    uid_t owner = 0;
    std::string bytes;
    bool operator==(const Snapshot&) const = default;
};

Snapshot snapshot(const fs::path& path)
{
    Snapshot s;
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0)
        return s;
    s = {true, static_cast<mode_t>(status.st_mode & S_IFMT), status.st_size, status.st_uid, {}};
    if (S_ISREG(status.st_mode) && status.st_size < (1 << 20)) {
        std::stringstream bytes;
        bytes << std::ifstream(path, std::ios::binary).rdbuf();
        s.bytes = bytes.str();
    }
    return s;
}

/// What a case puts at the lock path and around it.
struct Scene {
    fs::path root;
    fs::path lock;
    /// Holders of this process; a start must never hold the library beside one of them.
    std::vector<std::unique_ptr<InstanceLock>> holders;
    /// Things the start must leave as they were (a missing one must stay missing).
    std::vector<std::pair<fs::path, Snapshot>> kept;
    /// Why the case cannot be made here.
    std::string skip;

    void keep(const fs::path& path) { kept.emplace_back(path, snapshot(path)); }
    /// A holder of `libraryRoot` that no longer answers (it is quitting, or hangs).
    void holdSilently(const fs::path& libraryRoot)
    {
        auto held = InstanceLock::acquire(libraryRoot);
        ASSERT_EQ(held.outcome, InstanceLock::Outcome::acquired) << held.problem;
        held.lock->stopListening();
        holders.push_back(std::move(held.lock));
    }
};

struct LockPathCase {
    const char* name;
    std::function<void(Scene&)> make;
    InstanceLock::Outcome outcome;
    /// What the start says when it is turned away.
    std::function<std::string(const Scene&)> said;
};

std::string standsThere(const Scene& scene, const std::string& what)
{
    return "Velloran cannot lock its library at " + scene.lock.string() +
           ": what stands there is " + what +
           ", not Velloran's lock file. Move it away and start Velloran again.";
}

std::string doesNotAnswer(const Scene&)
{
    return "Velloran is already open with this library (process " + std::to_string(::getpid()) +
           ") but does not answer. Quit it, or end that process, and start Velloran again.";
}

/// Another user's file for `scene`, when this process may give it away (as root).
fs::path theirFile(Scene& scene, const fs::path& path, const std::string& bytes)
{
    std::ofstream(path) << bytes;
    if (::geteuid() != 0 || ::chown(path.c_str(), 4242, 4242) != 0)
        scene.skip = "giving a file to another user needs root";
    return path;
}

const LockPathCase lockPathCases[] = {
    {"Nothing", [](Scene&) {}, InstanceLock::Outcome::acquired, {}},
    {"EmptyFile",
     [](Scene& s) { std::ofstream(s.lock).close(); },
     InstanceLock::Outcome::acquired,
     {}},
    {"DetailsOfAnEndedProcess",
     [](Scene& s) { std::ofstream(s.lock) << "999999999\nVelloran\nelsewhere\n"; },
     InstanceLock::Outcome::acquired,
     {}},
    {"LiveHolderThatAnswers",
     [](Scene& s) {
         auto held = InstanceLock::acquire(s.root);
         ASSERT_EQ(held.outcome, InstanceLock::Outcome::acquired);
         s.holders.push_back(std::move(held.lock));
     },
     InstanceLock::Outcome::handedOver,
     {}},
    {"LiveHolderThatDoesNotAnswer", [](Scene& s) { s.holdSilently(s.root); },
     InstanceLock::Outcome::busy, doesNotAnswer},
    {"LiveHolderSeenThroughAHardLink",
     [](Scene& s) {
         const fs::path other = s.root.parent_path() / "other" / "library";
         s.holdSilently(other);
         fs::create_hard_link(other.string() + ".lock", s.lock);
     },
     InstanceLock::Outcome::busy, doesNotAnswer},
    {"NamedPipe",
     [](Scene& s) {
         ASSERT_EQ(::mkfifo(s.lock.c_str(), 0644), 0);
         s.keep(s.lock);
     },
     InstanceLock::Outcome::busy, [](const Scene& s) { return standsThere(s, "a named pipe"); }},
    {"Folder",
     [](Scene& s) {
         fs::create_directory(s.lock);
         s.keep(s.lock);
     },
     InstanceLock::Outcome::busy, [](const Scene& s) { return standsThere(s, "a folder"); }},
    {"LinkToTheGolfersNote",
     [](Scene& s) {
         const fs::path note = s.root.parent_path() / "note.txt";
         std::ofstream(note) << "Grip a touch weaker";
         fs::create_symlink(note, s.lock);
         s.keep(note);
         s.keep(s.lock);
     },
     InstanceLock::Outcome::busy, [](const Scene& s) { return standsThere(s, "a symbolic link"); }},
    {"LinkToAnotherUsersFile",
     [](Scene& s) {
         const fs::path theirs = theirFile(s, s.root.parent_path() / "theirs.txt", "their notes");
         fs::create_symlink(theirs, s.lock);
         s.keep(theirs);
     },
     InstanceLock::Outcome::busy, [](const Scene& s) { return standsThere(s, "a symbolic link"); }},
    {"DanglingLink",
     [](Scene& s) {
         const fs::path nowhere = s.root.parent_path() / "made through the link";
         fs::create_symlink(nowhere, s.lock);
         s.keep(nowhere);
     },
     InstanceLock::Outcome::busy, [](const Scene& s) { return standsThere(s, "a symbolic link"); }},
    {"HardLinkToTheDatabase",
     [](Scene& s) {
         fs::create_hard_link(s.root / "library.sqlite", s.lock);
         s.keep(s.root / "library.sqlite");
     },
     InstanceLock::Outcome::busy,
     [](const Scene& s) {
         return standsThere(s, "a file that has other names on the disk as well");
     }},
    {"GigabyteFile",
     [](Scene& s) {
         std::ofstream(s.lock).close();
         fs::resize_file(s.lock, std::uintmax_t(1) << 30);
         s.keep(s.lock);
     },
     InstanceLock::Outcome::busy,
     [](const Scene& s) { return standsThere(s, "a file of 1073741824 bytes"); }},
    // A lock file's details are a few short lines; one of the largest a lock file may hold is
    // taken, a byte more is no lock file.
    {"DetailsOfAnEndedProcessFillingALockFile",
     [](Scene& s) {
         std::string details = "999999999\nVelloran\n";
         details.resize(4096, 'x');
         std::ofstream(s.lock) << details;
     },
     InstanceLock::Outcome::acquired,
     {}},
    {"FileOneByteLargerThanALockFile",
     [](Scene& s) {
         std::ofstream(s.lock) << "999999999\nVelloran\n" << std::string(4097 - 19, 'x');
         s.keep(s.lock);
     },
     InstanceLock::Outcome::busy,
     [](const Scene& s) { return standsThere(s, "a file of 4097 bytes"); }},
    // A live holder's file grew to a gigabyte under it: its process is read from the first
    // few kilobytes alone.
    {"LiveHolderOfAGigabyteFile",
     [](Scene& s) {
         s.holdSilently(s.root);
         fs::resize_file(s.lock, std::uintmax_t(1) << 30);
     },
     InstanceLock::Outcome::busy, doesNotAnswer},
    {"AnotherUsersLockFileNobodyHolds",
     [](Scene& s) {
         theirFile(s, s.lock, "999999999\nVelloran\nelsewhere\n");
         s.keep(s.lock);
     },
     InstanceLock::Outcome::busy,
     [](const Scene& s) {
         return "Velloran cannot lock its library at " + s.lock.string() +
                ": the lock file there belongs to another user of this computer.";
     }},
    // The holder lets go between the start's open and its kernel lock, and another start
    // makes and holds a new lock file meanwhile: the file the start then locks is no longer
    // the library's.
    {"HolderLetsGoWhileTheStartLocks",
     [](Scene& s) {
         s.holdSilently(s.root);
         auto once = std::make_shared<std::atomic<bool>>(true);
         InstanceLock::setBeforeKernelLock([&s, once] {
             if (!once->exchange(false))
                 return;
             QMetaObject::invokeMethod(
                 qApp,
                 [&s] {
                     s.holders.clear();
                     s.holdSilently(s.root);
                 },
                 Qt::BlockingQueuedConnection);
         });
     },
     InstanceLock::Outcome::busy, doesNotAnswer},
};

class LockPath : public Instance, public ::testing::WithParamInterface<LockPathCase> {
protected:
    void TearDown() override
    {
        InstanceLock::setBeforeKernelLock({});
        Instance::TearDown();
    }
};

// Whatever stands at the lock path, a start answers at once, reads no more of it than a lock
// file holds, empties or makes nothing through a link, takes only a lock file of its own that
// is the one at the path, and never holds the library beside another holder.
TEST_P(LockPath, AStartAnswersWithoutTouchingWhatIsNotItsLockFile)
{
    const LockPathCase& c = GetParam();
    Scene scene{home.libraryRoot(), home.libraryRoot().string() + ".lock", {}, {}, {}};
    {
        App::AppEnvironment made(scene.root);
    }
    c.make(scene);
    if (HasFatalFailure())
        return;
    if (!scene.skip.empty())
        GTEST_SKIP() << scene.skip;

    auto start = startBeside(scene.root, [&] {
        // A start waiting to read a named pipe gets its end.
        if (const int writer = ::open(scene.lock.c_str(), O_WRONLY | O_NONBLOCK); writer >= 0)
            ::close(writer);
    });
    InstanceLock::setBeforeKernelLock({});
    ASSERT_TRUE(start);
    EXPECT_EQ(start->result.outcome, c.outcome) << start->result.problem;
    EXPECT_EQ(start->result.problem, c.said ? c.said(scene) : "");
    // At most a lock file's 4 KiB of what stands there, and the few bytes a start reads
    // besides.
    EXPECT_LE(start->bytesRead, 4096 + 1024) << "read beyond what a lock file holds";
    for (const auto& [path, was] : scene.kept)
        EXPECT_EQ(snapshot(path), was) << path << " changed";
    if (start->result.outcome == InstanceLock::Outcome::acquired) {
        EXPECT_TRUE(scene.holders.empty()) << "two holders of one library";
        EXPECT_TRUE(holdsLock(::getpid(), scene.lock)) << "the file held is not the library's";
        std::stringstream details;
        details << std::ifstream(scene.lock).rdbuf();
        EXPECT_TRUE(details.str().starts_with(std::to_string(::getpid()) + "\n")) << details.str();
    }
}

INSTANTIATE_TEST_SUITE_P(Contents, LockPath, ::testing::ValuesIn(lockPathCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
