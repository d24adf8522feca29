#include "Sync/LibrarySync.h"

#include "Persistence/DeviceIdentity.h"
#include "Persistence/SwingRepository.h"
#include "SwingModel/JsonCoding.h"
#include "SwingModel/RowCheck.h"
#include "SyncTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <ostream>
#include <set>

using namespace Sync;
using namespace SyncTest;

TEST(SyncPayloadJson, ShaftPlacementsMayBeAbsentButMarkersMayNot)
{
    auto p = SwingModel::decodeJsonText<SyncPayload>(R"({"sessions":[],"swings":[],"markers":[]})");
    EXPECT_TRUE(p.isEmpty());
    EXPECT_THROW(SwingModel::decodeJsonText<SyncPayload>(R"({"sessions":[],"swings":[]})"),
                 SwingModel::DecodingError);

    SyncPayload full{{session(sessionA, revision(3))},
                     {swing(swingA, sessionA, revision(4))},
                     {marker(markerA, swingA)},
                     {shaft(swingA, 7, revision(5, desk))}};
    EXPECT_EQ(full.count(), 4u);
    EXPECT_EQ(SwingModel::decodeJsonText<SyncPayload>(SwingModel::encodeJsonText(full)), full);
}

namespace {
const std::string proxyOfB = expectedProxyPath(swingB);
const std::string climbingOut = "Media/" + swingA + "/../../library.sqlite";
const std::string wrongFrame = swingA + ":shaft:5";
} // namespace

TEST(SyncPayloadChecks, RefusesRowsAPeerMustNotSend)
{
    auto bad = [](auto change) {
        SyncPayload p{{session(sessionA, revision(1))},
                      {swing(swingA, sessionA, revision(2))},
                      {marker(markerA, swingA, revision(3))},
                      {shaft(swingA, 4, revision(4))}};
        change(p);
        return payloadProblem(p);
    };
    EXPECT_EQ(bad([](SyncPayload&) {}), std::nullopt);
    EXPECT_EQ(bad([](SyncPayload& p) { p.swings[0].proxyPath = ""; }), std::nullopt);

    std::vector<std::pair<const char*, std::function<void(SyncPayload&)>>> cases = {
        {"dot-dot session id", [](SyncPayload& p) { p.sessions[0].id = std::string(".."); }},
        {"lower-case id",
         [](SyncPayload& p) {
             p.markers[0].id = std::string("2a000000-0000-4000-8000-000000000001");
         }},
        {"traversing swing id",
         [](SyncPayload& p) {
             p.swings[0].id = std::string("../../x");
             p.swings[0].proxyPath = std::string("Media/../../x/proxy.mov");
         }},
        {"swing's session id", [](SyncPayload& p) { p.swings[0].sessionID = std::string("x"); }},
        {"proxy of another swing", [](SyncPayload& p) { p.swings[0].proxyPath = proxyOfB; }},
        {"proxy outside media",
         [](SyncPayload& p) { p.swings[0].proxyPath = std::string("library.sqlite"); }},
        {"proxy climbing out", [](SyncPayload& p) { p.swings[0].proxyPath = climbingOut; }},
        {"filmstrip journal",
         [](SyncPayload& p) { p.swings[0].filmstripPath = std::string("library.sqlite-journal"); }},
        {"counter zero", [](SyncPayload& p) { p.sessions[0].revision = revision(0); }},
        {"counter huge",
         [](SyncPayload& p) {
             p.swings[0].revision = revision(std::numeric_limits<std::int64_t>::max());
         }},
        {"device not a uuid", [](SyncPayload& p) { p.markers[0].revision = revision(2, "me"); }},
        {"shaft id mismatch", [](SyncPayload& p) { p.shaftPlacements[0].id = wrongFrame; }},
        {"marker's swing id", [](SyncPayload& p) { p.markers[0].swingID = std::string("../x"); }},
    };
    for (const auto& [name, change] : cases)
        EXPECT_NE(bad(change), std::nullopt) << name;
}

