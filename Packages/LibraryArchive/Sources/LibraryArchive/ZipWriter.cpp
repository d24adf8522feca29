/*
 * Builds a ZIP archive front to back without seeking to an earlier part. Both ways of adding an
 * entry go through writeEntry, which writes a local header, lets a callback feed the data to a
 * Sink, then writes the descriptor and remembers the entry for the central directory. The running
 * offset_ ties it together: header bytes move it through writeOut and entry data through the Sink,
 * and the positions stored in the directory and end records are read from it. finish turns the
 * remembered entries into the directory, so it comes last, and later calls abort.
 */
#include "LibraryArchive/ZipWriter.h"

#include "LibraryArchive/ArchiveError.h"
#include "LibraryArchive/CRC32.h"
#include "LibraryArchive/ZipFormat.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <vector>

namespace LibraryArchive {

using namespace detail;

namespace {

constexpr std::uint16_t flags = 0x0808; // data descriptor follows; UTF-8 name
constexpr std::uint16_t versionPlain = 20;
constexpr std::uint16_t versionZip64 = 45;
// Together with a zero time field this keeps clock and file times out of the archive.
constexpr std::uint16_t dosDate = 0x0021; // 1 January 1980
constexpr std::uint32_t regularFileAttributes = 0x81a40000;

// Ends the process in every build type, unlike assert; a caller cannot catch it, so it is kept for
// misuse and not for file errors.
void precondition(bool holds, const char* message)
{
    if (!holds) {
        std::fprintf(stderr, "ZipWriter: %s\n", message);
        std::abort();
    }
}

} // namespace

// Where the data of one entry goes: counts, checksums and writes each piece.
class ZipWriter::Sink {
public:
    explicit Sink(ZipWriter& writer) : writer_(writer) {}

    void data(std::span<const std::byte> piece)
    {
        crc = CRC32::update(crc, piece);
        writeAll(writer_.handle_.get(), piece, writer_.path_);
        advance(piece.size());
    }
    // Checksums and counts a hole as that many zero bytes without passing a buffer of zeros to
    // writeAll.
    void zeros(std::uint64_t count)
    {
        crc = CRC32::updateWithZeros(crc, count);
        skipForward(writer_.handle_.get(), count, writer_.path_);
        advance(count);
    }

