#include "App/InstanceLock.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QLocalServer>
#include <QLocalSocket>
#include <QSysInfo>

#include <cerrno>
#include <functional>
#include <optional>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace App {

namespace {

constexpr char request[] = "activate\n";
constexpr char reply[] = "ok\n";

QString serverNameFor(const QString& lockPath)
{
    // Socket names are short; the path's hash keeps one name per library.
    const QByteArray hash =
        QCryptographicHash::hash(lockPath.toUtf8(), QCryptographicHash::Sha256).toHex().left(16);
    return "velloran-" + QString::fromLatin1(hash);
}

bool askHolderToComeForward(const QString& serverName)
{
    QLocalSocket socket;
    socket.connectToServer(serverName);
    if (!socket.waitForConnected(1000))
        return false;
    socket.write(request);
    if (!socket.waitForBytesWritten(1000))
        return false;
    while (socket.bytesAvailable() < static_cast<qint64>(sizeof(reply) - 1)) {
        if (!socket.waitForReadyRead(2000))
            return false;
    }
    return socket.readAll().startsWith(reply);
}

std::function<void()>& beforeKernelLock()
{
    static std::function<void()> hook;
    return hook;
}

/// A lock file holds its holder's details, a few short lines; nothing larger is one, and no
/// more than this is ever read of what stands at the lock path.
constexpr off_t largestLockFile = 4096;

/// How often a start takes the lock again when the file it locked is no longer the one at the
/// lock path (a holder let go and another start made a new one meanwhile).
constexpr int claimAttempts = 8;

/// What a start found at the lock path.
struct Claim {
    /// The lock file, held under flock(2), when >= 0.
    int fd = -1;
    /// Another process holds the lock file.
    bool held = false;
    /// The holder's process as the file names it (0: not named).
    qint64 holder = 0;
    /// The file is another user's.
    bool anotherUser = false;
    /// Why the lock cannot be taken, when it is neither taken nor held.
    std::string problem;
};

std::string notALockFile(const std::string& what, const std::string& path)
{
    return "Velloran cannot lock its library at " + path + ": what stands there is " + what +
           ", not Velloran's lock file. Move it away and start Velloran again.";
}

/// What a thing at the lock path is, in the golfer's words, when it is not a file.
std::string kindOf(mode_t mode)
{
    if (S_ISDIR(mode))
        return "a folder";
    if (S_ISLNK(mode))
        return "a symbolic link";
    if (S_ISFIFO(mode))
        return "a named pipe";
    if (S_ISSOCK(mode))
        return "a socket";
    return "a device";
}

/// The holder's process, from the first line of its details; 0 when they name none. Reads no
/// more than a lock file can hold.
qint64 holderOf(int fd)
{
    char details[largestLockFile];
    const ssize_t got = ::pread(fd, details, sizeof details, 0);
    qint64 pid = 0;
    for (ssize_t i = 0; i < got && details[i] >= '0' && details[i] <= '9'; ++i) {
        pid = pid * 10 + (details[i] - '0');
        if (pid > 1'000'000'000)
            return 0;
    }
    return pid;
}

/// Replaces whatever details the file holds (a holder's that is gone, which a later start would
/// take for a live one's) with this process's, in the lines a lock file keeps. A disk with no
/// room for them leaves the file empty, never with a part of them that names another process;
/// emptying needs no space. A file opened only for reading (a read-only disk) keeps them.
void writeDetails(int fd)
{
    if (::ftruncate(fd, 0) != 0)
        return;
    const QByteArray details = QByteArray::number(QCoreApplication::applicationPid()) + '\n' +
                               QCoreApplication::applicationName().toUtf8() + '\n' +
                               QSysInfo::machineHostName().toUtf8() + '\n' +
                               QSysInfo::machineUniqueId() + '\n' + QSysInfo::bootUniqueId() + '\n';
    if (::pwrite(fd, details.constData(), details.size(), 0) != details.size()) {
        if (::ftruncate(fd, 0) != 0) {
            // Nothing was written then either.
        }
    }
}

/// Whether `fd` is the file that stands at `path` now.
bool standsAt(int fd, const std::string& path)
{
    struct stat held {};
    struct stat there {};
    return ::fstat(fd, &held) == 0 && ::lstat(path.c_str(), &there) == 0 &&
           held.st_dev == there.st_dev && held.st_ino == there.st_ino;
}

/// One attempt at the lock file: opened without following a link and without waiting on
/// whatever stands there, and judged by what it is before anything is read or written.
/// Returns nothing when the file locked was replaced meanwhile.
std::optional<Claim> claimOnce(const std::string& path)
{
    Claim claim;
    const auto failed = [&](int error) {
        claim.problem = InstanceLock::problem(error, path);
        return claim;
    };
    constexpr int flags = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    struct stat seen {};
    int fd = -1;
    if (::lstat(path.c_str(), &seen) != 0) {
        if (errno != ENOENT)
            return failed(errno);
        fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | flags, 0644);
        if (fd < 0)
            return errno == EEXIST ? std::nullopt : std::optional(failed(errno));
    } else {
        if (!S_ISREG(seen.st_mode)) {
            claim.problem = notALockFile(kindOf(seen.st_mode), path);
            return claim;
        }
        fd = ::open(path.c_str(), O_RDWR | flags);
        // flock(2) needs no write access: a file of a read-only disk, or one this user may
        // only read, is locked all the same.
        if (fd < 0 && (errno == EROFS || errno == EACCES)) {
            const int refused = errno;
            fd = ::open(path.c_str(), O_RDONLY | flags);
            if (fd < 0)
                errno = refused;
        }
        if (fd < 0 && errno == EACCES && seen.st_uid != ::geteuid()) {
            // Another user's lock file that this one may not even read: theirs, held or not.
            claim.held = true;
            claim.anotherUser = true;
            return claim;
        }
        if (fd < 0)
            return errno == ENOENT || errno == ELOOP ? std::nullopt : std::optional(failed(errno));
    }
    const auto refused = [&](std::string problem) {
        ::close(fd);
        claim.problem = std::move(problem);
        return claim;
    };
    struct stat opened {};
    if (::fstat(fd, &opened) != 0)
        return refused(InstanceLock::problem(errno, path));
    if (!S_ISREG(opened.st_mode))
        return refused(notALockFile(kindOf(opened.st_mode), path));

    if (auto& hook = beforeKernelLock())
        hook();
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        if (error != EWOULDBLOCK)
            return refused(InstanceLock::problem(error, path));
        // A live holder, however its file is reached: it keeps the library.
        claim.held = true;
        claim.holder = holderOf(fd);
        claim.anotherUser = opened.st_uid != ::geteuid();
        ::close(fd);
        return claim;
    }
    // A holder that let go between the open and the lock has removed the file locked here, and
    // a start since may hold a new one at the path.
    if (::fstat(fd, &opened) != 0)
        return refused(InstanceLock::problem(errno, path));
    if (opened.st_nlink == 0 || !standsAt(fd, path)) {
        ::close(fd);
        return std::nullopt;
    }
    // Taken only when it is a lock file of this user's that stands at the path alone, so that
    // emptying it and writing into it reach nothing else.
    if (opened.st_uid != ::geteuid())
        return refused("Velloran cannot lock its library at " + path +
                       ": the lock file there belongs to another user of this computer.");
    if (opened.st_nlink > 1)
        return refused(notALockFile("a file that has other names on the disk as well", path));
    if (opened.st_size > largestLockFile)
        return refused(
            notALockFile("a file of " + std::to_string(opened.st_size) + " bytes", path));
    claim.fd = fd;
    return claim;
}

