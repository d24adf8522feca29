/*
 * Checks the rules that the session, swing, marker and shaft repositories share: sort order,
 * revision stamping, soft deletion with its cascade, updates on the stored row, and guarded
 * writes. Each test works on its own library, and raw SQL shows what the repositories hide, such
 * as deleted rows and counters. Revision counters run through the whole library, not per table: a
 * stored change takes the largest one present plus one. Many expected numbers therefore depend on
 * how many writes came before, so adding a save to a test's setup shifts them.
 */
#include "LibraryFixtures.h"
#include "Persistence/DatabaseError.h"
#include "Persistence/DeviceIdentity.h"
#include "Persistence/MarkerRepository.h"
#include "Persistence/RevisionLimitError.h"
#include "Persistence/SessionRepository.h"
#include "Persistence/ShaftPlacementRepository.h"
#include "Persistence/SwingRepository.h"
#include "SwingModel/RowCheck.h"
#include "SwingModel/ShaftPlacementRecord.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <thread>

using namespace Persistence;
using namespace PersistenceTest;
using namespace SwingModel;

namespace {

// The repositories share one database, so a save through one raises the counter that the next save
// through another will take. device() gives the identifier which saves from this library put into
// a revision.
struct Library : TestLibrary {
    SessionRepository sessions{database};
    SwingRepository swings{database};
    MarkerRepository markers{database};
    std::string device() { return DeviceIdentity(database).identifier(); }
};

// Takes the ids in the order given, so that comparisons check order and content together.
std::vector<std::string> ids(const auto& records)
{
    std::vector<std::string> out;
    for (const auto& r : records)
        out.push_back(r.id);
    return out;
}

// Later captures come first. C and E were captured at the same time, so the later creation puts E
// ahead. B and D have no capture time and come last, again with the later creation, D, in front.
TEST(SessionRepository, OrdersByCaptureThenCreationWithUncapturedLast)
{
    Library library;
    library.sessions.save(makeSession("A", "2024-05-02T10:00:00.000Z"));
    library.sessions.save(makeSession("B", std::nullopt, "2024-05-03T00:00:00.000Z"));
    library.sessions.save(makeSession("C", "2024-05-01T09:00:00.000Z"));
    library.sessions.save(makeSession("D", std::nullopt, "2024-05-04T00:00:00.000Z"));
    library.sessions.save(makeSession("E", "2024-05-01T09:00:00.000Z", "2024-06-01T00:00:00.000Z"));
    EXPECT_EQ(ids(library.sessions.fetchAll()),
              (std::vector<std::string>{"A", "E", "C", "D", "B"}));
}

TEST(RecordRepositories, EqualSortKeysAreOrderedByIdNotByWhenTheRowWasStored)
{
    // Rows stored within one clock tick (or received from the phone together) share their
    // times: the order must still be one, the same in every copy of the library.
    Library library;
    // Neither this order nor its reverse is alphabetical, so a result in storage order cannot pass
    // for one sorted by id.
    const std::vector<std::string> stored{"Z", "A", "M"};
    for (const auto& id : stored)
        library.sessions.save(makeSession(id, "2024-05-02T10:00:00.000Z"));
    // The swings all have ordinal 1 in session A, and the markers below all have frame 7 in swing
    // WA, which leaves the id to decide.
    for (const auto& id : stored)
        library.swings.save(makeSwing("W" + id, "A", 1));
    for (const auto& id : stored)
        library.markers.save(makeMarker("K" + id, "WA", 7));
    EXPECT_EQ(ids(library.sessions.fetchAll()), (std::vector<std::string>{"A", "M", "Z"}));
    EXPECT_EQ(ids(library.swings.fetchAll("A")), (std::vector<std::string>{"WA", "WM", "WZ"}));
    EXPECT_EQ(ids(library.markers.fetchAll("WA")), (std::vector<std::string>{"KA", "KM", "KZ"}));
}

TEST(SessionRepository, SavesStampAFreshRevisionAndUpdateTimeEachTime)
{
    Library library;
    // A row from another device counts too: the largest counter is 41, so the next save gets 42
    // under this library's own device.
    library.insertSessionRow("OTHER", 41, "PHONE");
    auto record = makeSession("S", "2024-05-01T08:00:00.000Z");
    record.revision = Revision{999, "STALE"}; // whatever the caller carried is replaced
    library.sessions.save(record);
    auto first = *library.sessions.fetch("S");
    EXPECT_EQ(first.revision, (Revision{42, library.device()}));
    EXPECT_EQ(first.createdAt, record.createdAt);
    // The record's own update time lies in the past, so a strict comparison holds for the first
    // save. The second save may fall within the same millisecond as the first, hence the weaker
    // comparison further down.
    EXPECT_GT(first.updatedAt, record.updatedAt);
    EXPECT_EQ(record.revision, (Revision{999, "STALE"})) << "the caller's record is untouched";

    first.title = "Renamed";
    library.sessions.save(first);
    auto second = *library.sessions.fetch("S");
    EXPECT_EQ(second.revision->counter, 43);
    EXPECT_EQ(second.title, "Renamed");
    EXPECT_GE(second.updatedAt, first.updatedAt);
    EXPECT_EQ(second.createdAt, record.createdAt);
    // The two rows are OTHER and S: saving a known id again rewrites its row.
    EXPECT_EQ(library.integer("SELECT COUNT(*) FROM session"), 2);
}

TEST(SessionRepository, SoftDeletionHidesRestorationReturnsAndSavingALivingCopyRevives)
{
    Library library;
    library.sessions.save(makeSession("S"));
    library.swings.save(makeSwing("W", "S"));
    library.sessions.softDelete("S");
    EXPECT_EQ(library.sessions.fetch("S"), std::nullopt);
    EXPECT_TRUE(library.sessions.fetchAll().empty());
    EXPECT_TRUE(library.swings.fetchAll("S").empty()) << "a session's deletion takes its swings";
    auto deleted = library.text("SELECT deleted_at FROM session");
    EXPECT_EQ(deleted, library.text("SELECT updated_at FROM session"));
    // Saving the session took counter 1 and saving the swing 2, so the deletion gets 3. It uses
    // one counter although it takes the swing along, which is why the restoration below gets 4.
    EXPECT_EQ(library.integer("SELECT revision_counter FROM session"), 3);

    library.sessions.restore("S");
    ASSERT_TRUE(library.sessions.fetch("S"));
    EXPECT_EQ(library.sessions.fetch("S")->revision->counter, 4);

    library.sessions.softDelete("S");
    // A plain save writes the record's missing deletion time over the stored one and so revives
    // the row. Callers that must not revive anything need update or a guarded save.
    library.sessions.save(makeSession("S")); // a copy without deletedAt
    EXPECT_TRUE(library.sessions.fetch("S"));

    // Unknown ids change nothing and are no error.
    auto before = library.text("SELECT group_concat(updated_at || revision_counter) FROM session");
    EXPECT_NO_THROW(library.sessions.softDelete("NOPE"));
    EXPECT_NO_THROW(library.swings.softDelete("NOPE"));
    EXPECT_NO_THROW(library.markers.softDelete("NOPE"));
    EXPECT_EQ(library.text("SELECT group_concat(updated_at || revision_counter) FROM session"),
              before);
}

TEST(SwingRepository, SoftDeletionTakesItsLivingRowsAlong)
{
    Library library;
    library.sessions.save(makeSession("S"));
    library.swings.save(makeSwing("W", "S"));
    library.markers.save(makeMarker("M", "W", 40));
    library.insertShaftRow("W:shaft:3", "W", 3);
    // The placeholders take the id and the deletion time, so one statement makes both a living
    // track, with nullptr, and one retired long before.
    const char* track = "INSERT INTO pose_track (id, created_at, updated_at, deleted_at, swing_id, "
                        "model_identifier, detected_frame_count, frames_json) VALUES (?, "
                        "'2024-01-01T00:00:00.000Z', '2024-01-01T00:00:00.000Z', ?, 'W', 'm', 0, "
                        "'[]')";
    library.execute(track, {"LIVE", nullptr});
    library.execute(track, {"OLD", "2023-01-01T00:00:00.000Z"});

    library.swings.softDelete("W");
    EXPECT_TRUE(library.swings.fetchAll("S").empty());
    auto swingDeleted = library.text("SELECT deleted_at FROM swing");
    ASSERT_TRUE(swingDeleted);
    // The living track gets the swing's own deletion time as its deletion and update time, while
    // OLD keeps its earlier one. That difference marks which rows went with the swing.
    EXPECT_EQ(library.text("SELECT deleted_at || updated_at FROM pose_track WHERE id = 'LIVE'"),
              *swingDeleted + *swingDeleted);
    EXPECT_EQ(library.text("SELECT deleted_at FROM pose_track WHERE id = 'OLD'"),
              "2023-01-01T00:00:00.000Z");
    EXPECT_TRUE(library.markers.fetchAll("W").empty());
    EXPECT_EQ(library.integer("SELECT COUNT(*) FROM shaft_placement WHERE deleted_at IS NULL"), 0);

    // What the deletion took comes back with the swing; the track retired before stays so.
    library.swings.restore("W");
    EXPECT_EQ(library.swings.fetchAll("S").size(), 1u);
    EXPECT_EQ(library.text("SELECT group_concat(id) FROM pose_track WHERE deleted_at IS NULL"),
              "LIVE");
    EXPECT_EQ(library.markers.fetchAll("W").size(), 1u);
    EXPECT_EQ(library.integer("SELECT COUNT(*) FROM shaft_placement WHERE deleted_at IS NULL"), 1);
}

// Saving a child without a parent row breaks a reference and throws. Deleting softly keeps the
// parent's row, so the reference still holds and a marker can be stored under a deleted swing.
TEST(SwingRepository, ReferencesAreEnforcedAndAFailedSaveChangesNothing)
{
    Library library;
    EXPECT_THROW(library.swings.save(makeSwing("W", "NO-SESSION")), DatabaseError);
    EXPECT_THROW(library.markers.save(makeMarker("M", "NO-SWING", 1)), DatabaseError);
    EXPECT_EQ(library.integer("SELECT COUNT(*) FROM swing"), 0);

    // A soft-deleted parent still exists, so children can be saved under it.
    library.sessions.save(makeSession("S"));
    library.swings.save(makeSwing("W", "S"));
    library.swings.softDelete("W");
    EXPECT_NO_THROW(library.markers.save(makeMarker("M", "W", 1)));
}

TEST(SwingRepository, ASwingIsStoredUnderALivingSessionOnly)
{
    Library library;
    library.sessions.save(makeSession("S"));
    EXPECT_TRUE(library.swings.saveInLivingSession(makeSwing("W1", "S")));
    EXPECT_EQ(ids(library.swings.fetchAll("S")), std::vector<std::string>{"W1"});

    // Deleted meanwhile, or never there: nothing is written and nothing is thrown.
    library.sessions.softDelete("S");
    // Taken after the deletion, so it already includes what the cascade did to W1.
    const auto before = library.text("SELECT group_concat(revision_counter) FROM swing");
    EXPECT_FALSE(library.swings.saveInLivingSession(makeSwing("W2", "S")));
    // A plain save throws for an unknown session, as the reference is broken; here the session is
    // looked for first and the answer is false.
    EXPECT_FALSE(library.swings.saveInLivingSession(makeSwing("W3", "NO-SESSION")));
    // The row is W1, which is deleted but still counted.
    EXPECT_EQ(library.integer("SELECT COUNT(*) FROM swing"), 1);
    EXPECT_EQ(library.text("SELECT group_concat(revision_counter) FROM swing"), before);
}

TEST(SwingRepository, FetchesOrderSwingsByOrdinalAndMarkersByFrame)
{
    Library library;
    library.sessions.save(makeSession("S"));
    library.sessions.save(makeSession("T"));
    library.swings.save(makeSwing("W2", "S", 2));
    library.swings.save(makeSwing("W0", "S", 0));
    // X belongs to session T and has an ordinal between those of W0 and W2, so it would show up if
    // the list were not limited to its session.
    library.swings.save(makeSwing("X", "T", 1));
    library.swings.save(makeSwing("W1", "S", 1));
    library.swings.softDelete("W1");
    EXPECT_EQ(ids(library.swings.fetchAll("S")), (std::vector<std::string>{"W0", "W2"}));
    library.markers.save(makeMarker("late", "W0", 90, "Finish"));
    library.markers.save(makeMarker("early", "W0", 10, "Top"));
    library.markers.save(makeMarker("gone", "W0", 50));
    library.markers.softDelete("gone");
    EXPECT_EQ(ids(library.markers.fetchAll("W0")), (std::vector<std::string>{"early", "late"}));
    library.markers.restore("gone");
    // The restored marker at frame 50 joins the two that were left.
    EXPECT_EQ(library.markers.fetchAll("W0").size(), 3u);
}

// Taking the next counter and storing the row must be one step, or two threads could read the same
// largest counter. With 4 threads of 25 saves, 100 different counters are expected. The session
// took 1, so the largest is 101, which also shows that no number was skipped.
TEST(RecordRepositories, SavesFromManyThreadsNeverShareACounter)
{
    Library library;
    library.sessions.save(makeSession("S"));
    constexpr int threads = 4, saves = 25;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&, t] {
            for (int i = 0; i < saves; ++i) {
                std::string id = "W";
                // Thread t uses the ids from t * 25 to t * 25 + 24, so no two threads save the
                // same swing.
                id += std::to_string(t * saves + i);
                library.swings.save(makeSwing(id, "S", i));
            }
        });
    for (auto& w : workers)
        w.join();
    EXPECT_EQ(library.integer("SELECT COUNT(DISTINCT revision_counter) FROM swing"),
              threads * saves);
    EXPECT_EQ(library.integer("SELECT MAX(revision_counter) FROM swing"), threads * saves + 1);
}

