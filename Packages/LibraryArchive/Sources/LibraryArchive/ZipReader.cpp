#include "LibraryArchive/ZipReader.h"

#include "LibraryArchive/ArchiveError.h"
#include "LibraryArchive/CRC32.h"
#include "LibraryArchive/FileAccess.h"
#include "LibraryArchive/ZipFormat.h"

#include "AnalysisCore/TextCharacters.h"
#include "SwingModel/Cancellation.h"
#include "SwingModel/Uuid.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace LibraryArchive {

using namespace detail;

namespace {

constexpr std::uint64_t searchWindow = 66000;
constexpr std::uint64_t largestPosition = std::numeric_limits<std::int64_t>::max();
// SQLite's side files beside the library database: a stale one would be taken for the
// database's own and could change or corrupt it when the library opens.
constexpr std::array<std::string_view, 3> forbiddenNames = {
    "library.sqlite-wal", "library.sqlite-shm", "library.sqlite-journal"};

struct OpenArchive {
    FileDescriptor fd;
    std::uint64_t size = 0;
};

OpenArchive openArchive(const std::filesystem::path& url)
{
    int fd = ::open(url.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throwFileError(errno, "cannot open", url);
    OpenArchive archive{FileDescriptor(fd), 0};
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        throwFileError(errno, "cannot read", url);
    if (S_ISDIR(st.st_mode))
        throwFileError(EISDIR, "cannot read", url);
    archive.size = S_ISREG(st.st_mode) ? static_cast<std::uint64_t>(st.st_size) : 0;
    return archive;
}

// Whether [offset, offset + length) lies inside a file of `size` bytes, without overflowing.
bool within(std::uint64_t offset, std::uint64_t length, std::uint64_t size)
{
    return offset <= size && length <= size - offset;
}

// Positioned reads through one growing buffer, so the central directory costs few system calls.
class BufferedSource {
public:
    BufferedSource(const OpenArchive& archive, const std::filesystem::path& path)
        : archive_(archive), path_(path)
    {
    }

    // The bytes at [offset, offset + length), or nothing when they are not all in the file.
    const std::byte* bytes(std::uint64_t offset, std::size_t length)
    {
        if (!within(offset, length, archive_.size))
            return nullptr;
        if (offset < start_ || offset + length > start_ + filled_) {
            std::size_t want = std::max<std::size_t>(length, 256 * 1024);
            want = static_cast<std::size_t>(std::min<std::uint64_t>(want, archive_.size - offset));
            buffer_.resize(want);
            filled_ = readAt(archive_.fd.get(), buffer_, offset, path_);
            start_ = offset;
            if (filled_ < length)
                return nullptr; // the file shrank under us
        }
        return buffer_.data() + (offset - start_);
    }

private:
    const OpenArchive& archive_;
    const std::filesystem::path& path_;
    std::vector<std::byte> buffer_;
    std::uint64_t start_ = 0;
    std::size_t filled_ = 0;
};

// Position of the last occurrence of `signature` within the final `window` bytes.
std::optional<std::uint64_t> locate(std::uint32_t signature, const std::vector<std::byte>& tail,
                                    std::uint64_t tailStart)
{
    if (tail.size() < 4)
        return std::nullopt;
    for (std::size_t i = tail.size() - 4 + 1; i-- > 0;)
        if (read32(tail.data() + i) == signature)
            return tailStart + i;
    return std::nullopt;
}

// Where an entry's data lies: after its local header, name and extra field. The data must end
// before the next entry's local header, `nextEntryStart`.
std::uint64_t dataStart(const ZipEntry& entry, std::uint64_t nextEntryStart, BufferedSource& source)
{
    const std::byte* header = source.bytes(entry.localHeaderOffset, localHeaderLength);
    if (!header)
        throw ArchiveError::truncated(entry.name);
    std::uint64_t start =
        entry.localHeaderOffset + localHeaderLength + read16(header + 26) + read16(header + 28);
    if (entry.localHeaderOffset > largestPosition || start > largestPosition ||
        entry.size > largestPosition || !within(start, entry.size, largestPosition))
        throw ArchiveError::truncated(entry.name);
    if (start + entry.size > nextEntryStart)
        throw ArchiveError::overlappingEntries(entry.name);
    return start;
}

// Whether an entry's own local header, with its own name, stands where the directory says.
bool hasOwnLocalHeader(const ZipEntry& entry, BufferedSource& source)
{
    const std::byte* header = source.bytes(entry.localHeaderOffset, localHeaderLength);
    if (!header || read32(header) != localHeaderSignature)
        return false;
    const std::uint16_t nameLength = read16(header + 26);
    const std::byte* name = source.bytes(entry.localHeaderOffset + localHeaderLength, nameLength);
    return name && AnalysisCore::TextCharacters::repairedUtf8(std::string_view(
                       reinterpret_cast<const char*>(name), nameLength)) == entry.name;
}

// For each entry, the local header offset of the entry that follows it in the file (the
// largest position for the last). Throws overlappingEntries when two entries share bytes as
// far as the central directory tells: a local header is at least 30 bytes, followed by the
// data. The entry named is the one at fault: the following entry when its header is not its
// own (it was listed inside another's bytes), else the entry whose size runs into it. What the
// local headers' own name and extra lengths add is checked as each entry is read.
std::vector<std::uint64_t> nextEntryStarts(const std::vector<ZipEntry>& entries,
                                           BufferedSource& source)
{
    std::vector<std::size_t> order(entries.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return entries[a].localHeaderOffset < entries[b].localHeaderOffset;
    });
    std::vector<std::uint64_t> next(entries.size(), largestPosition);
    for (std::size_t k = 0; k + 1 < order.size(); ++k) {
        const auto& entry = entries[order[k]];
        const auto& following = entries[order[k + 1]];
        // Both values are at most the largest signed position, so the sum cannot wrap.
        if (entry.localHeaderOffset + localHeaderLength + entry.size > following.localHeaderOffset)
            throw ArchiveError::overlappingEntries(
                hasOwnLocalHeader(following, source) ? entry.name : following.name);
        next[order[k]] = following.localHeaderOffset;
    }
    return next;
}

// A name listed twice, if any.
std::optional<std::string> repeatedName(const std::vector<ZipEntry>& entries)
{
    std::vector<std::string_view> names;
    names.reserve(entries.size());
    for (const auto& e : entries)
        names.push_back(e.name);
    std::sort(names.begin(), names.end());
    auto repeated = std::adjacent_find(names.begin(), names.end());
    if (repeated == names.end())
        return std::nullopt;
    return std::string(*repeated);
}

std::filesystem::path standardized(const std::filesystem::path& path)
{
    auto normal = path.lexically_normal();
    if (!normal.has_filename() && normal.has_relative_path())
        normal = normal.parent_path();
    return normal;
}

bool hasForbiddenLastComponent(std::string_view name)
{
    auto slash = name.rfind('/');
    auto last = slash == std::string_view::npos ? name : name.substr(slash + 1);
    return std::find(forbiddenNames.begin(), forbiddenNames.end(), last) != forbiddenNames.end();
}

// The entry's place under the root, or ArchiveError::unsafeEntryName.
std::filesystem::path safeDestination(const std::string& name, const std::filesystem::path& root)
{
    if (name.empty() || name.front() == '/' || name.find("..") != std::string::npos ||
        name.find('\\') != std::string::npos || name.find('\0') != std::string::npos)
        throw ArchiveError::unsafeEntryName(name);
    auto candidate = (root / name).lexically_normal();
    const auto rootText = root.native() + "/";
    if (candidate.native().compare(0, rootText.size(), rootText) != 0 ||
        candidate.native().size() == rootText.size())
        throw ArchiveError::unsafeEntryName(name);
    return candidate;
}

bool isFolderEntry(const ZipEntry& entry)
{
    return !entry.name.empty() && entry.name.back() == '/' && entry.size == 0;
}

} // namespace

