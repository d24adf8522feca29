#pragma once

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/fanotify.h>
#include <unistd.h>

/// A slow file system: the first opening of a file named `name` anywhere on the file system
/// mounted at `mount` waits until the test lets it go, or on its own after `guard`, so that a
/// test that waits for the opener comes back to tell. Every other opening there is answered at
/// once. Only where the test may watch a file system's openings (as root); `why` says otherwise.
///
/// The opening is held inside the opener's own system call: the thread that opens knows nothing
/// of it, as it knows nothing of a slow disk.
class HeldOpening {
public:
    HeldOpening(const std::filesystem::path& mount, std::string name,
                std::chrono::milliseconds guard)
        : name_(std::move(name)), guard_(guard)
    {
        fd_ = ::fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC, O_RDONLY | O_LARGEFILE);
        if (fd_ < 0) {
            why = std::string("the file system's openings cannot be watched: ") +
                  std::strerror(errno);
            return;
        }
        if (::fanotify_mark(fd_, FAN_MARK_ADD | FAN_MARK_MOUNT, FAN_OPEN_PERM, AT_FDCWD,
                            mount.c_str()) != 0) {
            why = std::string("the file system's openings cannot be held: ") + std::strerror(errno);
            ::close(fd_);
            fd_ = -1;
            return;
        }
        thread_ = std::thread([this] { answer(); });
    }
    ~HeldOpening()
    {
        letGo();
        stopping_ = true;
        if (thread_.joinable())
            thread_.join();
        // Closing answers whatever is still asked: every opening goes on.
        if (fd_ >= 0)
            ::close(fd_);
    }
    HeldOpening(const HeldOpening&) = delete;
    HeldOpening& operator=(const HeldOpening&) = delete;

    bool ready() const { return fd_ >= 0; }
    std::string why;

    /// Whether the opening is held now: reached and neither let go nor given up by the guard.
    bool holding() const { return holding_; }
    /// Whether the opening was reached at all.
    bool reached() const { return reached_; }
    void letGo()
    {
        {
            const std::lock_guard lock(mutex_);
            go_ = true;
        }
        turn_.notify_all();
    }

private:
    void answer()
    {
        alignas(fanotify_event_metadata) char buffer[4096];
        while (!stopping_) {
            pollfd ready{fd_, POLLIN, 0};
            if (::poll(&ready, 1, 20) <= 0)
                continue;
            const ssize_t length = ::read(fd_, buffer, sizeof buffer);
            if (length <= 0)
                continue;
            auto* event = reinterpret_cast<fanotify_event_metadata*>(buffer);
            for (ssize_t left = length; FAN_EVENT_OK(event, left);
                 event = FAN_EVENT_NEXT(event, left)) {
                if (event->fd < 0)
                    continue;
                if ((event->mask & FAN_OPEN_PERM) && !reached_ && openedName(event->fd) == name_)
                    hold();
                const fanotify_response response{event->fd, FAN_ALLOW};
                [[maybe_unused]] const auto written = ::write(fd_, &response, sizeof response);
                ::close(event->fd);
            }
        }
    }

    void hold()
    {
        reached_ = true;
        holding_ = true;
        std::unique_lock lock(mutex_);
        turn_.wait_for(lock, guard_, [&] { return go_; });
        holding_ = false;
    }

    static std::string openedName(int fd)
    {
        std::error_code error;
        const auto path =
            std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd), error);
        return error ? std::string() : path.filename().string();
    }

    std::string name_;
    std::chrono::milliseconds guard_;
    int fd_ = -1;
    std::thread thread_;
    std::atomic<bool> stopping_ = false;
    std::atomic<bool> reached_ = false;
    std::atomic<bool> holding_ = false;
    std::mutex mutex_;
    std::condition_variable turn_;
    bool go_ = false;
};
