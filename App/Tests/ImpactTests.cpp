#include "App/ImpactBackfill.h"
#include "App/ImpactCalibration.h"
#include "App/LibraryPaths.h"

#include "AnalysisFixtures.h"
#include "AppTestSupport.h"

#include "Persistence/MarkerRepository.h"
#include "Persistence/SessionRepository.h"
#include "Persistence/SwingRepository.h"
#include "SwingModel/Cancellation.h"
#include "ZuruvEri/MediaInput.h"
#include "ZuruvEri/SourceFingerprinter.h"

#include <QSignalSpy>

#include <atomic>
#include <chrono>
#include <future>
#include <stop_token>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace AnalysisTest;
using App::ImpactBackfill;
using testing::ElementsAre;

namespace {

SwingModel::MarkerRecord impactMarker(const std::string& swingID, std::int64_t frame)
{
    return SwingModel::MarkerRecord(swingID + "-impact", swingID, frame, "Impact",
                                    "2024-05-01T09:00:00.000Z", "2024-05-01T09:00:00.000Z",
                                    std::nullopt);
}

/// Three swings of an 8 s recording whose strikes sound at frames 30, 120 and 210; the third
/// swing's own clip holds no strike.
class ImpactBackfillTest : public testing::Test {
protected:
    void SetUp() override
    {
        sessions.save(session("S", recording.string()));
        const std::vector<std::pair<std::int64_t, std::int64_t>> ranges = {
            {0, 59}, {90, 149}, {180, 239}};
        const std::vector<std::int64_t> clipStarts = {0, 90, 130};
        const std::vector<std::string> ids = {"W0", "W1", "W2"};
        for (std::size_t i = 0; i < ranges.size(); ++i) {
            auto record = swing(ids[i], "S", static_cast<std::int64_t>(i), ranges[i].first,
                                ranges[i].second, std::nullopt, true, 64, 48);
            placeProxy(library.root.path(), record, cut(recording, clipStarts[i], 60));
            swings.save(record);
            passed.push_back(record);
        }
        markers.save(impactMarker("W0", 32));
        markers.save(impactMarker("W1", 33));
    }

    void saveSession(const std::string& sourcePath, bool fingerprinted,
                     std::optional<std::int64_t> offset = {})
    {
        sessions.update("S", [&](SwingModel::SessionRecord& s) {
            s.sourceVideoPath = sourcePath;
            if (fingerprinted)
                s.sourceFingerprint = ZuruvEri::SourceFingerprinter::fingerprint(sourcePath);
            s.impactOffsetFrames = offset;
        });
    }

    void runBackfill()
    {
        bool finished = false;
        backfill.run(
            passed,
            [this](const std::string& path) {
                return App::LibraryPaths::mediaFile(library.root.path(), path);
            },
            [&] { finished = true; });
        ASSERT_TRUE(AppTestSupport::waitUntil([&] { return finished; }));
    }

    std::optional<std::int64_t> impactOf(const std::string& id)
    {
        return swings.fetch(id)->impactDetectedFrame;
    }
    std::int64_t markerOf(const std::string& id) { return markers.fetchAll(id).at(0).frame; }

    TestLibrary library;
    Persistence::SessionRepository sessions{library.database};
    Persistence::SwingRepository swings{library.database};
    Persistence::MarkerRepository markers{library.database};
    std::filesystem::path recording = clickRecording({1.0, 4.0, 7.0}, 8);
    std::vector<SwingModel::SwingRecord> passed;
    ImpactBackfill backfill{library.database};
};

} // namespace

TEST_F(ImpactBackfillTest, StrikesOfTheRecordingGiveImpactsAndTheSessionItsOffset)
{
    saveSession(recording.string(), true);
    // Edited after the caller took its copies: the search changes the impact only.
    swings.update("W0", [](auto& s) { s.club = SwingModel::Club::sevenIron; });
    std::vector<std::optional<ImpactBackfill::Progress>> progress;
    QObject::connect(&backfill, &ImpactBackfill::progressChanged,
                     [&] { progress.push_back(backfill.progress()); });

    runBackfill();

    EXPECT_EQ(impactOf("W0"), 30);
    EXPECT_EQ(impactOf("W1"), 30);
    EXPECT_EQ(impactOf("W2"), 30); // heard in the recording, though not in its own clip
    EXPECT_EQ(swings.fetch("W0")->club, SwingModel::Club::sevenIron);
    // Offsets 2 and 3 tie: the smaller wins, and every marker goes to its impact plus it.
    EXPECT_EQ(sessions.fetch("S")->impactOffsetFrames, 2);
    EXPECT_EQ(markerOf("W0"), 32);
    EXPECT_EQ(markerOf("W1"), 32);
    EXPECT_EQ(backfill.lastSummary(), "Found 3 strikes and reconciled 1 session.");
    using P = ImpactBackfill::Progress;
    EXPECT_THAT(progress, ElementsAre(P{0, 3}, P{1, 3}, P{2, 3}, P{3, 3}, std::nullopt));
}

