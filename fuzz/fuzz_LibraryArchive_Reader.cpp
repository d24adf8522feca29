// Feeds arbitrary bytes to the archive reader as a file, as an import does: listing, reading and
// decoding the manifest and extracting must end in an ArchiveError, a decoding or manifest error
// (or a file error), never a crash, a hang or a read past the end; and since no two entries may
// share bytes, extraction never writes more than the archive's own size.

#include "LibraryArchive/ArchiveError.h"
#include "LibraryArchive/LibraryManifest.h"
#include "LibraryArchive/ZipReader.h"
#include "SwingModel/JsonCoding.h"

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

void inspectManifest(const LibraryArchive::ZipReader& reader)
{
    try {
        auto manifest = SwingModel::decodeJsonText<LibraryArchive::LibraryManifest>(
            reader.data("manifest.json", 1 << 20));
        manifest.validate({"v1_initial", "v2_source_fingerprint"}, 1);
    } catch (const LibraryArchive::ArchiveError&) {
    } catch (const SwingModel::DecodingError&) {
    } catch (const LibraryArchive::LibraryManifest::ManifestError&) {
    }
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
    std::uint64_t extracted = 0;
    try {
        LibraryArchive::ZipReader reader(path);
        inspectManifest(reader);
        reader.extractAll(destination, [&](std::int64_t count) {
            extracted += static_cast<std::uint64_t>(count);
        });
    } catch (const LibraryArchive::ArchiveError&) {
    } catch (const std::filesystem::filesystem_error&) {
    }
    if (extracted > size)
        std::abort();
    std::error_code ignored;
    std::filesystem::remove_all(destination, ignored);
    close(fd);
    return 0;
}
