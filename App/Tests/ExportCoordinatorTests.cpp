/*
 * Exercises `App::ExportCoordinator` on generated movie files: which source it reads for a swing,
 * the clip it writes, and the progress, result and error it shows. The fixture builds a library
 * holding a swing cut from source frame 30 of a numbered movie, and answers the save dialog with
 * `destination`. An export call returns while its work still runs, so tests wait for the tasks
 * before reading the file, or look straight after the call to see the starting state. Clips are
 * read back: the width tells original (32) from proxy (16), and the frame's number tells where
 * reading began. The last tests call `resolveSource` directly and check its answer without
 * exporting.
 */
#include "ExportTestSupport.h"
#include "LibraryTestSupport.h"

#include "App/ExportCoordinator.h"
#include "App/SourceBookmark.h"
#include "ZuruvEri/MediaInput.h"
#include "ZuruvEri/SourceFingerprinter.h"

#include <QSignalSpy>

#include <limits>

#include <gtest/gtest.h>

#include <fstream>
#include <stop_token>

namespace {

namespace fs = std::filesystem;
using ReviewUI::ExportSource;
using ZuruvEri::ExportCodec;
using ZuruvEri::ExportContainer;
using ZuruvEri::ExportOptions;

/// The recording a session was cut from (120 frames at 60 a second, with sound), a proxy of its
/// frames 30 to 89 at half the size, and another recording that only sits where it was.
struct Media {
    fs::path original = MediaFixtures::sharedFixture("export-original-v1", "mov", [](auto& p) {
        ExportTest::numberedMovie(p, 120, 0, "32x16", "60", true);
    });
    // Numbering starts at 30, so proxy frame k carries the same number as source frame 30 + k. A
    // clip therefore shows the same number from either source, and only its size tells which was
    // read.
    fs::path proxy = MediaFixtures::sharedFixture("export-proxy-v1", "mov", [](auto& p) {
        ExportTest::numberedMovie(p, 60, 30, "16x8", "60", true);
    });
    // Same size as the original but fewer frames at another rate, so its width can't be mistaken
    // for the proxy's when it sits at the original's path.
    fs::path other = MediaFixtures::sharedFixture("export-other-v1", "mov", [](auto& p) {
        ExportTest::numberedMovie(p, 50, 0, "32x16", "30");
    });
};

// Members are initialised in declaration order, and that order matters: `swing` calls `makeSwing`,
// which copies `movies.original` to `original`, which lies inside `outside`. Moving `swing` above
// them would use unconstructed members. `coordinator` comes last, so it is destroyed before the
// members its dialog callback reaches.
class ExportCoordinatorTest : public LibraryTest::LibraryFixture {
protected:
    Media movies;
    MediaFixtures::TempFolder outside;
    fs::path original = outside / "recording.mov";
    fs::path exports = outside / "exports";
    SwingModel::SwingRecord swing = makeSwing(4);
    std::vector<std::string> proposedNames;
    // What the save dialog answers; empty stands for a cancelled dialog. Tests may change it at
    // any time before an export, because the callback reads it when called.
    std::optional<fs::path> destination = exports / "Swing 5.mov";
    std::unique_ptr<App::ExportCoordinator> coordinator;

    void SetUp() override
    {
        fs::create_directories(exports);
        App::ExportCoordinator::Services services = App::ExportCoordinator::Services::standard();
        // Replaces just the dialog and keeps the other standard services, so the export itself
        // does its real work. The name offered is recorded before answering, even when the answer
        // is a cancel.
        services.chooseDestination = [this](const std::string& name) {
            proposedNames.push_back(name);
            return destination;
        };
        coordinator = std::make_unique<App::ExportCoordinator>(services, environment);
    }

    // Puts the recording, its session, the swing row and the proxy file in place. It runs while
    // the fixture is being constructed, before `SetUp`, so it may use the base fixture and the
    // members declared above `swing`, but not `coordinator`.
    SwingModel::SwingRecord makeSwing(std::int64_t ordinal)
    {
        fs::copy_file(movies.original, original, fs::copy_options::overwrite_existing);
        auto session = addSession("Range");
        session.sourceVideoPath = original.string();
        // Taken from the copy at `original`, so the session vouches for that content: another
        // video put at the same path later no longer matches.
        session.sourceFingerprint = ZuruvEri::SourceFingerprinter::fingerprint(original);
        environment->sessions().save(session);
        // The 30 is the source frame the swing starts at, so swing frame 10 is source frame 40.
        auto record = addSwing(session.id, ordinal, 30);
        record.displaySize = *SwingModel::DisplaySize::make(32, 16);
        environment->swings().save(record);
        fs::copy_file(movies.proxy, home.libraryRoot() / record.proxyPath,
                      fs::copy_options::overwrite_existing);
        // Read back from the store, so the tests hold the row as saved, display size included.
        return *environment->swings().fetch(record.id);
    }

