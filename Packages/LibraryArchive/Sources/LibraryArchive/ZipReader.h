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
///
/// Every byte of the file belongs to at most one entry: entries whose local headers and data
/// overlap are refused, so extraction never writes more than the archive's own size.
class ZipReader {
public:
    /// The most entries an archive may list. A library archive holds two media files per swing
    /// (proxy movie and filmstrip) besides the database, "README.txt" and "manifest.json"; the
    /// largest library the program is built for holds 100,000 swings, about 200,000 entries.
    /// Two and a half times that leaves room for 250,000 swings, while a directory listing a
    /// million tiny entries (a million files to create) is refused before one is read.
    static constexpr std::uint64_t maximumEntryCount = 500'000;

    /// Reads the central directory. Throws the file error when the archive cannot be read, and
    /// ArchiveError notAnArchive, truncated (with the archive's file name), tooManyEntries
    /// (with the archive's file name), duplicateEntry (with a name listed twice) and
    /// overlappingEntries (with the name of the entry at fault: one listed inside another's
    /// bytes, or one whose size runs into the next entry's own header).
    explicit ZipReader(std::filesystem::path url);

    const std::vector<ZipEntry>& entries() const { return entries_; }

    /// The bytes of the entry of that name, CRC-32 checked. Throws
    /// ArchiveError::missingManifest when there is no such entry, entryTooLarge when it is
    /// larger than `sizeLimit`, truncated, overlappingEntries and checksumMismatch (with the
    /// entry's name).
    std::string data(std::string_view entryNamed,
                     std::optional<std::uint64_t> sizeLimit = std::nullopt) const;

    using Progress = std::function<void(std::int64_t)>;
    using CancellationTest = std::function<bool()>;
    /// Whether an entry is written; when absent, every entry is.
    using Selection = std::function<bool(const ZipEntry&)>;

    /// Writes every selected entry as a file under the destination, in order; an entry left
    /// out is not read, makes no folder and reports no progress. Every name is checked first,
    /// so a single unsafe name writes nothing; each entry is streamed into a temporary file
    /// beside its destination and moved into place only once its CRC-32 matched. Names ending
    /// in "/" (folder entries that other tools write) only create the folder. Throws
    /// ArchiveError, SwingModel::CancellationError when the test answers true before an entry
    /// or between two pieces of one, or the file error; whatever was written before a failure
    /// stays. `progress` gets the bytes written: once per entry, or piece by piece for an entry
    /// of several pieces.
    void extractAll(const std::filesystem::path& to, const Progress& progress = {},
                    const CancellationTest& isCancelled = {}, const Selection& selected = {}) const;

    /// Whether extraction accepts an entry name: not empty, no NUL byte, no leading "/", no
    /// "..", no backslash, valid UTF-8, and not one of SQLite's side files of the library
    /// database. The export applies the same rule, so it never writes what the import refuses.
    static bool isSafeEntryName(std::string_view name);

private:
    std::filesystem::path url_;
    std::vector<ZipEntry> entries_;
    // For each entry, where the next entry in file order starts: its bytes must end there.
    std::vector<std::uint64_t> nextEntryStarts_;
};

} // namespace LibraryArchive