TEST(RecordRepositories, UpdateChangesTheStoredRowNotACallersStaleCopy)
{
    Library library;
    library.sessions.save(makeSession("S"));
    library.swings.save(makeSwing("W", "S"));
    // Read before the club is set, so this copy knows nothing of it. Saving it again would erase
    // the club, which is what update avoids by handing its function the stored row.
    auto staleCopy = *library.swings.fetch("W");

    // The user tags the club meanwhile; background analysis then stores shot data.
    auto tagged = staleCopy;
    tagged.club = Club::driver;
    library.swings.save(tagged);
    auto stored = library.swings.update("W", [](SwingRecord& s) {
        s.shotData = ShotData::unattributed(ShotData::Attribution::Reason::noImpactKnown);
        s.id = "HIJACKED"; // identity and creation stay as stored
        s.createdAt = "1970-01-01T00:00:00.000Z";
    });
    ASSERT_TRUE(stored);
    auto now = *library.swings.fetch("W");
    EXPECT_EQ(now, *stored);
    EXPECT_EQ(now.club, Club::driver);
    EXPECT_TRUE(now.shotData);
    EXPECT_EQ(now.createdAt, staleCopy.createdAt);
    // The session took 1, the swing 2, the tagged save 3 and the update 4.
    EXPECT_EQ(now.revision->counter, 4);
    EXPECT_EQ(library.integer("SELECT COUNT(*) FROM swing"), 1);

    // A change that throws stores nothing; a deleted or unknown row is skipped.
    EXPECT_THROW(library.swings.update("W",
                                       [](SwingRecord& s) {
                                           // The function changes its record before it throws, yet
                                           // the stored club remains the driver.
                                           s.club = Club::putter;
                                           throw std::runtime_error("analysis failed");
                                       }),
                 std::runtime_error);
    EXPECT_EQ(library.swings.fetch("W")->club, Club::driver);
    // The flag shows that for a deleted session and an unknown swing the function is not even
    // called; the empty result is how the caller learns of it.
    library.sessions.softDelete("S");
    bool called = false;
    EXPECT_EQ(library.sessions.update("S", [&](SessionRecord&) { called = true; }), std::nullopt);
    EXPECT_EQ(library.swings.update("NOPE", [&](SwingRecord&) { called = true; }), std::nullopt);
    EXPECT_FALSE(called);
}

