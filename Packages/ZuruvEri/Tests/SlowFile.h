#pragma once

// A file that arrives a few bytes at a time, as one on a slow network mount does.

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>
#include <vector>

namespace MediaFixtures {

/// A named pipe at `pipe` that hands out the bytes of `source`, `chunk` bytes every `interval`,
/// to the first reader that opens it; after `lasting` (or when the reader goes, or at the end of
/// the source) it closes, which the reader sees as the end of the file. A reader of it is never
/// stuck for good, only slow: every read returns after one piece.
class TricklingFile {
public:
    TricklingFile(std::filesystem::path pipe, const std::filesystem::path& source,
                  std::size_t chunk = 16,
                  std::chrono::milliseconds interval = std::chrono::milliseconds(20),
                  std::chrono::milliseconds lasting = std::chrono::seconds(20))
        : path_(std::move(pipe))
    {
        if (::mkfifo(path_.c_str(), 0600) != 0)
            throw std::runtime_error("could not make the pipe " + path_.string());
        std::ifstream in(source, std::ios::binary);
        std::vector<char> bytes{std::istreambuf_iterator<char>(in), {}};
        writer_ = std::jthread([this, bytes = std::move(bytes), chunk, interval,
                                lasting](std::stop_token stop) {
            // A reader that goes away makes the next write fail, not end the test program.
            sigset_t pipeSignal;
            sigemptyset(&pipeSignal);
            sigaddset(&pipeSignal, SIGPIPE);
            pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
            const auto deadline = std::chrono::steady_clock::now() + lasting;
            const auto going = [&] {
                return !stop.stop_requested() && std::chrono::steady_clock::now() < deadline;
            };
            int fd = -1;
            // Opening for writing without waiting fails until the reader has opened it.
            while (going() && (fd = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK)) < 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            if (fd < 0)
                return;
            std::size_t at = 0;
            bool readerGone = false;
            while (going() && at < bytes.size()) {
                const auto n = ::write(fd, bytes.data() + at, std::min(chunk, bytes.size() - at));
                if (n < 0 && errno != EAGAIN) {
                    readerGone = true;
                    break;
                }
                if (n > 0)
                    handedOut_ = at += static_cast<std::size_t>(n);
                std::this_thread::sleep_for(interval);
            }
            ranOut_ = !readerGone && !stop.stop_requested();
            ::close(fd);
        });
    }
    ~TricklingFile()
    {
        writer_.request_stop();
        writer_.join();
        std::error_code ignored;
        std::filesystem::remove(path_, ignored);
    }
    TricklingFile(const TricklingFile&) = delete;
    TricklingFile& operator=(const TricklingFile&) = delete;

    const std::filesystem::path& path() const { return path_; }
    /// How many bytes the reader has been given so far.
    std::size_t handedOut() const { return handedOut_; }
    /// Whether the file has come to its end for the reader: the whole source handed out, or
    /// `lasting` passed. A reader that gives up or is stopped first never sees the end come;
    /// one that waits for the rest of the file does.
    bool ranOut() const { return ranOut_; }

private:
    std::filesystem::path path_;
    std::atomic<std::size_t> handedOut_ = 0;
    std::atomic<bool> ranOut_ = false;
    std::jthread writer_;
};

} // namespace MediaFixtures
