/*
 * Checks how pose tracks are stored for a swing: one living track at a time, with earlier ones
 * kept as rows marked deleted. Each test makes its own library holding session S and swing W,
 * saves tracks built by track(), then looks both through the repository and through raw SQL, since
 * a fetch shows no retired rows. Further tests cover repeated saves that store nothing, saves that
 * fail halfway, and tracks that arrive after their swing was deleted.
 */
#include "LibraryFixtures.h"
#include "Persistence/DatabaseError.h"
#include "Persistence/PoseRepository.h"
#include "Persistence/SessionRepository.h"
#include "Persistence/SwingRepository.h"
#include "SwingModel/JsonCoding.h"

#include <gtest/gtest.h>

#include <limits>
#include <thread>

using namespace Persistence;
using namespace PersistenceTest;
using namespace SwingModel;

namespace {

// The session is saved before the swing and the swing before a track, because a row must refer to
// a parent that exists.
struct Library : TestLibrary {
    PoseRepository poses{database};
    Library()
    {
        SessionRepository(database).save(makeSession("S"));
        SwingRepository(database).save(makeSwing("W", "S"));
    }
};

// Builds a track for swing W in which the even frames hold a nose joint and the odd ones are
// empty. With 4 frames, 0 and 2 are detected, so detectedFrameCount is 2, and the nose heights are
// 0.25 and 0.27. Equal arguments give equal tracks, which lets a test build the expected value
// afresh.
PoseTrack track(const std::string& model, std::int64_t frames = 2)
{
    PoseTrack t{"W", {}, model, 0};
    for (std::int64_t f = 0; f < frames; ++f) {
        PoseFrame frame{f, {}};
        if (f % 2 == 0) {
            frame.joints[PoseJointName::nose] = PoseJoint{{0.5, 0.25 + 0.01 * f}, 0.9};
            ++t.detectedFrameCount;
        }
        t.frames.push_back(frame);
    }
    return t;
}

TEST(PoseRepository, EachSaveRetiresTheLivingTrack)
{
    Library library;
    library.poses.save(track("movenet.thunder.4", 4));
    auto first = library.poses.fetch("W");
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, track("movenet.thunder.4", 4));

    // Times are stored in milliseconds, so the pause makes the second save's time differ from the
    // first's.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    library.poses.save(track("movenet.thunder.4", 6));
    EXPECT_EQ(library.integer("SELECT COUNT(*) FROM pose_track"), 2);
    EXPECT_EQ(library.integer("SELECT COUNT(*) FROM pose_track WHERE deleted_at IS NULL"), 1);
    // One save uses one time throughout: the old row's deletion and update times equal the new
    // row's creation time.
    auto secondCreated = library.text("SELECT created_at FROM pose_track WHERE deleted_at IS NULL");
    EXPECT_EQ(library.text("SELECT deleted_at FROM pose_track WHERE deleted_at IS NOT NULL"),
              secondCreated);
    EXPECT_EQ(library.text("SELECT updated_at FROM pose_track WHERE deleted_at IS NOT NULL"),
              secondCreated);
    EXPECT_EQ(library.poses.fetch("W")->frames.size(), 6u);

    // An empty track stores an empty list and keeps its count.
    auto empty = PoseTrack{"W", {}, "movenet.thunder.4", 7};
    library.poses.save(empty);
    EXPECT_EQ(library.text("SELECT frames_json FROM pose_track WHERE deleted_at IS NULL"), "[]");
    EXPECT_EQ(library.poses.fetch("W"), empty);
}

