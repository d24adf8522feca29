/*
 * Drives the coordinator that reads a session's launch-monitor numbers and stores typed
 * corrections, over a library database with rendered movies as swing clips. A read runs as a
 * background task: it starts from the rows it is handed, reports progress by signal and merges its
 * results into the stored rows, while a correction goes straight to the stored row and answers at
 * once. The records a test holds go stale as soon as either one writes, so the checks fetch rows
 * again. waitForTasks has to come before the results of a read are checked.
 */
#include "App/ShotDataCoordinator.h"

#include "AppTestSupport.h"
#include "LaunchMonitorScreen.h"
#include "ReviewFixtures.h"

#include "ZuruvEri/MediaJobGate.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace App;
using namespace ReviewFixtures;
using SwingModel::ShotData;
using SwingModel::ShotReading;

namespace {

/// Ball speed and carry of the rendered launch-monitor screen.
SwingModel::SimProfile screenProfile()
{
    // Field 0 of the rendered screen is the ball speed and field 1 the carry. Their rects come
    // from the code that draws the screen, so the profile points at the digits as drawn.
    const auto& fields = ZuruvEriTest::screenFields();
    return SwingModel::SimProfile(
        "Bay 3",
        *SwingModel::DisplaySize::make(ZuruvEriTest::screenWidth, ZuruvEriTest::screenHeight),
        {{"ball", "Ball speed", "mph", SwingModel::SimFieldKind::decimal({2, 3}, 1),
          ZuruvEriTest::valueRect(fields[0])},
         {"carry", "Carry", "yds", SwingModel::SimFieldKind::decimal({2, 3}, 1),
          ZuruvEriTest::valueRect(fields[1])}});
}

// The result points into data, or is null both when there is no shot data and when the field has
// no reading. A temporary argument lasts until the end of the full expression, which is enough for
// a direct ->value but not for keeping the pointer.
const ShotReading* reading(const std::optional<ShotData>& data, const std::string& field)
{
    if (data)
        for (const auto& r : data->readings)
            if (r.fieldID == field)
                return &r;
    return nullptr;
}

struct ShotDataTest : ::testing::Test {
    // The library comes first because the session is saved into it and the coordinator works on
    // its environment. Destruction runs the other way, so the coordinator goes before the library
    // it uses.
    Library library;
    SwingModel::SessionRecord session = [this] {
        auto s = makeSession("S1");
        s.simProfile = screenProfile();
        library.sessions.save(s);
        return s;
    }();
    ShotDataCoordinator shots{library.environment};

    /// Three seconds of the rendered screen as the swing's clip, its impact heard at frame 80.
    SwingModel::SwingRecord screenSwing(const std::string& id, std::int64_t ordinal)
    {
        auto swing = makeSwing(id, "S1", ordinal);
        // Starts lie 1000 frames apart, so swings do not overlap, and the end frame is inclusive:
        // ordinal 1 covers 1000 to 1089, which is 90 frames or 3 s at 30 frames a second.
        swing.sourceStartFrame = 1000 * ordinal;
        swing.sourceEndFrame = swing.sourceStartFrame + 89;
        swing.frameDuration = *SwingModel::FrameDuration::make(1, 30);
        swing.displaySize = *SwingModel::DisplaySize::make(960, 540);
        swing.impactDetectedFrame = 80;
        const auto proxy = library.environment.libraryRoot() / swing.proxyPath;
        std::filesystem::create_directories(proxy.parent_path());
        // copy_file throws when the target exists, so two swings of one test must not share a
        // proxy path.
        std::filesystem::copy_file(ZuruvEriTest::screenMovie(), proxy);
        library.swings.save(swing);
        return *library.swings.fetch(id);
    }
};

} // namespace

