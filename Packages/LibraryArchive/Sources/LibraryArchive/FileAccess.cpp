/*
 * Wraps POSIX descriptors and reads and writes so that a failed system call surfaces as a
 * filesystem_error, and walks a file region while telling holes from data. Reads go through
 * readAt, which takes explicit offsets and leaves the descriptor's file position alone; writeAll
 * and skipForward work at that position and advance it, so their call order lays out the output.
 * walkPieces finds the extent of each region with lseek, then fetches data through readAt.
 */
#include "LibraryArchive/FileAccess.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace LibraryArchive::detail {

void throwFileError(int error, const std::string& what, const std::filesystem::path& path)
{
    throw std::filesystem::filesystem_error(what, path,
                                            std::error_code(error, std::system_category()));
}

FileDescriptor::~FileDescriptor()
{
    // A close error is lost here, so a writer that must know its data was accepted calls close()
    // first.
    if (fd_ >= 0)
        ::close(fd_);
}

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept
{
    // Without this test, self-assignment would close the descriptor and then leave the object
    // empty.
    if (this != &other) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

int FileDescriptor::close()
{
    if (fd_ < 0)
        return 0;
    int result = ::close(fd_);
    // Cleared even when closing failed, so the destructor cannot close the same number again after
    // the system has reused it.
    fd_ = -1;
    return result == 0 ? 0 : errno;
}

void writeAll(int fd, std::span<const std::byte> bytes, const std::filesystem::path& path)
{
    const std::byte* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throwFileError(errno, "cannot write", path);
        }
        // write may accept only part of the bytes; the rest goes out on the next turn.
        p += n;
        left -= static_cast<std::size_t>(n);
    }
}

void skipForward(int fd, std::uint64_t count, const std::filesystem::path& path)
{
    if (count == 0)
        return;
    // Seeking past the end does not lengthen the file by itself: a hole at the very end needs a
    // later write or truncation to count towards the size.
    if (::lseek(fd, static_cast<off_t>(count), SEEK_CUR) < 0)
        throwFileError(errno, "cannot write", path);
}

std::size_t readAt(int fd, std::span<std::byte> buffer, std::uint64_t offset,
                   const std::filesystem::path& path)
{
    // Short reads are joined until the buffer is full, so callers may take a short count as the
    // end of the file and 0 as nothing left at that offset.
    std::size_t done = 0;
    while (done < buffer.size()) {
        ssize_t n = ::pread(fd, buffer.data() + done, buffer.size() - done,
                            static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throwFileError(errno, "cannot read", path);
        }
        if (n == 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    return done;
}

std::uint64_t walkPieces(int fd, std::uint64_t start, std::optional<std::uint64_t> length,
                         std::span<std::byte> buffer, const std::filesystem::path& path,
                         const std::function<void(std::span<const std::byte>)>& data,
                         const std::function<void(std::uint64_t)>& zeros)
{
    // Without a length the end is out of reach, and the walk stops only where the file does. The
    // buffer must not be empty, or a run of zeros would never shrink.
    const std::uint64_t end = length ? start + *length : UINT64_MAX;
    auto emitZeros = [&](std::uint64_t count) {
        while (count > 0) {
            auto n = std::min<std::uint64_t>(count, buffer.size());
            zeros(n);
            count -= n;
        }
    };
    // Holes are looked up only where the file system can answer; elsewhere everything is read.
    bool holesKnown = true;
    std::uint64_t pos = start;
    while (pos < end) {
        std::uint64_t dataEnd = end;
        if (holesKnown) {
            // These seeks move the descriptor's file position, which callers must not rely on
            // afterwards.
            off_t dataStart = ::lseek(fd, static_cast<off_t>(pos), SEEK_DATA);
            if (dataStart < 0 && errno == ENXIO) {
                // No data from here on: a trailing hole, or the end of the file.
                struct stat st {};
                if (::fstat(fd, &st) != 0)
                    throwFileError(errno, "cannot read", path);
                auto size = static_cast<std::uint64_t>(st.st_size);
                if (pos >= size)
                    break;
                auto holeEnd = std::min(size, end);
                // With a 1 MiB buffer, data in the first 65536 bytes and a file size of 3145728,
                // the trailing 3080192 bytes are reported as 1048576, 1048576 and 983040.
                emitZeros(holeEnd - pos);
                pos = holeEnd;
                continue;
            }
            if (dataStart < 0) {
                holesKnown = false;
            } else {
                auto dataAt = static_cast<std::uint64_t>(dataStart);
                if (dataAt > pos) {
                    auto holeEnd = std::min(dataAt, end);
                    emitZeros(holeEnd - pos);
                    pos = holeEnd;
                    continue;
                }
                off_t holeStart = ::lseek(fd, static_cast<off_t>(pos), SEEK_HOLE);
                // If no later hole is reported, the region is read up to `end`, so the walk still
                // advances.
                if (holeStart >= 0 && static_cast<std::uint64_t>(holeStart) > pos)
                    dataEnd = std::min(end, static_cast<std::uint64_t>(holeStart));
            }
        }
        bool endOfFile = false;
        while (pos < dataEnd) {
            auto want = std::min<std::uint64_t>(buffer.size(), dataEnd - pos);
            auto n = readAt(fd, buffer.first(static_cast<std::size_t>(want)), pos, path);
            if (n == 0) {
                endOfFile = true;
                break;
            }
            data(std::span<const std::byte>(buffer.data(), n));
            pos += n;
            if (n < want) {
                // The file ended inside this region (or shrank); look again from here.
                break;
            }
        }
        if (endOfFile)
            break;
    }
    return pos - start;
}

std::string readWholeFile(const std::filesystem::path& path)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throwFileError(errno, "cannot open", path);
    FileDescriptor file(fd);
    std::string out;
    std::array<std::byte, 4096> buffer{};
    std::uint64_t offset = 0;
    // A 5000-byte file arrives as 4096 and 904 bytes; the following read returns 0 and ends the
    // loop.
    while (auto n = readAt(fd, buffer, offset, path)) {
        out.append(reinterpret_cast<const char*>(buffer.data()), n);
        offset += n;
    }
    return out;
}

} // namespace LibraryArchive::detail
