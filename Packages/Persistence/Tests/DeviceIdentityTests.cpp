#include "LibraryFixtures.h"
#include "Persistence/DeviceIdentity.h"
#include "Persistence/RevisionLimitError.h"
#include "Persistence/SessionRepository.h"
#include "SwingModel/RowCheck.h"
#include "SwingModel/Uuid.h"

#include <gtest/gtest.h>

#include <limits>
#include <set>
#include <thread>

using namespace Persistence;
using namespace PersistenceTest;

TEST(DeviceIdentity, IsCreatedOnceAndKeptWithTheLibraryFile)
{
    TestLibrary library;
    auto first = DeviceIdentity(library.database).identifier();
    EXPECT_TRUE(SwingModel::Uuid::isUpperCaseText(first)) << first;
    EXPECT_EQ(library.text("SELECT value FROM library_metadata WHERE key = 'device_id'"), first);
    EXPECT_EQ(DeviceIdentity(library.database).identifier(), first);

    auto reopened = LibraryDatabase::open(library.file);
    EXPECT_EQ(DeviceIdentity(reopened).identifier(), first);

    // Whatever another writer stored is taken as it is.
    library.execute("UPDATE library_metadata SET value = 'phone-made id' WHERE key = 'device_id'");
    EXPECT_EQ(DeviceIdentity(library.database).identifier(), "phone-made id");
}

TEST(DeviceIdentity, FirstUsesAtOnceAgreeOnOneIdentifier)
{
    TestLibrary library;
    std::vector<std::string> seen(8);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&, i] { seen[i] = DeviceIdentity(library.database).identifier(); });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(std::set<std::string>(seen.begin(), seen.end()).size(), 1u);
}

TEST(DeviceIdentity, NextRevisionFollowsTheLargestStoredCounter)
{
    TestLibrary library;
    DeviceIdentity identity(library.database);
    auto fresh = identity.nextRevision();
    EXPECT_EQ(fresh.counter, 1);
    EXPECT_EQ(fresh.device, identity.identifier());

    library.insertSessionRow("S", 4, "A");
    library.insertSwingRow("W", "S", 9, "B");
    library.insertSwingRow("W2", "S"); // unstamped rows count as nothing
    EXPECT_EQ(identity.nextRevision().counter, 10);

    // A placement received from the phone with a higher counter raises the next local one.
    library.insertShaftRow("W:shaft:3", "W", 3, 50, "PHONE");
    EXPECT_EQ(identity.nextRevision().counter, 51);
    EXPECT_EQ(identity.nextRevision().device, identity.identifier());
}

TEST(DeviceIdentity, OnlyNegativeStoredCountersAreFollowedByTheLargestOfThem)
{
    TestLibrary library;
    library.insertSessionRow("S", -9, "A");
    library.insertSwingRow("W", "S", -5, "B");
    EXPECT_EQ(DeviceIdentity(library.database).nextRevision().counter, -4);
}

// Stamps go up to the largest counter a door takes and no further: whatever this library
// stamps, its own archive and the phone take.
TEST(DeviceIdentity, NoCounterIsStampedPastTheLargestADoorTakes)
{
    constexpr auto largest = SwingModel::RowCheck::maximumRevisionCounter;
    {
        TestLibrary library;
        library.insertSessionRow("S", largest - 1, "A");
        EXPECT_EQ(DeviceIdentity(library.database).nextRevision().counter, largest);
    }
    for (auto stored : {largest, largest + 1, std::numeric_limits<std::int64_t>::max()}) {
        SCOPED_TRACE(stored);
        TestLibrary library;
        library.insertSessionRow("S", stored, "A");
        try {
            DeviceIdentity(library.database).nextRevision();
            ADD_FAILURE() << "stamped";
        } catch (const RevisionLimitError& e) {
            // Refused like any write the library refuses, in words the golfer can act on.
            EXPECT_EQ(e.message(), "the library's revision counter has no next value");
            EXPECT_STREQ(e.what(), "This library can store no more changes, because something "
                                   "it received from a library archive or from your phone "
                                   "carries the largest revision number there is and each "
                                   "change needs a larger one. Everything in it can still be "
                                   "watched, synced with your phone and exported.");
        }
    }
}

TEST(DeviceIdentity, CountersWrittenByAnyoneElseAreSeenByTheNextStamp)
{
    TestLibrary library;
    SessionRepository sessions(library.database);
    sessions.save(makeSession("A"));
    EXPECT_EQ(library.integer("SELECT revision_counter FROM session WHERE id = 'A'"), 1);

    // Another program writes to the file meanwhile.
    auto other = runCommand("sqlite3 " + shellQuote(library.file.string()) +
                            " \"INSERT INTO session (id, created_at, updated_at, title, "
                            "source_video_path, revision_counter, revision_device) VALUES ('B', "
                            "'t', 't', 'T', '/v', 500, 'ELSEWHERE')\"");
    ASSERT_EQ(other.status, 0) << other.output;
    sessions.save(makeSession("C"));
    EXPECT_EQ(library.integer("SELECT revision_counter FROM session WHERE id = 'C'"), 501);

    // A received row written through this program's own connection counts as well.
    library.insertSwingRow("W", "A", 900, "PHONE");
    sessions.softDelete("A");
    EXPECT_EQ(library.integer("SELECT revision_counter FROM session WHERE id = 'A'"), 901);
    // Deleting an unknown row stores no counter and so leaves no gap.
    sessions.softDelete("NOBODY");
    sessions.save(makeSession("D"));
    EXPECT_EQ(library.integer("SELECT revision_counter FROM session WHERE id = 'D'"), 902);
}