TEST_F(ShotDataTest, ReadingASessionStoresEachSwingsNumbersAndSumsUp)
{
    // A's numbers are looked for on B's clip and B's on C's. All the clips are the same movie, so
    // both find its first shot, 152.3 and 245.8.
    auto a = screenSwing("A", 0);
    auto b = screenSwing("B", 1);
    auto c = screenSwing("C", 2); // the last: its recording is not there
    // B carries a typed carry that the read must keep.
    auto typed = ShotData{{}, std::nullopt, std::nullopt, ShotData::Attribution::manual()};
    library.swings.update("B", [&](SwingModel::SwingRecord& r) { r.shotData = typed; });
    shots.correct("carry", "199.5", *library.swings.fetch("B"), screenProfile());
    // Fetched again so that the read starts from the row that holds the typed carry.
    b = *library.swings.fetch("B");

    std::vector<std::optional<ShotDataCoordinator::Progress>> progress;
    // Connected before the read starts, or its first report would be missed.
    QObject::connect(&shots, &ShotDataCoordinator::progressChanged,
                     [&] { progress.push_back(shots.progress()); });
    int finished = 0;
    shots.read(session, {a, b, c}, [&] { ++finished; });
    // A value typed while the read runs outlives it too.
    shots.correct("ball", "150", a, screenProfile());
    shots.read(session, {a}, [&] { ++finished; }); // a read runs: nothing happens
    shots.waitForTasks();

    using P = ShotDataCoordinator::Progress;
    // 0 of 3 is announced twice before the count moves, and the closing nullopt says that no read
    // is running any more.
    EXPECT_EQ(progress, (std::vector<std::optional<P>>{P{0, 3}, P{0, 3}, P{1, 3}, P{2, 3}, P{3, 3},
                                                       std::nullopt}));
    // 1 and not 2: the read asked for while another was running is dropped together with its
    // callback.
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(shots.lastSummary(), "Read 2 swings, 1 had nothing to read from.");
    EXPECT_EQ(shots.errorMessage(), std::nullopt);

    auto storedA = library.swings.fetch("A")->shotData;
    ASSERT_TRUE(storedA);
    EXPECT_EQ(storedA->attribution, ShotData::Attribution::fromNextSwing());
    EXPECT_EQ(storedA->sourceSwingID, "B");
    ASSERT_TRUE(reading(storedA, "carry"));
    EXPECT_EQ(reading(storedA, "carry")->value, 245.8); // the first shot on B's clip
    ASSERT_TRUE(reading(storedA, "ball"));
    EXPECT_EQ(reading(storedA, "ball")->state, ShotReading::State::corrected);
    EXPECT_EQ(reading(storedA, "ball")->value, 150);

    auto storedB = library.swings.fetch("B")->shotData;
    ASSERT_TRUE(reading(storedB, "carry"));
    // carry leads although the profile lists ball first, because a typed value goes ahead of the
    // read ones.
    EXPECT_EQ(storedB->readings.front().fieldID, "carry"); // corrections first
    EXPECT_EQ(reading(storedB, "carry")->value, 199.5);
    EXPECT_EQ(reading(storedB, "ball")->value, 152.3);

    auto storedC = library.swings.fetch("C")->shotData;
    // A read that finds nothing is stored too, as shot data without a value, which differs from a
    // swing that has no shot data.
    ASSERT_TRUE(storedC);
    EXPECT_FALSE(storedC->hasAnyValue());
}

TEST_F(ShotDataTest, ReadsAreRefusedWithoutAProfileAndSkippedWithoutSwings)
{
    auto a = library.addSwing("A");
    auto bare = makeSession("S2");
    int finished = 0;
    shots.read(bare, {a}, [&] { ++finished; });
    EXPECT_EQ(shots.errorMessage(), "Mark where this bay's numbers are before reading them.");
    EXPECT_EQ(shots.progress(), std::nullopt);
    shots.read(session, {}, [&] { ++finished; });
    EXPECT_FALSE(shots.isTaskRunning());
    // Neither the refusal nor the empty list calls the callback, so a caller must not wait for it
    // after such a request.
    EXPECT_EQ(finished, 0);
}

TEST_F(ShotDataTest, CorrectionsChangeOnlyTheShotDataAsStoredNow)
{
    auto a = library.addSwing("A");
    // Tagged after the screen took its copy of the record.
    library.swings.update("A", [](auto& r) { r.club = SwingModel::Club::driver; });

    // a is a copy from before the club was set. Saving that copy whole would wipe the club out, so
    // the correction has to go into the row as it is stored now.
    shots.correct("carry", " 12,5 ", a, screenProfile());
    auto stored = library.swings.fetch("A");
    EXPECT_EQ(stored->club, SwingModel::Club::driver);
    ASSERT_TRUE(reading(stored->shotData, "carry"));
    EXPECT_EQ(reading(stored->shotData, "carry")->rawString, "12.5");
    EXPECT_EQ(stored->shotData->attribution, ShotData::Attribution::manual());

    shots.correct("carry", "long", a, screenProfile());
    EXPECT_EQ(shots.errorMessage(), "\u201Clong\u201D is not a number.");
    // Refused text leaves the earlier 12.5 in place.
    EXPECT_EQ(library.swings.fetch("A")->shotData, stored->shotData);

    shots.correct("carry", "  ", a, screenProfile());
    // Blank text removes the reading but leaves the shot data itself in the row, with an empty
    // list.
    EXPECT_TRUE(library.swings.fetch("A")->shotData->readings.empty());

    library.swings.softDelete("A");
    shots.correct("carry", "150", a, screenProfile());
    EXPECT_FALSE(library.swings.fetch("A")); // stays deleted
}

