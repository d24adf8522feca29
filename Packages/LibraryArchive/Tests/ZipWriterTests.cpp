/*
 * Checks the archives that ZipWriter produces, from single header bytes to entries past 4 GiB, and
 * the CRC-32 routine that many expected values lean on. A typical test builds its input in its own
 * TemporaryFolder, adds entries and calls finish before it reads the archive, because the
 * directory and end record must be in place by then. Results are judged by raw byte offsets,
 * Python's zipfile, unzip, zipinfo and ZipReader, so a mistake shared by writer and reader can
 * still show. Offsets given as plain numbers follow from name and data lengths, so changing one
 * entry shifts those after it.
 */
#include "ArchiveTestSupport.h"

#include "LibraryArchive/CRC32.h"
#include "LibraryArchive/ZipReader.h"
#include "LibraryArchive/ZipWriter.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>

using namespace ArchiveTest;
using LibraryArchive::ArchiveError;
using LibraryArchive::CRC32;
using LibraryArchive::ZipReader;
using LibraryArchive::ZipWriter;

namespace {

// Every central directory field that the judges report, one line per entry.
const char* describeEntries = R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    for i in z.infolist():
        print(i.filename, i.flag_bits, i.create_version, i.create_system, i.extract_version,
              i.compress_type, hex(i.external_attr), i.date_time, i.CRC, i.file_size,
              i.compress_size, i.header_offset)
)";

} // namespace

TEST(CRC32, MatchesKnownValuesInOneOrManyPiecesAndOverHoles)
{
    EXPECT_EQ(CRC32::checksum(""), 0u);
    EXPECT_EQ(CRC32::checksum("123456789"), 0xCBF43926u); // the check value of CRC-32
    // The result of one call must be a valid start for the next, so that data can be summed piece
    // by piece: "1234" and then "56789" give the same value as "123456789" at once.
    EXPECT_EQ(CRC32::update(CRC32::checksum("1234"), "56789"), 0xCBF43926u);
    const std::string zeros(3000, '\0');
    // The 3,000 zero bytes are summed once by count alone and once as real bytes. The large-entry
    // test takes its expected CRC from updateWithZeros, so it depends on this equality.
    EXPECT_EQ(CRC32::updateWithZeros(CRC32::checksum("ab"), zeros.size()),
              CRC32::checksum("ab" + zeros));
    EXPECT_EQ(CRC32::updateWithZeros(0, 0), 0u);
}

TEST(ZipWriter, AnEmptyArchiveIsTheEndRecordAlone)
{
    TemporaryFolder folder;
    auto path = folder / "empty.zip";
    ZipWriter writer(path);
    writer.finish();
    // The 4 signature bytes and 18 zero bytes make the 22-byte end record: with no entries, its
    // counts, directory size, directory offset and comment length are all zero.
    EXPECT_EQ(readFile(path), std::string("PK\x05\x06", 4) + std::string(18, '\0'));
    EXPECT_EQ(writer.bytesWritten(), 22);
    EXPECT_TRUE(ZipReader(path).entries().empty());
}

