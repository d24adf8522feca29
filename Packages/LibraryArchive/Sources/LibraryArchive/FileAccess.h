#pragma once

// Plain POSIX file access shared by the archive writer and reader: an owned descriptor, whole
// writes and positioned reads that report the system's error, and a walk over a file region
// that tells data from holes so sparse files stay sparse and cost no reading.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <utility>

namespace LibraryArchive::detail {

/// The system's error for a file operation, as the platform's file error.
[[noreturn]] void throwFileError(int error, const std::string& what,
                                 const std::filesystem::path& path);

class FileDescriptor {
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor();
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    FileDescriptor& operator=(FileDescriptor&& other) noexcept;
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    /// Closes now and reports a failure; the descriptor is gone either way.
    int close();

private:
    int fd_ = -1;
};

/// Removes a path when the scope ends, unless dismissed; failures to remove are of no concern.
class RemoveOnExit {
public:
    explicit RemoveOnExit(std::filesystem::path path) : path_(std::move(path)) {}
    ~RemoveOnExit()
    {
        if (!path_.empty()) {
            std::error_code ec;
            std::filesystem::remove_all(path_, ec);
        }
    }
    void dismiss() { path_.clear(); }
    RemoveOnExit(const RemoveOnExit&) = delete;
    RemoveOnExit& operator=(const RemoveOnExit&) = delete;

private:
    std::filesystem::path path_;
};

/// Writes every byte or throws the file error.
void writeAll(int fd, std::span<const std::byte> bytes, const std::filesystem::path& path);
/// Moves the file position forward, leaving a hole that reads as zeros.
void skipForward(int fd, std::uint64_t count, const std::filesystem::path& path);
/// Reads up to `buffer.size()` bytes at `offset`; fewer only at the end of the file.
std::size_t readAt(int fd, std::span<std::byte> buffer, std::uint64_t offset,
                   const std::filesystem::path& path);

/// Walks bytes of a file from `start`, `length` bytes or (without a length) to the end, in
/// pieces of at most `buffer.size()` bytes: `data` receives bytes read into the buffer,
/// `zeros` the length of a run inside a hole of the file, which is never read. Returns the
/// number of bytes walked, short of `length` only when the file ends first.
std::uint64_t walkPieces(int fd, std::uint64_t start, std::optional<std::uint64_t> length,
                         std::span<std::byte> buffer, const std::filesystem::path& path,
                         const std::function<void(std::span<const std::byte>)>& data,
                         const std::function<void(std::uint64_t)>& zeros);

/// A small file's bytes (a record of our own), or the file error.
std::string readWholeFile(const std::filesystem::path& path);

/// The pieces archive entries are streamed in.
inline constexpr std::size_t pieceSize = 1 << 20;

} // namespace LibraryArchive::detail
