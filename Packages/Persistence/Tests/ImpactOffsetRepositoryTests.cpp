/*
 * Checks what happens to the impact markers of a session when its impact offset is changed. Each
 * test builds a library with one session and a few swings, calls apply, and compares the returned
 * tallies and the stored rows. A marker moves if it sits where the old offset would have put it,
 * or if normalising is asked for, and the target is held inside the swing. The remaining tests
 * cover absent or deleted sessions and a failure half way through.
 */
#include "LibraryFixtures.h"
#include "Persistence/DatabaseError.h"
#include "Persistence/ImpactOffsetRepository.h"
#include "Persistence/MarkerRepository.h"
#include "Persistence/SessionRepository.h"
#include "Persistence/SwingRepository.h"

#include <gtest/gtest.h>

#include <limits>

using namespace Persistence;
using namespace PersistenceTest;
using namespace SwingModel;
using Outcome = ImpactOffsetRepository::Outcome;

constexpr auto most = std::numeric_limits<std::int64_t>::max();
constexpr auto least = std::numeric_limits<std::int64_t>::min();

namespace {

// A missing detected frame and a missing marker are separate cases, and apply counts either as
// skipped.
struct SwingSetup {
    std::string id;
    std::optional<std::int64_t> detected;
    std::optional<std::int64_t> marker; // the "Impact" marker's frame, when there is one
    std::int64_t frames = 100;
};

// The TestLibrary base is built first, so database is ready when offsets is initialised from it.
struct Library : TestLibrary {
    ImpactOffsetRepository offsets{database};
    Library(std::optional<std::int64_t> previousOffset, const std::vector<SwingSetup>& swings)
    {
        auto session = makeSession("S");
        session.impactOffsetFrames = previousOffset;
        SessionRepository(database).save(session);
        std::int64_t ordinal = 0;
        for (const auto& s : swings) {
            auto swing = makeSwing(s.id, "S", ordinal++);
            swing.sourceStartFrame = 1000;
            // The end frame is inclusive: 100 frames from 1000 end at 1099. Detected and marker
            // frames count from the swing's start, so they are valid from 0 to 99.
            swing.sourceEndFrame = 1000 + s.frames - 1;
            swing.impactDetectedFrame = s.detected;
            SwingRepository(database).save(swing);
            if (s.marker)
                MarkerRepository(database).save(makeMarker("M-" + s.id, s.id, *s.marker));
        }
    }
    // Call this only for a swing that has a marker, because the missing row is not handled.
    std::int64_t marker(const std::string& swing)
    {
        return *integer("SELECT frame FROM marker WHERE swing_id = ?", {swing});
    }
    std::optional<std::int64_t> sessionOffset()
    {
        return integer("SELECT impact_offset_frames FROM session");
    }
};

// With a strike detected at 40 and an old offset of 2, a marker at 42 is following and moves to 45
// when the offset becomes 5. One at 50 was placed by hand and stays, unless normalising is on.
TEST(ImpactOffsetRepository, CalibrationMovesMarkersThatFollowedTheOldOffsetOnly)
{
    struct Case {
        const char* name;
        std::optional<std::int64_t> previous;
        SwingSetup swing;
        std::int64_t offset;
        bool normalising;
        Outcome outcome;
        std::int64_t markerAfter;
    };
    // The outcome's four numbers are markers moved, markers left as pinned, targets clamped, and
    // swings skipped. Clamping is counted even without a move: 3 - 5 and 3 - 10 both clamp to 0,
    // so that marker follows but is already there. The old position is clamped before it is
    // compared as well: 40 plus the largest integer becomes 99, so a marker at 99 follows and
    // moves to 43.
    const Case cases[] = {
        {"follows the offset", 2, {"W", 40, 42}, 5, false, {1, 0, 0, 0}, 45},
        {"placed by hand stays", 2, {"W", 40, 50}, 5, false, {0, 1, 0, 0}, 50},
        {"normalising moves a hand-placed marker", 2, {"W", 40, 50}, 5, true, {1, 0, 0, 0}, 45},
        {"no previous offset pins", std::nullopt, {"W", 40, 40}, 5, false, {0, 1, 0, 0}, 40},
        {"no previous offset, normalising", std::nullopt, {"W", 40, 40}, 5, true, {1, 0, 0, 0}, 45},
        {"clamped to the first frame", 0, {"W", 3, 3}, -10, false, {1, 0, 1, 0}, 0},
        {"clamped and already there", -5, {"W", 3, 0}, -10, false, {0, 0, 1, 0}, 0},
        {"clamped to the last frame", 0, {"W", 97, 97}, 8, false, {1, 0, 1, 0}, 99},
        {"already in place", 2, {"W", 40, 45}, 5, true, {0, 0, 0, 0}, 45},
        {"no detected impact", 2, {"W", std::nullopt, 42}, 5, true, {0, 0, 0, 1}, 42},
        // Numbers from a damaged library or a phone: sums past the 64-bit range stop at its
        // ends and are clamped into the swing like any other.
        {"a strike near the largest integer",
         0,
         {"W", most - 1, 99},
         most,
         false,
         {0, 0, 1, 0},
         99},
        {"offsets near the least integer", least, {"W", -5, 0}, least, false, {0, 0, 1, 0}, 0},
        {"a previous offset far past the swing pins nothing it should not",
         most,
         {"W", 40, 99},
         3,
         false,
         {1, 0, 0, 0},
         43},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Library library(c.previous, {c.swing});
        EXPECT_EQ(library.offsets.apply(c.offset, "S", c.normalising), c.outcome);
        EXPECT_EQ(library.marker("W"), c.markerAfter);
        EXPECT_EQ(library.sessionOffset(), c.offset) << "the offset is stored all the same";
    }
}

TEST(ImpactOffsetRepository, SkipsSwingsWithoutAMarkerAndWritesNothingWithoutASession)
{
    Library library(2, {{"A", 40, std::nullopt}, {"B", 10, 12}});
    auto revisionBefore = library.integer("SELECT MAX(revision_counter) FROM marker");
    // A has no marker and is skipped. B sits at 10 + 2, so it follows and moves.
    EXPECT_EQ(library.offsets.apply(4, "S", false), (Outcome{1, 0, 0, 1}));
    EXPECT_EQ(library.integer("SELECT COUNT(*) FROM marker"), 1) << "no marker is created";
    // B has moved, yet the largest marker revision is unchanged.
    EXPECT_EQ(library.integer("SELECT MAX(revision_counter) FROM marker"), revisionBefore);

    // Joining both columns into one text shows a change to either of them.
    auto before = library.text("SELECT updated_at || impact_offset_frames FROM session");
    EXPECT_EQ(library.offsets.apply(9, "UNKNOWN", true), (Outcome{}));
    EXPECT_EQ(library.text("SELECT updated_at || impact_offset_frames FROM session"), before);
    SessionRepository(library.database).softDelete("S");
    // Read again, because the soft delete may itself have touched the row. A deleted session is
    // then treated like an unknown one.
    before = library.text("SELECT updated_at || impact_offset_frames FROM session");
    EXPECT_EQ(library.offsets.apply(9, "S", true), (Outcome{}));
    EXPECT_EQ(library.text("SELECT updated_at || impact_offset_frames FROM session"), before);
}

TEST(ImpactOffsetRepository, AFailurePartWayLeavesEveryMarkerAndTheOffsetAsTheyWere)
{
    Library library(0, {{"A", 10, 10}, {"B", 20, 20}, {"C", 30, 30}});
    // ABORT undoes only the statement that failed. Markers A and B, which would go to 13 and 23,
    // are back at their old frames only if apply does all its work in one transaction.
    library.execute("CREATE TRIGGER refuse BEFORE UPDATE ON marker WHEN NEW.swing_id = 'C' "
                    "BEGIN SELECT RAISE(ABORT, 'disk I/O error'); END");
    EXPECT_THROW(library.offsets.apply(3, "S", false), DatabaseError);
    EXPECT_EQ(library.marker("A"), 10);
    EXPECT_EQ(library.marker("B"), 20);
    EXPECT_EQ(library.marker("C"), 30);
    EXPECT_EQ(library.sessionOffset(), 0);
}

} // namespace
