#include "Sync/LibrarySync.h"

#include "Persistence/SwingRepository.h"
#include "SwingModel/JsonCoding.h"
#include "SyncTestSupport.h"

#include <gtest/gtest.h>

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