TEST(ZipWriter, WritesStoredEntriesThatTheIndependentToolsAccept)
{
    TemporaryFolder folder;
    writeFile(folder / "swing.mov", std::string(5000, 'm'));
    writeFile(folder / "empty.bin", "");
    auto path = folder / "a.zip";
    ZipWriter writer(path);
    // The five entries cover content from a file and from memory, empty content from both, and a
    // name with multi-byte UTF-8 characters.
    writer.add(folder / "swing.mov", "Media/A/proxy.mov");
    writer.addData("hello", "README.txt");
    writer.add(folder / "empty.bin", "Media/A/empty");
    writer.addData("", "nothing");
    writer.addData("x", "Caf\xC3\xA9/\xE2\x9B\xB3.txt");
    writer.finish();
    // The count must include the directory and end record, not just entry data, since it is
    // compared with the size of the whole file.
    EXPECT_EQ(writer.bytesWritten(), static_cast<std::int64_t>(fs::file_size(path)));

    auto tested = unzipTest(path);
    EXPECT_EQ(tested.status, 0) << tested.output;

    auto listed = python(describeEntries, path);
    ASSERT_EQ(listed.status, 0) << listed.output;
    // Flags: data descriptor and UTF-8 names; made by 4.5 on host 0; regular file 0644;
    // 1 January 1980; stored; entries in the order added.
    auto crcHello = std::to_string(CRC32::checksum("hello"));
    auto crcMov = std::to_string(CRC32::checksum(std::string(5000, 'm')));
    auto crcX = std::to_string(CRC32::checksum("x"));
    // Each header offset is the previous one plus 30 header bytes, the name, the data and a
    // 16-byte descriptor: 0 + 30 + 17 + 5000 + 16 = 5063, then 5063 + 30 + 10 + 5 + 16 = 5124. The
    // flags value 2056 is 0x0808, and 0x81a4 in the upper half of the attributes is octal 100644.
    EXPECT_EQ(listed.output,
              "Media/A/proxy.mov 2056 45 0 20 0 0x81a40000 (1980, 1, 1, 0, 0, 0) " + crcMov +
                  " 5000 5000 0\n"
                  "README.txt 2056 45 0 20 0 0x81a40000 (1980, 1, 1, 0, 0, 0) " +
                  crcHello +
                  " 5 5 5063\n"
                  "Media/A/empty 2056 45 0 20 0 0x81a40000 (1980, 1, 1, 0, 0, 0) 0 0 0 5124\n"
                  "nothing 2056 45 0 20 0 0x81a40000 (1980, 1, 1, 0, 0, 0) 0 0 0 5183\n"
                  "Caf\xC3\xA9/\xE2\x9B\xB3.txt 2056 45 0 20 0 0x81a40000 (1980, 1, 1, 0, 0, 0) " +
                  crcX + " 1 1 5236\n");

    auto info = runCommand("zipinfo -v " + shellQuote(path.string()) + " 2>&1");
    EXPECT_EQ(info.status, 0) << info.output;
    // Label, spacing and value are matched as one string, so a zipinfo that words or aligns its
    // report differently fails here even if the archive is unchanged.
    for (const char* line : {
             "file system or operating system of origin:      MS-DOS, OS/2 or NT FAT",
             "version of encoding software:                   4.5",
             "minimum software version required to extract:   2.0",
             "compression method:                             none (stored)",
             "extended local header:                          yes",
             "file last modified on (DOS date/time):          1980 Jan 1 00:00:00",
             "non-MSDOS external file attributes:             81A400 hex",
         })
        EXPECT_NE(info.output.find(line), std::string::npos) << line << "\n" << info.output;
}

// Names of one byte and contents of zero and three bytes keep the offsets easy to work out: "e"
// takes 30 + 1 + 0 + 16 = 47 bytes and "f" takes 30 + 1 + 3 + 16 = 50, which puts the directory at
// 97.
TEST(ZipWriter, LaysOutHeadersAndDescriptorsByteForByte)
{
    TemporaryFolder folder;
    auto path = folder / "a.zip";
    ZipWriter writer(path);
    writer.addData("", "e");
    writer.addData("abc", "f");
    writer.finish();
    auto bytes = readFile(path);

    // Local header of "e": zero CRC and sizes, no extra field, then a 16-byte descriptor.
    EXPECT_EQ(le(bytes, 0, 4), 0x04034b50u);
    EXPECT_EQ(le(bytes, 4, 2), 20u);
    // Bit 3 (0x0008) says that CRC and sizes follow the data in a descriptor; bit 11 (0x0800) says
    // that the name is UTF-8.
    EXPECT_EQ(le(bytes, 6, 2), 0x0808u);
    EXPECT_EQ(le(bytes, 8, 2), 0u);
    EXPECT_EQ(le(bytes, 10, 2), 0u);
    // A DOS date packs years since 1980, month and day as year << 9 | month << 5 | day, so 1
    // January 1980 is 0 + 32 + 1 = 0x0021. The time field before it is zero for midnight.
    EXPECT_EQ(le(bytes, 12, 2), 0x0021u);
    // One read of 12 bytes covers the CRC, the compressed size and the uncompressed size.
    EXPECT_EQ(le(bytes, 14, 12), 0u);
    EXPECT_EQ(le(bytes, 26, 2), 1u);
    EXPECT_EQ(le(bytes, 28, 2), 0u);
    EXPECT_EQ(bytes.substr(31, 16), std::string("PK\x07\x08", 4) + std::string(12, '\0'));
    // "f": header at 47, data at 78, descriptor with the CRC and 4-byte sizes.
    EXPECT_EQ(bytes.substr(78, 3), "abc");
    EXPECT_EQ(le(bytes, 81, 4), 0x08074b50u);
    EXPECT_EQ(le(bytes, 85, 4), CRC32::checksum("abc"));
    EXPECT_EQ(le(bytes, 89, 4), 3u);
    EXPECT_EQ(le(bytes, 93, 4), 3u);
    // Central directory at 97; the end record closes the file.
    EXPECT_EQ(le(bytes, 97, 4), 0x02014b50u);
    // The end record has no trailing comment, so it is exactly the last 22 bytes.
    auto end = bytes.size() - 22;
    EXPECT_EQ(le(bytes, end, 4), 0x06054b50u);
    EXPECT_EQ(le(bytes, end + 8, 2), 2u);
    EXPECT_EQ(le(bytes, end + 10, 2), 2u);
    // The directory must run from 97 right up to the end record, with no gap between them.
    EXPECT_EQ(le(bytes, end + 12, 4), end - 97);
    EXPECT_EQ(le(bytes, end + 16, 4), 97u);
    EXPECT_EQ(le(bytes, end + 20, 2), 0u);
}