// Strikes heard but refused by the library are still counted as found, and the search says
// beside it what it could not store.
TEST_F(ImpactBackfillTest, StrikesTheLibraryRefusesAreSaid)
{
    saveSession(recording.string(), true);
    library.database.writer().write([](Persistence::Connection& c) {
        c.execute("CREATE TRIGGER refuse_swing BEFORE UPDATE ON swing"
                  " BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END");
    });
    QSignalSpy told(&backfill, &ImpactBackfill::errorMessageChanged);

    runBackfill();

    EXPECT_EQ(impactOf("W0"), std::nullopt);
    EXPECT_EQ(backfill.lastSummary(), "Found 3 strikes but could not store them.");
    EXPECT_EQ(backfill.heardNotStored(), (std::set<std::string>{"W0", "W1", "W2"}));
    EXPECT_EQ(backfill.errorMessage(),
              "Could not store the strikes of 3 swings: The library refused the change.");
    EXPECT_EQ(told.count(), 1);
    backfill.clearErrorMessage();
    EXPECT_EQ(backfill.errorMessage(), std::nullopt);
}

TEST_F(ImpactBackfillTest, WithoutTheRecordingEachClipIsHeardAndASetOffsetStays)
{
    saveSession((library.root.path() / "moved away.mov").string(), false, 5);
    swings.softDelete("W1");

    runBackfill();

    EXPECT_EQ(impactOf("W0"), 30);
    EXPECT_EQ(swings.fetch("W1"), std::nullopt); // deleted meanwhile: not brought back
    EXPECT_EQ(impactOf("W2"), std::nullopt);
    EXPECT_EQ(sessions.fetch("S")->impactOffsetFrames, 5);
    EXPECT_EQ(markerOf("W0"), 32);
    EXPECT_EQ(backfill.lastSummary(), "Found 1 strike.");

    // Nothing left to search: nothing starts, and the summary stays.
    bool finished = false;
    backfill.run({*swings.fetch("W0")}, {}, [&] { finished = true; });
    EXPECT_FALSE(backfill.isTaskRunning());
    EXPECT_FALSE(finished);
    EXPECT_EQ(backfill.lastSummary(), "Found 1 strike.");
}