Claim claimLockFile(const std::string& path)
{
    for (int attempt = 0; attempt < claimAttempts; ++attempt)
        if (auto claim = claimOnce(path))
            return *std::move(claim);
    Claim replaced;
    replaced.problem = "Velloran cannot lock its library at " + path +
                       ": its lock file was replaced each time it was taken. Start Velloran "
                       "again.";
    return replaced;
}

} // namespace

std::string InstanceLock::problem(int error, const std::filesystem::path& lockPath)
{
    const std::string start = "Velloran cannot lock its library at " + lockPath.string() + ": ";
    switch (error) {
    case ENOSPC:
    case EDQUOT:
        return start + "the disk is full. Free some space on it and start Velloran again.";
    case EACCES:
    case EPERM:
        return start + "the folder cannot be written to. Check that you may write to it.";
    case EROFS:
        return start + "the disk is read-only.";
    }
    return start + std::generic_category().message(error) + ".";
}

void InstanceLock::setBeforeKernelLock(std::function<void()> hook)
{
    beforeKernelLock() = std::move(hook);
}

InstanceLock::Result InstanceLock::acquire(const std::filesystem::path& libraryRoot,
                                           std::chrono::milliseconds wait)
{
    std::error_code ignored;
    std::filesystem::create_directories(libraryRoot.parent_path(), ignored);
    const std::string lockPath = libraryRoot.string() + ".lock";
    const QString serverName = serverNameFor(QString::fromStdString(lockPath));
    // A lock whose process is gone is taken over; a live holder is never timed out.
    const auto until = std::chrono::steady_clock::now() + wait;
    Claim claim = claimLockFile(lockPath);
    while (claim.held && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        claim = claimLockFile(lockPath);
    }
    if (claim.fd >= 0) {
        writeDetails(claim.fd);
        return {Outcome::acquired,
                std::unique_ptr<InstanceLock>(new InstanceLock(claim.fd, lockPath, serverName)),
                {}};
    }
    if (claim.held && askHolderToComeForward(serverName))
        return {Outcome::handedOver, nullptr, {}};

    Result busy;
    if (!claim.held) {
        busy.problem = claim.problem;
        return busy;
    }
    // A live holder keeps the kernel lock of its file as long as it runs, whatever its file
    // says; the details of one that ended are replaced by whoever takes the lock next.
    const std::string process =
        claim.holder > 0 ? " (process " + std::to_string(claim.holder) + ")" : "";
    busy.problem = claim.anotherUser
                       ? "Another user of this computer has Velloran open with this library" +
                             process + ". A library is open for one user at a time."
                       : "Velloran is already open with this library" + process +
                             " but does not answer. Quit it, or end that process, and start "
                             "Velloran again.";
    return busy;
}

InstanceLock::InstanceLock(int lock, std::string path, const QString& serverName)
    : lock_(lock), path_(std::move(path)), server_(new QLocalServer(this))
{
    // A socket left by a process that died holding it would refuse the name.
    QLocalServer::removeServer(serverName);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    server_->listen(serverName);
    connect(server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = server_->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                if (!socket->readAll().startsWith(request))
                    return socket->disconnectFromServer();
                socket->write(reply);
                socket->flush();
                emit activationRequested();
            });
        }
    });
}

InstanceLock::~InstanceLock()
{
    stopListening();
    // Removed while still held, so that no start locks a file on its way out; only the file
    // held here, never what another start has put at the path since.
    if (standsAt(lock_, path_))
        ::unlink(path_.c_str());
    ::close(lock_);
}

void InstanceLock::stopListening()
{
    if (server_)
        server_->close();
}

} // namespace App
