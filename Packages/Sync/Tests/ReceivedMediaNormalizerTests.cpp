/*
 * Runs ReceivedMediaNormalizer and LibraryTransfer against temporary libraries whose rows, and in
 * some cases media files, are put in place first. The normalizer tests store swings with a quarter
 * turn in their transform, call run, then read back the swing, its pose track and the list of
 * failed paths. What decides whether a swing is worked on is its stored transform, so a swing that
 * failed comes up again in the next run. The transfer tests check which proxies count as missing
 * and how a pull reports files it could not copy.
 */
#include "Sync/ReceivedMediaNormalizer.h"

#include "FfprobeFixture.h"
#include "MediaFixtures.h"
#include "Persistence/PoseRepository.h"
#include "Persistence/SwingRepository.h"
#include "Sync/LibraryTransfer.h"
#include "SyncTestSupport.h"

#include <gtest/gtest.h>

#include <future>

using namespace Sync;
using namespace SyncTest;
namespace fs = std::filesystem;

namespace {

/// A phone's sideways recording: 64×48 pictures stored with a quarter turn in the display matrix.
fs::path sidewaysRecording()
{
    return MediaFixtures::sharedFixture("sync sideways 64x48 r90", "mov", [](const fs::path& out) {
        MediaFixtures::TempFolder folder;
        auto plain = MediaFixtures::makeMovie(folder / "plain.mov", 0.4, "64x48", "30");
        MediaFixtures::turned(plain, 90, out);
    });
}

// A swing row that agrees with the sideways recording. Without the file, the row names a proxy
// that is not on disk. The filmstrip path is cleared so that one found after a run must have been
// set by that run.
SwingModel::SwingRecord rotated(const std::string& id, const Library& library, bool withFile)
{
    auto s = swing(id, sessionA, revision(3));
    // The six numbers send a point (x, y) to (48 - y, x): the stored corner (64, 48) lands on (0,
    // 64), so the 64×48 picture fills a 48×64 display.
    s.preferredTransform = {0, 1, -1, 0, 48, 0};
    s.displaySize = *SwingModel::DisplaySize::make(48, 64);
    s.sourceStartFrame = 0;
    // 0.4 seconds at 30 pictures a second make 12 frames, numbered 0 to 11.
    s.sourceEndFrame = 11;
    s.filmstripPath = std::nullopt;
    if (withFile) {
        fs::create_directories(library.media(id).parent_path());
        fs::copy_file(sidewaysRecording(), library.media(id));
    }
    return s;
}

} // namespace