TEST(LibrarySync, AnEmptyPayloadWritesNothing)
{
    Library library;
    EXPECT_EQ(library.rows().apply({}), 0);
    EXPECT_EQ(library.rows().merge({}), 0);
}

TEST(LibrarySync, AppliesRowsAsReceivedAndSkipsOrphans)
{
    Library library;
    library.put({{session(sessionA, revision(1))}, {}, {}, {}});
    auto deletedSession = session(sessionB, revision(2));
    deletedSession.deletedAt = "2024-06-01T00:00:00.000Z";
    library.put({{deletedSession}, {}, {}, {}});

    auto kept = swing(swingA, sessionB, revision(9));
    kept.updatedAt = "2020-01-01T00:00:00.000Z";
    SyncPayload incoming{{session(sessionA, revision(5))},
                         {kept, swing(swingC, "EEEEEEEE-0000-4000-8000-000000000000", revision(1))},
                         {marker(markerA, swingA), marker(markerB, swingC)},
                         {shaft(swingA, 3), shaft(swingC, 3)}};
    // 1 session + the swing of the soft-deleted session + its marker and placement.
    EXPECT_EQ(library.rows().apply(incoming), 4);
    auto stored = library.rows().payload();
    ASSERT_EQ(stored.swings.size(), 1u);
    EXPECT_EQ(stored.swings[0], kept); // revision and update time as received
    EXPECT_EQ(stored.sessions.size(), 2u);
    EXPECT_EQ(stored.markers.size(), 1u);
    EXPECT_EQ(stored.shaftPlacements.size(), 1u);
}

TEST(LibrarySync, MergeKeepsTheGreaterRevisionPerRow)
{
    Library library;
    auto local = session(sessionA, revision(5, desk));
    local.title = "Local";
    library.put({{local, session(sessionB)},
                 {swing(swingA, sessionA, revision(5, desk))},
                 {},
                 {shaft(swingA, 1)}});

    auto older = session(sessionA, revision(4));
    older.title = "Older";
    auto equal = swing(swingA, sessionA, revision(5, desk));
    equal.ordinal = 99;
    auto noRevision = session(sessionB);
    noRevision.title = "No revision";
    auto deleting = shaft(swingA, 1, revision(1));
    deleting.deletedAt = "2024-07-01T00:00:00.000Z";
    auto fresh = marker(markerA, swingA, revision(2));
    EXPECT_EQ(library.rows().incoming({{older, noRevision}, {equal}, {fresh}, {deleting}}),
              (SyncPayload{{}, {}, {fresh}, {deleting}}));
    EXPECT_EQ(library.rows().merge({{older, noRevision}, {equal}, {fresh}, {deleting}}), 2);
    auto stored = library.rows().payload();
    EXPECT_EQ(stored.sessions[0].title, "Local");
    EXPECT_EQ(stored.swings[0].ordinal, 0);
    EXPECT_EQ(stored.shaftPlacements[0].deletedAt, deleting.deletedAt);

    auto newer = session(sessionA, revision(6));
    newer.deletedAt = "2024-07-02T00:00:00.000Z";
    EXPECT_EQ(library.rows().merge({{newer}, {}, {}, {}}), 1);
    EXPECT_EQ(library.rows().payload().sessions[0].deletedAt, newer.deletedAt);
}

// The winners are chosen inside the write, so an edit saved after the caller read the library
// still beats the older incoming copy.
TEST(LibrarySync, AnEditSavedJustBeforeTheMergeIsNotLost)
{
    Library library;
    library.put({{session(sessionA, revision(1, desk))},
                 {swing(swingA, sessionA, revision(5, desk))},
                 {},
                 {}});
    // Beats the stored copy, but not the edit (counter 6 on this library's device) saved next.
    auto theirs = swing(swingA, sessionA, revision(6, "00000000-0000-4000-8000-000000000000"));
    theirs.ordinal = 7;
    auto chosen = library.rows().incoming({{}, {theirs}, {}, {}});
    ASSERT_EQ(chosen.swings.size(), 1u);

    Persistence::SwingRepository(library.database).update(swingA, [](auto& s) { s.ordinal = 1; });
    EXPECT_EQ(library.rows().merge({{}, {theirs}, {}, {}}), 0);
    EXPECT_EQ(library.rows().payload().swings[0].ordinal, 1);
}