// The golfer clears a typed value and changes another while the session is read: the read
// writes into the rows as they are when it ends, so neither comes back as it was.
TEST_F(ShotDataTest, AValueClearedOrChangedWhileTheSessionIsReadStaysAsTheUserLeftIt)
{
    auto a = screenSwing("A", 0);
    auto b = screenSwing("B", 1);
    auto c = screenSwing("C", 2);
    shots.correct("carry", "199.5", a, screenProfile());
    shots.correct("carry", "180", b, screenProfile());
    a = *library.swings.fetch("A");
    b = *library.swings.fetch("B");

    {
        // The reader waits at the media gate, after it took the rows as they were at its start.
        auto held = ZuruvEri::MediaJobGate::shared().acquire();
        shots.read(session, {a, b, c}, {});
        // A waiter at the gate shows that the reader has its copy of the rows. Corrections made
        // earlier could land before that copy and would not test the merge.
        ASSERT_TRUE(AppTestSupport::waitUntil(
            [] { return ZuruvEri::MediaJobGate::shared().waitingCount() > 0; }));
        EXPECT_EQ(shots.correct("carry", "", a, screenProfile()), std::nullopt);
        EXPECT_EQ(shots.correct("carry", "181", b, screenProfile()), std::nullopt);
    }
    // Stands after the block because the gate is released at its end. Waiting inside would hang,
    // as the read could not go on.
    shots.waitForTasks();
    EXPECT_EQ(shots.lastSummary(), "Read 2 swings, 1 had nothing to read from.");

    const auto storedA = library.swings.fetch("A")->shotData;
    // The clip shows 245.8 for carry, but a value that was there at the start and is gone at the
    // end stays out. The untouched ball speed is filled in as usual.
    EXPECT_EQ(reading(storedA, "carry"), nullptr) << "the cleared value came back";
    ASSERT_TRUE(reading(storedA, "ball"));
    EXPECT_EQ(reading(storedA, "ball")->value, 152.3);
    EXPECT_EQ(storedA->attribution, ShotData::Attribution::fromNextSwing());
    const auto storedB = library.swings.fetch("B")->shotData;
    ASSERT_TRUE(reading(storedB, "carry"));
    // Neither the 180 the read started with nor the 245.8 on the clip.
    EXPECT_EQ(reading(storedB, "carry")->value, 181);
    EXPECT_EQ(reading(storedB, "carry")->state, ShotReading::State::corrected);
}

// A value or a read result that the library refuses is never reported as taken: the typed text
// is answered with why, and the read's line counts it apart from the swings without numbers.
TEST_F(ShotDataTest, WhatCouldNotBeStoredIsSaidAndNotCountedAsDone)
{
    auto a = screenSwing("A", 0);
    auto b = screenSwing("B", 1);
    auto c = screenSwing("C", 2);
    // The trigger aborts updates of row B and lets A and C through, so one read meets a stored, a
    // failed and an empty result. Its text has to reach the message shown to the user.
    library.execute("CREATE TRIGGER refuse_b BEFORE UPDATE ON swing WHEN NEW.id = 'B'"
                    " BEGIN SELECT RAISE(ABORT, 'refused'); END");

    const auto refusal = shots.correct("ball", "150", b, screenProfile());
    ASSERT_TRUE(refusal);
    EXPECT_THAT(*refusal, testing::StartsWith("Could not save that value: "));
    EXPECT_THAT(*refusal, testing::HasSubstr("refused"));
    EXPECT_EQ(shots.errorMessage(), refusal);
    EXPECT_EQ(library.swings.fetch("B")->shotData, std::nullopt);
    // B has nothing to clear, yet the write is tried and its failure returned.
    EXPECT_EQ(shots.correct("ball", "", b, screenProfile()), refusal); // a clear too

    shots.read(session, {a, b, c}, {});
    shots.waitForTasks();
    ASSERT_TRUE(shots.lastSummary());
    // A is stored and C has nothing to read. B was read but not stored, so it appears in the last
    // part alone and no swing is counted twice.
    EXPECT_THAT(*shots.lastSummary(),
                testing::StartsWith("Read 1 swing, 1 had nothing to read from. Could not save "
                                    "the numbers of 1 swing: "));
    EXPECT_THAT(*shots.errorMessage(),
                testing::StartsWith("Could not save the numbers of 1 swing"));
    EXPECT_EQ(library.swings.fetch("B")->shotData, std::nullopt);

    // The trigger has to go first, or the last correction on B would fail as well. c is still a
    // full record in memory, but its row is deleted, which gets its own text.
    library.execute("DROP TRIGGER refuse_b");
    library.swings.softDelete("C");
    EXPECT_EQ(shots.correct("ball", "150", c, screenProfile()),
              "Could not save that value: The swing is no longer in the library.");
    EXPECT_EQ(shots.correct("ball", "150", b, screenProfile()), std::nullopt);
    EXPECT_EQ(reading(library.swings.fetch("B")->shotData, "ball")->value, 150);
}