TEST(ZipWriter, ReportsEachPieceOfAFile)
{
    TemporaryFolder folder;
    writeFile(folder / "f", std::string(2 * 1048576 + 524288, 'z'));
    ZipWriter writer(folder / "a.zip");
    std::vector<std::int64_t> pieces;
    writer.add(folder / "f", "f", [&](std::int64_t n) { pieces.push_back(n); });
    writer.finish();
    // The callback gets the length of each piece, not a running total: 1048576 + 1048576 + 524288
    // is the 2.5 MiB of the file, with the short piece last.
    EXPECT_EQ(pieces, (std::vector<std::int64_t>{1048576, 1048576, 524288}));
}

TEST(ZipWriter, StoresNamesUncheckedAndDuplicatesBoth)
{
    TemporaryFolder folder;
    auto path = folder / "a.zip";
    ZipWriter writer(path);
    writer.addData("1", "../x");
    writer.addData("2", "/abs");
    writer.addData("3", "/abs");
    writer.finish();
    // Python lists names as they stand in the directory, so this shows that the parent step, the
    // leading slash and the repeated name all survive.
    auto names =
        python("import sys, zipfile\nprint(zipfile.ZipFile(sys.argv[1]).namelist())", path);
    EXPECT_EQ(names.output, "['../x', '/abs', '/abs']\n");
}

TEST(ZipWriter, FailsWithTheNamesOfFilesItCannotOpen)
{
    TemporaryFolder folder;
    // The failure is expected from the constructor, before any entry is added, because the parent
    // folder does not exist.
    expectArchiveError([&] { ZipWriter(folder / "missing" / "a.zip"); },
                       ArchiveError::Case::cannotWrite, "a.zip");

    // A socket has attributes but cannot be opened as a file.
    auto socketPath = folder / "socket";
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socketPath.c_str());
    // Binding is what creates the socket's entry in the file system; it needs no listener for this
    // test.
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ZipWriter writer(folder / "b.zip");
    expectArchiveError([&] { writer.add(socketPath, "s"); }, ArchiveError::Case::cannotRead,
                       "socket");
    ::close(fd);

    // A file that is not there fails on its attributes, with the file system's error.
    EXPECT_THROW(writer.add(folder / "absent", "a"), fs::filesystem_error);
}

// 65,534 entries still fit the plain end record; 65,535 need the ZIP64 end records, and the
// plain record's fields then all hold their sentinels.
class ZipWriterEntryCount : public ::testing::TestWithParam<int> {};

