/*
 * Checks that the ZIP reader lists, reads and extracts stored entries, and that it refuses
 * archives whose records contradict each other or the file. Archives come from the project's
 * writer, from the zip command, or from a builder that lays down local entries and the central
 * directory independently; several are then altered at offsets counted from the ZIP layout. Some
 * errors must appear when the reader is constructed, others when an entry is read or extracted,
 * and the tests pin down which.
 */
#include "ArchiveTestSupport.h"

#include "LibraryArchive/CRC32.h"
#include "LibraryArchive/ZipReader.h"
#include "LibraryArchive/ZipWriter.h"

#include "SwingModel/Cancellation.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

using namespace ArchiveTest;
using LibraryArchive::ArchiveError;
using LibraryArchive::CRC32;
using LibraryArchive::ZipEntry;
using LibraryArchive::ZipReader;
using LibraryArchive::ZipWriter;
using Case = ArchiveError::Case;

namespace {

fs::path writeArchive(const fs::path& path,
                      const std::vector<std::pair<std::string, std::string>>& entries)
{
    ZipWriter writer(path);
    for (const auto& [name, data] : entries)
        writer.addData(data, name);
    writer.finish();
    return path;
}

// Overwrites bytes in place; a patch that ends within the file leaves its length and the other
// offsets as they were. Opening with both in and out preserves the existing content, where out
// alone would empty the file.
void patch(const fs::path& path, std::uint64_t offset, const std::string& bytes)
{
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(static_cast<std::streamoff>(offset));
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Least significant byte first, as ZIP stores its numbers: 0x04034b50 becomes 50 4b 03 04, which
// reads PK followed by 3 and 4.
std::string le32(std::uint32_t v)
{
    std::string s;
    for (int i = 0; i < 4; ++i)
        s.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
    return s;
}

} // namespace

TEST(ZipReader, ListsReadsAndExtractsWhatTheWriterWrote)
{
    TemporaryFolder folder;
    auto path = writeArchive(folder / "a.zip", {{"library.sqlite", "db"},
                                                {"Media/A/proxy.mov", std::string(3000, 'p')},
                                                {"Media/A/.hidden", ""},
                                                {"./top.txt", "top"}});
    ZipReader reader(path);
    ASSERT_EQ(reader.entries().size(), 4u);
    // The offset 62 is the length of the whole first entry: a 30-byte header, the 14-byte name
    // library.sqlite, 2 bytes of data and the 16 bytes the writer puts after the data.
    EXPECT_EQ(reader.entries()[1],
              (ZipEntry{"Media/A/proxy.mov", 3000, CRC32::checksum(std::string(3000, 'p')), 62}));
    EXPECT_EQ(reader.data("library.sqlite"), "db");

    std::vector<std::int64_t> progress;
    reader.extractAll(folder / "out" / "deeper", [&](std::int64_t n) { progress.push_back(n); });
    auto out = folder / "out" / "deeper";
    EXPECT_EQ(treeOf(out),
              (std::vector<std::string>{"Media/", "Media/A/", "Media/A/.hidden",
                                        "Media/A/proxy.mov", "library.sqlite", "top.txt"}));
    EXPECT_EQ(readFile(out / "Media/A/proxy.mov"), std::string(3000, 'p'));
    EXPECT_EQ(readFile(out / "top.txt"), "top");
    // An empty entry still reports, with 0, so these small entries give one report each.
    EXPECT_EQ(progress, (std::vector<std::int64_t>{2, 3000, 0, 3}));
}

TEST(ZipReader, ReadsArchivesMadeByZipAndRefusesCompressedEntries)
{
    TemporaryFolder folder;
    fs::create_directories(folder / "lib/Media/A");
    writeFile(folder / "lib/library.sqlite", "database bytes");
    writeFile(folder / "lib/Media/A/proxy.mov", std::string(70000, 'v'));
    auto zip = [&](const std::string& options, const std::string& name) {
        auto r = runCommand("cd " + shellQuote((folder / "lib").string()) + " && zip -q " +
                            options + " -r " + shellQuote((folder / name).string()) + " .");
        EXPECT_EQ(r.status, 0);
        return folder / name;
    };

    ZipReader stored(zip("-0", "stored.zip"));
    stored.extractAll(folder / "out");
    EXPECT_EQ(readFile(folder / "out/library.sqlite"), "database bytes");
    EXPECT_EQ(readFile(folder / "out/Media/A/proxy.mov"), std::string(70000, 'v'));

    // Deflated data is not the stored bytes: its checksum cannot match, and nothing of it
    // is written.
    ZipReader deflated(zip("-9", "deflated.zip"));
    try {
        deflated.extractAll(folder / "out2");
        ADD_FAILURE() << "a compressed archive was extracted";
    } catch (const ArchiveError& e) {
        EXPECT_TRUE(e.errorCase() == Case::checksumMismatch || e.errorCase() == Case::truncated);
    }
    // zip keeps a file stored when deflating gains nothing, so library.sqlite may well be
    // extracted; 70000 equal bytes are sure to shrink, which makes this the file to look for.
    EXPECT_FALSE(fs::exists(folder / "out2/Media/A/proxy.mov"));
}

TEST(ZipReader, RefusesFilesWithoutAnEndRecord)
{
    TemporaryFolder folder;
    writeFile(folder / "tiny.zip", "PK\x05");
    expectArchiveError([&] { ZipReader(folder / "tiny.zip"); }, Case::notAnArchive, "tiny.zip");

    // The only end record signature lies more than 66,000 bytes before the end.
    writeFile(folder / "far.zip", std::string("PK\x05\x06", 4) + std::string(66000, '\0'));
    // The 22-byte end record may be followed by a comment of at most 65535 bytes, so a real one
    // starts within the last 65557 bytes. This one starts 66004 bytes before the end.
    expectArchiveError([&] { ZipReader(folder / "far.zip"); }, Case::notAnArchive, "far.zip");

    EXPECT_THROW(ZipReader(folder / "absent.zip"), fs::filesystem_error);
}

TEST(ZipReader, AnEmptyArchiveHasNoEntriesAndNoManifest)
{
    TemporaryFolder folder;
    ZipReader reader(writeArchive(folder / "e.zip", {}));
    EXPECT_TRUE(reader.entries().empty());
    expectArchiveError([&] { reader.data("manifest.json"); }, Case::missingManifest);
}

// 65535 is the largest count the 2-byte field can hold and also the value that refers to a ZIP64
// record. Without a locator it has to be read as a plain count.
TEST(ZipReader, AnEndRecordCountOfFFFFWithoutLocatorIsTakenAsItStands)
{
    TemporaryFolder folder;
    std::vector<std::pair<std::string, std::string>> entries;
    for (int i = 0; i < 65535; ++i)
        entries.push_back({std::to_string(i), ""});
    auto path = writeArchive(folder / "many.zip", entries);
    // Cut out the ZIP64 end record and locator, and give the plain record the real offset.
    auto bytes = readFile(path);
    // Backwards from the end lie the 22-byte end record, the 20-byte ZIP64 locator and the 56-byte
    // ZIP64 end record, whose directory offset is the 8 bytes at position 48. Cutting out those 76
    // bytes moves nothing before them, so that offset remains right.
    auto end = bytes.size() - 22;
    auto directoryStart = le(bytes, end - 20 - 56 + 48, 8);
    auto plain = bytes.substr(0, end - 76) + bytes.substr(end);
    plain.replace(plain.size() - 22 + 16, 4, le32(static_cast<std::uint32_t>(directoryStart)));
    writeFile(path, plain);

    ZipReader reader(path);
    EXPECT_EQ(reader.entries().size(), 65535u);
    EXPECT_EQ(reader.entries().back().name, "65534");
}

TEST(ZipReader, ABrokenCentralHeaderIsTruncatedUnderTheArchiveName)
{
    TemporaryFolder folder;
    auto path = writeArchive(folder / "a.zip", {{"x", "1"}});
    auto directoryStart = le(readFile(path), fs::file_size(path) - 22 + 16, 4);
    // Spoils the PK of the first central header, which the end record still points to. The error
    // is expected under the file name, not under x.
    patch(path, directoryStart, "QQ");
    expectArchiveError([&] { ZipReader{path}; }, Case::truncated, "a.zip");
}

// Hostile archives: lying sizes, offsets and counts are refused, never followed.
TEST(ZipReader, RefusesLyingSizesOffsetsAndCounts)
{
    TemporaryFolder folder;
    auto path = writeArchive(folder / "a.zip", {{"x", "12345"}});
    const auto size = fs::file_size(path);
    const auto directoryStart = le(readFile(path), size - 22 + 16, 4);

    // An entry claiming more bytes than the file holds.
    auto lying = folder / "lying.zip";
    fs::copy_file(path, lying);
    // Bytes 20 and 24 of a central header hold the compressed and uncompressed sizes. The archive
    // still opens, and the lie comes out when x is read.
    patch(lying, directoryStart + 20, le32(1000000) + le32(1000000));
    ZipReader reader(lying);
    expectArchiveError([&] { reader.data("x"); }, Case::truncated, "x");
    expectArchiveError([&] { reader.extractAll(folder / "out"); }, Case::truncated, "x");
    EXPECT_FALSE(fs::exists(folder / "out/x"));

    // A local header offset beyond the file.
    auto offset = folder / "offset.zip";
    fs::copy_file(path, offset);
    patch(offset, directoryStart + 42, le32(0x7fffffff));
    expectArchiveError([&] { ZipReader(offset).data("x"); }, Case::truncated, "x");

    // A size sentinel whose ZIP64 field is missing or cut short.
    auto sentinel = folder / "sentinel.zip";
    fs::copy_file(path, sentinel);
    patch(sentinel, directoryStart + 24, le32(0xffffffff));
    EXPECT_NO_THROW(ZipReader{sentinel}); // no extra field: the sentinel stays as read
    auto shortField = readFile(sentinel);
    // Declares 8 bytes of extra field: id 1 for ZIP64, a length of 4 and four bytes, where a ZIP64
    // size takes 8. They go in after the 46-byte header and the 1-byte name, so the recorded
    // directory start still holds.
    shortField.replace(directoryStart + 30, 2, std::string("\x08\x00", 2));
    shortField.insert(directoryStart + 46 + 1, std::string("\x01\x00\x04\x00"
                                                           "abcd",
                                                           8));
    writeFile(sentinel, shortField);
    expectArchiveError([&] { ZipReader{sentinel}; }, Case::truncated, "sentinel.zip");

    // An end record claiming 0xffff entries in a one-entry file.
    auto count = folder / "count.zip";
    fs::copy_file(path, count);
    // Bytes 8 to 11 of the end record are two 2-byte entry counts. With no ZIP64 locator, 0xffff
    // is taken as 65535 entries, and the directory runs out after the first.
    patch(count, size - 22 + 8, std::string("\xff\xff\xff\xff", 4));
    expectArchiveError([&] { ZipReader{count}; }, Case::truncated, "count.zip");

    // A ZIP64 locator pointing past the end of the file.
    auto locator = folder / "locator.zip";
    auto bytes = readFile(path);
    bytes.replace(size - 22 + 16, 4, le32(0xffffffff));
    // The locator gives the offset 0x7ffffffffffffff0. Adding the 56 bytes of a ZIP64 end record
    // would pass the largest signed 64-bit number, so a bounds check has to avoid that sum.
    bytes.insert(size - 22, std::string("PK\x06\x07", 4) + le32(0) +
                                std::string("\xf0\xff\xff\xff\xff\xff\xff\x7f", 8) + le32(1));
    writeFile(locator, bytes);
    expectArchiveError([&] { ZipReader{locator}; }, Case::truncated, "locator.zip");

    // An end record that starts less than 22 bytes before the end.
    writeFile(folder / "short.zip", std::string("PK\x05\x06", 4) + std::string(10, '\0'));
    // The signature is present with 14 of the 22 bytes, so this counts as truncated, whereas
    // tiny.zip above, with no complete signature, is not an archive at all.
    expectArchiveError([&] { ZipReader(folder / "short.zip"); }, Case::truncated, "short.zip");
}

TEST(ZipReader, RefusesUnsafeNamesBeforeCreatingAnything)
{
    // Two dots are refused even in a..b, where they climb nowhere. The explicit length 10 keeps
    // the bytes after the NUL, which a C string would drop. SQLite consults journal and wal files
    // when it opens a database, so an extracted one could change what library.sqlite holds. A
    // single dot and ./ name the output folder itself.
    const std::vector<std::string> unsafe = {"",
                                             "/x",
                                             "../x",
                                             "a/../b",
                                             "a..b",
                                             "a\\b",
                                             std::string("a\0/../../x", 10),
                                             "library.sqlite-journal",
                                             "library.sqlite-shm",
                                             "Media/A/library.sqlite-wal",
                                             ".",
                                             "./"};
    for (const auto& name : unsafe) {
        SCOPED_TRACE(name);
        TemporaryFolder folder;
        // fine.txt comes first, so a check made entry by entry would have created the output
        // folder before reaching the second name.
        ZipReader reader(writeArchive(folder / "a.zip", {{"fine.txt", "1"}, {name, "2"}}));
        expectArchiveError([&] { reader.extractAll(folder / "out"); }, Case::unsafeEntryName, name);
        EXPECT_FALSE(fs::exists(folder / "out"));
        EXPECT_FALSE(ZipReader::isSafeEntryName(name));
    }
    for (const std::string name : {"library.sqlite", "./x", "Media/A/proxy.mov", "a.b/c"})
        EXPECT_TRUE(ZipReader::isSafeEntryName(name)) << name;
    EXPECT_FALSE(ZipReader::isSafeEntryName("bad\xff"));
}

// One name, one file: the copy read (a manifest, say) is always the copy extracted.
TEST(ZipReader, RefusesTwoEntriesOfOneName)
{
    TemporaryFolder folder;
    const auto path =
        writeArchive(folder / "a.zip", {{"x", "first"}, {"y", "other"}, {"x", "second"}});
    // The two x entries have y between them, so comparing neighbours in the directory would not
    // find the repeat.
    expectArchiveError([&] { ZipReader{path}; }, Case::duplicateEntry, "x");
}

TEST(ZipReader, AChecksumMismatchWritesNothingOfThatEntry)
{
    TemporaryFolder folder;
    auto path = writeArchive(folder / "a.zip", {{"one", "11111"}, {"two", "22222"}});
    // That is offset 87: 54 bytes for the whole of "one", its 16 trailing bytes included, then the
    // header and name of "two". The recorded checksum is left alone, so it no longer fits the
    // data.
    patch(path, 30 + 3 + 5 + 16 + 30 + 3, "X"); // first data byte of "two"
    ZipReader reader(path);
    expectArchiveError([&] { reader.data("two"); }, Case::checksumMismatch, "two");
    expectArchiveError([&] { reader.extractAll(folder / "out"); }, Case::checksumMismatch, "two");
    // Entries completed before the failure stay on disk; the extraction is not rolled back as a
    // whole.
    EXPECT_EQ(treeOf(folder / "out"), std::vector<std::string>{"one"});
}

TEST(ZipReader, CancellationStopsBeforeTheNextEntry)
{
    TemporaryFolder folder;
    ZipReader reader(writeArchive(folder / "a.zip", {{"1", "a"}, {"2", "b"}, {"3", "c"}}));
    int asked = 0;
    // The stop is asked before each of these small entries, so the third question comes with two
    // entries written. An empty progress callback is accepted.
    EXPECT_THROW(reader.extractAll(folder / "out", {}, [&] { return ++asked == 3; }),
                 SwingModel::CancellationError);
    EXPECT_EQ(treeOf(folder / "out"), (std::vector<std::string>{"1", "2"}));
}

// An entry of several pieces reports each as it is written and looks at the stop between two
// of them: a large database is given up part way, and no part of it stays behind.
TEST(ZipReader, ALargeEntryReportsAndStopsPieceByPiece)
{
    TemporaryFolder folder;
    constexpr std::int64_t piece = 1 << 20;
    std::string bytes(static_cast<std::size_t>(2 * piece + piece / 2), 'd');
    // A different byte at the start of the second piece makes a repeated or swapped piece show in
    // the comparison.
    bytes[static_cast<std::size_t>(piece)] = 'x';
    ZipReader reader(writeArchive(folder / "a.zip", {{"library.sqlite", bytes}, {"b", "b"}}));

    std::vector<std::int64_t> progress;
    reader.extractAll(folder / "whole", [&](std::int64_t n) { progress.push_back(n); });
    EXPECT_EQ(progress, (std::vector<std::int64_t>{piece, piece, piece / 2, 1}));
    EXPECT_EQ(readFile(folder / "whole" / "library.sqlite"), bytes);

    progress.clear();
    int asked = 0;
    EXPECT_THROW(reader.extractAll(
                     folder / "out", [&](std::int64_t n) { progress.push_back(n); },
                     [&] { return ++asked == 2; }),
                 SwingModel::CancellationError);
    EXPECT_EQ(asked, 2); // before the entry, then before its second piece
    // The first piece was written and reported, yet its file is gone after the stop, so the
    // reports can add up to more than what remains on disk.
    EXPECT_EQ(progress, std::vector<std::int64_t>{piece});
    EXPECT_EQ(treeOf(folder / "out"), std::vector<std::string>{});
}

TEST(ZipReader, NamesWithInvalidUtf8ReadWithReplacementCharacters)
{
    TemporaryFolder folder;
    ZipReader reader(writeArchive(folder / "a.zip", {{"bad\xff.txt", "x"}}));
    // The one byte ff becomes the three bytes of U+FFFD, so the name grows from 8 to 10 bytes and
    // its size no longer equals the length stored in the archive.
    EXPECT_EQ(reader.entries().at(0).name, "bad\xEF\xBF\xBD.txt");
}

TEST(ZipReader, CapsTheSizeOfAnEntryReadIntoMemory)
{
    TemporaryFolder folder;
    ZipReader reader(writeArchive(folder / "a.zip", {{"manifest.json", std::string(100, '{')}}));
    // The limit belongs to the call, not to opening, and is inclusive: 100 bytes pass a limit of
    // 100 and fail one of 99.
    expectArchiveError([&] { reader.data("manifest.json", 99); }, Case::entryTooLarge,
                       "manifest.json");
    EXPECT_EQ(reader.data("manifest.json", 100).size(), 100u);
}

namespace {

std::string le16(std::uint16_t v)
{
    return {static_cast<char>(v & 0xff), static_cast<char>(v >> 8)};
}

std::string le64(std::uint64_t v)
{
    return le32(static_cast<std::uint32_t>(v)) + le32(static_cast<std::uint32_t>(v >> 32));
}

// Archives that no writer makes, byte by byte: local entries as given, then a central
// directory whose entries may point anywhere.
struct HandMadeZip {
    std::string bytes;
    // Kept apart from the bytes, so a listed entry need not match a local one in name, size or
    // offset.
    std::vector<ZipEntry> directory;