// An update whose change leaves the row as it is stores nothing: no fresh revision or update
// time, which a sync would send again and again, and no counter taken, so even a library at the
// largest counter takes it. Only a change that changes something is stamped.
TEST(RecordRepositories, AnUpdateThatChangesNothingStoresNothing)
{
    Library library;
    const ShaftPlacementRepository shafts(library.database);
    // One value serves both the setup and the later update, so the second assignment leaves the
    // swing as it was.
    const auto unresolved = ShotData::unattributed(ShotData::Attribution::Reason::noImpactKnown);
    library.sessions.save(makeSession("S"));
    library.swings.save(makeSwing("W", "S"));
    library.swings.update("W", [&](SwingRecord& s) { s.shotData = unresolved; });
    library.markers.save(makeMarker("M", "W", 12));
    shafts.save({30, {0.1, 0.2}, {0.3, 0.9}, false}, "W");

    const struct {
        const char* what;
        const char* table;
        std::string id;
        // An update that stores nothing still returns the row, so an empty result keeps its single
        // meaning: no living row with that id.
        std::function<bool()> update; // whether it gave the row back
    } cases[] = {
        {"a session given its own title", "session", "S",
         [&] {
             return library.sessions
                 .update("S", [](SessionRecord& s) { s.title = std::string(s.title); })
                 .has_value();
         }},
        {"a swing read again to the same shot data", "swing", "W",
         [&] {
             const auto stored =
                 library.swings.update("W", [&](SwingRecord& s) { s.shotData = unresolved; });
             return stored && *stored == *library.swings.fetch("W");
         }},
        {"a swing changed only where an update keeps the stored values", "swing", "W",
         [&] {
             return library.swings
                 .update("W",
                         [](SwingRecord& s) {
                             // The identity, the times and the revision are put back to the stored
                             // values before the comparison, so changing just these counts as no
                             // change.
                             s.id = "HIJACKED";
                             s.createdAt = s.updatedAt = "1970-01-01T00:00:00.000Z";
                             s.revision = Revision{77, "ELSEWHERE"};
                         })
                 .has_value();
         }},
        {"a marker given its own label", "marker", "M",
         [&] {
             return library.markers.update("M", [](MarkerRecord& m) { m.label = "Impact"; })
                 .has_value();
         }},
        {"a shaft placed where it is", "shaft_placement", ShaftPlacementRecord::identity("W", 30),
         [&] {
             return shafts.update("W", 30,
                                  [](ShaftPlacement& p) {
                                      // The grip was saved as 0.1, 0.2 above, so the placement
                                      // stays equal.
                                      p.grip = {0.1, 0.2};
                                  })
                 .has_value();
         }},
    };
    // Update time, counter and device together show whether a row was stamped again. A table name
    // cannot be bound as a parameter, so it is joined into the text, while the id is bound.
    const auto stamp = [&](const char* table, const std::string& id) {
        return library.text(std::string("SELECT updated_at || ' ' || revision_counter || ' ' || "
                                        "revision_device FROM ") +
                                table + " WHERE id = ?",
                            {id});
    };
    // Asking for the next revision does not use it up: the number follows from what is stored, and
    // asking again without a write in between gives the same one.
    const auto largest = [&] { return DeviceIdentity(library.database).nextRevision().counter; };
    const auto next = largest();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto before = stamp(c.table, c.id);
        // Without the pause, a new stamp could fall within the same millisecond and show the same
        // time.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        EXPECT_TRUE(c.update());
        EXPECT_EQ(stamp(c.table, c.id), before);
    }
    // Equal to the number seen before the loop, so the five updates took no counter.
    EXPECT_EQ(largest(), next);

    // A received row at the largest counter: no change can be stamped, and none is needed.
    library.insertSessionRow("RECEIVED", RowCheck::maximumRevisionCounter, "PHONE");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto before = stamp(c.table, c.id);
        bool given = false;
        EXPECT_NO_THROW(given = c.update());
        EXPECT_TRUE(given);
        EXPECT_EQ(stamp(c.table, c.id), before);
    }
    // A real change needs a stamp and cannot get one. It throws, and the label read next is still
    // the old one.
    EXPECT_THROW(library.markers.update("M", [](MarkerRecord& m) { m.label = "Top"; }),
                 RevisionLimitError);
    EXPECT_EQ(library.markers.fetchAll("W").at(0).label, "Impact");
}

} // namespace