// The search stops with whoever runs it (the library closed, the program's end): a stop asked
// as it is about to read the session's recording, or a swing's own clip, reads no packet of
// either and stores nothing.
TEST_F(ImpactBackfillTest, AStopAskedBeforeAReadEndsTheSearchWithoutReadingOrStoring)
{
    const struct {
        const char* name;
        bool recordingFound;
        // Which look-up of a swing's media the stop comes after: the session's (which leads
        // to its recording), or the first swing's own (which leads to its clip).
        int stoppedAtLookUp;
    } cases[] = {
        {"recording", true, 1},
        {"clip", false, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        saveSession(c.recordingFound ? recording.string()
                                     : (library.root.path() / "moved away.mov").string(),
                    c.recordingFound);
        std::atomic<int> lookUps = 0;
        std::promise<void> reached;
        std::promise<void> stopped;
        const auto released = stopped.get_future().share();
        bool finished = false;
        backfill.run(
            passed,
            [&](const std::string& path) {
                if (++lookUps == c.stoppedAtLookUp) {
                    reached.set_value();
                    released.wait_for(std::chrono::seconds(120));
                }
                return App::LibraryPaths::mediaFile(library.root.path(), path);
            },
            [&] { finished = true; });
        ASSERT_EQ(reached.get_future().wait_for(std::chrono::seconds(120)),
                  std::future_status::ready);
        const auto before = ZuruvEri::MediaInput::workSoFar();
        backfill.cancelTask();
        stopped.set_value();
        backfill.waitForTasks();
        const auto after = ZuruvEri::MediaInput::workSoFar();

        EXPECT_TRUE(finished);
        EXPECT_EQ(after.packets - before.packets, 0);
        EXPECT_EQ(after.bytes - before.bytes, 0);
        for (const char* id : {"W0", "W1", "W2"})
            EXPECT_EQ(impactOf(id), std::nullopt) << id;
        EXPECT_EQ(sessions.fetch("S")->impactOffsetFrames, std::nullopt);
        EXPECT_EQ(markerOf("W0"), 32);
    }

    // Heard on its own, a file stopped before it is read is not read at all.
    std::stop_source stop;
    stop.request_stop();
    const auto before = ZuruvEri::MediaInput::workSoFar();
    EXPECT_THROW(ImpactBackfill::strikes(recording, stop.get_token()),
                 SwingModel::CancellationError);
    EXPECT_THROW(ImpactBackfill::strikeInClip(passed[0], recording, 32, stop.get_token()),
                 SwingModel::CancellationError);
    const auto after = ZuruvEri::MediaInput::workSoFar();
    EXPECT_EQ(after.packets - before.packets, 0);
    EXPECT_EQ(after.bytes - before.bytes, 0);
}

// Marker frames come from synced and archived records too, so they can lie anywhere in the
// 64-bit range; the search measures from them without wrapping around.
TEST_F(ImpactBackfillTest, MarkersAtTheEndsOfTheRangeAreFarFromEveryStrike)
{
    ASSERT_EQ(ImpactBackfill::strikes(recording), (std::vector<std::int64_t>{30, 120, 210}));
    const struct {
        std::optional<std::int64_t> anchor;
        std::int64_t strike;
    } cases[] = {
        {std::nullopt, 30}, {100, 120}, {INT64_MIN + 120, 30}, {INT64_MIN, 30}, {INT64_MAX, 210},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ImpactBackfill::strikeInClip(passed[0], recording, c.anchor), c.strike)
            << c.anchor.value_or(-1);

    // The session's offset from a marker far before its impact is far before it too, so the
    // marker goes to the clip's first frame, not its last.
    saveSession(recording.string(), true);
    markers.save(impactMarker("W0", INT64_MIN));
    markers.softDelete("W1-impact");
    runBackfill();
    ASSERT_TRUE(sessions.fetch("S")->impactOffsetFrames);
    EXPECT_LT(*sessions.fetch("S")->impactOffsetFrames, 0);
    EXPECT_EQ(markerOf("W0"), 0);
}

TEST(ImpactBackfillTexts, SummaryCountsSwingsAndSessionsAndSaysFoundAndStoredApart)
{
    struct Case {
        std::int64_t found, stored, reconciled;
        const char* said;
    };
    for (const Case& c : std::vector<Case>{
             {0, 0, 0, "Found 0 strikes."},
             {1, 1, 0, "Found 1 strike."},
             {4, 4, 1, "Found 4 strikes and reconciled 1 session."},
             {5, 5, 2, "Found 5 strikes and reconciled 2 sessions."},
             {3, 0, 0, "Found 3 strikes but could not store them."},
             {1, 0, 0, "Found 1 strike but could not store it."},
             {3, 1, 0, "Found 3 strikes but stored only 1."},
             {3, 2, 1, "Found 3 strikes but stored only 2, and reconciled 1 session."},
         })
        EXPECT_EQ(ImpactBackfill::summary(c.found, c.stored, c.reconciled), c.said)
            << c.found << " " << c.stored << " " << c.reconciled;
}

TEST(ImpactCalibrationTest, CalibratesTheSessionAndSetsMarkers)
{
    TestLibrary library;
    Persistence::SessionRepository sessions{library.database};
    Persistence::SwingRepository swings{library.database};
    Persistence::MarkerRepository markers{library.database};
    sessions.save(session("S", "/videos/s.mov"));
    auto w0 = swing("W0", "S", 0, 0, 59, 30);
    auto w1 = swing("W1", "S", 1, 100, 159, 20);
    swings.save(w0);
    swings.save(w1);
    markers.save(impactMarker("W0", 30));
    markers.save(SwingModel::MarkerRecord("W0-late", "W0", 50, "Impact", "2024-05-01T09:00:00.000Z",
                                          "2024-05-01T09:00:00.000Z", std::nullopt));

    App::ImpactCalibration calibration(library.database);
    calibration.apply(3, *sessions.fetch("S"));
    EXPECT_EQ(calibration.previousOffset(), std::nullopt);
    ASSERT_TRUE(calibration.lastOutcome());
    EXPECT_EQ(sessions.fetch("S")->impactOffsetFrames, 3);

    // The lower of two "Impact" markers moves; a swing without one gets one.
    calibration.setMarker(12, w0);
    calibration.setMarker(7, w1);
    EXPECT_EQ(calibration.lastOutcome(), std::nullopt);
    EXPECT_EQ(markers.fetchAll("W0").front().frame, 12);
    EXPECT_EQ(markers.fetchAll("W0").back().frame, 50);
    ASSERT_EQ(markers.fetchAll("W1").size(), 1u);
    EXPECT_EQ(markers.fetchAll("W1")[0].frame, 7);
    EXPECT_EQ(markers.fetchAll("W1")[0].label, "Impact");

    calibration.apply(4, *sessions.fetch("S"));
    const auto good = calibration.lastOutcome();
    EXPECT_EQ(calibration.previousOffset(), 3);

    // A failing write keeps the last success and says what failed; a later success keeps it.
    library.database.writer().write([](Persistence::Connection& c) {
        for (const std::string table : {"marker", "session"})
            c.execute("CREATE TRIGGER refuse_" + table + " BEFORE UPDATE ON " + table +
                      " BEGIN SELECT RAISE(ABORT, 'disk full'); END");
    });
    calibration.apply(9, *sessions.fetch("S"));
    EXPECT_EQ(calibration.lastOutcome(), good);
    ASSERT_TRUE(calibration.errorMessage());
    EXPECT_THAT(*calibration.errorMessage(),
                testing::StartsWith("Could not move the impact markers: "));
    calibration.setMarker(1, w0);
    EXPECT_THAT(*calibration.errorMessage(),
                testing::StartsWith("Could not set the impact marker: "));
    EXPECT_EQ(sessions.fetch("S")->impactOffsetFrames, 4);
}
