#include "AfterCommit.h"
#include "LibraryTestSupport.h"

#include "AnalysisCore/CaptureQuality.h"
#include "Persistence/PoseRepository.h"
#include "SwingModel/DeletionTrace.h"
#include "ZuruvEri/PoseDetector.h"

using namespace App;
using namespace LibraryTest;
using MediaFixtures::namesIn;
using SwingModel::LibrarySelection;

using LibraryHousekeeping = LibraryFixture;

namespace {

std::string lowerCase(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

SwingModel::SimField field(const std::string& name, std::optional<std::string> unit,
                           SwingModel::NormalizedRect rect)
{
    return SwingModel::SimField{SwingModel::Uuid::random(), name, std::move(unit),
                                SwingModel::SimFieldKind::integer({1, 3}), rect};
}

SwingModel::SimProfile profile(std::int64_t width, std::int64_t height, bool named,
                               double firstHeight = 0.05, double otherHeight = 0.05)
{
    std::vector<SwingModel::SimField> fields;
    const std::vector<std::string> names = {"Ball Speed", "Launch", "Spin"};
    for (int i = 0; i < 3; ++i) {
        const double h = i == 0 ? firstHeight : otherHeight;
        fields.push_back(field(named ? names[i] : SwingModel::SimField::placeholderName(i),
                               named ? std::optional<std::string>("mph") : std::nullopt,
                               {0.1 + 0.3 * i, 0.1, 0.2, h}));
    }
    return SwingModel::SimProfile("Bay", *SwingModel::DisplaySize::make(width, height), fields);
}

} // namespace

TEST_F(LibraryHousekeeping, DeletingASwingRemovesExactlyItsMediaAndItsSelection)
{
    const auto range = addSession("Range");
    const auto doomed = addSwing(range.id, 0, 0);
    const auto kept = addSwing(range.id, 1, 100);
    model->reload();
    model->setSelection(LibrarySelection::forSwing(kept.id));
    model->deleteSwing(doomed);
    EXPECT_EQ(model->selection(), LibrarySelection::forSwing(kept.id));
    EXPECT_FALSE(environment->swings().fetch(doomed.id));
    EXPECT_EQ(namesIn(media()), std::vector<std::string>{kept.id});
    EXPECT_EQ(model->swingsBySession().at(range.id).size(), 1u);

    model->deleteSwing(kept);
    EXPECT_FALSE(model->selection());
    EXPECT_TRUE(model->sessions().empty());

    // A deletion the library refuses for anything but room keeps the swing whole, row and
    // media, says why once and waits for nothing.
    const auto stays = addSwing(range.id, 2, 200);
    const auto refusal = refuse("swing", "UPDATE");
    model->deleteSwing(stays);
    EXPECT_EQ(model->errorMessage(),
              "Could not delete that swing: The library refused the change.");
    EXPECT_EQ(namesIn(media()), std::vector<std::string>{stays.id});
    EXPECT_TRUE(environment->swings().fetch(stays.id));
    EXPECT_FALSE(model->isNotSaved());
    model->clearErrorMessage();

    allow(refusal);
    model->deleteSwing(stays);
    EXPECT_FALSE(environment->swings().fetch(stays.id));
    EXPECT_TRUE(namesIn(media()).empty());
    EXPECT_FALSE(model->isNotSaved());
    EXPECT_FALSE(model->errorMessage());
    EXPECT_TRUE(model->sessions().empty());
}

TEST_F(LibraryHousekeeping, RemovingMediaNeverReachesOutsideTheMediaFolder)
{
    const auto range = addSession("Range");
    fs::create_directories(media() / "keep");
    // Identifiers no ingest made: ".." is the library itself, "../.." the folder around it, and
    // a lower-case UUID is not the form this library's swings are named by.
    const std::vector<std::string> ids = {"..", ".", "../..", "",
                                          lowerCase(SwingModel::Uuid::random())};
    fs::create_directories(media() / ids.back());
    for (const std::string& id : ids) {
        SCOPED_TRACE(id);
        model->deleteSwing(addSwing(range.id, 0, 0, 0, id));
        EXPECT_FALSE(environment->swings().fetch(id));
        EXPECT_TRUE(fs::is_regular_file(home.libraryRoot() / "library.sqlite"));
        EXPECT_TRUE(fs::is_directory(media() / "keep"));
        EXPECT_TRUE(fs::exists(media() / id));
    }
}

TEST_F(LibraryHousekeeping, DeletingASessionIsAllOrNothingAndCountsItsSwings)
{
    const auto range = addSession("Range");
    const auto swings = std::vector{addSwing(range.id, 0, 0), addSwing(range.id, 1, 100),
                                    addSwing(range.id, 2, 200)};
    const auto other = addSession("Other");
    const auto otherSwing = addSwing(other.id, 0, 0);
    model->reload();
    model->setSelection(LibrarySelection::forSwing(swings[1].id));

    // One row refused for anything but room keeps the whole session: every swing and the
    // session living, every movie in place, the selection as it was, and the golfer is told.
    const auto refusal = refuse("swing", "UPDATE", "NEW.\"id\" = '" + swings[2].id + "'");
    EXPECT_EQ(model->deleteSession(range), 3);
    EXPECT_EQ(model->errorMessage(),
              "Could not delete that session: The library refused the change.");
    for (const auto& swing : swings)
        EXPECT_TRUE(environment->swings().fetch(swing.id)) << swing.id;
    EXPECT_TRUE(environment->sessions().fetch(range.id));
    auto left = std::vector<std::string>{otherSwing.id, swings[0].id, swings[1].id, swings[2].id};
    std::ranges::sort(left);
    EXPECT_EQ(namesIn(media()), left);
    EXPECT_EQ(model->selection(), LibrarySelection::forSwing(swings[1].id));
    EXPECT_FALSE(model->isNotSaved());
    allow(refusal);
    model->clearErrorMessage();
    model->reload();
    EXPECT_EQ(model->deleteSession(*model->session(range.id)), 3);
    for (const auto& swing : swings)
        EXPECT_FALSE(environment->swings().fetch(swing.id)) << swing.id;
    EXPECT_FALSE(environment->sessions().fetch(range.id));
    EXPECT_EQ(namesIn(media()), std::vector<std::string>{otherSwing.id});
    EXPECT_FALSE(model->selection());
    EXPECT_FALSE(model->isNotSaved());
    // Brought back, the session has every swing its deletion took.
    environment->sessions().restore(range.id);
    for (const auto& swing : swings)
        EXPECT_TRUE(environment->swings().fetch(swing.id)) << swing.id;
    environment->sessions().softDelete(range.id);

    model->setSelection(LibrarySelection::forSwing(otherSwing.id));
    EXPECT_EQ(model->deleteSession(other), 1);
    EXPECT_FALSE(model->selection());
    EXPECT_FALSE(environment->sessions().fetch(other.id));
    EXPECT_TRUE(namesIn(media()).empty());
    const auto empty = addSession("Empty");
    EXPECT_EQ(model->deleteSession(empty), 0);
}

// A session's deletion that waited when the process ended (its swings' folders traced, no row
// stored) is finished as the library opens in one write: whatever reads the library after any
// write of it finds the session with both its swings or none of it. Brought back, the session
// has both.
TEST_F(LibraryHousekeeping, ASessionsDeletionFinishedAtTheOpeningIsOneWrite)
{
    const auto range = addSession("Range");
    const auto swings = std::vector{addSwing(range.id, 0, 0), addSwing(range.id, 1, 100)};
    const auto other = addSession("Other");
    const auto otherSwing = addSwing(other.id, 0, 0);
    for (const auto& swing : swings)
        fs::rename(media() / swing.id,
                   media() / SwingModel::DeletionTrace::folderName(swing.id, range.id));
    // After each write: whether the session lives, and how many of its swings do.
    std::vector<std::pair<bool, std::int64_t>> seen;
    {
        const AfterCommit each(environment->database().writer(), [&] {
            auto c = Persistence::Connection::open(home.libraryRoot() / "library.sqlite",
                                                   Persistence::Connection::Mode::readOnly);
            seen.emplace_back(
                c.fetchInt64("SELECT 1 FROM session WHERE id = ? AND deleted_at IS NULL",
                             {range.id})
                    .has_value(),
                *c.fetchInt64(
                    "SELECT COUNT(*) FROM swing WHERE session_id = ? AND deleted_at IS NULL",
                    {range.id}));
        });
        model->finishInterruptedDeletions();
    }
    EXPECT_EQ(seen, (std::vector<std::pair<bool, std::int64_t>>{{false, 0}}));
    EXPECT_FALSE(model->isNotSaved());
    EXPECT_EQ(namesIn(media()), std::vector<std::string>{otherSwing.id});
    environment->sessions().restore(range.id);
    for (const auto& swing : swings)
        EXPECT_TRUE(environment->swings().fetch(swing.id)) << swing.id;
}

TEST_F(LibraryHousekeeping, ReclaimingRemovesOnlyUuidNamedMediaNoLivingSwingUses)
{
    const auto range = addSession("Range");
    const auto living = addSwing(range.id, 0, 0, 1000);
    model->reload();
    const std::string orphan = SwingModel::Uuid::random();
    fs::create_directories(media() / orphan / "nested");
    std::ofstream(media() / orphan / "proxy.mov") << std::string(300, 'x');
    std::ofstream(media() / orphan / "nested" / "filmstrip.heic") << std::string(20, 'x');
    fs::create_directories(media() / lowerCase(living.id)); // not the living swing's name
    fs::create_directories(media() / "Notes");
    std::ofstream(media() / SwingModel::Uuid::random()) << "a file";

    // The file named as a swing goes too, and its bytes with it.
    EXPECT_EQ(model->reclaimOrphanedMedia(), 326);
    EXPECT_EQ(namesIn(media()), (std::vector<std::string>{living.id, "Notes"}));
    EXPECT_EQ(model->mediaBytes(range.id), 1000);
}

// What an import stored after its session was deleted lived on, never shown, with its media.
TEST_F(LibraryHousekeeping, ReclaimingTakesTheMediaOfSwingsLeftUnderADeletedSession)
{
    const auto kept = addSession("Kept");
    const auto keptSwing = addSwing(kept.id, 0, 0);
    const auto gone = addSession("Gone");
    addSwing(gone.id, 0, 0, 40);
    environment->sessions().softDelete(gone.id);
    model->reload();

    EXPECT_EQ(model->reclaimOrphanedMedia(), 40);
    EXPECT_EQ(namesIn(media()), std::vector<std::string>{keptSwing.id});
}

TEST_F(LibraryHousekeeping, ReclaimingAfterAFailedReloadLeavesLivingMediaAlone)
{
    // The model never loaded anything: its lists are empty, as a failed reload leaves them.
    const auto range = addSession("Range");
    const auto living = addSwing(range.id, 0, 0);
    const std::string orphan = SwingModel::Uuid::random();
    fs::create_directories(media() / orphan);
    sql(R"(ALTER TABLE "session" RENAME TO "session_elsewhere")");
    model->reload();
    ASSERT_TRUE(model->errorMessage());
    ASSERT_TRUE(model->swingsBySession().empty());

    model->reclaimOrphanedMedia();
    EXPECT_EQ(namesIn(media()), std::vector<std::string>{living.id});

    // When even the swings cannot be read, nothing is removed at all.
    fs::create_directories(media() / orphan);
    sql(R"(ALTER TABLE "swing" RENAME TO "swing_elsewhere")");
    EXPECT_EQ(model->reclaimOrphanedMedia(), 0);
    EXPECT_EQ(namesIn(media()).size(), 2u);
}

TEST_F(LibraryHousekeeping, MediaBytesAndCaptureAdviceComeFromTheLoadedSwings)
{
    const auto bare = addSession("Bare");
    addSwing(bare.id, 0, 0, 0);
    const auto bay = addSession("Bay", profile(1920, 1080, true, 0.05, 0.12));
    const auto posed = addSwing(bay.id, 0, 0);
    const auto otherModel = addSwing(bay.id, 1, 100);
    model->reload();
    EXPECT_EQ(model->mediaBytes(bare.id), 0);
    EXPECT_EQ(model->mediaBytes("unknown"), 0);
    EXPECT_TRUE(model->captureQuality(addSession("No swings")).empty());

    const Persistence::PoseRepository poses(environment->database());
    poses.save(SwingModel::PoseTrack{posed.id, {}, ZuruvEri::PoseDetector::modelIdentifier, 12});
    poses.save(SwingModel::PoseTrack{otherModel.id, {}, "another.detector", 40});

    // Two fields of 0.05 and one of 0.12: their mean over 1.7 is the digits' share, 0.0431.
    AnalysisCore::CaptureQuality::Evidence expected{2,    0,   1, 3, (0.05 + 0.12 + 0.12) / 3 / 1.7,
                                                    1080, 60.0};
    EXPECT_EQ(model->captureQuality(*model->session(bay.id)),
              AnalysisCore::CaptureQuality::assess(expected));
    AnalysisCore::CaptureQuality::Evidence withoutPanel{1,    0,   0, std::nullopt, std::nullopt,
                                                        1080, 60.0};
    EXPECT_EQ(model->captureQuality(*model->session(bare.id)),
              AnalysisCore::CaptureQuality::assess(withoutPanel));
    // A strike heard but refused by the library was heard all the same.
    AnalysisCore::CaptureQuality::Evidence heard = expected;
    heard.swingsWithImpact = 1;
    EXPECT_EQ(model->captureQuality(*model->session(bay.id), {posed.id}),
              AnalysisCore::CaptureQuality::assess(heard));
}

TEST_F(LibraryHousekeeping, FieldNamesAreSharedWithSessionsOfTheSameScreenShape)
{
    const auto source = addSession("Named", profile(1920, 1080, true));
    const auto sameShape = addSession("4K", profile(3840, 2160, false));
    const auto portrait = addSession("Portrait", profile(1080, 1920, false));
    const auto alreadyNamed = addSession("Done", profile(1920, 1080, true));
    const auto noProfile = addSession("Plain");
    for (const auto& s : {source, sameShape, portrait, alreadyNamed, noProfile})
        addSwing(s.id, 0, 0, 0);
    model->reload();

    const auto awaiting = model->sessionsAwaitingNames(*model->session(source.id));
    ASSERT_EQ(awaiting.size(), 1u);
    EXPECT_EQ(awaiting.front().id, sameShape.id);
    EXPECT_TRUE(model->sessionsAwaitingNames(*model->session(sameShape.id)).empty());

    EXPECT_EQ(model->applyNames(*model->session(noProfile.id)), 0);
    EXPECT_EQ(model->applyNames(*model->session(source.id)), 1);
    const auto named = environment->sessions().fetch(sameShape.id)->simProfile;
    ASSERT_TRUE(named);
    EXPECT_EQ(named->fields[0].name, "Ball Speed");
    EXPECT_EQ(named->fields[2].unit, "mph");
    EXPECT_EQ(named->authoredWidth, 3840);
    EXPECT_TRUE(model->sessionsAwaitingNames(*model->session(source.id)).empty());

    // A session that cannot be saved is skipped and not counted, and said to be unsaved.
    const auto refused = addSession("Refused", profile(1280, 720, false));
    addSwing(refused.id, 0, 0, 0);
    model->reload();
    refuse("session", "UPDATE", "NEW.\"id\" = '" + refused.id + "'");
    EXPECT_EQ(model->applyNames(*model->session(source.id)), 0);
    ASSERT_TRUE(model->errorMessage());
    EXPECT_EQ(model->errorMessage(),
              "Could not save the names in 1 session: The library refused the change.");
}

// The names land in the sessions as stored now: the source fingerprint that the start-up
// backfill recorded after the last reload stays, and a session deleted since stays deleted.
TEST_F(LibraryHousekeeping, SharingNamesChangesOnlyTheNamesOfTheSessionsAsStoredNow)
{
    const auto source = addSession("Named", profile(1920, 1080, true));
    const auto fingerprinted = addSession("4K", profile(3840, 2160, false));
    const auto deleted = addSession("Gone", profile(1920, 1080, false));
    for (const auto& s : {source, fingerprinted, deleted})
        addSwing(s.id, 0, 0, 0);
    model->reload();
    ASSERT_EQ(model->sessionsAwaitingNames(*model->session(source.id)).size(), 2u);
    const SwingModel::SourceFingerprint fingerprint{1234, 300,
                                                    *SwingModel::FrameDuration::make(1, 60),
                                                    *SwingModel::DisplaySize::make(3840, 2160)};
    environment->sessions().update(fingerprinted.id,
                                   [&](auto& s) { s.sourceFingerprint = fingerprint; });
    environment->sessions().softDelete(deleted.id);

    EXPECT_EQ(model->applyNames(*model->session(source.id)), 1);
    const auto named = environment->sessions().fetch(fingerprinted.id);
    ASSERT_TRUE(named && named->simProfile);
    EXPECT_EQ(named->simProfile->fields[0].name, "Ball Speed");
    EXPECT_EQ(named->sourceFingerprint, fingerprint);
    EXPECT_EQ(environment->sessions().fetch(deleted.id), std::nullopt);
}