#include "Persistence/IngestedSwingRecord.h"

namespace {

// The media pipeline's report of one written swing, field for field.
struct Ingested {
    std::string id;
    std::int64_t ordinal = 0;
    // Both ends belong to the range: 300 to 449 is 449 - 300 + 1 = 150 frames.
    ClosedRange<std::int64_t> frameRange;
    std::string proxyRelativePath;
    std::optional<std::string> filmstripRelativePath;
    DisplaySize displaySize;
    FrameDuration frameDuration;
    ColorInfo color;
    bool hasAudio = false;
};

TEST(SwingRepository, AnIngestedSwingBecomesARecordStampedByItsFirstSave)
{
    Library library;
    library.sessions.save(makeSession("S"));
    Ingested ingested{"NEW",
                      2,
                      {300, 449},
                      "Media/NEW/proxy.mov",
                      std::nullopt,
                      *DisplaySize::make(720, 1280),
                      *FrameDuration::make(1, 240),
                      ColorInfo{ColorInfo::TransferFunction::pq, "ITU_R_2020", false},
                      true};
    auto given = "2024-05-01T09:00:00.000Z";
    // The conversion only builds a record and stores nothing. It takes the given time as creation
    // time and leaves the revision empty, since a revision is handed out by the save.
    auto record = ingestedSwingRecord(ingested, "S", given);
    EXPECT_EQ(record.revision, std::nullopt);
    EXPECT_EQ(record.frameCount(), 150);
    library.swings.save(record);

    auto stored = *library.swings.fetch("NEW");
    // The report says nothing about view, transform or annotations, so the record starts with an
    // unknown view, the identity transform and an empty document of version 1.
    EXPECT_EQ(stored.view, ViewAngle::unknown);
    EXPECT_EQ(stored.preferredTransform, (std::vector<double>{1, 0, 0, 1, 0, 0}));
    EXPECT_EQ(stored.annotations, (AnnotationDocument{1, {}}));
    EXPECT_EQ(stored.sourceStartFrame, 300);
    EXPECT_EQ(stored.sourceEndFrame, 449);
    EXPECT_EQ(stored.filmstripPath, std::nullopt);
    EXPECT_EQ(stored.color, ingested.color);
    EXPECT_EQ(stored.frameDuration, ingested.frameDuration);
    EXPECT_EQ(stored.createdAt, given);
    // Times in this format sort as text in the order of time, so a string comparison is enough.
    EXPECT_GT(stored.updatedAt, given) << "the save's own time, not the given one";
    EXPECT_TRUE(stored.revision);
}

} // namespace

