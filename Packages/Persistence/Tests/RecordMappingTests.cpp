/*
 * Checks how session, swing and shaft records turn into database rows and back. Records go in
 * through storeRecord or a repository, damage is put in with plain SQL, and readSwing and
 * readSession show what the mapping makes of the row. Reading is lenient: a damaged value is
 * replaced by a default or read as absent. Writing is strict: a value without a JSON form throws
 * and leaves the stored row alone. A column of the wrong storage type is beyond repair and makes
 * the row unreadable.
 */
#include "LibraryFixtures.h"
#include "Persistence/DatabaseError.h"
#include "Persistence/RecordMapping.h"
#include "Persistence/SessionRepository.h"
#include "Persistence/SwingRepository.h"
#include "SwingModel/JsonCoding.h"

#include <gtest/gtest.h>

#include <limits>

using namespace Persistence;
using namespace PersistenceTest;
using namespace SwingModel;

namespace {

// Reads one row through the record mapping without a repository in between. The id must exist,
// since the result is dereferenced unchecked.
SwingRecord readSwing(TestLibrary& library, const std::string& id)
{
    return *library.database.writer().read([&](Connection& c) {
        return RecordQuery<SwingRecord>::all().filter("id = ?", {id}).fetchOne(c);
    });
}

// Deleted sessions are found as well: the round-trip test reads back one that has deletedAt set.
SessionRecord readSession(TestLibrary& library, const std::string& id)
{
    return *library.database.writer().read([&](Connection& c) {
        return RecordQuery<SessionRecord>::all().filter("id = ?", {id}).fetchOne(c);
    });
}

TEST(RecordMapping, EveryFieldSurvivesTheRoundTrip)
{
    TestLibrary library;
    auto session = makeSession("S", "2024-05-01T08:00:00.000Z");
    // Quotes and a semicolon would break the statement if the text were pasted into the SQL
    // instead of bound.
    session.notes = "windy; \"quotes\" and 'apostrophes'";
    session.sourceBookmark = "Ym9va21hcms=";
    session.sourceFingerprint = SourceFingerprint{123456789, 5400, *FrameDuration::make(1, 60),
                                                  *DisplaySize::make(3840, 2160)};
    session.impactOffsetFrames = -3;
    SimProfile profile;
    profile.name = "Bay 4";
    profile.authoredWidth = 1920;
    profile.authoredHeight = 1080;
    session.simProfile = profile;
    session.coaching =
        CoachingReport{1, "model", "Keep the head still.", {}, "2024-05-02T10:00:00.000Z"};
    session.deletedAt = "2024-06-01T00:00:00.000Z";
    session.revision = Revision{7, "DEVICE"};

    auto swing = makeSwing("W", "S", 3);
    swing.view = ViewAngle::downTheLine;
    swing.color = ColorInfo{ColorInfo::TransferFunction::hlg, "ITU_R_2020", true};
    // Left empty so that an absent optional makes the round trip too.
    swing.filmstripPath.reset();
    swing.impactDetectedFrame = 41;
    // False must come back as false and not as absent, which an optional could confuse.
    swing.impactSoundsLikeContact = false;
    swing.impactIsInferred = true;
    swing.club = Club::sevenIron;
    swing.shotData = ShotData::unattributed(ShotData::Attribution::Reason::noProfile);
    swing.coaching = session.coaching;
    swing.revision = Revision{8, "DEVICE"};

    auto shaft = ShaftPlacementRecord(ShaftPlacementRecord::identity("W", 12), "W",
                                      ShaftPlacement{12, {0.25, 0.5}, {0.75, 0.125}, true},
                                      Revision{9, "PHONE"}, "c", "u", std::nullopt);

    // storeRecord writes the records as they are, so the revisions 7, 8 and 9 come back unchanged,
    // whereas a repository's save would stamp new ones. Parents go first because the references
    // are enforced.
    library.database.writer().write([&](Connection& c) {
        storeRecord(c, session);
        storeRecord(c, swing);
        storeRecord(c, makeMarker("M", "W", 5));
        storeRecord(c, shaft);
    });
    EXPECT_EQ(readSession(library, "S"), session);
    EXPECT_EQ(readSwing(library, "W"), swing);
    auto storedShaft = library.database.writer().read(
        [](Connection& c) { return RecordQuery<ShaftPlacementRecord>::all().fetchOne(c); });
    EXPECT_EQ(storedShaft, shaft);

    // The stored texts are the raw values and the documents' compact JSON.
    EXPECT_EQ(library.text("SELECT view || ' ' || transfer_function || ' ' || club FROM swing"),
              "dtl hlg sevenIron");
    EXPECT_EQ(library.text("SELECT annotations_json FROM swing"),
              R"({"schemaVersion":1,"annotations":[]})");
    // Whole numbers in the transform keep their fraction in the text, 1080.0 and not 1080.
    EXPECT_EQ(library.text("SELECT preferred_transform FROM swing"),
              "[0.0,1.0,-1.0,0.0,1080.0,0.0]");
}

// Each case overwrites some columns of an otherwise good row and checks the value that the reader
// puts in their place. A repair replaces a damaged pair as a whole: a duration of 0/600 becomes
// 1/30, not 1/600, and 4294967296 is 2 to the power of 32, one more than 32 bits can hold.
TEST(RecordMapping, DamagedSwingRowsReadWithTheirRepairs)
{
    TestLibrary library;
    library.insertSessionRow("S");
    library.insertSwingRow("W", "S");
    struct Case {
        const char* name;
        const char* assignment;
        std::function<void(const SwingRecord&)> check;
    };
    const auto original = readSwing(library, "W");
    const Case cases[] = {
        {"zero frame duration value", "frame_duration_value = 0, frame_duration_timescale = 600",
         [](const SwingRecord& s) { EXPECT_EQ(s.frameDuration, *FrameDuration::make(1, 30)); }},
        {"timescale beyond 32 bits",
         "frame_duration_value = 1, frame_duration_timescale = 4294967296",
         [](const SwingRecord& s) { EXPECT_EQ(s.frameDuration, *FrameDuration::make(1, 30)); }},
        {"zero width", "display_width = 0, display_height = 1080",
         [](const SwingRecord& s) { EXPECT_EQ(s.displaySize, *DisplaySize::make(1920, 1080)); }},
        {"transform not JSON", "preferred_transform = 'rotate please'",
         [&](const SwingRecord& s) {
             // The default is the identity transform, and the columns beside the damaged one keep
             // their values.
             EXPECT_EQ(s.preferredTransform, (std::vector<double>{1, 0, 0, 1, 0, 0}));
             EXPECT_EQ(s.proxyPath, original.proxyPath);
             EXPECT_EQ(s.frameDuration, original.frameDuration);
         }},
        {"four-number transform kept", "preferred_transform = '[2,0,0,2]'",
         [](const SwingRecord& s) {
             // A JSON list of numbers is taken as it is, even when it does not have six entries.
             EXPECT_EQ(s.preferredTransform, (std::vector<double>{2, 0, 0, 2}));
         }},
        {"annotations not JSON", "annotations_json = '{broken', annotations_schema_version = 9",
         [](const SwingRecord& s) {
             // The version column's 9 is dropped along with the broken text, so the empty document
             // has version 1.
             EXPECT_EQ(s.annotations, (AnnotationDocument{1, {}}));
         }},
        {"unknown texts", "view = 'sideways', transfer_function = 'dolby', club = 'spoon'",
         [](const SwingRecord& s) {
             EXPECT_EQ(s.view, ViewAngle::unknown);
             EXPECT_EQ(s.color.transferFunction, ColorInfo::TransferFunction::sdr);
             EXPECT_EQ(s.club, std::nullopt);
         }},
        {"documents that do not decode", "shot_data = '[]', coaching = '{\"version\":1}'",
         [](const SwingRecord& s) {
             // Both texts are valid JSON, but one is a list instead of an object and the other
             // lacks the report's remaining parts.
             EXPECT_EQ(s.shotData, std::nullopt);
             EXPECT_EQ(s.coaching, std::nullopt);
         }},
        {"half a revision", "revision_counter = 5, revision_device = NULL",
         [](const SwingRecord& s) { EXPECT_EQ(s.revision, std::nullopt); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new row for each case keeps one case's damage out of the next, and the UPDATE needs no
        // WHERE because this is the sole swing.
        library.execute("DELETE FROM swing");
        library.insertSwingRow("W", "S");
        library.execute(std::string("UPDATE swing SET ") + c.assignment);
        c.check(readSwing(library, "W"));
    }

    // Writing a repaired record back stores the empty document in full.
    library.execute("UPDATE swing SET annotations_json = 'nope', annotations_schema_version = 4");
    SwingRepository(library.database).save(readSwing(library, "W"));
    EXPECT_EQ(
        library.text("SELECT annotations_json || ' ' || annotations_schema_version FROM swing"),
        R"({"schemaVersion":1,"annotations":[]} 1)");
}

// The first text is no JSON at all and the second is an object without the needed fields; both
// read as absent. Saving writes the record as it was read, so the damaged texts are replaced by
// NULL and cannot be recovered afterwards.
TEST(RecordMapping, ADamagedSessionDocumentReadsAbsentAndIsClearedOnSave)
{
    TestLibrary library;
    library.insertSessionRow("S");
    library.execute("UPDATE session SET sim_profile = 'not a profile', source_fingerprint = '{}'");
    auto session = readSession(library, "S");
    EXPECT_EQ(session.simProfile, std::nullopt);
    EXPECT_EQ(session.sourceFingerprint, std::nullopt);
    session.revision.reset();
    SessionRepository(library.database).save(session);
    EXPECT_EQ(library.integer("SELECT COUNT(*) FROM session WHERE sim_profile IS NULL AND "
                              "source_fingerprint IS NULL"),
              1);
}

// NaN and infinity have no JSON form. The test puts them into an existing swing, a new swing and a
// session, the last by save and by update, and finds the same rows afterwards.
TEST(RecordMapping, ADocumentWithoutJsonFormFailsTheSaveAndKeepsTheRow)
{
    TestLibrary library;
    SessionRepository sessions(library.database);
    SwingRepository swings(library.database);
    auto session = makeSession("S");
    SimProfile profile;
    profile.name = "Bay";
    session.simProfile = profile;
    sessions.save(session);
    swings.save(makeSwing("W", "S"));
    // In SQL, joining with NULL gives NULL, so the session needs a profile for this text to show
    // its update time and counter.
    auto beforeSession =
        library.text("SELECT sim_profile || updated_at || revision_counter FROM session");
    auto beforeSwing = library.text("SELECT preferred_transform || updated_at FROM swing");

    auto badSwing = makeSwing("W", "S");
    badSwing.preferredTransform = {1, 0, 0, 1, std::numeric_limits<double>::quiet_NaN(), 0};
    EXPECT_THROW(swings.save(badSwing), EncodingError);
    // A new id, so a row written before the encoding failed would raise the swing count to 2.
    auto badNew = makeSwing("W2", "S");
    badNew.preferredTransform = {std::numeric_limits<double>::infinity()};
    EXPECT_THROW(swings.save(badNew), EncodingError);

    auto badSession = session;
    // The NaN sits deep inside the profile, in a field's rectangle. The profile is stored as one
    // document, so a single such number fails it entirely.
    SimField field{"F", "Carry", "yd", SimFieldKind::integer({1, 3}),
                   NormalizedRect{0.1, std::nan(""), 0.2, 0.1}};
    badSession.simProfile->fields.push_back(field);
    EXPECT_THROW(sessions.save(badSession), EncodingError);
    // The change itself succeeds here; the encoding after it throws.
    EXPECT_THROW(
        sessions.update("S", [&](SessionRecord& s) { s.simProfile = badSession.simProfile; }),
        EncodingError);

    EXPECT_EQ(library.text("SELECT sim_profile || updated_at || revision_counter FROM session"),
              beforeSession);
    EXPECT_EQ(library.text("SELECT preferred_transform || updated_at FROM swing"), beforeSwing);
    EXPECT_EQ(library.integer("SELECT COUNT(*) FROM swing"), 1);
    EXPECT_EQ(sessions.fetch("S")->simProfile, profile);
}

TEST(RecordMapping, ARowAForeignWriterLeftUnreadableDoesNotHideTheOthers)
{
    TestLibrary library;
    library.insertSessionRow("S");
    library.insertSwingRow("GOOD", "S");
    library.insertSwingRow("BAD", "S");
    // Only a foreign writer could do this: the schema keeps NULL out, a type change does not.
    library.execute("UPDATE swing SET proxy_path = x'00ff' WHERE id = 'BAD'");
    // The proxy path of BAD is a blob now, which has no repair. A list leaves such a row out,
    // while a fetch by its id throws, so the caller can tell it from a missing row.
    auto swings = SwingRepository(library.database).fetchAll("S");
    ASSERT_EQ(swings.size(), 1u);
    EXPECT_EQ(swings[0].id, "GOOD");
    EXPECT_THROW(SwingRepository(library.database).fetch("BAD"), DatabaseError);
}

} // namespace
