#pragma once

#include "PersistenceTestSupport.h"

#include "LibraryArchive/ArchiveError.h"
#include "LibraryArchive/ZipReader.h"
#include "LibraryArchive/ZipWriter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <unistd.h>

namespace ArchiveTest {

using PersistenceTest::readFile;
using PersistenceTest::runCommand;
using PersistenceTest::shellQuote;
using PersistenceTest::TemporaryFolder;
using PersistenceTest::writeFile;
namespace fs = std::filesystem;

/// A file of `size` bytes that occupies no disk: one hole, read as zeros.
inline void makeSparseFile(const fs::path& path, std::uint64_t size)
{
    {
        std::ofstream(path, std::ios::binary | std::ios::trunc);
    }
    if (::truncate(path.c_str(), static_cast<off_t>(size)) != 0)
        throw std::runtime_error("truncate failed");
}

/// Runs a Python program (the independent judge of what we write) with the archive as its
/// argument and returns its standard output.
inline PersistenceTest::CommandResult python(const std::string& program, const fs::path& archive)
{
    return runCommand("python3 -c " + shellQuote(program) + " " + shellQuote(archive.string()) +
                      " 2>&1");
}

inline PersistenceTest::CommandResult unzipTest(const fs::path& archive)
{
    return runCommand("unzip -tqq " + shellQuote(archive.string()) + " 2>&1");
}

/// The little-endian number at `offset` of a byte string.
inline std::uint64_t le(const std::string& bytes, std::size_t offset, int width)
{
    std::uint64_t v = 0;
    for (int i = width - 1; i >= 0; --i)
        v = (v << 8) | static_cast<unsigned char>(bytes.at(offset + static_cast<std::size_t>(i)));
    return v;
}

/// Rewrites an archive with entries replaced or dropped (nothing) and others added at the end,
/// keeping the order.
inline void rewrite(const fs::path& from, const fs::path& to,
                    const std::map<std::string, std::optional<std::string>>& changes,
                    const std::vector<std::pair<std::string, std::string>>& added = {})
{
    LibraryArchive::ZipReader reader(from);
    LibraryArchive::ZipWriter writer(to);
    for (const auto& e : reader.entries()) {
        auto it = changes.find(e.name);
        if (it == changes.end())
            writer.addData(reader.data(e.name), e.name);
        else if (it->second)
            writer.addData(*it->second, e.name);
    }
    for (const auto& [name, data] : added)
        writer.addData(data, name);
    writer.finish();
}

/// Runs `body` and checks that it throws exactly this ArchiveError.
template <class F>
void expectArchiveError(F&& body, LibraryArchive::ArchiveError::Case expectedCase,
                        const std::string& expectedText = {})
{
    try {
        body();
        ADD_FAILURE() << "no ArchiveError thrown";
    } catch (const LibraryArchive::ArchiveError& e) {
        EXPECT_EQ(e, LibraryArchive::ArchiveError(expectedCase, expectedText))
            << "case " << static_cast<int>(e.errorCase()) << " text " << e.text();
    }
}

/// Names of everything under a folder, relative to it, sorted.
inline std::vector<std::string> treeOf(const fs::path& folder);

/// Points the temporary folder of this test process at a folder of its own while it lives, so
/// that what an inspection leaves there is seen.
struct OwnTemporaryFolder {
    TemporaryFolder folder;
    std::optional<std::string> before;
    OwnTemporaryFolder()
    {
        if (const char* value = std::getenv("TMPDIR"))
            before = value;
        ::setenv("TMPDIR", folder.path().c_str(), 1);
    }
    ~OwnTemporaryFolder()
    {
        if (before)
            ::setenv("TMPDIR", before->c_str(), 1);
        else
            ::unsetenv("TMPDIR");
    }
    OwnTemporaryFolder(const OwnTemporaryFolder&) = delete;
    OwnTemporaryFolder& operator=(const OwnTemporaryFolder&) = delete;
    std::vector<std::string> left() const { return treeOf(folder.path()); }
};

/// Names of everything under a folder, relative to it, sorted.
inline std::vector<std::string> treeOf(const fs::path& folder)
{
    std::vector<std::string> out;
    for (auto& e : fs::recursive_directory_iterator(folder))
        out.push_back(e.path().lexically_relative(folder).string() + (e.is_directory() ? "/" : ""));
    std::sort(out.begin(), out.end());
    return out;
}

/// The entries of a folder whose names contain `text`, sorted.
inline std::vector<fs::path> entriesNamed(const fs::path& folder, const std::string& text)
{
    std::vector<fs::path> out;
    for (auto& e : fs::directory_iterator(folder))
        if (e.path().filename().string().find(text) != std::string::npos)
            out.push_back(e.path());
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace ArchiveTest