// A marker written over the marker as it was seen lands only while its swing lives and the
// marker still bears the seen revision; otherwise nothing is written.
TEST(MarkerRepository, AWriteOverASeenMarkerLandsOnlyOverIt)
{
    Library library;
    library.sessions.save(makeSession("S"));
    library.swings.save(makeSwing("W", "S"));
    library.swings.save(makeSwing("V", "S", 1));
    library.markers.save(makeMarker("M", "W", 40, "Top"));
    // Carries the revision from before the update below, which makes it outdated as a guard.
    const auto seen = library.markers.fetchAll("W").at(0);
    auto renamed = seen;
    renamed.label = "Grip";

    library.markers.update("M", [](MarkerRecord& m) { m.label = "Top of backswing"; });
    // The update gave the marker a new revision, so the write is refused and the newer label
    // stays.
    EXPECT_EQ(library.markers.storeOver(seen, renamed), GuardedWrite::changed);
    EXPECT_EQ(library.markers.fetchAll("W").at(0).label, "Top of backswing");
    // An empty first argument says that no marker was seen. One with this id exists, so that no
    // longer holds and the answer is changed.
    EXPECT_EQ(library.markers.storeOver(std::nullopt, renamed), GuardedWrite::changed);

    const auto now = library.markers.fetchAll("W").at(0);
    auto deleted = now;
    deleted.deletedAt = "2030-01-01T00:00:00.000Z";
    // A deletion can be written this way too, as a record with its deletion time set. The creation
    // time stays the one first stored.
    EXPECT_EQ(library.markers.storeOver(now, deleted), GuardedWrite::stored);
    EXPECT_TRUE(library.markers.fetchAll("W").empty());
    EXPECT_EQ(library.text("SELECT created_at FROM marker WHERE id = 'M'"), seen.createdAt);
    // Swing W is still living; it is the marker that was deleted, and that is answered with gone
    // rather than changed.
    EXPECT_EQ(library.markers.storeOver(now, renamed), GuardedWrite::gone);

    // No marker N exists and its swing is living, so the empty guard holds and the marker is
    // added.
    EXPECT_EQ(library.markers.storeOver(std::nullopt, makeMarker("N", "V", 3)),
              GuardedWrite::stored);
    EXPECT_EQ(library.markers.fetchAll("V").size(), 1u);
    library.swings.softDelete("V");
    EXPECT_EQ(library.markers.storeOver(std::nullopt, makeMarker("O", "V", 4)), GuardedWrite::gone);
    // The one row is N, deleted along with V but still counted; O was not written.
    EXPECT_EQ(library.integer("SELECT COUNT(*) FROM marker WHERE swing_id = 'V'"), 1);
}
