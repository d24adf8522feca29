#pragma once

#include "LibraryArchive/ZipEntry.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace LibraryArchive {

/// Reads archives of stored entries, such as ZipWriter writes: the entry list comes from the
/// central directory (ZIP64 records included), entry bytes are cut out with positioned reads
/// and checked against their CRC-32, and extraction refuses unsafe names before it creates
/// anything. The archive is opened afresh by each operation and must not change meanwhile.
class ZipReader {
public:
    /// Reads the central directory. Throws the file error when the archive cannot be read, and
    /// ArchiveError notAnArchive or truncated (with the archive's file name).
    explicit ZipReader(std::filesystem::path url);

    const std::vector<ZipEntry>& entries() const { return entries_; }

    /// The bytes of the first entry of that name, CRC-32 checked. Throws
    /// ArchiveError::missingManifest when there is no such entry, entryTooLarge when it is
    /// larger than `sizeLimit`, truncated and checksumMismatch (with the entry's name).
    std::string data(std::string_view entryNamed,
                     std::optional<std::uint64_t> sizeLimit = std::nullopt) const;

    using Progress = std::function<void(std::int64_t)>;
    using CancellationTest = std::function<bool()>;

    /// Writes every entry as a file under the destination, in order. Every name is checked
    /// first, so a single unsafe name writes nothing; each entry is streamed into a temporary
    /// file beside its destination and moved into place only once its CRC-32 matched. Names
    /// ending in "/" (folder entries that other tools write) only create the folder. Throws
    /// ArchiveError, SwingModel::CancellationError when the test answers true before an entry,
    /// or the file error; whatever was written before a failure stays.
    void extractAll(const std::filesystem::path& to, const Progress& progress = {},
                    const CancellationTest& isCancelled = {}) const;

    /// Whether extraction accepts an entry name: not empty, no NUL byte, no leading "/", no
    /// "..", no backslash, valid UTF-8, and not one of SQLite's side files of the library
    /// database. The export applies the same rule, so it never writes what the import refuses.
    static bool isSafeEntryName(std::string_view name);

private:
    std::filesystem::path url_;
    std::vector<ZipEntry> entries_;
};

} // namespace LibraryArchive