    // Both ends of the range count: 10 to 29 is 20 frames. Loops multiply the frames written,
    // while speed does not change their number, so the defaults give 40 for that range. The range
    // is passed on unchecked, which lets a test hand the coordinator a negative frame.
    static ExportOptions options(std::int64_t first, std::int64_t last, ExportCodec codec,
                                 bool sound = true, std::int64_t speed = 2, std::int64_t loops = 2)
    {
        return ExportOptions({first, last}, speed, loops, codec, ExportContainer::mov, std::nullopt,
                             sound);
    }

    void exportAndWait(const ExportOptions& o)
    {
        coordinator->exportSwing(swing, {}, o);
        coordinator->waitForTasks();
    }
};

TEST_F(ExportCoordinatorTest, ExportsTheVerifiedOriginalFromTheSwingsFirstFrame)
{
    struct Case {
        ExportCodec codec;
        std::string name, tag;
    };
    // The answer arrives later, so the test runs the event loop until there is one.
    coordinator->refreshResolvedSource(swing);
    ASSERT_TRUE(
        AppTestSupport::waitUntil([&] { return coordinator->resolvedSource().has_value(); }));
    EXPECT_EQ(coordinator->resolvedSource(), ExportSource::original);

    for (const auto& c :
         {Case{ExportCodec::h264, "h264", "avc1"}, Case{ExportCodec::hevc, "hevc", "hvc1"}}) {
        // A new spy for each codec, so the count below covers one export only.
        QSignalSpy progress(coordinator.get(), &App::ExportCoordinator::progressChanged);
        // The second pass writes over the first pass's file; the codec name and tag read back show
        // that the file was really replaced.
        exportAndWait(options(10, 29, c.codec));
        ASSERT_EQ(coordinator->completedURL(), destination)
            << coordinator->errorMessage().value_or("");
        EXPECT_FALSE(coordinator->progress());
        EXPECT_GE(progress.count(), 3) << "0, the encoder's fractions, then nothing";
        const auto video = ExportTest::stream(*destination, "v");
        EXPECT_EQ(video["codec_name"], c.name);
        EXPECT_EQ(video["codec_tag_string"], c.tag);
        EXPECT_EQ(video["width"], 32) << "the original's size, not the proxy's";
        EXPECT_EQ(video["nb_read_frames"], "40") << "20 frames played twice";
        EXPECT_FALSE(ExportTest::stream(*destination, "a").is_null());
        EXPECT_EQ(ExportTest::numberAt(*destination), 40) << "swing frame 10 is source frame 40";
    }
    // The swing's ordinal is 4 and counts from zero, hence the 5 in the name. Two entries mean the
    // dialog was asked once per export.
    EXPECT_EQ(proposedNames, (std::vector<std::string>{"Swing 5.mov", "Swing 5.mov"}));
}

TEST_F(ExportCoordinatorTest, ReadsTheProxyWhenTheOriginalIsGoneOrAnotherVideoTookItsPlace)
{
    coordinator->refreshResolvedSource(swing);
    ASSERT_TRUE(
        AppTestSupport::waitUntil([&] { return coordinator->resolvedSource().has_value(); }));
    EXPECT_EQ(coordinator->resolvedSource(), ExportSource::original);

    // Gone after the sheet opened: the export notices and says so.
    fs::remove(original);
    exportAndWait(options(10, 29, ExportCodec::h264, false));
    EXPECT_EQ(coordinator->resolvedSource(), ExportSource::proxyBecauseOriginalMissing);
    ASSERT_EQ(coordinator->completedURL(), destination);
    const auto video = ExportTest::stream(*destination, "v");
    EXPECT_EQ(video["width"], 16) << "the proxy's size";
    EXPECT_EQ(video["nb_read_frames"], "40");
    EXPECT_TRUE(ExportTest::stream(*destination, "a").is_null()) << "sound was left out";
    EXPECT_EQ(ExportTest::numberAt(*destination), 40) << "the proxy starts at the swing";

    // This copy doesn't allow overwriting, so it relies on the recording having been removed
    // above.
    fs::copy_file(movies.other, original);
    coordinator->refreshResolvedSource(swing);
    // Waits for this very state: the export above already left an answer for the same swing, so
    // waiting for just any value could end at once on the old one.
    ASSERT_TRUE(AppTestSupport::waitUntil([&] {
        return coordinator->resolvedSource() == ExportSource::proxyBecauseOriginalDiffers;
    }));
    exportAndWait(options(0, 9, ExportCodec::h264, false, 1, 1));
    // The width is the proof here. Frame 30 of the other movie is numbered 30 too, so the number
    // below would not reveal that the wrong video had been read.
    EXPECT_EQ(ExportTest::stream(*destination, "v")["width"], 16);
    EXPECT_EQ(ExportTest::numberAt(*destination), 30);
}

TEST_F(ExportCoordinatorTest, TheDrawingsAreBurnedInOnTheirFramesOnly)
{
    SwingModel::Annotation line;
    line.id = "line";
    line.kind = SwingModel::Annotation::Kind::line;
    // Points are fractions of the picture, so the line runs across the full width at half height,
    // through the pixel that `centre` reads.
    line.points = {{0.0, 0.5}, {1.0, 0.5}};
    line.style = {"#FF0000FF", 6, std::nullopt};
    line.binding = SwingModel::Annotation::Binding::range(0, 4);
    line.opacity = 1;
    // Swing frame 0 is nearly white; frames 5 on are dark.
    const auto centre = [&](double seconds, int channel) {
        const std::string pixels = MediaFixtures::rawFrame(*destination, "rgb24", seconds);
        return static_cast<int>(static_cast<unsigned char>(pixels.at((8 * 32 + 16) * 3 + channel)));
    };

    coordinator->exportSwing(swing, {line}, options(0, 9, ExportCodec::h264, false, 1, 1));
    coordinator->waitForTasks();
    ASSERT_EQ(coordinator->completedURL(), destination);
    // Green tells red from white: both are high in red, but only white is high in green.
    EXPECT_LT(centre(0, 1), 100) << "the red line crosses the first frame";
    // At speed 1 and 60 frames a second, 8/60 s is frame 8, past the line's last frame 4 and among
    // the dark ones. Red is read here because a line still drawn would raise it.
    EXPECT_LT(centre(8.0 / 60, 0), 120) << "and is gone after its last frame";

    coordinator->exportSwing(swing, {}, options(0, 9, ExportCodec::h264, false, 1, 1));
    coordinator->waitForTasks();
    EXPECT_GT(centre(0, 1), 200) << "without drawings nothing is burned in";
}

TEST_F(ExportCoordinatorTest, StopLeavesNoFileNoMessageAndNoProgress)
{
    // 60 frames looped 10 times make 600 to encode, so the export is still under way when it is
    // stopped.
    coordinator->exportSwing(swing, {}, options(0, 59, ExportCodec::hevc, true, 16, 10));
    ASSERT_EQ(coordinator->progress(), 0.0);
    coordinator->cancel();
    // Checked before and after waiting: the progress must go at once, and the stopped task's own
    // end must not bring anything back.
    EXPECT_FALSE(coordinator->progress());
    coordinator->waitForTasks();
    EXPECT_FALSE(coordinator->progress());
    EXPECT_FALSE(coordinator->completedURL());
    EXPECT_FALSE(coordinator->errorMessage());
    EXPECT_TRUE(MediaFixtures::namesIn(exports).empty()) << "no partial file is left";
}

TEST_F(ExportCoordinatorTest, AFailureShowsUntilTheNextExportStarts)
{
    // Swing frame -5 would be source frame 25, which the recording does have; the range is refused
    // all the same, because it must lie within the swing.
    exportAndWait(options(-5, 10, ExportCodec::h264));
    EXPECT_EQ(coordinator->errorMessage(),
              "Could not export that swing: That trim range is not usable: swing frame -5 is "
              "negative");
    EXPECT_FALSE(coordinator->completedURL());
    EXPECT_FALSE(coordinator->progress());
    EXPECT_TRUE(MediaFixtures::namesIn(exports).empty());

    // Not `exportAndWait`: the message must be gone before the export has finished, so the check
    // comes between the start and the wait.
    coordinator->exportSwing(swing, {}, options(0, 9, ExportCodec::h264));
    EXPECT_FALSE(coordinator->errorMessage()) << "cleared as the new export starts";
    coordinator->waitForTasks();
    EXPECT_EQ(coordinator->completedURL(), destination);

    // A cancelled save dialog changes nothing.
    destination.reset();
    coordinator->exportSwing(swing, {}, options(0, 9, ExportCodec::h264));
    EXPECT_FALSE(coordinator->progress());
    // Compared with the path spelled out, since `destination` is empty by now. The earlier result
    // stays, as no new export began.
    EXPECT_EQ(coordinator->completedURL(), exports / "Swing 5.mov");
}

// A place that takes no file is the clip's failure, said as such: nothing there is a proxy.
TEST_F(ExportCoordinatorTest, APlaceThatCannotBeWrittenIsToldAsTheClipsFailure)
{
    // The temporary stream is closed at the end of this statement, leaving a regular file where
    // the destination below needs a folder.
    std::ofstream(outside / "not a folder") << "a file";
    destination = outside / "not a folder" / "Swing 5.mov";
    exportAndWait(options(0, 9, ExportCodec::h264));
    ASSERT_TRUE(coordinator->errorMessage());
    EXPECT_TRUE(coordinator->errorMessage()->starts_with(
        "Could not export that swing: The clip could not be written: "))
        << *coordinator->errorMessage();
    EXPECT_EQ(coordinator->errorMessage()->find("proxy"), std::string::npos);
    EXPECT_FALSE(coordinator->completedURL());
}

TEST_F(ExportCoordinatorTest, AStoppedExportsEndLeavesTheNextExportsProgressAlone)
{
    std::vector<std::optional<double>> seen;
    // Records the progress as it stands at each signal, an empty value meaning that no progress is
    // shown. Connected before the first export so that its start is recorded too.
    QObject::connect(coordinator.get(), &App::ExportCoordinator::progressChanged,
                     [&] { seen.push_back(coordinator->progress()); });
    coordinator->exportSwing(swing, {}, options(0, 59, ExportCodec::hevc, true, 16, 4));
    coordinator->cancel();
    coordinator->exportSwing(swing, {}, options(0, 59, ExportCodec::h264, true, 1, 2));
    coordinator->waitForTasks();
    EXPECT_EQ(coordinator->completedURL(), destination);
    // Tells whose file this is: 60 frames looped twice make 120, while the stopped export would
    // have written 240.
    EXPECT_EQ(ExportTest::stream(*destination, "v")["nb_read_frames"], "120");

    // Once the second export has begun, nothing is shown until its own end.
    ASSERT_GE(seen.size(), 4u);
    EXPECT_EQ(seen[0], 0.0);
    EXPECT_EQ(seen[1], std::nullopt);
    EXPECT_EQ(seen[2], 0.0);
    // The search starts at the second export's 0.0, and the first empty value after it must be the
    // last entry. A late end of the stopped export would put one earlier; no empty value at all
    // would give `seen.end()` and fail as well.
    const auto firstEnd = std::find(seen.begin() + 2, seen.end(), std::nullopt);
    EXPECT_EQ(firstEnd, seen.end() - 1);
}

TEST_F(ExportCoordinatorTest, TheWarningBelongsToTheSwingTheSheetIsOpenFor)
{
    // A second swing whose session names a recording that does not exist, though its proxy is in
    // place, so it can still be exported.
    const auto missing = [&] {
        auto session = addSession("Gone");
        session.sourceVideoPath = (outside / "nowhere.mov").string();
        environment->sessions().save(session);
        auto record = addSwing(session.id, 0, 0);
        fs::copy_file(movies.proxy, home.libraryRoot() / record.proxyPath,
                      fs::copy_options::overwrite_existing);
        return record;
    }();
    coordinator->refreshResolvedSource(missing);
    ASSERT_TRUE(
        AppTestSupport::waitUntil([&] { return coordinator->resolvedSource().has_value(); }));
    EXPECT_EQ(coordinator->resolvedSource(), ExportSource::proxyBecauseOriginalMissing);

    coordinator->refreshResolvedSource(swing);
    // Checked before the event loop runs again: the old answer must be dropped by the call itself,
    // not when the new one arrives.
    EXPECT_FALSE(coordinator->resolvedSource()) << "no warning of the other swing meanwhile";
    ASSERT_TRUE(
        AppTestSupport::waitUntil([&] { return coordinator->resolvedSource().has_value(); }));
    EXPECT_EQ(coordinator->resolvedSource(), ExportSource::original);

    // An export of a swing the sheet is not open for leaves the sheet's warning alone.
    coordinator->exportSwing(missing, {}, options(0, 9, ExportCodec::h264));
    coordinator->waitForTasks();
    EXPECT_EQ(coordinator->resolvedSource(), ExportSource::original);
}

TEST_F(ExportCoordinatorTest, OnlyALiveBookmarkGivesTheSessionItsFingerprint)
{
    auto session = *environment->sessions().fetch(swing.sessionID);
    session.sourceFingerprint.reset();
    session.sourceBookmark = App::SourceBookmark::make(original);
    // Points at a file that does not exist, so only the bookmark can lead to the recording.
    session.sourceVideoPath = (outside / "elsewhere.mov").string();
    environment->sessions().save(session);
    // Fetches the session anew on each call, so it shows what was really saved and not the local
    // copy.
    const auto stored = [&] {
        return environment->sessions().fetch(swing.sessionID)->sourceFingerprint;
    };

    // Renamed: the stale bookmark still finds the recording, but does not vouch for it.
    const fs::path renamed = outside / "renamed.mov";
    fs::rename(original, renamed);
    EXPECT_EQ(coordinator->resolveSource(swing),
              (App::ExportCoordinator::Resolution{renamed, true, ExportSource::original}));
    EXPECT_FALSE(stored());

    fs::rename(renamed, original);
    EXPECT_EQ(coordinator->resolveSource(swing),
              (App::ExportCoordinator::Resolution{original, true, ExportSource::original}));
    EXPECT_EQ(stored(), ZuruvEri::SourceFingerprinter::fingerprint(original));
}

// A swing row from a phone or a damaged library may claim any frames: the recording a live
// bookmark finds is its original only when it reaches the swing's last frame, and only then is
// its fingerprint stored.
TEST_F(ExportCoordinatorTest, TheOriginalMustReachTheSwingsLastFrameWhateverItsStoredFrames)
{
    // The extremes catch arithmetic that overflows: the largest frame plus one, or the length from
    // least to most, does not fit in 64 bits.
    constexpr auto most = std::numeric_limits<std::int64_t>::max();
    constexpr auto least = std::numeric_limits<std::int64_t>::min();
    const struct {
        const char* name;
        std::int64_t start;
        std::int64_t end;
        ExportSource source;
    } cases[] = {
        {"ends within the recording", 30, 89, ExportSource::original},
        {"ends on the largest frame there is", 30, most, ExportSource::proxyBecauseOriginalDiffers},
        {"spans the whole range", least, most, ExportSource::proxyBecauseOriginalDiffers},
        {"ends before it starts", most, least, ExportSource::original},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto session = *environment->sessions().fetch(swing.sessionID);
        // Cleared for each case, because a case that accepts the original stores a fingerprint
        // that would otherwise carry over to the next.
        session.sourceFingerprint.reset();
        session.sourceBookmark = App::SourceBookmark::make(original);
        environment->sessions().save(session);
        // The claimed frames are set on a copy handed straight to `resolveSource`; the row in the
        // library is left as it was.
        auto stored = swing;
        stored.sourceStartFrame = c.start;
        stored.sourceEndFrame = c.end;
        const auto resolution = coordinator->resolveSource(stored);
        EXPECT_EQ(resolution.state, c.source);
        EXPECT_EQ(environment->sessions().fetch(swing.sessionID)->sourceFingerprint.has_value(),
                  c.source == ExportSource::original);
    }
}

// A closed sheet or a cancelled export stops the look for the recording before its first read:
// nothing of it is read, and what is answered is the proxy, which no one reads after the stop.
TEST_F(ExportCoordinatorTest, AStoppedResolutionReadsNothingOfTheRecording)
{
    // Shows that the recording is found when nothing is stopped, so the proxy answered below is
    // due to the stop alone.
    ASSERT_TRUE(coordinator->resolveSource(swing).isOriginal);
    std::stop_source stop;
    stop.request_stop();
    // The counters run on from earlier work, including the resolution above, so only the
    // difference around the stopped call is checked.
    const auto before = ZuruvEri::MediaInput::workSoFar();
    const auto resolution = coordinator->resolveSource(swing, stop.get_token());
    const auto after = ZuruvEri::MediaInput::workSoFar();
    EXPECT_EQ(after.packets - before.packets, 0);
    EXPECT_EQ(after.bytes - before.bytes, 0);
    EXPECT_EQ(resolution,
              (App::ExportCoordinator::Resolution{home.libraryRoot() / swing.proxyPath, false,
                                                  ExportSource::proxyBecauseOriginalMissing}));
}

TEST_F(ExportCoordinatorTest, AnUnreadableSessionReadsTheProxy)
{
    // The swing held in memory still names the deleted session; the proxy's path comes from the
    // swing itself, so it can be answered without one.
    sql("DELETE FROM session;");
    const auto resolution = coordinator->resolveSource(swing);
    EXPECT_EQ(resolution.state, ExportSource::proxyBecauseOriginalMissing);
    EXPECT_EQ(resolution.url, home.libraryRoot() / swing.proxyPath);
    EXPECT_FALSE(resolution.isOriginal);
}

} // namespace