// Detecting the same frames again is no new track: the living row stays as it is. Any
// difference (the frames, the model, the count) is a new track.
TEST(PoseRepository, SavingTheLivingTrackAgainStoresNothing)
{
    Library library;
    library.poses.save(track("movenet.thunder.4", 4));
    // Joins id, update time and deletion time of the rows into one text, so an added, restamped or
    // retired row changes it.
    const auto rows = [&] {
        return library.text("SELECT group_concat(id || ' ' || updated_at || ' ' || "
                            "ifnull(deleted_at, '-'), ', ') FROM pose_track");
    };
    const auto before = rows();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    library.poses.save(track("movenet.thunder.4", 4));
    // False although the swing is living: the result tells whether a track was stored.
    EXPECT_FALSE(library.poses.saveIfSwingLiving(track("movenet.thunder.4", 4)));
    EXPECT_EQ(rows(), before);

    auto recounted = track("movenet.thunder.4", 4);
    ++recounted.detectedFrameCount;
    // Each is compared with the track stored just before it, so the second differs from its
    // predecessor in the model alone. The row count goes 2, 3, 4 as the retired rows stay.
    const PoseTrack others[] = {track("movenet.thunder.4", 6), track("movenet.lightning.4", 6),
                                recounted};
    std::int64_t count = 1;
    for (const auto& other : others) {
        SCOPED_TRACE(other.modelIdentifier + " " + std::to_string(other.detectedFrameCount));
        EXPECT_TRUE(library.poses.saveIfSwingLiving(other));
        EXPECT_EQ(library.integer("SELECT COUNT(*) FROM pose_track"), ++count);
        EXPECT_EQ(library.poses.fetch("W"), other);
    }
}

TEST(PoseRepository, TrustsOnlyTheNewestLivingTrackOfTheGivenModel)
{
    Library library;
    library.poses.save(track("movenet.thunder.4"));
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    library.poses.save(track("other.detector"));
    // The track of this model is retired by now, and the fetch does not fall back to it.
    EXPECT_EQ(library.poses.fetch("W", std::string("movenet.thunder.4")), std::nullopt);
    EXPECT_EQ(library.poses.fetch("W")->modelIdentifier, "other.detector");
    EXPECT_EQ(library.poses.fetch("W", std::string("other.detector"))->modelIdentifier,
              "other.detector");
    EXPECT_EQ(library.poses.fetch("NOT-A-SWING"), std::nullopt);

    // Valid JSON, but an object where a list of frames is expected: the track reads as absent and
    // nothing is thrown.
    library.execute("UPDATE pose_track SET frames_json = '{\"frame\":0}' WHERE deleted_at IS NULL");
    EXPECT_EQ(library.poses.fetch("W"), std::nullopt);
}

TEST(PoseRepository, FailedSavesKeepTheEarlierTrackLiving)
{
    Library library;
    library.poses.save(track("movenet.thunder.4"));
    auto before = library.text("SELECT id || updated_at FROM pose_track WHERE deleted_at IS NULL");

    auto unencodable = track("movenet.thunder.4");
    // Frame 0 is even and so has a nose joint. JSON has no form for NaN, so the track cannot be
    // encoded.
    unencodable.frames[0].joints[PoseJointName::nose].confidence =
        std::numeric_limits<double>::quiet_NaN();
    EXPECT_THROW(library.poses.save(unencodable), EncodingError);

    // The insert fails after the retiring update ran: both are undone.
    library.execute("CREATE TRIGGER refuse BEFORE INSERT ON pose_track BEGIN "
                    "SELECT RAISE(ABORT, 'disk full'); END");
    // Eight frames differ from the living track's two; an equal track would store nothing and not
    // reach the trigger.
    EXPECT_THROW(library.poses.save(track("movenet.thunder.4", 8)), DatabaseError);
    EXPECT_EQ(library.text("SELECT id || updated_at FROM pose_track WHERE deleted_at IS NULL"),
              before);

    library.poses.softDelete("W");
    EXPECT_EQ(library.poses.fetch("W"), std::nullopt);
    EXPECT_NO_THROW(library.poses.softDelete("W"));
}

TEST(PoseRepository, ATrackForADeletedSwingIsNotStored)
{
    Library library;
    const auto first = track("movenet.thunder.4");
    EXPECT_TRUE(library.poses.saveIfSwingLiving(first));
    EXPECT_EQ(library.poses.fetch("W"), first);

    SwingRepository(library.database).softDelete("W");
    EXPECT_FALSE(library.poses.saveIfSwingLiving(track("movenet.thunder.4", 4)));
    // An unknown swing is answered with false too, not with a reference error.
    EXPECT_FALSE(library.poses.saveIfSwingLiving({"nobody", {}, "movenet.thunder.4", 0}));
    // Counts deleted rows as well, so the first track's row is the one found.
    EXPECT_EQ(library.integer("SELECT COUNT(*) FROM pose_track"), 1);
}

} // namespace