bool ZipReader::isSafeEntryName(std::string_view name)
{
    if (!AnalysisCore::TextCharacters::isWellFormedUtf8(name) || hasForbiddenLastComponent(name))
        return false;
    try {
        safeDestination(std::string(name), "/r");
        return true;
    } catch (const ArchiveError&) {
        return false;
    }
}

ZipReader::ZipReader(std::filesystem::path url) : url_(std::move(url))
{
    const auto archiveName = url_.filename().string();
    auto archive = openArchive(url_);
    const std::uint64_t size = archive.size;
    if (size < 4)
        throw ArchiveError::notAnArchive(archiveName);

    const std::uint64_t tailStart = size > searchWindow ? size - searchWindow : 0;
    std::vector<std::byte> tail(static_cast<std::size_t>(size - tailStart));
    if (readAt(archive.fd.get(), tail, tailStart, url_) != tail.size())
        throw ArchiveError::truncated(archiveName);

    auto end = locate(endSignature, tail, tailStart);
    if (!end)
        throw ArchiveError::notAnArchive(archiveName);
    if (!within(*end, endRecordLength, size))
        throw ArchiveError::truncated(archiveName);
    const std::byte* record = tail.data() + (*end - tailStart);
    std::uint64_t count = read16(record + 10);
    std::uint64_t directoryOffset = read32(record + 16);

    if (count == sentinel16 || directoryOffset == sentinel32) {
        if (auto locator = locate(zip64LocatorSignature, tail, tailStart)) {
            if (!within(*locator, zip64LocatorLength, size))
                throw ArchiveError::truncated(archiveName);
            std::uint64_t recordOffset = read64(tail.data() + (*locator - tailStart) + 8);
            std::array<std::byte, zip64EndRecordLength> zip64{};
            if (!within(recordOffset, zip64EndRecordLength + 1, size) ||
                readAt(archive.fd.get(), zip64, recordOffset, url_) != zip64.size() ||
                read32(zip64.data()) != zip64EndSignature)
                throw ArchiveError::truncated(archiveName);
            count = read64(zip64.data() + 32);
            directoryOffset = read64(zip64.data() + 48);
            if (count > largestPosition || directoryOffset > largestPosition)
                throw ArchiveError::truncated(archiveName);
        }
    }
    if (count > maximumEntryCount)
        throw ArchiveError::tooManyEntries(archiveName);

    BufferedSource source(archive, url_);
    // Every header takes at least 46 bytes, so no honest count exceeds what the file can hold.
    entries_.reserve(static_cast<std::size_t>(std::min(count, size / centralHeaderLength)));
    std::uint64_t at = directoryOffset;
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::byte* header = source.bytes(at, centralHeaderLength);
        if (!header || read32(header) != centralHeaderSignature)
            throw ArchiveError::truncated(archiveName);
        ZipEntry entry;
        entry.crc = read32(header + 16);
        entry.size = read32(header + 24);
        const std::uint16_t nameLength = read16(header + 28);
        const std::uint16_t extraLength = read16(header + 30);
        const std::uint16_t commentLength = read16(header + 32);
        entry.localHeaderOffset = read32(header + 42);

        const std::byte* name = source.bytes(at + centralHeaderLength, nameLength);
        if (!name)
            throw ArchiveError::truncated(archiveName);
        entry.name = AnalysisCore::TextCharacters::repairedUtf8(
            std::string_view(reinterpret_cast<const char*>(name), nameLength));

        if (entry.size == sentinel32 || entry.localHeaderOffset == sentinel32) {
            const std::byte* extra =
                source.bytes(at + centralHeaderLength + nameLength, extraLength);
            if (!extra)
                throw ArchiveError::truncated(archiveName);
            std::size_t p = 0;
            while (p + 4 <= extraLength) {
                const std::uint16_t id = read16(extra + p);
                const std::uint16_t dataSize = read16(extra + p + 2);
                if (id != zip64ExtraID) {
                    p += 4 + dataSize;
                    continue;
                }
                std::size_t value = p + 4;
                const std::size_t valuesEnd = std::min<std::size_t>(value + dataSize, extraLength);
                auto next = [&](std::uint64_t& field) {
                    if (value + 8 > valuesEnd)
                        throw ArchiveError::truncated(archiveName);
                    field = read64(extra + value);
                    value += 8;
                };
                if (entry.size == sentinel32) {
                    next(entry.size);
                    std::uint64_t compressed = 0;
                    next(compressed);
                }
                if (entry.localHeaderOffset == sentinel32)
                    next(entry.localHeaderOffset);
                if (entry.size > largestPosition || entry.localHeaderOffset > largestPosition)
                    throw ArchiveError::truncated(archiveName);
                break;
            }
        }
        entries_.push_back(std::move(entry));
        at += centralHeaderLength + nameLength + extraLength + commentLength;
    }
    // One name, one file: otherwise the copy checked (the manifest, say) need not be the copy
    // extracted.
    if (auto name = repeatedName(entries_))
        throw ArchiveError::duplicateEntry(*name);
    nextEntryStarts_ = nextEntryStarts(entries_, source);
}