TEST(ReceivedMediaNormalizer, UprightMeansTheIdentityWithinATenThousandth)
{
    // Half the tolerance passes in all six places, while a difference of exactly 0.0001 already
    // fails. Five or seven numbers are not a transform. NaN needs its own case because comparisons
    // with it are false, so a test for "too far off" alone would let it through.
    struct Case {
        std::vector<double> transform;
        bool upright;
    } cases[] = {
        {{1, 0, 0, 1, 0, 0}, true},
        {{1.00005, -0.00005, 0.00005, 0.99995, 0.00005, -0.00005}, true},
        {{1, 0, 0, 1, 0.0001, 0}, false},
        {{0, 1, -1, 0, 1080, 0}, false},
        {{1, 0, 0, 1, 0}, false},
        {{1, 0, 0, 1, 0, 0, 0}, false},
        {{1, 0, 0, 1, std::nan(""), 0}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ReceivedMediaNormalizer::isUpright(c.transform), c.upright);
}

// The received sideways proxy is re-rendered upright in place, the swing stored with the
// identity, the new size and its media; its pose track (of the sideways pictures) is retired.
TEST(ReceivedMediaNormalizer, ASidewaysPhoneRecordingIsMadeUpright)
{
    Library library;
    auto turned = rotated(swingA, library, true);
    // This one has both a turn and a file, so its deletion time is the one thing that keeps it
    // from being rendered.
    auto deleted = rotated(swingB, library, true);
    deleted.deletedAt = "2024-05-03T00:00:00.000Z";
    auto missing = rotated(swingC, library, false);
    missing.preferredTransform = {0, 1, -1, 0, 48}; // five numbers: not upright either
    // A marker's identifier serves here as a fourth distinct swing identifier.
    auto upright = swing(markerA, sessionA, revision(3));
    library.put({{session(sessionA, revision(1))}, {turned, deleted, missing, upright}, {}, {}});
    Persistence::PoseRepository(library.database).save({swingA, {}, "movenet.thunder.4", 0});
    const auto before = library.rows().payload();

    auto result = ReceivedMediaNormalizer::run(library.database, library.root());
    // One for swing A. The deleted swing is neither rendered nor reported, while the one without a
    // file is reported by its proxy path.
    EXPECT_EQ(result.rerendered, 1);
    EXPECT_EQ(result.failedPaths, std::vector<std::string>{missing.proxyPath});

    auto stored = Persistence::SwingRepository(library.database).fetch(swingA);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->preferredTransform, (std::vector<double>{1, 0, 0, 1, 0, 0}));
    EXPECT_EQ(stored->proxyPath, expectedProxyPath(swingA));
    EXPECT_EQ(stored->filmstripPath, "Media/" + swingA + "/filmstrip.heic");
    EXPECT_EQ(stored->displaySize, *SwingModel::DisplaySize::make(48, 64));
    // The row went in at counter 3, so the rewrite has to be a later revision than the one
    // received.
    EXPECT_GT(stored->revision->counter, 3);
    EXPECT_EQ(stored->annotations, turned.annotations);
    EXPECT_TRUE(fs::exists(library.root() / *stored->filmstripPath));
    EXPECT_FALSE(Persistence::PoseRepository(library.database).fetch(swingA));

    // ffprobe judges the new proxy: upright pictures, no turn left in its matrix.
    auto probe = MediaFixtures::probe(library.media(swingA), "stream=width,height:stream_side_data",
                                      "-select_streams v:0");
    EXPECT_EQ(probe["streams"][0]["width"], 48);
    EXPECT_EQ(probe["streams"][0]["height"], 64);
    // A stream without side data gives an empty list and an entry without a rotation counts as 0,
    // so both pass as upright.
    auto sideData = probe["streams"][0].value("side_data_list", nlohmann::json::array());
    for (const auto& entry : sideData)
        EXPECT_EQ(entry.value("rotation", 0), 0);

    // Everything else is as it was, and a second run finds nothing to do.
    auto after = library.rows().payload();
    // Whole rows are compared, so a changed revision or update time would show as well. Swing A is
    // left out because its row was rewritten.
    for (const auto& s : after.swings) {
        if (s.id != swingA) {
            EXPECT_NE(std::find(before.swings.begin(), before.swings.end(), s),
                      before.swings.end());
        }
    }
    auto again = ReceivedMediaNormalizer::run(library.database, library.root());
    // Swing A now holds the identity and is passed over; the swing without a file still fails, and
    // failing again does no harm to its row.
    EXPECT_EQ(again.rerendered, 0);
    EXPECT_EQ(again.failedPaths, std::vector<std::string>{missing.proxyPath});
}

// The old pose track belongs to the sideways pictures: a swing whose track the library will not
// retire is not stored as upright over it, but counted as failed and tried again next run.
TEST(ReceivedMediaNormalizer, ATrackThatCannotBeRetiredLeavesTheSwingToTryAgain)
{
    Library library;
    const auto turned = rotated(swingA, library, true);
    library.put({{session(sessionA, revision(1))}, {turned}, {}, {}});
    const Persistence::PoseRepository poses(library.database);
    poses.save({swingA, {}, "movenet.thunder.4", 0});
    const auto write = [&](const std::string& statement) {
        library.database.writer().write([&](Persistence::Connection& c) { c.execute(statement); });
    };
    // RAISE(ABORT) makes an update of the table fail with an error and undoes that statement. The
    // trigger is added after the track is saved, so the run is what meets it.
    write("CREATE TRIGGER refuse_pose BEFORE UPDATE ON pose_track"
          " BEGIN SELECT RAISE(ABORT, 'the disk is full'); END");

    auto result = ReceivedMediaNormalizer::run(library.database, library.root());
    EXPECT_EQ(result.rerendered, 0);
    EXPECT_EQ(result.failedPaths, std::vector<std::string>{turned.proxyPath});
    EXPECT_TRUE(poses.fetch(swingA)) << "the old track stays with the swing it was made for";
    // The turn left in the row is what makes the next run pick this swing up again.
    EXPECT_FALSE(ReceivedMediaNormalizer::isUpright(
        Persistence::SwingRepository(library.database).fetch(swingA)->preferredTransform));

    // Nothing but the obstacle changes between the two runs: the second has to find the swing by
    // itself and finish both the row and the track.
    write("DROP TRIGGER refuse_pose");
    result = ReceivedMediaNormalizer::run(library.database, library.root());
    EXPECT_EQ(result.rerendered, 1);
    EXPECT_TRUE(result.failedPaths.empty());
    EXPECT_FALSE(poses.fetch(swingA));
    const auto stored = Persistence::SwingRepository(library.database).fetch(swingA);
    EXPECT_TRUE(ReceivedMediaNormalizer::isUpright(stored->preferredTransform));
    EXPECT_EQ(stored->displaySize, *SwingModel::DisplaySize::make(48, 64));
}

