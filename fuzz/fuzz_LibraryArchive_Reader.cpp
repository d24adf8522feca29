// Feeds arbitrary bytes to the archive reader as a file: listing, reading the manifest and
// extracting must end in an ArchiveError (or a file error), never a crash, a hang or a read
// past the end.

#include "LibraryArchive/ArchiveError.h"
#include "LibraryArchive/ZipReader.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

namespace {

const std::filesystem::path& scratch()
{
    static const std::filesystem::path folder = [] {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "fuzz-archive-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            std::abort();
        return std::filesystem::path(pattern);
    }();
    return folder;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The archive lives in memory; the reader opens it by its /proc name like any file.
    int fd = memfd_create("archive", MFD_CLOEXEC);
    if (fd < 0)
        return 0;
    std::size_t written = 0;
    while (written < size) {
        ssize_t n = write(fd, data + written, size - written);
        if (n <= 0)
            break;
        written += static_cast<std::size_t>(n);
    }
    const auto path = "/proc/self/fd/" + std::to_string(fd);
    const auto destination = scratch() / "out";
    try {
        LibraryArchive::ZipReader reader(path);
        std::uint64_t total = 0;
        for (const auto& entry : reader.entries())
            total += entry.size;
        try {
            reader.data("manifest.json", 1 << 20);
        } catch (const LibraryArchive::ArchiveError&) {
        }
        // Entries must lie inside the input, so extraction writes at most its size.
        if (total <= size)
            reader.extractAll(destination);
    } catch (const LibraryArchive::ArchiveError&) {
    } catch (const std::filesystem::filesystem_error&) {
    }
    std::error_code ignored;
    std::filesystem::remove_all(destination, ignored);
    close(fd);
    return 0;
}
