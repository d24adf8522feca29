#include "Sync/SyncSession.h"

#include "LoopbackSupport.h"
#include "Persistence/MarkerRepository.h"
#include "Persistence/RecordMapping.h"
#include "SwingModel/RowCheck.h"
#include "SyncTestSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

using namespace Sync;
using namespace SyncTest;
using namespace std::chrono_literals;

namespace {

const std::string code = "271828";

// Every row of a library, deleted ones too, by identifier.
struct Everything {
    std::map<std::string, SwingModel::SessionRecord> sessions;
    std::map<std::string, SwingModel::SwingRecord> swings;
    std::map<std::string, SwingModel::MarkerRecord> markers;
    std::map<std::string, SwingModel::ShaftPlacementRecord> shafts;
    // A pose track's columns but its deletion and update times, then those two.
    struct Track {
        std::string body;
        std::optional<std::string> deletedAt;
        std::string updatedAt;
        bool operator==(const Track&) const = default;
    };
    std::map<std::string, Track> tracks;
    bool operator==(const Everything&) const = default;

    static Everything of(const Persistence::LibraryDatabase& database)
    {
        Everything all;
        database.writer().read([&](Persistence::Connection& c) {
            auto byID = [&](auto& into, auto query) {
                for (auto& record : query.fetchAll(c))
                    into.insert_or_assign(record.id, record);
            };
            using Persistence::RecordQuery;
            byID(all.sessions, RecordQuery<SwingModel::SessionRecord>::all());
            byID(all.swings, RecordQuery<SwingModel::SwingRecord>::all());
            byID(all.markers, RecordQuery<SwingModel::MarkerRecord>::all());
            byID(all.shafts, RecordQuery<SwingModel::ShaftPlacementRecord>::all());
            c.forEachRow("SELECT id, quote(created_at) || quote(swing_id) || "
                         "quote(model_identifier) || quote(detected_frame_count) || "
                         "quote(frames_json) AS body, deleted_at, updated_at FROM pose_track",
                         {}, [&](const Persistence::Row& row) {
                             all.tracks[row.text("id")] = {row.text("body"),
                                                           row.optionalText("deleted_at"),
                                                           row.text("updated_at")};
                         });
        });
        return all;
    }

    bool isDeleted(const std::string& id) const
    {
        auto deletedIn = [&](const auto& rows) {
            auto it = rows.find(id);
            return it != rows.end() && it->second.deletedAt.has_value();
        };
        return deletedIn(sessions) || deletedIn(swings) || deletedIn(markers) ||
               deletedIn(shafts) || deletedIn(tracks);
    }

    // The rows named living again, at `updatedAt` and on `revision` where they carry one.
    Everything broughtBack(const std::set<std::string>& ids, const std::string& updatedAt,
                           const SwingModel::Revision& revision) const
    {
        auto copy = *this;
        auto bring = [&](auto& rows) {
            for (auto& entry : rows) {
                if (!ids.contains(entry.first))
                    continue;
                auto& row = entry.second;
                row.deletedAt = std::nullopt;
                row.updatedAt = updatedAt;
                if constexpr (requires { row.revision; })
                    row.revision = revision;
            }
        };
        bring(copy.sessions);
        bring(copy.swings);
        bring(copy.markers);
        bring(copy.shafts);
        bring(copy.tracks);
        return copy;
    }
};

// The computer's library: session A with the swings A and C, session B with the swing B; each
// swing with three markers, two shaft placements and a pose track; swing A also with a marker
// the golfer deleted on its own. Every revision is this library's own.
struct Desk : Library {
    static inline const std::string ownMarker = "2E000000-0000-4000-8000-00000000000E";

    Desk()
    {
        std::int64_t counter = 0;
        auto next = [&] { return revision(++counter, desk); };
        put({{session(sessionA, next()), session(sessionB, next())},
             {swing(swingA, sessionA, next()), swing(swingB, sessionB, next()),
              swing(swingC, sessionA, next())},
             {},
             {}});
        for (const auto& swingID : {swingA, swingB, swingC}) {
            SyncPayload rows;
            for (int n = 0; n < 3; ++n) {
                auto m = marker(rowOf(swingID, "2", n), swingID, next());
                m.frame = 10 + n;
                rows.markers.push_back(m);
            }
            rows.shaftPlacements = {shaft(swingID, 3, next()), shaft(swingID, 9, next())};
            put(rows);
            insertTrackRow(rowOf(swingID, "3", 0), swingID);
        }
        put({{}, {}, {marker(ownMarker, swingA, next())}, {}});
        Persistence::MarkerRepository(database).softDelete(ownMarker);
    }