std::string ZipReader::data(std::string_view entryNamed,
                            std::optional<std::uint64_t> sizeLimit) const
{
    auto it = std::find_if(entries_.begin(), entries_.end(),
                           [&](const ZipEntry& e) { return e.name == entryNamed; });
    if (it == entries_.end())
        throw ArchiveError::missingManifest();
    if (sizeLimit && it->size > *sizeLimit)
        throw ArchiveError::entryTooLarge(it->name);

    auto archive = openArchive(url_);
    BufferedSource source(archive, url_);
    const auto start =
        dataStart(*it, nextEntryStarts_[static_cast<std::size_t>(it - entries_.begin())], source);
    if (!within(start, it->size, archive.size))
        throw ArchiveError::truncated(it->name);
    std::string bytes(static_cast<std::size_t>(it->size), '\0');
    auto span = std::as_writable_bytes(std::span(bytes.data(), bytes.size()));
    if (readAt(archive.fd.get(), span, start, url_) != bytes.size())
        throw ArchiveError::truncated(it->name);
    if (CRC32::checksum(bytes) != it->crc)
        throw ArchiveError::checksumMismatch(it->name);
    return bytes;
}

void ZipReader::extractAll(const std::filesystem::path& to, const Progress& progress,
                           const CancellationTest& isCancelled, const Selection& selected) const
{
    const auto root = standardized(std::filesystem::absolute(to));
    for (const auto& entry : entries_) {
        if (hasForbiddenLastComponent(entry.name))
            throw ArchiveError::unsafeEntryName(entry.name);
        safeDestination(entry.name, root);
    }
    std::filesystem::create_directories(root);

    auto archive = openArchive(url_);
    BufferedSource source(archive, url_);
    std::vector<std::byte> buffer(pieceSize);
    for (std::size_t index = 0; index < entries_.size(); ++index) {
        const auto& entry = entries_[index];
        if (selected && !selected(entry))
            continue;
        if (isCancelled && isCancelled())
            throw SwingModel::CancellationError();
        const auto destination = safeDestination(entry.name, root);
        if (isFolderEntry(entry)) {
            std::filesystem::create_directories(destination);
            if (progress)
                progress(0);
            continue;
        }
        const auto start = dataStart(entry, nextEntryStarts_[index], source);
        if (!within(start, entry.size, archive.size))
            throw ArchiveError::truncated(entry.name);
        std::filesystem::create_directories(destination.parent_path());

        // Streamed into a temporary file first: a file whose bytes fail their checksum never
        // appears under its own name.
        const auto temporary =
            destination.parent_path() / (".extracting-" + SwingModel::Uuid::random());
        int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0)
            throwFileError(errno, "cannot create", temporary);
        FileDescriptor out(fd);
        // A large entry is written piece by piece: the stop is looked at between two pieces,
        // and each piece but the last reports its bytes once written (the last, with the entry).
        std::uint64_t pieces = 0;
        std::uint64_t reported = 0;
        auto beforePiece = [&] {
            if (pieces++ > 0 && isCancelled && isCancelled())
                throw SwingModel::CancellationError();
        };
        auto afterPiece = [&](std::uint64_t count) {
            if (progress && reported + count < entry.size) {
                progress(static_cast<std::int64_t>(count));
                reported += count;
            }
        };
        try {
            std::uint32_t crc = 0;
            auto walked = walkPieces(
                archive.fd.get(), start, entry.size, buffer, url_,
                [&](std::span<const std::byte> piece) {
                    beforePiece();
                    crc = CRC32::update(crc, piece);
                    writeAll(out.get(), piece, temporary);
                    afterPiece(piece.size());
                },
                [&](std::uint64_t count) {
                    beforePiece();
                    crc = CRC32::updateWithZeros(crc, count);
                    skipForward(out.get(), count, temporary);
                    afterPiece(count);
                });
            if (walked != entry.size)
                throw ArchiveError::truncated(entry.name);
            if (crc != entry.crc)
                throw ArchiveError::checksumMismatch(entry.name);
            // A file ending in a hole has its length set here.
            if (::ftruncate(out.get(), static_cast<off_t>(entry.size)) != 0)
                throwFileError(errno, "cannot write", temporary);
            if (int error = out.close())
                throwFileError(error, "cannot write", temporary);
            if (::rename(temporary.c_str(), destination.c_str()) != 0)
                throwFileError(errno, "cannot move into place", destination);
        } catch (...) {
            ::unlink(temporary.c_str());
            throw;
        }
        if (progress)
            progress(static_cast<std::int64_t>(entry.size - reported));
    }
}

} // namespace LibraryArchive
