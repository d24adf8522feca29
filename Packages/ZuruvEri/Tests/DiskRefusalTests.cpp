/*
 * Checks how a disk's refusal to take data is put into words, first in the translation itself and
 * then through the media writers. One test feeds error numbers to DiskRefusal in four forms and
 * expects the same sentence, or none, from each. The other runs a table of writers against a small
 * disk that is first filled and then made read-only, comparing each whole message and listing the
 * output folder after each failure. Both tests share the sentences below, so a change of wording
 * shows in both.
 */
#include "MediaFixtures.h"
#include "SmallDisk.h"
#include "WriterError.h"

#include "ZuruvEri/ClipCutter.h"
#include "ZuruvEri/ClipExporter.h"
#include "ZuruvEri/ClipWriter.h"
#include "ZuruvEri/DiskRefusal.h"
#include "ZuruvEri/Ffmpeg.h"
#include "ZuruvEri/FfmpegError.h"
#include "ZuruvEri/FilmstripGenerator.h"
#include "ZuruvEri/IngestError.h"
#include "ZuruvEri/ProxyGenerator.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <future>

using namespace ZuruvEri;
using namespace MediaFixtures;

namespace {

const std::string full = "The disk is full.";
const std::string readOnly = "The disk is read-only.";
const std::string notAllowed = "Velloran is not allowed to write to the disk there.";

// Each refusal of the disk in its sentence, whichever way it is reported; every other failure
// keeps its own words.
TEST(DiskRefusal, NamesEachRefusalOfTheDiskInOneSentence)
{
    struct Case {
        int error;
        std::optional<std::string> said;
    };
    for (const auto& [error, said] : std::vector<Case>{
             {ENOSPC, full},
             {EDQUOT, full},
             {EROFS, readOnly},
             {EACCES, notAllowed},
             {EPERM, notAllowed},
             {EIO, std::nullopt},
             {ENOENT, std::nullopt},
             {0, std::nullopt},
         }) {
        EXPECT_EQ(DiskRefusal::sentence(error), said) << error;
        // The number alone is not enough: the same value must be understood in either standard
        // category as well as bare.
        EXPECT_EQ(DiskRefusal::sentence(std::error_code(error, std::generic_category())), said)
            << error;
        EXPECT_EQ(DiskRefusal::sentence(std::error_code(error, std::system_category())), said)
            << error;
        // AVERROR turns a system error into FFmpeg's negative form, so ENOSPC arrives here as
        // -ENOSPC and has to be turned back.
        EXPECT_EQ(DiskRefusal::sentence(FfmpegError("writing", AVERROR(error))), said) << error;
    }
    // FFmpeg's own codes are no system errors, and a failure without a code is none either.
    EXPECT_EQ(DiskRefusal::sentence(FfmpegError("writing", AVERROR_EOF)), std::nullopt);
    EXPECT_EQ(DiskRefusal::sentence(FfmpegError("writing", AVERROR_INVALIDDATA)), std::nullopt);
    EXPECT_EQ(DiskRefusal::sentence(FfmpegError("no code")), std::nullopt);
    // This code has a small number of its own in another category, so it must not be read as a
    // system error of equal value.
    EXPECT_EQ(DiskRefusal::sentence(std::make_error_code(std::future_errc::broken_promise)),
              std::nullopt);
}

struct Writer {
    const char* name;
    /// What the writer says, the disk's sentence standing in for "%".
    std::string says;
    std::function<void(const std::filesystem::path& folder)> write;
};

// The pattern must hold a "%", as replace throws when find gives npos. "Could not write the proxy:
// %" with `full` becomes "Could not write the proxy: The disk is full."
std::string saying(const std::string& pattern, const std::string& sentence)
{
    auto out = pattern;
    out.replace(out.find('%'), 1, sentence);
    return out;
}

// Every writer of media on a disk that is full, then read-only: the disk's refusal in the same
// sentence, and nothing half-written left behind.
TEST(DiskRefusal, EveryMediaWriterSaysTheDisksRefusalAndLeavesNoPartialFile)
{
    TempFolder work;
    // Source and proxy are made before any small disk exists, so what fails later is the writing
    // and not the making of the input.
    const auto source = makeMovie(work / "source.mov", 0.5, "64x48", "30", "libx264", true);
    const auto proxy = ProxyGenerator().generate(source, {0, 14}, work / "proxy.mov").url;
    const std::vector<Writer> writers{
        {"proxy", "Could not write the proxy: %",
         [&](const auto& folder) {
             ProxyGenerator().generate(source, {0, 14}, folder / "proxy.mov");
         }},
        {"filmstrip", "Could not write the filmstrip: %",
         [&](const auto& folder) {
             FilmstripGenerator().generate(proxy, 4, folder / "filmstrip.heic");
         }},
        {"clip export", "%",
         [&](const auto& folder) {
             ClipExporter().exportClip(source, 0, folder / "Swing 1.mov",
                                       ExportOptions({0, 9}, 2, 2, ExportCodec::h264,
                                                     ExportContainer::mov, std::nullopt, true),
                                       {});
         }},
        {"clip writer", "%",
         [&](const auto& folder) { ClipCutter::cut(source, 0, 0.4, folder / "cut.mov"); }},
    };

    for (const auto& writer : writers) {
        SCOPED_TRACE(writer.name);
        SmallDisk disk(work / "disk");
        // Skipping returns from the whole test, so the writers after this one are not tried
        // either.
        if (!disk.ready())
            GTEST_SKIP() << disk.why;
        // The folder has to be made while there is still room, and it keeps the filler out of the
        // listing of leftovers.
        const auto folder = disk.path() / "out";
        std::filesystem::create_directories(folder);
        disk.fill();
        EXPECT_EQ(writerErrorOf([&] { writer.write(folder); }), saying(writer.says, full));
        EXPECT_EQ(namesIn(folder), std::vector<std::string>{});

        // The filler goes while the disk can still be changed; with space free again, the second
        // refusal can only come from the disk being read-only.
        std::filesystem::remove(disk.path() / "filler");
        ASSERT_TRUE(disk.makeReadOnly());
        EXPECT_EQ(writerErrorOf([&] { writer.write(folder); }), saying(writer.says, readOnly));
        EXPECT_EQ(namesIn(folder), std::vector<std::string>{});
    }
}

} // namespace
