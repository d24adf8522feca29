/*
 * Runs FaultClipExporter on a real movie, from a coaching report to the files in a temporary
 * folder. An export drops the faults whose position the swing lacks, asks the folder panel, here a
 * lambda that counts its calls and returns a preset answer, and writes one clip for each fault
 * left. Frame n of the source shows the number n, so a clip's picture tells where it was cut. The
 * work goes on after exportClips returns, so summaries and files are read after waitForTasks.
 */
#include "ExportTestSupport.h"
#include "LibraryTestSupport.h"
#include "SmallDisk.h"

#include "App/FaultClipExporter.h"

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using AnalysisCore::PPosition;
using AnalysisCore::PPositionName;
using App::FaultClipExporter;
using SwingModel::CoachingFault;
using SwingModel::CoachingSeverity;

CoachingFault fault(std::optional<std::string> id, std::string title,
                    std::optional<std::string> position,
                    CoachingSeverity severity = CoachingSeverity::worthWorkingOn)
{
    return {std::move(id), std::move(title), "seen", "drill", std::move(position), severity};
}

SwingModel::CoachingReport report(std::vector<CoachingFault> faults)
{
    return {1, "model", "summary", std::move(faults), "2026-01-01T00:00:00.000Z"};
}

class FaultClipExporterTest : public LibraryTest::LibraryFixture {
protected:
    // Declared before the exporter, as are the counter and the answer: the panel lambda reads them
    // through this, so they must be built first and destroyed last.
    MediaFixtures::TempFolder outside;
    int panels = 0;
    std::optional<fs::path> answer = outside.path();
    FaultClipExporter exporter{[this] {
                                   ++panels;
                                   return answer;
                               },
                               environment};
    // The record's index 2 gives the "Swing 3" of the expected file names. The numbered movie
    // takes the place of its proxy, and the tone gives the source a sound track, without which the
    // check for silent clips would prove nothing.
    SwingModel::SwingRecord swing = [this] {
        auto record = addSwing(addSession("Range").id, 2, 0); // 60 frames at 60 a second
        fs::copy_file(MediaFixtures::sharedFixture("fault-proxy-v1", "mov",
                                                   [](auto& p) {
                                                       ExportTest::numberedMovie(p, 60, 0, "32x16",
                                                                                 "60", true);
                                                   }),
                      home.libraryRoot() / record.proxyPath, fs::copy_options::overwrite_existing);
        return record;
    }();
    // These are the sole positions the swing has, so a fault at p2 names a valid position that
    // still cannot be cut around.
    std::vector<PPosition> positions = {PPosition::found(PPositionName::p1, 5),
                                        PPosition::found(PPositionName::p4, 30),
                                        PPosition::found(PPositionName::p7, 45)};

    void exportAndWait(const SwingModel::CoachingReport& r, std::optional<std::string> title)
    {
        exporter.exportClips(swing, r, positions, title);
        exporter.waitForTasks();
    }
};

