/*
 * These tests run a shaft placement repository against a library database that already holds a
 * session and two swings, and check both what the repository returns and the raw table columns.
 * Placements go in through save, remove or storeOver. The tests then read them back through
 * fetchAll, or through SQL where deleted rows, times and revisions matter. Each test builds its
 * own library, so row counts and revision counters start afresh.
 */
#include "LibraryFixtures.h"
#include "Persistence/DeviceIdentity.h"
#include "Persistence/SessionRepository.h"
#include "Persistence/ShaftPlacementRepository.h"
#include "Persistence/SwingRepository.h"
#include "SwingModel/ShaftPlacementRecord.h"

#include <gtest/gtest.h>

#include <thread>

using namespace Persistence;
using namespace PersistenceTest;
using namespace SwingModel;

namespace {

struct Library : TestLibrary {
    // The base class holds the database and is constructed first, so it is ready when this member
    // takes it.
    ShaftPlacementRepository shafts{database};
    Library()
    {
        // Both swings name session S, so the session is stored before them.
        SessionRepository(database).save(makeSession("S"));
        SwingRepository(database).save(makeSwing("W", "S"));
        SwingRepository(database).save(makeSwing("V", "S", 1));
    }
    std::optional<std::string> column(const std::string& name, std::int64_t frame,
                                      const std::string& swing = "W")
    {
        // The name is pasted into the SQL as it stands, so an expression such as two joined
        // columns works as well as a plain column. A NULL comes back as nullopt.
        return text("SELECT " + name + " FROM shaft_placement WHERE id = ?",
                    {ShaftPlacementRecord::identity(swing, frame)});
    }
    // Stored times have millisecond resolution. Without a wait of more than one millisecond, two
    // writes could carry equal times and the strict comparison of updated_at with created_at would
    // fail.
    void pause() { std::this_thread::sleep_for(std::chrono::milliseconds(2)); }
};

ShaftPlacement placement(std::int64_t frame, double x, bool suggested = false)
{
    // Both points follow from x, so tests can tell placements of one frame apart by a single
    // number: 0.3 gives tops and ends at x 0.3 and about 0.4.
    return {frame, {x, 0.2}, {x + 0.1, 0.9}, suggested};
}

TEST(ShaftPlacementRepository, OneRowPerFrameKeepingItsFirstCreation)
{
    Library library;
    library.shafts.save(placement(10, 0.3, true), "W");
    auto created = library.column("created_at", 10);
    library.pause();
    library.shafts.save(placement(10, 0.4, false), "W"); // a confirmed suggestion
    EXPECT_EQ(library.integer("SELECT COUNT(*) FROM shaft_placement"), 1);
    EXPECT_EQ(library.column("created_at", 10), created);
    EXPECT_GT(*library.column("updated_at", 10), *created);
    // The expected placement has the default suggested = false, so this also shows that the second
    // save cleared the flag.
    EXPECT_EQ(library.shafts.fetchAll("W"), (std::vector<ShaftPlacement>{placement(10, 0.4)}));

    library.pause();
    library.shafts.remove("W", 10);
    EXPECT_TRUE(library.shafts.fetchAll("W").empty());
    // Joining the columns lets one comparison cover both times.
    auto deleted = library.column("deleted_at || updated_at", 10);
    library.shafts.remove("W", 10); // already deleted: its times stay
    library.shafts.remove("W", 99); // nothing there
    EXPECT_EQ(library.column("deleted_at || updated_at", 10), deleted);

    // Saving over a deleted frame revives the same row: its creation time stays and its deletion
    // mark goes.
    library.shafts.save(placement(10, 0.5), "W");
    EXPECT_EQ(library.column("created_at", 10), created);
    EXPECT_EQ(library.column("deleted_at", 10), std::nullopt);
}

TEST(ShaftPlacementRepository, ListsLivingFramesInOrderPerSwing)
{
    Library library;
    // Saved out of order on purpose. Sorted as text, 10 would come before 9, so the expected -2,
    // 9, 10 needs a numeric order.
    for (std::int64_t frame : {9, 10, -2, 0})
        library.shafts.save(placement(frame, 0.1), "W");
    // The row identity is built from swing and frame, so frame 9 of V does not overwrite frame 9
    // of W.
    library.shafts.save(placement(9, 0.7), "V");
    library.shafts.remove("W", 0);
    std::vector<std::int64_t> frames;
    for (const auto& p : library.shafts.fetchAll("W"))
        frames.push_back(p.frame);
    EXPECT_EQ(frames, (std::vector<std::int64_t>{-2, 9, 10}));
    EXPECT_EQ(library.shafts.fetchAll("V"), (std::vector<ShaftPlacement>{placement(9, 0.7)}));
    EXPECT_TRUE(library.shafts.fetchAll("NONE").empty());
}

TEST(ShaftPlacementRepository, LocalEditsCarryARevisionAboveAnyReceivedOne)
{
    Library library;
    auto device = DeviceIdentity(library.database).identifier();
    // A row the phone sync wrote, with a counter far above the local ones.
    library.insertShaftRow(ShaftPlacementRecord::identity("W", 5), "W", 5, 70, "PHONE");
    // The received row holds counter 70, so the save must write 71 and replace the phone's device
    // with the local one. The removal below counts as an edit too and takes 72.
    library.shafts.save(placement(5, 0.6), "W");
    EXPECT_EQ(library.column("revision_counter", 5), "71");
    EXPECT_EQ(library.column("revision_device", 5), device);

    library.shafts.remove("W", 5);
    EXPECT_EQ(library.column("revision_counter", 5), "72");
    // The counter is shared with the other tables.
    SessionRepository(library.database).save(makeSession("T"));
    EXPECT_EQ(library.integer("SELECT revision_counter FROM session WHERE id = 'T'"), 73);
}

} // namespace