TEST(LibrarySync, AFailingRowLeavesTheLibraryAsItWas)
{
    Library library;
    library.put({{session(sessionA, revision(1))}, {}, {}, {}});
    auto before = library.rows().payload();
    auto renamed = session(sessionA, revision(9));
    renamed.title = "Renamed";
    auto broken = swing(swingA, sessionA, revision(9));
    library.execute(
        "CREATE TRIGGER refuse BEFORE INSERT ON swing BEGIN SELECT RAISE(ABORT, 'no'); END");
    EXPECT_ANY_THROW(library.rows().merge({{renamed}, {broken}, {}, {}}));
    EXPECT_EQ(library.rows().payload(), before);
}

namespace {

// One row as stored: what it belongs to, its deletion and update times, and its revision.
struct StoredRow {
    std::string owner;
    std::optional<std::string> deletedAt;
    std::string updatedAt;
    std::optional<SwingModel::Revision> revision;
    bool operator==(const StoredRow&) const = default;
    friend void PrintTo(const StoredRow& row, std::ostream* os)
    {
        *os << row.owner << " " << row.deletedAt.value_or("living") << " " << row.updatedAt;
        if (row.revision)
            *os << " " << row.revision->counter << " " << row.revision->device;
    }
};

// Session A with the swings A and C, session B with the swing B; each swing with a living
// marker, shaft placement and pose track, the swing A also with a marker and a pose track
// deleted long ago. Every revision is this library's own.
struct OwningLibrary : Library {
    static constexpr const char* longAgo = "2023-01-01T00:00:00.000Z";
    static inline const std::string oldMarker = "2D000000-0000-4000-8000-000000000000";
    static inline const std::string oldTrack = "3D000000-0000-4000-8000-000000000000";
    const std::string self = Persistence::DeviceIdentity(database).identifier();

    OwningLibrary()
    {
        std::int64_t counter = 0;
        auto next = [&] { return revision(++counter, self); };
        put({{session(sessionA, next()), session(sessionB, next())},
             {swing(swingA, sessionA, next()), swing(swingB, sessionB, next()),
              swing(swingC, sessionA, next())},
             {},
             {}});
        for (const auto& swingID : {swingA, swingB, swingC}) {
            put({{},
                 {},
                 {marker(markerOf(swingID), swingID, next())},
                 {shaft(swingID, 3, next())}});
            insertTrackRow(trackOf(swingID), swingID);
        }
        auto old = marker(oldMarker, swingA, next());
        old.deletedAt = old.updatedAt = longAgo;
        put({{}, {}, {old}, {}});
        insertTrackRow(oldTrack, swingA, longAgo);
    }

    static std::string markerOf(const std::string& swingID) { return "2" + swingID.substr(1); }
    static std::string trackOf(const std::string& swingID) { return "3" + swingID.substr(1); }
    // The living rows of a swing.
    static std::set<std::string> rowsOf(const std::string& swingID)
    {
        return {markerOf(swingID), SwingModel::ShaftPlacementRecord::identity(swingID, 3),
                trackOf(swingID)};
    }

