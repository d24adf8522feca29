#include "ArchiveTestSupport.h"
#include "LibraryTestSupport.h"

#include "App/AppEnvironment.h"
#include "LibraryArchive/LibraryExporter.h"
#include "LibraryArchive/LibraryImporter.h"
#include "Persistence/PoseRepository.h"
#include "Persistence/SessionStamp.h"
#include "SwingModel/JsonCoding.h"
#include "SwingModel/RowCheck.h"
#include "Sync/LibrarySync.h"
#include "Sync/SyncPayload.h"

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using SwingModel::RowCheck::longestTrackedFrameCount;
using SwingModel::RowCheck::maximumPoseTrackBytes;

// A library holding a swing as long as the library tracks, at the highest frame rate, cut from a
// recording in which no strike was heard, beside a swing of the import's usual length.
class LongestTrackedSwing : public LibraryTest::LibraryFixture {
protected:
    MediaFixtures::TempFolder outside;
    SwingModel::SessionRecord session = addSession("Range");
    SwingModel::SwingRecord shortSwing = addSwing(session.id, 0, 0);
    SwingModel::SwingRecord longSwing = longest(addSwing(session.id, 1, 0));

    SwingModel::SwingRecord longest(SwingModel::SwingRecord swing) const
    {
        swing.sourceStartFrame = 0;
        swing.sourceEndFrame = longestTrackedFrameCount - 1;
        swing.frameDuration = *SwingModel::FrameDuration::make(1, 240);
        environment->swings().save(swing);
        return *environment->swings().fetch(swing.id);
    }

    // The track the detector writes for the swing, every frame holding a body and every number
    // at its widest: the largest the library stores.
    SwingModel::PoseTrack widestTrack() const
    {
        constexpr double widest = -1.2345678901234567e-300;
        std::map<SwingModel::PoseJointName, SwingModel::PoseJoint> joints;
        for (const auto& [name, text] : SwingModel::RawEnum<SwingModel::PoseJointName>::cases)
            joints[name] = {{widest, widest}, widest};
        SwingModel::PoseTrack track{
            longSwing.id, {}, "movenet.thunder.4", longestTrackedFrameCount};
        track.frames.reserve(static_cast<std::size_t>(longestTrackedFrameCount));
        for (std::int64_t frame = 0; frame < longestTrackedFrameCount; ++frame)
            track.frames.push_back({frame, joints});
        return track;
    }

    void exportTo(const App::AppEnvironment& library, const fs::path& archive) const
    {
        LibraryArchive::LibraryExporter().exportLibrary(library.libraryRoot(), library.database(),
                                                        archive, {"1.0", "1"});
    }

    // What the library offers a phone, as the phone's door judges it.
    static std::optional<std::string> offerProblem(const App::AppEnvironment& library)
    {
        return Sync::payloadProblem(
            Sync::withoutRefusedDeletions(Sync::LibrarySync(library.database()).payload()));
    }
};

} // namespace

// The largest track the library stores travels with its library: the export writes it, the
// import takes it and reads it as stored, and the swing is offered to a phone, from the library
// and from the one restored.
TEST_F(LongestTrackedSwing, ItsWidestTrackIsExportedImportedAndOffered)
{
    const auto track = widestTrack();
    Persistence::PoseRepository(environment->database()).save(track);
    const auto stored = environment->database().writer().read([](Persistence::Connection& c) {
        return *c.fetchInt64("SELECT length(CAST(frames_json AS BLOB)) FROM pose_track");
    });
    // Every frame at its widest but for its number, which the detector counts from 0 and the
    // bound takes at ten digits.
    std::int64_t narrower = 0;
    for (std::int64_t frame = 0; frame < longestTrackedFrameCount; ++frame)
        narrower += 10 - static_cast<std::int64_t>(std::to_string(frame).size());
    EXPECT_EQ(static_cast<std::size_t>(stored + narrower),
              maximumPoseTrackBytes - SwingModel::RowCheck::poseTrackBytesBesideFrames);

    const auto archive = outside / "library.zip";
    ASSERT_NO_THROW(exportTo(*environment, archive));
    const auto root = outside / "restored";
    LibraryArchive::LibraryImporter importer;
    ASSERT_NO_THROW(importer.commit(importer.prepare(archive, root), root));
    App::AppEnvironment restored(root);
    EXPECT_EQ(Persistence::PoseRepository(restored.database()).fetch(longSwing.id), track);
    EXPECT_EQ(restored.swings().fetch(longSwing.id), longSwing);
    for (const auto* library : {environment.get(), &restored})
        EXPECT_EQ(offerProblem(*library), std::nullopt);
}

// A track larger than any the library stores stops the export, which names its swing as the
// library shows it: its number, its session's title and the session's date.
TEST_F(LongestTrackedSwing, AnExportRefusingALargerTrackNamesItsSwing)
{
    Persistence::PoseRepository(environment->database())
        .save({longSwing.id, {}, "movenet.thunder.4", 0});
    // The row one byte over the bound, its frames padded from outside.
    const auto besideFrames = environment->database().writer().read([](Persistence::Connection& c) {
        return *c.fetchInt64("SELECT length(id) + length(swing_id) + length(model_identifier) + "
                             "length(created_at) + length(updated_at) FROM pose_track");
    });
    const auto padding = static_cast<std::int64_t>(maximumPoseTrackBytes) + 1 - besideFrames - 2;
    sql("UPDATE pose_track SET frames_json = '[' || replace(hex(zeroblob(" +
        std::to_string(padding) + ")), '00', ' ') || ']';");

    const auto stamp = Persistence::SessionStamp::label(session.capturedAt, session.createdAt);
    ASSERT_TRUE(stamp);
    const auto archive = outside / "refused.zip";
    try {
        exportTo(*environment, archive);
        ADD_FAILURE() << "exported";
    } catch (const LibraryArchive::UnexportableRow& e) {
        EXPECT_EQ(std::string(e.what()),
                  "This library holds a row that no library could import, so no archive was "
                  "written. A pose track row's poses are larger than a library keeps. It belongs "
                  "to Swing 2 of the session \u201cRange\u201d of " +
                      *stamp + ".");
    }
    EXPECT_FALSE(fs::exists(archive));
    EXPECT_EQ(ArchiveTest::entriesNamed(outside.path(), ".swing-export-"), std::vector<fs::path>{});
}