// A write made over a frame as it was seen lands only while the swing lives and the frame holds
// what was seen; otherwise it writes nothing at all.
TEST(ShaftPlacementRepository, AWriteOverASeenFrameLandsOnlyOverIt)
{
    Library library;
    library.shafts.save(placement(10, 0.3), "W");
    // Counts deleted rows too, as the query has no filter on deleted_at.
    const auto rows = [&] { return library.integer("SELECT COUNT(*) FROM shaft_placement"); };

    // Three refusals: the frame holds 0.3 where 0.4 was seen, holds nothing where something was
    // seen, and holds something where nothing was seen. Only the second reports gone.
    EXPECT_EQ(library.shafts.storeOver("W", 10, placement(10, 0.4), placement(10, 0.5)),
              GuardedWrite::changed);
    EXPECT_EQ(library.shafts.storeOver("W", 11, placement(11, 0.4), placement(11, 0.5)),
              GuardedWrite::gone);
    EXPECT_EQ(library.shafts.storeOver("W", 10, std::nullopt, placement(10, 0.5)),
              GuardedWrite::changed);
    EXPECT_EQ(library.shafts.fetchAll("W"), std::vector{placement(10, 0.3)});

    // Now what was seen matches what is held. A seen nullopt stands for an empty frame, and a new
    // value of nullopt removes the placement, so only frame 10 is left.
    EXPECT_EQ(library.shafts.storeOver("W", 10, placement(10, 0.3), placement(10, 0.5)),
              GuardedWrite::stored);
    EXPECT_EQ(library.shafts.storeOver("W", 12, std::nullopt, placement(12, 0.6)),
              GuardedWrite::stored);
    EXPECT_EQ(library.shafts.storeOver("W", 12, placement(12, 0.6), std::nullopt),
              GuardedWrite::stored);
    EXPECT_EQ(library.shafts.fetchAll("W"), std::vector{placement(10, 0.5)});

    SwingRepository(library.database).softDelete("V");
    // Taken after the swing is deleted, so the count isolates what the two refused writes do.
    const auto before = rows();
    EXPECT_EQ(library.shafts.storeOver("V", 3, std::nullopt, placement(3, 0.6)),
              GuardedWrite::gone);
    EXPECT_EQ(library.shafts.storeOver("NO-SWING", 3, std::nullopt, placement(3, 0.6)),
              GuardedWrite::gone);
    EXPECT_EQ(rows(), before);
}
