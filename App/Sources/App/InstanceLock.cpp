#include "App/InstanceLock.h"

#include <QCryptographicHash>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>

#include <cerrno>
#include <system_error>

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

/// The lock file held with flock(2) alone, with nothing written into it: its descriptor, or
/// -1 with `errno` set. An empty file takes no room on the disk beyond its name, and a holder
/// that dies lets go of the lock with its descriptors. A file that is there already is locked
/// as it is, also on a disk that takes no writes at all: flock(2) needs no write access.
int lockBare(const std::string& path)
{
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0 && (errno == EROFS || errno == EACCES)) {
        const int refused = errno;
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            errno = refused;
    }
    if (fd < 0)
        return -1;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    // The details of a holder that is gone (and which a later start would take for a live
    // one's) are dropped; truncating needs no space.
    if (::ftruncate(fd, 0) != 0) {
        // A file that keeps them (a read-only disk) is still locked.
    }
    return fd;
}

/// Another user's lock file: one that is not ours to take over or answer.
bool ownedByAnotherUser(const std::string& path)
{
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && status.st_uid != ::geteuid();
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

InstanceLock::Result InstanceLock::acquire(const std::filesystem::path& libraryRoot,
                                           std::chrono::milliseconds wait)
{
    std::error_code ignored;
    std::filesystem::create_directories(libraryRoot.parent_path(), ignored);
    const QString lockPath = QString::fromStdString(libraryRoot.string() + ".lock");
    const QString serverName = serverNameFor(lockPath);
    auto file = std::make_unique<QLockFile>(lockPath);
    // A lock whose process is gone is taken over; a live holder is never timed out.
    file->setStaleLockTime(0);
    if (file->tryLock(static_cast<int>(wait.count())))
        return {
            Outcome::acquired,
            std::unique_ptr<InstanceLock>(new InstanceLock(std::move(file), -1, {}, serverName)),
            {}};
    const auto bare = [&](int fd) {
        return Result{Outcome::acquired,
                      std::unique_ptr<InstanceLock>(
                          new InstanceLock(nullptr, fd, lockPath.toStdString(), serverName)),
                      {}};
    };
    const bool held = file->error() == QLockFile::LockFailedError;
    if (held && askHolderToComeForward(serverName))
        return {Outcome::handedOver, nullptr, {}};

    Result busy;
    if (held) {
        // A live holder keeps the kernel lock of its file as long as it runs. Whatever the
        // file says of one that ended (a crash, a kill, a power cut), it is taken as it is:
        // replacing it needs a write that a full or read-only disk refuses.
        if (const int fd = lockBare(lockPath.toStdString()); fd >= 0)
            return bare(fd);
        qint64 pid = 0;
        QString host, application;
        file->getLockInfo(&pid, &host, &application);
        const std::string process = pid > 0 ? " (process " + std::to_string(pid) + ")" : "";
        busy.problem =
            ownedByAnotherUser(lockPath.toStdString())
                ? "Another user of this computer has Velloran open with this library" + process +
                      ". A library is open for one user at a time."
                : "Velloran is already open with this library" + process +
                      " but does not answer. Quit it, or end that process, and start Velloran "
                      "again.";
        return busy;
    }
    // The lock file could not be made with its details (a full disk has no room for them):
    // the lock alone does as well, and the library can be read and shown without space.
    if (const int fd = lockBare(lockPath.toStdString()); fd >= 0)
        return bare(fd);
    const int error = errno;
    if (error == EWOULDBLOCK && askHolderToComeForward(serverName))
        return {Outcome::handedOver, nullptr, {}};
    busy.problem = error == EWOULDBLOCK
                       ? "Velloran is already open with this library but does not answer. Quit "
                         "it and start Velloran again."
                       : problem(error, lockPath.toStdString());
    return busy;
}

InstanceLock::InstanceLock(std::unique_ptr<QLockFile> file, int bareLock, std::string barePath,
                           const QString& serverName)
    : file_(std::move(file)), bareLock_(bareLock), barePath_(std::move(barePath)),
      server_(new QLocalServer(this))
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
    if (bareLock_ >= 0) {
        // Removed while still held, as a lock file with details is.
        ::unlink(barePath_.c_str());
        ::close(bareLock_);
    }
}

void InstanceLock::stopListening()
{
    if (server_)
        server_->close();
}

} // namespace App