    std::uint32_t crc = 0;
    std::uint64_t size = 0;

private:
    // The entry's size and the archive's offset move together; if they drifted apart, later
    // headers would be recorded at wrong positions.
    void advance(std::uint64_t count)
    {
        size += count;
        writer_.offset_ += count;
    }
    ZipWriter& writer_;
};

ZipWriter::ZipWriter(const std::filesystem::path& destination) : path_(destination)
{
    int fd = ::open(destination.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        throw ArchiveError::cannotWrite(destination.filename().string());
    handle_ = FileDescriptor(fd);
}

// For headers and records: moves the offset but leaves the entry's CRC-32 and size alone, which
// cover data bytes alone.
void ZipWriter::writeOut(std::string_view bytes)
{
    writeAll(handle_.get(), std::as_bytes(std::span(bytes.data(), bytes.size())), path_);
    offset_ += bytes.size();
}

void ZipWriter::add(const std::filesystem::path& fileAt, const std::string& as,
                    const Progress& progress)
{
    precondition(!finished_, "add after finish");
    struct stat attributes {};
    if (::stat(fileAt.c_str(), &attributes) != 0)
        throwFileError(errno, "cannot read the attributes of", fileAt);
    // Used just to choose between the plain and ZIP64 layouts; the size recorded is what the Sink
    // counts. The clamp keeps a negative size from turning into a huge unsigned one.
    auto declared = static_cast<std::uint64_t>(std::max<off_t>(attributes.st_size, 0));

    int fd = ::open(fileAt.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw ArchiveError::cannotRead(fileAt.filename().string());
    FileDescriptor source(fd); // closed on every way out; a failing close is of no concern

    std::vector<std::byte> buffer(pieceSize);
    writeEntry(as, declared, [&](Sink& sink) {
        // Data and holes feed the same Sink in turn, and both report progress after the write, so
        // the reported counts add up to the entry's size.
        walkPieces(
            source.get(), 0, std::nullopt, buffer, fileAt,
            [&](std::span<const std::byte> piece) {
                sink.data(piece);
                if (progress)
                    progress(static_cast<std::int64_t>(piece.size()));
            },
            [&](std::uint64_t count) {
                sink.zeros(count);
                if (progress)
                    progress(static_cast<std::int64_t>(count));
            });
    });
}

void ZipWriter::addData(std::string_view data, const std::string& as)
{
    precondition(!finished_, "add after finish");
    writeEntry(as, data.size(), [&](Sink& sink) {
        // An empty entry leaves the Sink's CRC-32 and size at zero, which are the right values for
        // no data.
        if (!data.empty())
            sink.data(std::as_bytes(std::span(data.data(), data.size())));
    });
}

void ZipWriter::writeEntry(const std::string& name, std::uint64_t declaredSize,
                           const std::function<void(Sink&)>& writeData)
{
    // The length field has 16 bits; a name of 65,536 bytes would be recorded as length 0.
    precondition(name.size() <= 0xffff, "entry name longer than 65,535 bytes");
    const std::uint64_t headerOffset = offset_;
    // Settled before any data is read, because it fixes both the header's extra field and the
    // descriptor's width. The comparison includes equality since the sentinel value itself means
    // "look in the ZIP64 field".
    const bool zip64 = declaredSize >= sentinel32;

    std::string header;
    append32(header, localHeaderSignature);
    append16(header, zip64 ? versionZip64 : versionPlain);
    append16(header, flags);
    append16(header, 0); // stored
    append16(header, 0); // time
    append16(header, dosDate);
    append32(header, 0); // CRC-32 follows in the descriptor
    append32(header, zip64 ? sentinel32 : 0);
    append32(header, zip64 ? sentinel32 : 0);
    append16(header, static_cast<std::uint16_t>(name.size()));
    // 20 bytes: a 2-byte ID, a 2-byte length and two 8-byte sizes. The length written inside the
    // field is 16, as it leaves out those first four bytes.
    append16(header, zip64 ? 20 : 0);
    header += name;
    if (zip64) {
        append16(header, zip64ExtraID);
        append16(header, 16);
        append64(header, 0);
        append64(header, 0);
    }
    writeOut(header);

    Sink sink(*this);
    writeData(sink);

    // The file may have grown since its size was taken: a plain descriptor cannot say 4 GiB.
    if (!zip64 && sink.size >= sentinel32)
        throwFileError(EFBIG, "the file grew past 4 GiB while it was archived", path_);

    std::string descriptor;
    append32(descriptor, dataDescriptorSignature);
    append32(descriptor, sink.crc);
    // Compressed and uncompressed size, equal for stored data. The descriptor takes 16 bytes in
    // the plain form and 24 in ZIP64.
    appendLE(descriptor, sink.size, zip64 ? 8 : 4);
    appendLE(descriptor, sink.size, zip64 ? 8 : 4);
    writeOut(descriptor);

    // Reached after the descriptor is written, so an entry that failed midway is not listed.
    entries_.push_back({name, sink.crc, sink.size, headerOffset});
}

void ZipWriter::finish()
{
    precondition(!finished_, "finish called twice");
    // Set before the first write, so a finish that throws cannot be repeated or followed by
    // another add.
    finished_ = true;
    const std::uint64_t directoryStart = offset_;
    bool anyLargeEntry = false;

    std::string directory;
    for (const auto& e : entries_) {
        // Decided anew from the real size and offset: a 10-byte entry starting at 5 GiB has a
        // plain local header but needs ZIP64 here.
        const bool zip64 = e.size >= sentinel32 || e.localHeaderOffset >= sentinel32;
        anyLargeEntry = anyLargeEntry || e.size >= sentinel32;
        directory.clear();
        append32(directory, centralHeaderSignature);
        append16(directory, versionZip64); // made by: 4.5, host 0
        append16(directory, zip64 ? versionZip64 : versionPlain);
        append16(directory, flags);
        append16(directory, 0);
        append16(directory, 0);
        append16(directory, dosDate);
        append32(directory, e.crc);
        append32(directory, zip64 ? sentinel32 : static_cast<std::uint32_t>(e.size));
        append32(directory, zip64 ? sentinel32 : static_cast<std::uint32_t>(e.size));
        append16(directory, static_cast<std::uint16_t>(e.name.size()));
        append16(directory, zip64 ? 28 : 0);
        append16(directory, 0); // comment
        append16(directory, 0); // disk
        append16(directory, 0); // internal attributes
        append32(directory, regularFileAttributes);
        append32(directory, zip64 ? sentinel32 : static_cast<std::uint32_t>(e.localHeaderOffset));
        directory += e.name;
        // All three values go into the field because all three were replaced by sentinels above;
        // 24 bytes of values plus 4 of ID and length make the 28 declared.
        if (zip64) {
            append16(directory, zip64ExtraID);
            append16(directory, 24);
            append64(directory, e.size);
            append64(directory, e.size);
            append64(directory, e.localHeaderOffset);
        }
        writeOut(directory);
    }

    const std::uint64_t directorySize = offset_ - directoryStart;
    const std::uint64_t count = entries_.size();
    // Equality counts here too: 65,534 entries fit the plain record, while 65,535 is the sentinel
    // and needs ZIP64.
    const bool zip64 = count >= sentinel16 || directoryStart >= sentinel32 ||
                       directorySize >= sentinel32 || anyLargeEntry;

    std::string tail;
    if (zip64) {
        // Taken before the tail is written, so it is where the ZIP64 end record starts; the
        // locator below leads readers to it.
        const std::uint64_t recordOffset = offset_;
        append32(tail, zip64EndSignature);
        // The record's size without its signature and this field: 2 + 2 + 4 + 4 + four times 8.
        append64(tail, 44);
        append16(tail, versionZip64);
        append16(tail, versionZip64);
        append32(tail, 0);
        append32(tail, 0);
        append64(tail, count);
        append64(tail, count);
        append64(tail, directorySize);
        append64(tail, directoryStart);
        append32(tail, zip64LocatorSignature);
        append32(tail, 0);
        append64(tail, recordOffset);
        append32(tail, 1);
    }
    // Written in both forms, since readers look for this record at the end of the file; sentinels
    // in it send them to the locator just before it.
    append32(tail, endSignature);
    append16(tail, 0);
    append16(tail, 0);
    append16(tail, zip64 ? sentinel16 : static_cast<std::uint16_t>(count));
    append16(tail, zip64 ? sentinel16 : static_cast<std::uint16_t>(count));
    append32(tail, zip64 ? sentinel32 : static_cast<std::uint32_t>(directorySize));
    append32(tail, zip64 ? sentinel32 : static_cast<std::uint32_t>(directoryStart));
    append16(tail, 0);
    writeOut(tail);

    // Closed explicitly because a delayed write error may surface here, and it must reach the
    // caller before the archive counts as complete.
    if (int error = handle_.close())
        throwFileError(error, "cannot close", path_);
}

} // namespace LibraryArchive