TEST_F(FaultClipExporterTest, OneSlowLoopingSilentClipPerFaultWithAPosition)
{
    // The minor fault stands first, so the order of the jobs must come from severity. "P4" and
    // "p7" both match, so the case of a position does not matter.
    const auto r = report(
        {fault("early-extension", "Early extension", "P4", CoachingSeverity::minor),
         fault("flip", "Flip", "p7", CoachingSeverity::major), fault("sway", "Sway", std::nullopt),
         fault("x", "X", "p2"), fault("y", "Y", "p11")});
    const auto jobs = FaultClipExporter::jobs(swing, r, positions);
    ASSERT_EQ(jobs.size(), 2u) << "no position, one the swing lacks, or no such position";
    EXPECT_EQ(jobs[0].fault.libraryID, "flip") << "most severe first";

    std::vector<std::optional<FaultClipExporter::Progress>> seen;
    QObject::connect(&exporter, &FaultClipExporter::progressChanged,
                     [&] { seen.push_back(exporter.progress()); });
    exportAndWait(r, "Range 3/4");
    EXPECT_EQ(exporter.lastSummary(), "Wrote 2 clips.");
    EXPECT_FALSE(exporter.errorMessage());
    // The end of the second clip goes straight to no progress, without a step of 2 out of 2.
    EXPECT_EQ(seen, (std::vector<std::optional<FaultClipExporter::Progress>>{
                        FaultClipExporter::Progress{0, 2}, FaultClipExporter::Progress{1, 2},
                        std::nullopt}));
    // The names are compared in alphabetical order, which is why P4 precedes P7 although flip is
    // the first job.
    EXPECT_EQ(MediaFixtures::namesIn(outside.path()),
              (std::vector<std::string>{"Range 3-4-Swing 3-P4-early-extension.mov",
                                        "Range 3-4-Swing 3-P7-flip.mov"}))
        << "a solidus in the title makes no folder";

    for (const auto& job : jobs) {
        const auto file = outside / FaultClipExporter::fileName(swing, "Range 3/4", job.fault);
        const auto video = ExportTest::stream(file, "v");
        EXPECT_EQ(video["codec_name"], "h264");
        // Both bounds belong to the range, hence the 1: bounds 10 and 20 would mean 11 source
        // frames and, at three pictures for each, 33 in the clip.
        const auto frames = job.frames.upperBound - job.frames.lowerBound + 1;
        EXPECT_EQ(video["nb_read_frames"], std::to_string(frames * 3));
        EXPECT_TRUE(ExportTest::stream(file, "a").is_null()) << "clips are silent";
        EXPECT_EQ(ExportTest::numberAt(file), job.frames.lowerBound);
    }
}

TEST_F(FaultClipExporterTest, FileNamesStayOneSafeNameInsideTheFolder)
{
    struct Case {
        std::optional<std::string> title;
        CoachingFault fault;
        std::string name;
    };
    const std::string longTitle(150, 'a');
    // A missing title drops its hyphen too, while an empty one keeps it. Without an id the fault's
    // title is used, in lower case with hyphens, and without a position that part is left out.
    // Slashes and control characters become hyphens and leading dots go. The length 8 is given
    // because a plain C string would end at the NUL.
    for (const auto& c : {
             Case{"T", fault("I", "t", "p4"), "T-Swing 3-P4-I.mov"},
             Case{std::nullopt, fault("I", "t", "p4"), "Swing 3-P4-I.mov"},
             Case{"", fault("I", "t", "p4"), "-Swing 3-P4-I.mov"},
             Case{"T", fault(std::nullopt, "Hips slide!", "p6"), "T-Swing 3-P6-hips-slide.mov"},
             Case{"T", fault(std::nullopt, "Élan Über 2", std::nullopt),
                  "T-Swing 3-élan-über-2.mov"},
             Case{"..hidden\ntitle", fault("../../etc", "t", "p4"),
                  "hidden-title-Swing 3-P4-..-..-etc.mov"},
             Case{std::string("nul\0byte", 8), fault("a\x7f", "t", "p1"),
                  "nul-byte-Swing 3-P1-a-.mov"},
             Case{longTitle, fault("I", "t", "p4"), std::string(100, 'a') + "-Swing 3-P4-I.mov"},
             // Bytes that are not UTF-8 still give a name of bounded length.
             Case{"T" + std::string(60, 'x') + std::string(30, '\xc3'), fault("I", "t", "p4"), ""},
         }) {
        const auto name = FaultClipExporter::fileName(swing, c.title, c.fault);
        // An empty expected name means that just the general limits below apply to the case.
        if (!c.name.empty()) {
            EXPECT_EQ(name, c.name);
        }
        EXPECT_EQ(name.find('/'), std::string::npos);
        // A leading dot would hide the file, and 255 bytes is the usual limit of file systems for
        // one name.
        EXPECT_NE(name.front(), '.');
        EXPECT_LE(name.size(), 255u);
        EXPECT_EQ((outside / name).parent_path(), outside.path());
    }
    // Cut on a character boundary: a two-byte letter is never halved.
    const auto cut =
        FaultClipExporter::fileName(swing, std::string(99, 'a') + "é", fault("I", "t", "p4"));
    // The title has 99 + 2 = 101 bytes, one over the limit of 100, so the whole letter goes and 99
    // remain.
    EXPECT_EQ(cut, std::string(99, 'a') + "-Swing 3-P4-I.mov");
}