    // A stored entry's local header and data; returns its offset. `claimedNameLength` lets the
    // header say its name is longer than it is.
    std::uint32_t addLocal(const std::string& name, const std::string& data,
                           std::optional<std::uint16_t> claimedNameLength = {})
    {
        const auto offset = static_cast<std::uint32_t>(bytes.size());
        // Flag 0x0800 marks the name as UTF-8 and method 0 means stored. Nothing follows the data,
        // unlike in the writer's archives, so a one-letter name with 5 bytes of data takes 30 + 1
        // + 5 = 36 bytes.
        bytes += le32(0x04034b50) + le16(20) + le16(0x0800) + le16(0) + le16(0) + le16(0x21) +
                 le32(CRC32::checksum(data)) + le32(static_cast<std::uint32_t>(data.size())) +
                 le32(static_cast<std::uint32_t>(data.size())) +
                 le16(claimedNameLength.value_or(static_cast<std::uint16_t>(name.size()))) +
                 le16(0) + name + data;
        return offset;
    }
    void list(const std::string& name, const std::string& data, std::uint32_t offset)
    {
        directory.push_back({name, data.size(), CRC32::checksum(data), offset});
    }
    // Writes the file; `claimedCount`, when given, goes in a ZIP64 end record in place of the
    // directory's own count.
    fs::path write(const fs::path& path, std::optional<std::uint64_t> claimedCount = {}) const
    {
        // Works on a copy, so one builder can write several files with different claimed counts.
        std::string out = bytes;
        const auto start = out.size();
        for (const auto& d : directory)
            out += le32(0x02014b50) + le16(45) + le16(20) + le16(0x0800) + le16(0) + le16(0) +
                   le16(0x21) + le32(d.crc) + le32(static_cast<std::uint32_t>(d.size)) +
                   le32(static_cast<std::uint32_t>(d.size)) +
                   le16(static_cast<std::uint16_t>(d.name.size())) + le16(0) + le16(0) + le16(0) +
                   le16(0) + le32(0x81a40000) +
                   le32(static_cast<std::uint32_t>(d.localHeaderOffset)) + d.name;
        const auto size = out.size() - start;
        if (claimedCount) {
            const auto zip64At = out.size();
            // 44 is the size of the record without its first 12 bytes, the signature and this
            // field itself: 56 - 12. The directory's size and start stay true even when the count
            // is not.
            out += le32(0x06064b50) + le64(44) + le16(45) + le16(45) + le32(0) + le32(0) +
                   le64(*claimedCount) + le64(*claimedCount) + le64(size) + le64(start);
            out += le32(0x07064b50) + le32(0) + le64(zip64At) + le32(1);
            // All bits set in the count, size and offset fields refer the reader to the ZIP64
            // record for the real values.
            out += le32(0x06054b50) + le16(0) + le16(0) + le16(0xffff) + le16(0xffff) +
                   le32(0xffffffff) + le32(0xffffffff) + le16(0);
        } else {
            const auto count = static_cast<std::uint16_t>(directory.size());
            out += le32(0x06054b50) + le16(0) + le16(0) + le16(count) + le16(count) +
                   le32(static_cast<std::uint32_t>(size)) +
                   le32(static_cast<std::uint32_t>(start)) + le16(0);
        }
        writeFile(path, out);
        return path;
    }
};

} // namespace

// Every byte of an archive belongs to one entry at most, so extraction never writes more than
// the archive holds: twenty copies listed over one entry would otherwise write it twenty times.
TEST(ZipReader, RefusesEntriesThatShareTheirBytes)
{
    const std::string data(1000, 'd');
    // An overlap visible from the directory's offsets and sizes is refused on opening; one that
    // depends on a local header shows no earlier than when that header is read.
    struct Shared {
        const char* what;
        std::function<HandMadeZip()> make;
        bool refusedWhenListed; // else when the entry is read
        std::string entry;
    };
    const std::vector<Shared> cases = {
        {"every listed entry pointing at one",
         [&] {
             HandMadeZip zip;
             // copy0 may claim the bytes at offset 0; copy1 is the first to claim them again, so
             // the error names it.
             zip.addLocal("one", data);
             for (int i = 0; i < 20; ++i)
                 zip.list("copy" + std::to_string(i), data, 0);
             return zip;
         },
         true, "copy1"},
        {"an entry whose header lies inside another's data",
         [&] {
             HandMadeZip zip;
             zip.addLocal("outer", data);
             zip.list("outer", data, 0);
             // outer covers bytes 0 to 1034 (30 + 5 + 1000), so offset 100 falls within its data.
             zip.list("inner", data.substr(0, 100), 100);
             return zip;
         },
         true, "inner"},
        // The entry at fault is the one whose size is a lie, not the neighbour it runs into.
        {"an entry whose size runs into the next entry",
         [&] {
             HandMadeZip zip;
             const auto a = zip.addLocal("a", "12345");
             const auto b = zip.addLocal("b", "67890");
             // a really takes 36 bytes, so b starts at 36, but a is listed with 1000 bytes of data
             // and would run to 1031.
             zip.list("a", data, a);
             zip.list("b", "67890", b);
             return zip;
         },
         true, "a"},
        {"a local header whose name runs into the next entry",
         [&] {
             HandMadeZip zip;
             // The directory shows nothing wrong: 30 + 1 + 5 ends at 36, where b starts. With the
             // local header's claimed name length of 20, a would end at 55, inside b.
             zip.list("a", "12345", zip.addLocal("a", "12345", 20));
             zip.list("b", "67890", zip.addLocal("b", "67890"));
             return zip;
         },
         false, "a"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TemporaryFolder folder;
        const auto path = c.make().write(folder / "shared.zip");
        if (c.refusedWhenListed) {
            expectArchiveError([&] { ZipReader{path}; }, Case::overlappingEntries, c.entry);
            continue;
        }
        ZipReader reader(path);
        expectArchiveError([&] { reader.data(c.entry); }, Case::overlappingEntries, c.entry);
        expectArchiveError([&] { reader.extractAll(folder / "out"); }, Case::overlappingEntries,
                           c.entry);
        EXPECT_FALSE(fs::exists(folder / "out" / c.entry));
    }

    // Entries side by side, in any order of the directory, are fine.
    TemporaryFolder folder;
    HandMadeZip zip;
    const auto first = zip.addLocal("first", data);
    const auto second = zip.addLocal("second", "2");
    // second lies at offset 1035 but is listed first, so an overlap check cannot rely on the
    // directory being sorted by offset.
    zip.list("second", "2", second);
    zip.list("first", data, first);
    ZipReader reader(zip.write(folder / "fine.zip"));
    reader.extractAll(folder / "out");
    EXPECT_EQ(readFile(folder / "out/first"), data);
    EXPECT_EQ(readFile(folder / "out/second"), "2");
}

// A directory listing more entries than any library holds is refused before one is read, so a
// small file claiming millions of entries costs nothing.
TEST(ZipReader, RefusesMoreEntriesThanALibraryHolds)
{
    TemporaryFolder folder;
    HandMadeZip zip;
    zip.list("x", "1", zip.addLocal("x", "1"));
    // The file holds one entry throughout. The limit has to be at least 65535, the count opened
    // from many.zip in the earlier test, and below 1000000, which is refused here.
    for (std::uint64_t claimed :
         {ZipReader::maximumEntryCount + 1, std::uint64_t{1'000'000}, std::uint64_t{1} << 40}) {
        SCOPED_TRACE(claimed);
        const auto path = zip.write(folder / "many.zip", claimed);
        expectArchiveError([&] { ZipReader{path}; }, Case::tooManyEntries, "many.zip");
    }
    // At the limit the directory is read, and found short.
    const auto path = zip.write(folder / "many.zip", ZipReader::maximumEntryCount);
    expectArchiveError([&] { ZipReader{path}; }, Case::truncated, "many.zip");
    // Without a claimed count the same entry opens, so the refusals above come from the count
    // alone.
    EXPECT_EQ(ZipReader(zip.write(folder / "one.zip")).entries().size(), 1u);
}
