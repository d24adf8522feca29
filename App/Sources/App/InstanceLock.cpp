#include "App/InstanceLock.h"

#include <QCryptographicHash>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>

#include <system_error>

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

} // namespace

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
        return {Outcome::acquired,
                std::unique_ptr<InstanceLock>(new InstanceLock(std::move(file), serverName)),
                {}};
    if (file->error() == QLockFile::LockFailedError && askHolderToComeForward(serverName))
        return {Outcome::handedOver, nullptr, {}};

    Result busy;
    if (file->error() == QLockFile::LockFailedError) {
        qint64 pid = 0;
        QString host, application;
        file->getLockInfo(&pid, &host, &application);
        busy.problem = "Velloran is already open with this library (process " +
                       std::to_string(pid) +
                       ") but does not answer. Quit it, or end that process, and start Velloran "
                       "again.";
    } else {
        busy.problem = "Velloran cannot lock its library at " + lockPath.toStdString() +
                       ". Check that the folder can be written to.";
    }
    return busy;
}

InstanceLock::InstanceLock(std::unique_ptr<QLockFile> file, const QString& serverName)
    : file_(std::move(file)), server_(new QLocalServer(this))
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
}

void InstanceLock::stopListening()
{
    if (server_)
        server_->close();
}

} // namespace App