TEST_F(FaultClipExporterTest, TwoFaultsOfOneNameKeepBothClips)
{
    // "p4" and "P4" come out alike in a name, so both faults ask for the same file and the second
    // clip gets a number.
    exportAndWait(report({fault("flip", "Flip", "p4"), fault("flip", "Flip again", "P4")}), "T");
    EXPECT_EQ(exporter.lastSummary(), "Wrote 2 clips.");
    EXPECT_EQ(MediaFixtures::namesIn(outside.path()),
              (std::vector<std::string>{"T-Swing 3-P4-flip 2.mov", "T-Swing 3-P4-flip.mov"}));
}

TEST_F(FaultClipExporterTest, AnOldFileIsReplacedOnlyByAFinishedClip)
{
    const auto old = outside / "T-Swing 3-P4-flip.mov";
    std::ofstream(old) << "an earlier clip";
    // Without the proxy there is nothing to read, so both clips fail. The old file has the very
    // name the first would take, and must come through unchanged with no partial file beside it.
    fs::remove(home.libraryRoot() / swing.proxyPath);
    exportAndWait(report({fault("flip", "Flip", "p4"), fault("sway", "Sway", "p7")}), "T");
    EXPECT_EQ(exporter.lastSummary(), "Wrote 0 clips, 2 could not be written.");
    EXPECT_EQ(MediaFixtures::contentsOf(old), "an earlier clip");
    EXPECT_EQ(MediaFixtures::namesIn(outside.path()),
              (std::vector<std::string>{"T-Swing 3-P4-flip.mov"}));
}

TEST_F(FaultClipExporterTest, NothingToCutAroundIsSaidWithoutAFolderPanel)
{
    exportAndWait(report({fault("x", "X", "p2"), fault("y", "Y", std::nullopt)}), "T");
    EXPECT_EQ(exporter.errorMessage(), "None of these faults points at a position this swing "
                                       "found, so there is nothing to cut around.");
    EXPECT_EQ(panels, 0);

    // A cancelled panel changes nothing; a confirmed one clears the refusal.
    answer.reset();
    // The panel now returns no folder, so the export ends there and the refusal from the first
    // call is still set.
    exportAndWait(report({fault("flip", "Flip", "p4")}), "T");
    EXPECT_TRUE(exporter.errorMessage());
    EXPECT_FALSE(exporter.progress());
    answer = outside.path();
    // Called directly, not through exportAndWait, so that the second call arrives before the first
    // export has been waited for. The panel count of 2 is the cancelled panel plus the one for the
    // first of these calls.
    exporter.exportClips(swing, report({fault("flip", "Flip", "p4")}), positions, "T");
    exporter.exportClips(swing, report({fault("flip", "Flip", "p4")}), positions, "T");
    EXPECT_EQ(panels, 2) << "a second export while one runs is ignored";
    EXPECT_FALSE(exporter.errorMessage());
    exporter.waitForTasks();
    EXPECT_EQ(exporter.lastSummary(), "Wrote 1 clip.");

    // A refusal after that success takes the success's place.
    exportAndWait(report({fault("x", "X", "p2")}), "T");
    EXPECT_FALSE(exporter.lastSummary());
    EXPECT_TRUE(exporter.errorMessage());
}

} // namespace

// A disk with no byte free refuses every clip: the count says how many, the disk's sentence
// says why, once, and no part of a clip is left on it.
TEST_F(FaultClipExporterTest, AFullDiskIsSaidOnceAfterTheCount)
{
    SmallDisk disk(outside / "disk");
    if (!disk.ready())
        GTEST_SKIP() << disk.why;
    answer = disk.path() / "Clips";
    // The folder is made before the disk is filled, as a full disk could refuse it and the test
    // would then fail for another reason.
    fs::create_directories(*answer);
    disk.fill();
    exportAndWait(report({fault("flip", "Flip", "p4"), fault("sway", "Sway", "p7")}), "T");
    EXPECT_EQ(exporter.lastSummary(), "Wrote 0 clips, 2 could not be written. The disk is full.");
    EXPECT_EQ(MediaFixtures::namesIn(*answer), std::vector<std::string>{});
}