TEST_P(ZipWriterEntryCount, UsesZip64EndRecordsFrom65535Entries)
{
    const int count = GetParam();
    const bool zip64 = count >= 65535;
    TemporaryFolder folder;
    auto path = folder / "many.zip";
    ZipWriter writer(path);
    // The decimal names are unique, and i % 7 gives neighbouring entries different one-byte
    // contents, so reading the wrong neighbour would show.
    for (int i = 0; i < count; ++i)
        writer.addData(std::to_string(i % 7), std::to_string(i));
    writer.finish();

    auto bytes = readFile(path);
    auto end = bytes.size() - 22;
    ASSERT_EQ(le(bytes, end, 4), 0x06054b50u);
    EXPECT_EQ(le(bytes, end + 8, 2), zip64 ? 0xffffu : static_cast<std::uint64_t>(count));
    EXPECT_EQ(le(bytes, end + 10, 2), zip64 ? 0xffffu : static_cast<std::uint64_t>(count));
    // The directory and its offset are only a few megabytes here, so 0xffffffff can appear in
    // these fields only as the ZIP64 sentinel, not as a real value.
    EXPECT_EQ(le(bytes, end + 12, 4) == 0xffffffffu, zip64);
    EXPECT_EQ(le(bytes, end + 16, 4) == 0xffffffffu, zip64);
    // The ZIP64 locator is the 20 bytes just before the end record. With 65,534 entries those
    // bytes belong to the last directory header instead, which is 46 + 5 = 51 bytes long.
    EXPECT_EQ(le(bytes, end - 20, 4) == 0x07064b50u, zip64);
    if (zip64) {
        // The locator's 8-byte field at offset 8 holds the position of the ZIP64 end record, whose
        // total entry count is at offset 32.
        auto record = le(bytes, end - 20 + 8, 8);
        EXPECT_EQ(le(bytes, record, 4), 0x06064b50u);
        EXPECT_EQ(le(bytes, record + 32, 8), static_cast<std::uint64_t>(count));
    }

    // Entry 65533 exists for both counts and is the last one for 65,534. Its content is 65533 % 7
    // = 6, and testzip gives None when no entry has a bad CRC.
    auto judged = python("import sys, zipfile\nz = zipfile.ZipFile(sys.argv[1])\n"
                         "print(len(z.infolist()), z.read('65533'), z.testzip())",
                         path);
    EXPECT_EQ(judged.output,
              std::to_string(count) + " b'" + std::to_string(65533 % 7) + "' None\n");
    auto tested = unzipTest(path);
    EXPECT_EQ(tested.status, 0) << tested.output;
    EXPECT_EQ(ZipReader(path).entries().size(), static_cast<std::size_t>(count));
}

INSTANTIATE_TEST_SUITE_P(Counts, ZipWriterEntryCount, ::testing::Values(65534, 65535));

// Sizes at the 4 GiB limit come from sparse files: no disk is used and no zeros are read.
struct LargeEntryCase {
    // Length in bytes of the sparse file that becomes the first entry.
    std::uint64_t size;
    // Whether that entry's local header is expected to carry the ZIP64 extra field, which also
    // widens its descriptor.
    bool zip64Local;
};

class ZipWriterLargeEntry : public ::testing::TestWithParam<LargeEntryCase> {};

