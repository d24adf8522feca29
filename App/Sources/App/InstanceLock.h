#pragma once

#include <QObject>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

class QLocalServer;

namespace App {

/// One running instance per library: a lock file beside the library folder (name + ".lock")
/// held for the life of the process, and a local socket on which a later start asks the
/// holder to bring its window forward.
class InstanceLock : public QObject {
    Q_OBJECT
public:
    enum class Outcome {
        /// This process holds the library.
        acquired,
        /// Another instance holds it and was asked to come forward.
        handedOver,
        /// Another instance holds it and did not answer.
        busy,
    };

    struct Result {
        Outcome outcome = Outcome::busy;
        /// Held while `outcome` is `acquired`.
        std::unique_ptr<InstanceLock> lock;
        /// Why the library cannot be opened, for `busy`.
        std::string problem;
    };

    /// Takes the lock of `libraryRoot`, waiting up to `wait` for an instance that is ending
    /// (a restart after an archive import); otherwise asks the holder to come forward. A disk
    /// with no room for the holder's details still gives the lock: the lock file, empty, is
    /// held with flock(2), which needs no space, so a full disk does not keep the golfer from
    /// the library.
    static Result acquire(const std::filesystem::path& libraryRoot,
                          std::chrono::milliseconds wait = std::chrono::milliseconds(0));

    /// Why the lock file at `lockPath` could not be made or opened, for the system's `error`
    /// (an errno value): the disk is full, the folder cannot be written, the disk is read-only.
    static std::string problem(int error, const std::filesystem::path& lockPath);

    ~InstanceLock() override;

    /// Stops answering later starts; the lock itself stays until destruction.
    void stopListening();

    /// Runs `hook` (nothing when empty) in every start between opening the lock file and
    /// taking its kernel lock, where a holder may let go and another start replace the file:
    /// tests widen that window with it.
    static void setBeforeKernelLock(std::function<void()> hook);

signals:
    /// A later start asked this instance to bring its window forward.
    void activationRequested();

private:
    /// Holds `lock`, a descriptor of the lock file at `path` under flock(2).
    InstanceLock(int lock, std::string path, const QString& serverName);
    int lock_ = -1;
    std::string path_;
    QLocalServer* server_ = nullptr;
};

} // namespace App
