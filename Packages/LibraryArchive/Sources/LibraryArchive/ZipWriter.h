#pragma once

#include "LibraryArchive/FileAccess.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace LibraryArchive {

/// Writes a ZIP archive of stored (uncompressed) entries in one forward pass: each local header
/// carries a zero CRC-32 and zero sizes, and a data descriptor after the data carries the real
/// ones. The ZIP64 forms appear only where a size, an offset or the entry count needs them.
/// One owner drives it: construct, `add`/`addData` any number of times, `finish()` once. A
/// writer dropped unfinished, or after a failure, leaves an incomplete file for its owner to
/// remove.
class ZipWriter {
public:
    /// Receives the byte count of each piece of a file entry as it is written (not a total).
    using Progress = std::function<void(std::int64_t)>;

    /// Creates or empties the destination. Throws ArchiveError::cannotWrite when it cannot be
    /// opened for writing.
    explicit ZipWriter(const std::filesystem::path& destination);

    /// Streams a file in pieces of at most 1 MiB. Throws the file error when its attributes
    /// cannot be read, ArchiveError::cannotRead when it cannot be opened, and the file error of
    /// a failed read or write. Holes of a sparse file are never read and stay holes.
    void add(const std::filesystem::path& fileAt, const std::string& as,
             const Progress& progress = {});
    /// Bytes held in memory, written in one piece.
    void addData(std::string_view data, const std::string& as);
    /// Writes the central directory and end records, then closes the file.
    void finish();

    std::int64_t bytesWritten() const { return static_cast<std::int64_t>(offset_); }

private:
    struct Entry {
        std::string name;
        std::uint32_t crc = 0;
        std::uint64_t size = 0;
        std::uint64_t localHeaderOffset = 0;
    };

    class Sink;
    void writeEntry(const std::string& name, std::uint64_t declaredSize,
                    const std::function<void(Sink&)>& writeData);
    void writeOut(std::string_view bytes);

    std::filesystem::path path_;
    detail::FileDescriptor handle_;
    std::vector<Entry> entries_;
    std::uint64_t offset_ = 0;
    bool finished_ = false;
};

} // namespace LibraryArchive