TEST_P(ZipWriterLargeEntry, SwitchesToZip64ExactlyAtTheSentinel)
{
    const auto [size, zip64] = GetParam();
    TemporaryFolder folder;
    makeSparseFile(folder / "big", size);
    auto path = folder / "big.zip";
    ZipWriter writer(path);
    writer.add(folder / "big", "big");
    writer.addData("after", "after");
    writer.finish();
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // st_blocks counts units of 512 bytes, so this limits real disk use to under 1 MiB for an
    // archive of about 4 GiB.
    EXPECT_LT(st.st_blocks * 512, 1 << 20) << "the archive keeps the hole";

    // Only the local header, the name "big" and a possible 20-byte extra field are read, as
    // loading the whole archive would take over 4 GiB of memory.
    std::string head(30 + 3 + 20, '\0');
    {
        std::ifstream in(path, std::ios::binary);
        in.read(head.data(), static_cast<std::streamsize>(head.size()));
    }
    EXPECT_EQ(le(head, 4, 2), zip64 ? 45u : 20u);
    EXPECT_EQ(le(head, 18, 4), zip64 ? 0xffffffffu : 0u);
    EXPECT_EQ(le(head, 22, 4), zip64 ? 0xffffffffu : 0u);
    EXPECT_EQ(le(head, 28, 2), zip64 ? 20u : 0u);
    if (zip64) {
        // Tag 1 and length 16 are followed by two 8-byte sizes, zero here because the real ones
        // come in the descriptor. The explicit length 4 is needed since the literal contains NUL
        // bytes.
        EXPECT_EQ(head.substr(33, 20), std::string("\x01\x00\x10\x00", 4) + std::string(16, '\0'));
    }

    // The entry after the large one starts past 4 GiB: ZIP64 in the central directory only.
    auto judged = python(R"(
import sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
for i in z.infolist():
    print(i.filename, i.file_size, i.header_offset, i.extract_version, i.CRC)
print(z.read('after'))
)",
                         path);
    // The ZIP64 descriptor is 24 bytes, not 16, because its two sizes take 8 bytes each. For
    // 0xfffffffe this gives 33 + 4294967294 + 16 = 4294967343; for 0xffffffff it gives 53 +
    // 4294967295 + 24 = 4294967372.
    const auto afterOffset = 30 + 3 + (zip64 ? 20 : 0) + size + (zip64 ? 24 : 16);
    // "after" needs version 45 in each case, even when "big" stays at 20, because its offset no
    // longer fits in 32 bits.
    EXPECT_EQ(judged.output, "big " + std::to_string(size) + " 0 " +
                                 (size >= 0xffffffffULL ? "45 " : "20 ") +
                                 std::to_string(CRC32::updateWithZeros(0, size)) + "\nafter 5 " +
                                 std::to_string(afterOffset) + " 45 " +
                                 std::to_string(CRC32::checksum("after")) + "\nb'after'\n");
    auto info = runCommand("zipinfo -v " + shellQuote(path.string()) + " 2>&1");
    EXPECT_EQ(info.status, 0) << info.output;

    ZipReader reader(path);
    const auto& entries = reader.entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].size, size);
    EXPECT_EQ(entries[1].localHeaderOffset, afterOffset);
    EXPECT_EQ(reader.data("after"), "after");
}

// The sizes are one below the sentinel, the sentinel itself, and one that does not fit in 32 bits
// at all.
INSTANTIATE_TEST_SUITE_P(Sizes, ZipWriterLargeEntry,
                         ::testing::Values(LargeEntryCase{0xfffffffeULL, false},
                                           LargeEntryCase{0xffffffffULL, true},
                                           LargeEntryCase{(1ULL << 32) + 4096, true}));

TEST(ZipWriter, ASparseFilePast4GiBRoundTripsWithoutUsingDisk)
{
    TemporaryFolder folder;
    const std::uint64_t size = (1ULL << 32) + 5;
    makeSparseFile(folder / "big", size);
    {
        // A little data in the middle of the holes.
        std::fstream f(folder / "big", std::ios::in | std::ios::out | std::ios::binary);
        // Opening for both reading and writing keeps the file's length, where writing alone would
        // truncate it. The five bytes land at 1 GiB with holes on both sides, and the end of the
        // scope flushes them before the file is archived.
        f.seekp(1 << 30);
        f << "swing";
    }
    auto path = folder / "big.zip";
    ZipWriter writer(path);
    writer.add(folder / "big", "Media/A/proxy.mov");
    writer.finish();

    // Headers judged by Python and zipinfo; the 4 GiB of content by our own sparse-aware
    // extraction, which checks the CRC-32 (unzip -t would read every zero and take half a
    // minute).
    auto judged = python("import sys, zipfile\ni = zipfile.ZipFile(sys.argv[1]).infolist()[0]\n"
                         "print(i.file_size, i.compress_size, i.header_offset)",
                         path);
    EXPECT_EQ(judged.output, std::to_string(size) + " " + std::to_string(size) + " 0\n");
    EXPECT_EQ(runCommand("zipinfo -v " + shellQuote(path.string()) + " >/dev/null 2>&1").status, 0);

    ZipReader reader(path);
    reader.extractAll(folder / "out");
    auto extracted = folder / "out" / "Media/A/proxy.mov";
    EXPECT_EQ(fs::file_size(extracted), size);
    std::ifstream in(extracted, std::ios::binary);
    // Seeking to the same 1 GiB offset proves that the data kept its place between the holes
    // without reading the rest.
    in.seekg(1 << 30);
    std::string word(5, '\0');
    in.read(word.data(), 5);
    EXPECT_EQ(word, "swing");
    struct stat st {};
    ASSERT_EQ(::stat(extracted.c_str(), &st), 0);
    EXPECT_LT(st.st_blocks * 512, 1 << 20) << "the extracted file keeps the hole";
}
