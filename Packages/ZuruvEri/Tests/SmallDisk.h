#pragma once

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include <sys/mount.h>
#include <unistd.h>

/// A file system of its own, small enough to fill: a tmpfs of `size` mounted over `at` for the
/// test's life. Only where the test may mount one (as root); `why` says otherwise.
class SmallDisk {
public:
    explicit SmallDisk(std::filesystem::path at, const std::string& size = "512k")
        : at_(std::move(at))
    {
        std::filesystem::create_directories(at_);
        if (::geteuid() != 0) {
            why = "mounting a small file system needs root";
            return;
        }
        if (::mount("tmpfs", at_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV,
                    ("size=" + size).c_str()) != 0) {
            why = std::string("a tmpfs cannot be mounted here: ") + std::strerror(errno);
            return;
        }
        mounted_ = true;
    }
    ~SmallDisk()
    {
        if (mounted_)
            ::umount2(at_.c_str(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool ready() const { return mounted_; }
    const std::filesystem::path& path() const { return at_; }
    /// Writes a file until the disk refuses another byte.
    void fill()
    {
        std::ofstream filler(at_ / "filler", std::ios::binary | std::ios::app);
        const std::string page(4096, 'x');
        while (filler.write(page.data(), page.size()) && filler.flush()) {
        }
        filler.clear();
        while (filler.write("x", 1) && filler.flush()) {
        }
    }
    /// Whether the disk refuses a page more.
    bool full() const
    {
        return !(std::ofstream(at_ / "one more") << std::string(4096, 'x') << std::flush);
    }
    /// Gives back the room `fill` took.
    void empty()
    {
        std::error_code ignored;
        std::filesystem::remove(at_ / "filler", ignored);
        std::filesystem::remove(at_ / "one more", ignored);
    }
    /// The disk is read-only from now on. A process killed just before may still hold files
    /// on it for a few milliseconds after it was reaped: the kernel releases a killed process's
    /// deleted files after its exit, and until then the disk refuses to turn read-only (EBUSY).
    /// Only a disk held for good is still busy after the guard, however busy the machine.
    bool makeReadOnly()
    {
        const auto guard = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        for (;;) {
            if (::mount("tmpfs", at_.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, "") == 0)
                return true;
            if (errno != EBUSY || std::chrono::steady_clock::now() >= guard)
                return false;
            ::usleep(1000);
        }
    }
    std::string why;

private:
    std::filesystem::path at_;
    bool mounted_ = false;
};
