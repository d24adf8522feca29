#include "ArchiveTestSupport.h"

#include "LibraryArchive/CRC32.h"
#include "LibraryArchive/ZipReader.h"
#include "LibraryArchive/ZipWriter.h"

#include "SwingModel/Cancellation.h"

#include <gtest/gtest.h>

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

void patch(const fs::path& path, std::uint64_t offset, const std::string& bytes)
{
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(static_cast<std::streamoff>(offset));
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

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
    EXPECT_FALSE(fs::exists(folder / "out2/Media/A/proxy.mov"));
}

TEST(ZipReader, RefusesFilesWithoutAnEndRecord)
{
    TemporaryFolder folder;
    writeFile(folder / "tiny.zip", "PK\x05");
    expectArchiveError([&] { ZipReader(folder / "tiny.zip"); }, Case::notAnArchive, "tiny.zip");

    // The only end record signature lies more than 66,000 bytes before the end.
    writeFile(folder / "far.zip", std::string("PK\x05\x06", 4) + std::string(66000, '\0'));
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

TEST(ZipReader, AnEndRecordCountOfFFFFWithoutLocatorIsTakenAsItStands)
{
    TemporaryFolder folder;
    std::vector<std::pair<std::string, std::string>> entries;
    for (int i = 0; i < 65535; ++i)
        entries.push_back({std::to_string(i), ""});
    auto path = writeArchive(folder / "many.zip", entries);
    // Cut out the ZIP64 end record and locator, and give the plain record the real offset.
    auto bytes = readFile(path);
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
    shortField.replace(directoryStart + 30, 2, std::string("\x08\x00", 2));
    shortField.insert(directoryStart + 46 + 1, std::string("\x01\x00\x04\x00"
                                                           "abcd",
                                                           8));
    writeFile(sentinel, shortField);
    expectArchiveError([&] { ZipReader{sentinel}; }, Case::truncated, "sentinel.zip");

    // An end record claiming 0xffff entries in a one-entry file.
    auto count = folder / "count.zip";
    fs::copy_file(path, count);
    patch(count, size - 22 + 8, std::string("\xff\xff\xff\xff", 4));
    expectArchiveError([&] { ZipReader{count}; }, Case::truncated, "count.zip");

    // A ZIP64 locator pointing past the end of the file.
    auto locator = folder / "locator.zip";
    auto bytes = readFile(path);
    bytes.replace(size - 22 + 16, 4, le32(0xffffffff));
    bytes.insert(size - 22, std::string("PK\x06\x07", 4) + le32(0) +
                                std::string("\xf0\xff\xff\xff\xff\xff\xff\x7f", 8) + le32(1));
    writeFile(locator, bytes);
    expectArchiveError([&] { ZipReader{locator}; }, Case::truncated, "locator.zip");

    // An end record that starts less than 22 bytes before the end.
    writeFile(folder / "short.zip", std::string("PK\x05\x06", 4) + std::string(10, '\0'));
    expectArchiveError([&] { ZipReader(folder / "short.zip"); }, Case::truncated, "short.zip");
}

TEST(ZipReader, RefusesUnsafeNamesBeforeCreatingAnything)
{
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
        ZipReader reader(writeArchive(folder / "a.zip", {{"fine.txt", "1"}, {name, "2"}}));
        expectArchiveError([&] { reader.extractAll(folder / "out"); }, Case::unsafeEntryName, name);
        EXPECT_FALSE(fs::exists(folder / "out"));
        EXPECT_FALSE(ZipReader::isSafeEntryName(name));
    }
    for (const std::string name : {"library.sqlite", "./x", "Media/A/proxy.mov", "a.b/c"})
        EXPECT_TRUE(ZipReader::isSafeEntryName(name)) << name;
    EXPECT_FALSE(ZipReader::isSafeEntryName("bad\xff"));
}

TEST(ZipReader, DuplicateNamesReadTheFirstAndExtractTheLast)
{
    TemporaryFolder folder;
    ZipReader reader(writeArchive(folder / "a.zip", {{"x", "first"}, {"x", "second"}}));
    EXPECT_EQ(reader.data("x"), "first");
    reader.extractAll(folder / "out");
    EXPECT_EQ(readFile(folder / "out/x"), "second");
}

TEST(ZipReader, AChecksumMismatchWritesNothingOfThatEntry)
{
    TemporaryFolder folder;
    auto path = writeArchive(folder / "a.zip", {{"one", "11111"}, {"two", "22222"}});
    patch(path, 30 + 3 + 5 + 16 + 30 + 3, "X"); // first data byte of "two"
    ZipReader reader(path);
    expectArchiveError([&] { reader.data("two"); }, Case::checksumMismatch, "two");
    expectArchiveError([&] { reader.extractAll(folder / "out"); }, Case::checksumMismatch, "two");
    EXPECT_EQ(treeOf(folder / "out"), std::vector<std::string>{"one"});
}

TEST(ZipReader, CancellationStopsBeforeTheNextEntry)
{
    TemporaryFolder folder;
    ZipReader reader(writeArchive(folder / "a.zip", {{"1", "a"}, {"2", "b"}, {"3", "c"}}));
    int asked = 0;
    EXPECT_THROW(reader.extractAll(folder / "out", {}, [&] { return ++asked == 3; }),
                 SwingModel::CancellationError);
    EXPECT_EQ(treeOf(folder / "out"), (std::vector<std::string>{"1", "2"}));
}

TEST(ZipReader, NamesWithInvalidUtf8ReadWithReplacementCharacters)
{
    TemporaryFolder folder;
    ZipReader reader(writeArchive(folder / "a.zip", {{"bad\xff.txt", "x"}}));
    EXPECT_EQ(reader.entries().at(0).name, "bad\xEF\xBF\xBD.txt");
}

TEST(ZipReader, CapsTheSizeOfAnEntryReadIntoMemory)
{
    TemporaryFolder folder;
    ZipReader reader(writeArchive(folder / "a.zip", {{"manifest.json", std::string(100, '{')}}));
    expectArchiveError([&] { reader.data("manifest.json", 99); }, Case::entryTooLarge,
                       "manifest.json");
    EXPECT_EQ(reader.data("manifest.json", 100).size(), 100u);
}