    // Every row of every table by its identifier.
    std::map<std::string, StoredRow> stored()
    {
        std::map<std::string, StoredRow> all;
        const std::vector<std::pair<std::string, std::string>> tables = {
            {"session", "''"},
            {"swing", "session_id"},
            {"marker", "swing_id"},
            {"shaft_placement", "swing_id"},
            {"pose_track", "swing_id"}};
        database.writer().read([&](Persistence::Connection& c) {
            for (const auto& [table, owner] : tables) {
                const auto revisionColumns = table == "pose_track"
                                                 ? ", NULL AS counter, NULL AS device"
                                                 : ", revision_counter AS counter, revision_device "
                                                   "AS device";
                c.forEachRow("SELECT id, " + owner + " AS owner, deleted_at, updated_at" +
                                 revisionColumns + " FROM " + table,
                             {}, [&](const Persistence::Row& row) {
                                 StoredRow r{row.text("owner"), row.optionalText("deleted_at"),
                                             row.text("updated_at"), std::nullopt};
                                 if (auto counter = row.optionalInt64("counter"))
                                     r.revision = revision(*counter, row.text("device"));
                                 all[row.text("id")] = r;
                             });
            }
        });
        return all;
    }
};

const std::string deletedOnThePhone = "2024-08-01T10:00:00.000Z";

template <class Record> Record deletedOnPhone(Record record)
{
    record.revision = revision(40);
    record.deletedAt = record.updatedAt = deletedOnThePhone;
    return record;
}

} // namespace

// A deletion the phone brings takes every living row of the session or swing along in the
// merge's own transaction, at one time and on one revision newer than every row stored, as a
// deletion in the window does; rows deleted before keep their times, and nothing else changes.
// An undeletion arriving later brings back what the deletion took, on one revision newer than
// the deletion's, and nothing else: a swing the phone deleted on its own stays deleted.
TEST(LibrarySync, APhonesDeletionTakesTheRowsItOwnsAlongAndItsUndeletionBringsThemBack)
{
    auto newerMarker = marker(OwningLibrary::markerOf(swingA), swingA, revision(39));
    newerMarker.label = "Top";
    auto rowsOfSessionA = OwningLibrary::rowsOf(swingA);
    rowsOfSessionA.merge(OwningLibrary::rowsOf(swingC));
    rowsOfSessionA.insert({swingA, swingC});
    auto rowsOfSwingC = OwningLibrary::rowsOf(swingC);
    rowsOfSwingC.insert(swingC);
    const auto deletedSwing = deletedOnPhone(swing(swingA, sessionA));
    const auto deletedSession = deletedOnPhone(session(sessionA));

    struct Case {
        const char* name;
        SyncPayload offer;
        std::string owner;           // the row the phone deleted, then brought back
        std::set<std::string> taken; // the living rows its deletion takes along
        std::set<std::string> back;  // the rows its undeletion brings back
    };
    const std::vector<Case> cases = {
        {"swing",
         {{}, {deletedSwing}, {}, {}},
         swingA,
         OwningLibrary::rowsOf(swingA),
         OwningLibrary::rowsOf(swingA)},
        {"swing and a newer living marker of it",
         {{}, {deletedSwing}, {newerMarker}, {}},
         swingA,
         OwningLibrary::rowsOf(swingA),
         OwningLibrary::rowsOf(swingA)},
        {"session", {{deletedSession}, {}, {}, {}}, sessionA, rowsOfSessionA, rowsOfSessionA},
        {"session and one of its swings",
         {{deletedSession}, {deletedSwing}, {}, {}},
         sessionA,
         rowsOfSessionA,
         rowsOfSwingC},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OwningLibrary library;
        const auto before = library.stored();
        ASSERT_EQ(library.rows().merge(c.offer), static_cast<std::int64_t>(c.offer.count()));
        const auto after = library.stored();
        ASSERT_EQ(after.size(), before.size());

        // The deletion's time and revision: one more than every counter stored, the phone's
        // deletion included, on this library's device, so it travels back to the phone.
        const auto stamp = after.at(OwningLibrary::markerOf(swingA));
        ASSERT_TRUE(stamp.deletedAt);
        EXPECT_EQ(stamp.updatedAt, *stamp.deletedAt);
        EXPECT_EQ(stamp.revision, revision(41, library.self));

        for (const auto& [id, row] : after) {
            SCOPED_TRACE(id);
            auto expected = before.at(id);
            if (id == c.owner || (id == swingA && !c.offer.swings.empty())) {
                expected.deletedAt = expected.updatedAt = deletedOnThePhone;
                expected.revision = revision(40);
            } else if (c.taken.contains(id)) {
                expected.deletedAt = expected.updatedAt = *stamp.deletedAt;
                if (expected.revision)
                    expected.revision = stamp.revision;
            }
            EXPECT_EQ(row, expected);
        }

        // The phone takes the deletion back later.
        SyncPayload undeletion;
        if (c.owner == sessionA)
            undeletion.sessions.push_back(session(sessionA, revision(60)));
        else
            undeletion.swings.push_back(swing(swingA, sessionA, revision(60)));
        ASSERT_EQ(library.rows().merge(undeletion), 1);
        const auto restored = library.stored();
        const auto& owner = restored.at(c.owner);
        EXPECT_EQ(owner.deletedAt, std::nullopt);
        EXPECT_EQ(owner.revision, revision(60));
        const auto& brought = restored.at(*c.back.begin());
        EXPECT_EQ(brought.revision, revision(61, library.self));
        for (const auto& [id, row] : restored) {
            SCOPED_TRACE(id);
            auto expected = after.at(id);
            if (id == c.owner) {
                expected = owner;
            } else if (c.back.contains(id)) {
                expected = before.at(id);
                expected.updatedAt = brought.updatedAt;
                if (expected.revision)
                    expected.revision = brought.revision;
            }
            EXPECT_EQ(row, expected);
        }
    }
}