// Two runs at once (the window's start-up and a finished sync) never render one swing twice.
TEST(ReceivedMediaNormalizer, RunsOneAtATime)
{
    Library library;
    library.put({{session(sessionA, revision(1))}, {rotated(swingA, library, true)}, {}, {}});
    // The future is declared after the library, so it is destroyed first and waits for the thread,
    // which uses the library by reference.
    auto first = std::async(std::launch::async, [&] {
        return ReceivedMediaNormalizer::run(library.database, library.root());
    });
    auto second = ReceivedMediaNormalizer::run(library.database, library.root());
    // Either run may come first, so only the sum is fixed: one renders the swing and the other
    // finds it upright.
    EXPECT_EQ(first.get().rerendered + second.rerendered, 1);
}

TEST(LibraryTransfer, SwingsMissingMediaAreTheLivingOnesWithoutAProxy)
{
    Library library;
    auto present = swing(swingA, sessionA, revision(1));
    auto absent = swing(swingB, sessionA, revision(1));
    auto outside = swing(swingC, sessionA, revision(1));
    // This path climbs out of the library folder, so the swing counts as missing its media.
    outside.proxyPath = "../elsewhere/proxy.mov";
    auto gone = swing(markerA, sessionA, revision(1));
    gone.deletedAt = "2024-05-03T00:00:00.000Z";
    // Deleted here while its row waits to say so: its media folder is the deletion's trace.
    auto beingDeleted = swing(markerB, sessionA, revision(1));
    library.put(
        {{session(sessionA, revision(1))}, {present, absent, outside, gone, beingDeleted}, {}, {}});
    fs::create_directories(library.root() / "Media" / (markerB + ".deleted"));
    fs::create_directories(library.media(swingA).parent_path());
    PersistenceTest::writeFile(library.media(swingA), "x");
    std::vector<std::string> ids;
    for (const auto& s : LibraryTransfer(library.database, library.root()).swingsMissingMedia())
        ids.push_back(s.id);
    // Sorted so that the check does not depend on the order in which swings are listed.
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<std::string>{swingB, swingC}));
}

TEST(LibraryTransfer, PullingCopiesWhatItCanAndStillWritesTheRows)
{
    Library mine;
    Library other;
    auto withFile = swing(swingA, sessionA, revision(2));
    auto withoutFile = swing(swingB, sessionA, revision(2));
    auto climbing = swing(swingC, sessionA, revision(2));
    climbing.proxyPath = "../x/proxy.mov";
    SyncPayload rows{{session(sessionA, revision(2))}, {withFile, withoutFile, climbing}, {}, {}};
    fs::create_directories(other.media(swingA).parent_path());
    PersistenceTest::writeFile(other.media(swingA), "abc");

    auto summary = LibraryTransfer(mine.database, mine.root()).pull(rows, other.root());
    // One session and three swings: the rows are written even for the two swings whose media did
    // not arrive.
    EXPECT_EQ(summary.rows, 4);
    EXPECT_EQ(summary.mediaFiles, 1);
    EXPECT_EQ(summary.mediaBytes, 3);
    // A file the other library lacks is listed as unavailable, whereas a path that leaves the
    // library is a failure with a reason after the path.
    EXPECT_EQ(summary.mediaUnavailable, std::vector<std::string>{withoutFile.proxyPath});
    ASSERT_EQ(summary.mediaFailures.size(), 1u);
    EXPECT_TRUE(summary.mediaFailures[0].starts_with("../x/proxy.mov: "));
    EXPECT_EQ(PersistenceTest::readFile(mine.media(swingA)), "abc");
    // Pulling no rows gives an empty summary, although the other library still has a media file.
    EXPECT_EQ(LibraryTransfer(mine.database, mine.root()).pull({}, other.root()),
              LibraryTransfer::Summary{});
}