    // A row of a swing: `kind` then the swing's identifier with its last digit `n`.
    static std::string rowOf(const std::string& swingID, const std::string& kind, int n)
    {
        auto id = kind + swingID.substr(1);
        id.back() = static_cast<char>('0' + n);
        return id;
    }
    // The living rows of a swing.
    static std::set<std::string> rowsOf(const std::string& swingID)
    {
        return {rowOf(swingID, "2", 0),
                rowOf(swingID, "2", 1),
                rowOf(swingID, "2", 2),
                SwingModel::ShaftPlacementRecord::identity(swingID, 3),
                SwingModel::ShaftPlacementRecord::identity(swingID, 9),
                rowOf(swingID, "3", 0)};
    }
};

// As a phone deletes or brings back a swing or session: its own row alone, on the phone's next
// counter.
void phoneSets(const Library& phoneLibrary, const std::string& table, const std::string& id,
               std::optional<std::string> deletedAt, std::int64_t counter = 0)
{
    phoneLibrary.database.writer().write([&](Persistence::Connection& c) {
        if (counter == 0)
            counter = *c.fetchInt64("SELECT MAX(revision_counter) FROM (SELECT revision_counter "
                                    "FROM session UNION ALL SELECT revision_counter FROM swing "
                                    "UNION ALL SELECT revision_counter FROM marker UNION ALL "
                                    "SELECT revision_counter FROM shaft_placement)") +
                      1;
        c.execute("UPDATE " + table +
                      " SET deleted_at = ?, updated_at = ?, revision_counter = ?, "
                      "revision_device = ? WHERE id = ?",
                  {deletedAt, deletedAt.value_or("2024-09-01T10:00:00.000Z"), counter, phone, id});
    });
}

// One sync over TLS on loopback, the phone dialling, with the frames both sides speak.
void sync(const Library& phoneLibrary, const Library& deskLibrary)
{
    Loopback loopback(code);
    auto deskSide = std::async(std::launch::async, [&] {
        auto connection = loopback.next();
        if (!connection)
            throw std::runtime_error("nothing connected");
        connection->start(10s);
        FramedChannel channel(*connection);
        SyncSession::exchangeAsResponder(channel, deskLibrary.database, deskLibrary.root(), false);
        connection->close();
    });
    auto connection = SyncConnection::connect("127.0.0.1", loopback.port(), code);
    FramedChannel channel(*connection);
    SyncSession::exchangeAsInitiator(channel, phoneLibrary.database, phoneLibrary.root(), false);
    deskSide.get();
}

// A computer and a phone that met once: the phone holds every row of the computer.
struct Met {
    Desk deskLibrary;
    Library phoneLibrary;
    Met() { sync(phoneLibrary, deskLibrary); }

    // The computer's library as it opens next.
    Everything reopened() const
    {
        auto database = Persistence::LibraryDatabase::open(deskLibrary.file);
        database.migrate();
        return Everything::of(database);
    }
};

struct Owner {
    const char* name;
    std::string table;
    std::string id;
    std::set<std::string> taken; // every row its deletion takes along
};

std::vector<Owner> owners()
{
    auto ofSession = Desk::rowsOf(swingA);
    ofSession.merge(Desk::rowsOf(swingC));
    ofSession.insert({swingA, swingC});
    return {{"swing", "swing", swingA, Desk::rowsOf(swingA)},
            {"session", "session", sessionA, ofSession}};
}

} // namespace

// The phone deletes a swing or a session, then brings it back, each time its own row alone:
// every row the deletion took on the computer comes back as it was, on one revision of the
// computer's that beats the deletion's on both sides, and the marker the golfer deleted on its
// own stays deleted. The phone ends with the same rows, and so does the library reopened.
TEST(PhoneUndeletion, BringsBackExactlyWhatTheDeletionTook)
{
    for (const auto& owner : owners()) {
        SCOPED_TRACE(owner.name);
        const Met met;
        const auto& [deskLibrary, phoneLibrary] = met;
        const auto before = Everything::of(deskLibrary.database);

        phoneSets(phoneLibrary, owner.table, owner.id, "2024-08-01T10:00:00.000Z");
        sync(phoneLibrary, deskLibrary);
        const auto deleted = Everything::of(deskLibrary.database);
        const auto& stamp = deleted.markers.at(Desk::rowOf(swingA, "2", 0));
        ASSERT_TRUE(stamp.deletedAt && stamp.revision);
        for (const auto& id : owner.taken)
            EXPECT_TRUE(deleted.isDeleted(id)) << id;

        phoneSets(phoneLibrary, owner.table, owner.id, std::nullopt);
        sync(phoneLibrary, deskLibrary);
        const auto after = Everything::of(deskLibrary.database);
        const auto& brought = after.markers.at(Desk::rowOf(swingA, "2", 0));
        ASSERT_TRUE(brought.revision);
        EXPECT_EQ(brought.revision->device, stamp.revision->device);
        EXPECT_GT(*brought.revision, *stamp.revision);

        auto expected = before.broughtBack(owner.taken, brought.updatedAt, *brought.revision);
        // The owner's row is the phone's.
        if (owner.table == "swing")
            expected.swings.at(owner.id) = after.swings.at(owner.id);
        else
            expected.sessions.at(owner.id) = after.sessions.at(owner.id);
        EXPECT_EQ(after, expected);
        EXPECT_TRUE(after.markers.at(Desk::ownMarker).deletedAt);

        EXPECT_EQ(met.reopened(), after);
        auto onPhone = Everything::of(phoneLibrary.database);
        onPhone.tracks = after.tracks; // a phone is never offered pose tracks
        EXPECT_EQ(onPhone, after);
    }
}

// The phone deletes a swing or a session at the largest counter a door takes: the computer can
// stamp none of the rows the deletion would take, so it refuses the deletion whole and keeps
// every row as it was, after the sync and after reopening; the sync itself goes through.
TEST(PhoneUndeletion, ADeletionWhoseRowsCannotBeStampedIsRefusedWhole)
{
    for (const auto& owner : owners()) {
        SCOPED_TRACE(owner.name);
        const Met met;
        const auto& [deskLibrary, phoneLibrary] = met;
        const auto before = Everything::of(deskLibrary.database);

        phoneSets(phoneLibrary, owner.table, owner.id, "2024-08-01T10:00:00.000Z",
                  SwingModel::RowCheck::maximumRevisionCounter);
        sync(phoneLibrary, deskLibrary);
        EXPECT_EQ(Everything::of(deskLibrary.database), before);

        EXPECT_EQ(met.reopened(), before);
    }
}