// A deletion that loses to the library's own newer copy takes nothing.
TEST(LibrarySync, ALosingDeletionTakesNothing)
{
    OwningLibrary library;
    const auto before = library.stored();
    auto stale = deletedOnPhone(swing(swingA, sessionA));
    stale.revision = revision(2);
    EXPECT_EQ(library.rows().merge({{}, {stale}, {}, {}}), 0);
    EXPECT_EQ(library.stored(), before);
}

// At the largest counter a door takes, the library can stamp nothing of its own: a deletion
// that would take rows along, or an undeletion that would bring them back, is refused whole, its
// owner's row too, and the rest of the payload is taken. Nothing is stored half.
TEST(LibrarySync, ADeletionOrUndeletionThatCannotStampItsRowsIsRefusedWhole)
{
    const auto last = revision(SwingModel::RowCheck::maximumRevisionCounter);
    auto title = session(sessionB, revision(70));
    title.title = "Renamed on the phone";
    struct Case {
        const char* name;
        std::function<void(OwningLibrary&)> before; // what the library did first
        SyncPayload offer;
    };
    auto deletion = deletedOnPhone(swing(swingA, sessionA));
    deletion.revision = last;
    auto sessionDeletion = deletedOnPhone(session(sessionA));
    sessionDeletion.revision = last;
    // A swing the library deleted, brought back by the phone at the largest counter with a
    // marker there too.
    auto largestMarker = marker(markerA, swingB, last);
    const std::vector<Case> cases = {
        {"swing deleted", {}, {{title}, {deletion}, {}, {}}},
        {"session deleted", {}, {{sessionDeletion, title}, {}, {}, {}}},
        {"swing brought back",
         [](OwningLibrary& l) { Persistence::SwingRepository(l.database).softDelete(swingA); },
         {{title}, {swing(swingA, sessionA, revision(80))}, {largestMarker}, {}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OwningLibrary library;
        if (c.before)
            c.before(library);
        const auto before = library.stored();
        const auto taken = static_cast<std::int64_t>(c.offer.count()) - 1;
        EXPECT_EQ(library.rows().merge(c.offer), taken);
        auto after = library.stored();
        EXPECT_EQ(after.at(sessionB).revision, revision(70));
        auto expected = before;
        expected[sessionB] = after.at(sessionB);
        if (!c.offer.markers.empty())
            expected[markerA] = after.at(markerA);
        EXPECT_EQ(after, expected);

        // Reopened, the library holds the same.
        auto reopened = Persistence::LibraryDatabase::open(library.file);
        reopened.migrate();
        EXPECT_EQ(Sync::LibrarySync(reopened).payload(), library.rows().payload());
    }
}
