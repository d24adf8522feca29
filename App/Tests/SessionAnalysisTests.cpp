#include "App/SessionAnalysis.h"

#include "AnalysisFixtures.h"
#include "AppTestSupport.h"

#include "Persistence/Connection.h"
#include "Persistence/PoseRepository.h"
#include "Persistence/SessionRepository.h"
#include "Persistence/SwingRepository.h"
#include "SwingModel/RowCheck.h"
#include "ZuruvEri/MediaJobGate.h"
#include "ZuruvEri/ProxyGenerator.h"
#include "ZuruvEri/SourceFingerprinter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace AnalysisTest;
using App::SessionAnalysis;
using Progress = SessionAnalysis::Progress;
using SwingModel::ShotData;
using SwingModel::ShotReading;
using testing::ElementsAre;

namespace {

const std::string& lightningModel()
{
    static const std::string id =
        ZuruvEri::PoseDetector::model(ZuruvEri::MoveNetModel::Variant::lightning)->identifier();
    return id;
}

SessionAnalysis::Options lightning()
{
    return {.pose = {.model = ZuruvEri::MoveNetModel::Variant::lightning},
            .trustedPoseModel = lightningModel()};
}

/// What a user of the analysis sees: every activity line and progress pair, in order.
struct Watched {
    explicit Watched(SessionAnalysis& analysis) : analysis(analysis)
    {
        QObject::connect(&analysis, &SessionAnalysis::activityChanged,
                         [this] { activities.push_back(this->analysis.activity()); });
        QObject::connect(&analysis, &SessionAnalysis::progressChanged,
                         [this] { progress.push_back(this->analysis.progress()); });
    }
    bool finish()
    {
        return AppTestSupport::waitUntil(
            [&] { return !analysis.isTaskRunning() && analysis.queue().empty(); }, 120000);
    }
    std::vector<std::string> lines() const
    {
        std::vector<std::string> out;
        for (const auto& a : activities)
            if (a)
                out.push_back(*a);
        return out;
    }
    SessionAnalysis& analysis;
    std::vector<std::optional<std::string>> activities;
    std::vector<std::optional<Progress>> progress;
};

/// A session of two swings filmed in front of a launch monitor's screen (see
/// ShotDataReaderTest): nothing analysed yet.
class SessionAnalysisOnMedia : public testing::Test {
protected:
    void SetUp() override
    {
        placeProxy(library.root.path(), a, screenRecording({shots[0]}, 3, 3));
        placeProxy(library.root.path(), b, screenRecording({shots[0]}, 3, 3));
        auto s = session("S", recording.string());
        s.sourceFingerprint = ZuruvEri::SourceFingerprinter::fingerprint(recording);
        sessions.save(s);
        swings.save(a);
        swings.save(b);
    }

    TestLibrary library;
    Persistence::SessionRepository sessions{library.database};
    Persistence::SwingRepository swings{library.database};
    Persistence::PoseRepository poses{library.database};
    const std::vector<std::vector<std::string>>& shots = ZuruvEriTest::screenShots();
    std::filesystem::path recording = screenRecording({shots[0], shots[1]}, 16, 32);
    SwingModel::SwingRecord a = swing("A", "S", 0, 0, 74, 45);
    SwingModel::SwingRecord b = swing("B", "S", 1, 450, 539, 60);
    SessionAnalysis analysis{library.root.path(), library.database, lightning()};
};

void expectShot(const SwingModel::SwingRecord& swing, const std::vector<std::string>& shot)
{
    SCOPED_TRACE(swing.id);
    ASSERT_TRUE(swing.shotData);
    ASSERT_FALSE(swing.shotData->readings.empty());
    for (const auto& reading : swing.shotData->readings) {
        SCOPED_TRACE(reading.fieldName);
        EXPECT_EQ(reading.value, shownValue(reading.rect, shot));
    }
}

} // namespace

TEST_F(SessionAnalysisOnMedia, TracksFindsTheScreenAndReadsEverySwing)
{
    Watched watched(analysis);
    int stored = 0;
    analysis.analyse("S", [&] { ++stored; });
    EXPECT_TRUE(analysis.isPending("S"));
    ASSERT_TRUE(watched.finish());
    EXPECT_FALSE(analysis.isPending("S"));

    EXPECT_THAT(watched.lines(),
                ElementsAre(SessionAnalysis::trackingText, SessionAnalysis::panelText,
                            SessionAnalysis::shotsText));
    EXPECT_EQ(analysis.activity(), std::nullopt);
    EXPECT_EQ(analysis.progress(), std::nullopt);
    // Pose: (0, 2), (1, 2), none; panel: none; shots: (0, 2), (1, 2), (2, 2), none.
    EXPECT_THAT(watched.progress, ElementsAre(Progress{0, 2}, Progress{1, 2}, std::nullopt,
                                              std::nullopt, Progress{0, 2}, Progress{1, 2},
                                              Progress{2, 2}, std::nullopt, std::nullopt));
    EXPECT_EQ(stored, 4); // two tracks, the profile, the shot data

    for (const auto& id : {"A", "B"}) {
        const auto track = poses.fetch(id, lightningModel());
        ASSERT_TRUE(track) << id;
        EXPECT_EQ(track->frames.size(), static_cast<std::size_t>(swings.fetch(id)->frameCount()));
    }
    const auto profile = sessions.fetch("S")->simProfile;
    ASSERT_TRUE(profile);
    EXPECT_EQ(profile->name, "Range S");
    EXPECT_EQ(profile->authoredWidth, frameWidth);
    EXPECT_EQ(profile->fields.size(), 6u);
    for (const auto& field : profile->fields)
        EXPECT_TRUE(shownValue(field.rect, shots[0])) << field.name;

    expectShot(*swings.fetch("A"), shots[0]);
    EXPECT_EQ(swings.fetch("A")->shotData->attribution, ShotData::Attribution::fromNextSwing());
    expectShot(*swings.fetch("B"), shots[1]);
    EXPECT_EQ(swings.fetch("B")->shotData->attribution, ShotData::Attribution::fromSource());
    EXPECT_FALSE(SessionAnalysis::hasWorkOutstanding(*sessions.fetch("S"), library.database,
                                                     lightningModel()));
}

TEST_F(SessionAnalysisOnMedia, ASwingDeletedWhileItsSessionIsAnalysedStaysDeleted)
{
    for (const char* phase : {SessionAnalysis::trackingText, SessionAnalysis::shotsText}) {
        SCOPED_TRACE(phase);
        swings.restore("B");
        poses.softDelete("A");
        poses.softDelete("B");
        QObject::disconnect(&analysis, &SessionAnalysis::activityChanged, nullptr, nullptr);
        QObject::connect(&analysis, &SessionAnalysis::activityChanged, [&] {
            if (analysis.activity() == phase)
                swings.softDelete("B");
        });
        Watched watched(analysis);
        analysis.analyse("S", {});
        ASSERT_TRUE(watched.finish());

        EXPECT_EQ(swings.fetch("B"), std::nullopt);
        EXPECT_EQ(poses.fetch("B"), std::nullopt);
        EXPECT_TRUE(poses.fetch("A"));
    }
}

TEST_F(SessionAnalysisOnMedia, ACorrectionTypedWhileTheShotsAreReadSurvives)
{
    ShotReading typed;
    typed.fieldName = "Typed";
    typed.rawString = "999";
    typed.value = 999;
    typed.confidence = 1;
    typed.state = ShotReading::State::corrected;
    QObject::connect(&analysis, &SessionAnalysis::activityChanged, [&] {
        if (analysis.activity() != SessionAnalysis::shotsText)
            return;
        typed.fieldID = sessions.fetch("S")->simProfile->fields[1].id;
        swings.update("A", [&](SwingModel::SwingRecord& swing) {
            swing.shotData =
                ShotData{{typed}, std::nullopt, std::nullopt, ShotData::Attribution::manual()};
        });
    });
    Watched watched(analysis);
    analysis.analyse("S", {});
    ASSERT_TRUE(watched.finish());

    const auto readings = swings.fetch("A")->shotData->readings;
    ASSERT_EQ(readings.size(), 6u);
    EXPECT_EQ(readings[0], typed);
    for (std::size_t i = 1; i < readings.size(); ++i)
        EXPECT_NE(readings[i].fieldID, typed.fieldID);
}

// Without media: swings whose proxies are missing.
class SessionAnalysisQueue : public testing::Test {
protected:
    void addSession(const std::string& id, int swingCount, bool tracked,
                    std::optional<SwingModel::SimProfile> profile = {})
    {
        auto s = session(id, "/nowhere/" + id + ".mov");
        s.simProfile = std::move(profile);
        sessions.save(s);
        for (int i = 0; i < swingCount; ++i) {
            const auto record = swing(id + std::to_string(i), id, i, i * 100, i * 100 + 59, 30);
            swings.save(record);
            if (tracked)
                poses.save({record.id, {}, lightningModel(), 0});
        }
    }

    TestLibrary library;
    Persistence::SessionRepository sessions{library.database};
    Persistence::SwingRepository swings{library.database};
    Persistence::PoseRepository poses{library.database};
    SessionAnalysis analysis{library.root.path(), library.database, lightning()};
};

TEST_F(SessionAnalysisQueue, WorkOutstandingFollowsThePhases)
{
    const SwingModel::SimProfile empty("Empty", *SwingModel::DisplaySize::make(480, 270), {});
    const auto withFields = screenProfile();
    addSession("none", 0, false);
    addSession("untracked", 1, false, empty);
    addSession("unsearched", 1, true);
    addSession("absent", 1, true, empty);
    addSession("unread", 1, true, withFields);
    addSession("read", 1, true, withFields);
    swings.update("read0", [](auto& s) {
        s.shotData = ShotData::unattributed(ShotData::Attribution::Reason::notAContact);
    });
    addSession("waiting", 1, true, withFields);
    swings.update("waiting0", [](auto& s) {
        s.shotData = ShotData::unattributed(ShotData::Attribution::Reason::noSuccessor);
    });

    // A swing the detector refuses (too long to track) never gets a track, so its session has
    // no body to track; the longest swing it takes is tracked as any other.
    const auto lasting = [&](const std::string& id, std::int64_t frames) {
        addSession(id, 1, false, empty);
        swings.update(id + "0",
                      [&](auto& s) { s.sourceEndFrame = s.sourceStartFrame + frames - 1; });
    };
    lasting("tooLong", SwingModel::RowCheck::longestTrackedFrameCount + 1);
    lasting("longestTracked", SwingModel::RowCheck::longestTrackedFrameCount);

    const std::vector<std::pair<std::string, bool>> expected = {
        {"none", false},   {"untracked", true}, {"unsearched", true},
        {"absent", false}, {"unread", true},    {"read", false},
        {"waiting", true}, {"tooLong", false},  {"longestTracked", true}};
    for (const auto& [id, work] : expected)
        EXPECT_EQ(SessionAnalysis::hasWorkOutstanding(*sessions.fetch(id), library.database,
                                                      lightningModel()),
                  work)
            << id;
    // A track of another model counts as missing.
    EXPECT_TRUE(SessionAnalysis::hasWorkOutstanding(*sessions.fetch("absent"), library.database,
                                                    ZuruvEri::PoseDetector::modelIdentifier));
}

TEST_F(SessionAnalysisQueue, SessionsWithoutWorkOrDeletedSetNoActivity)
{
    addSession("empty", 0, false);
    addSession("done", 2, true,
               SwingModel::SimProfile("Empty", *SwingModel::DisplaySize::make(480, 270), {}));
    addSession("gone", 1, false);
    sessions.softDelete("gone");

    Watched watched(analysis);
    analysis.analyse("empty", {});
    analysis.analyse("done", {});
    analysis.analyse("gone", {});
    analysis.analyse("done", {}); // already waiting
    EXPECT_THAT(analysis.queue(), ElementsAre("done", "gone"));
    ASSERT_TRUE(watched.finish());
    EXPECT_TRUE(watched.activities.empty());
    EXPECT_THAT(watched.progress, testing::Each(std::nullopt));
}

// A proxy that cannot be read shows no numbers: the panel is marked absent, or the search
// would run again at every start.
TEST_F(SessionAnalysisQueue, AFailedSurveyMarksThePanelAbsent)
{
    addSession("S", 2, true);
    Watched watched(analysis);
    int stored = 0;
    analysis.analyse("S", [&] { ++stored; });
    ASSERT_TRUE(watched.finish());
    EXPECT_THAT(watched.lines(), ElementsAre(SessionAnalysis::panelText));
    const auto profile = sessions.fetch("S")->simProfile;
    ASSERT_TRUE(profile);
    EXPECT_TRUE(profile->isEmpty());
    EXPECT_EQ(profile->name, "Range S");
    EXPECT_EQ(profile->authoredWidth, swings.fetch("S0")->displaySize.width());
    EXPECT_EQ(stored, 1);
    EXPECT_FALSE(SessionAnalysis::hasWorkOutstanding(*sessions.fetch("S"), library.database,
                                                     lightningModel()));
}

TEST_F(SessionAnalysisQueue, ResumeQueuesUnfinishedSessionsNewestFirst)
{
    addSession("finished", 1, true,
               SwingModel::SimProfile("Empty", *SwingModel::DisplaySize::make(480, 270), {}));
    addSession("older", 1, true);
    sessions.update("older", [](auto& s) { s.capturedAt = "2024-01-01T00:00:00.000Z"; });
    addSession("newer", 1, true);
    sessions.update("newer", [](auto& s) { s.capturedAt = "2024-06-01T00:00:00.000Z"; });

    std::vector<std::string> started;
    QObject::connect(&analysis, &SessionAnalysis::queueChanged,
                     [&] { started.assign(analysis.queue().begin(), analysis.queue().end()); });
    Watched watched(analysis);
    analysis.resumeUnfinished({});
    // The first is taken at once; the other waits. Both are pending, the finished one is not.
    EXPECT_THAT(analysis.queue(), ElementsAre("older"));
    EXPECT_TRUE(analysis.isPending("newer"));
    EXPECT_TRUE(analysis.isPending("older"));
    EXPECT_FALSE(analysis.isPending("finished"));
    analysis.cancel();
    EXPECT_TRUE(analysis.queue().empty());
    EXPECT_FALSE(analysis.isPending("newer"));
    EXPECT_FALSE(analysis.isPending("older"));
    EXPECT_EQ(analysis.activity(), std::nullopt);
    EXPECT_EQ(analysis.progress(), std::nullopt);
    EXPECT_FALSE(analysis.isTaskRunning());
    ASSERT_TRUE(watched.finish());
}

// Stopped while it reads the screen: nothing was learnt about the panel, so nothing is stored
// and the session is searched again later.
TEST_F(SessionAnalysisOnMedia, ASurveyStoppedByTheUserStoresNoProfile)
{
    poses.save({"A", {}, lightningModel(), 0});
    poses.save({"B", {}, lightningModel(), 0});
    // The survey waits at the media gate until the analysis has been stopped.
    std::optional<ZuruvEri::MediaJobGate::Lease> held = ZuruvEri::MediaJobGate::shared().acquire();
    QObject::connect(&analysis, &SessionAnalysis::activityChanged, [&] {
        if (analysis.activity() == SessionAnalysis::panelText) {
            analysis.cancel();
            held.reset();
        }
    });
    Watched watched(analysis);
    int stored = 0;
    analysis.analyse("S", [&] { ++stored; });
    ASSERT_TRUE(watched.finish());
    analysis.waitForTasks(); // the stopped task's survey has ended too
    EXPECT_FALSE(held);
    EXPECT_EQ(sessions.fetch("S")->simProfile, std::nullopt);
    EXPECT_EQ(stored, 0);
    EXPECT_TRUE(SessionAnalysis::hasWorkOutstanding(*sessions.fetch("S"), library.database,
                                                    lightningModel()));
}

TEST_F(SessionAnalysisOnMedia, AStoppedTaskLeavesItsSuccessorAlone)
{
    poses.softDelete("A");
    poses.softDelete("B");
    // Whenever the line is cleared, no task may be at work: a stopped task's clean-up must not
    // clear the line of the task that replaced it.
    std::vector<bool> clearedWhileRunning;
    QObject::connect(&analysis, &SessionAnalysis::activityChanged, [&] {
        if (!analysis.activity())
            clearedWhileRunning.push_back(analysis.isTaskRunning());
    });
    Watched watched(analysis);
    analysis.analyse("S", {});
    ASSERT_TRUE(AppTestSupport::waitUntil([&] { return analysis.progress().has_value(); }));
    analysis.cancel();
    analysis.analyse("S", {});
    ASSERT_TRUE(watched.finish());
    EXPECT_THAT(clearedWhileRunning, testing::Each(false));
    EXPECT_THAT(watched.lines(), testing::Contains(SessionAnalysis::shotsText));
    EXPECT_TRUE(swings.fetch("B")->shotData);
}

// A track the library has no room for stops the analysis: what it would find next could not
// be stored either. The golfer hears why once, however often it is tried again, until the
// library takes the analysis's writes again.
TEST_F(SessionAnalysisOnMedia, ATrackTheDiskHasNoRoomForStopsTheAnalysisAndIsSaidOnce)
{
    // Not a page more than the library holds now, as on a disk with no byte free.
    const auto limit = [&](const std::string& pages) {
        library.database.writer().writeWithoutTransaction(
            [&](Persistence::Connection& c) { c.fetchInt64("PRAGMA max_page_count = " + pages); });
    };
    // No free page inside the library either.
    library.database.writer().writeWithoutTransaction(
        [](Persistence::Connection& c) { c.execute("VACUUM"); });
    const auto pages = library.database.writer().read(
        [](Persistence::Connection& c) { return c.fetchInt64("PRAGMA page_count").value_or(0); });
    limit(std::to_string(pages));
    int told = 0;
    QObject::connect(&analysis, &SessionAnalysis::errorMessageChanged, [&] {
        if (analysis.errorMessage())
            ++told;
    });

    Watched watched(analysis);
    for (int attempt = 0; attempt < 2; ++attempt) {
        SCOPED_TRACE(attempt);
        watched.activities.clear();
        analysis.analyse("S", {});
        ASSERT_TRUE(watched.finish());
        // A track was refused: the rest is not tracked, nor the screen looked for.
        EXPECT_THAT(watched.lines(), ElementsAre(SessionAnalysis::trackingText));
        EXPECT_EQ(analysis.errorMessage(), "Could not analyse the swings: The disk is full.");
        EXPECT_EQ(told, 1);
        EXPECT_EQ(poses.fetch("B", lightningModel()), std::nullopt);
        EXPECT_EQ(sessions.fetch("S")->simProfile, std::nullopt);
    }

    limit("1073741823");
    analysis.clearErrorMessage();
    analysis.analyse("S", {});
    ASSERT_TRUE(watched.finish());
    EXPECT_TRUE(poses.fetch("A", lightningModel()));
    EXPECT_TRUE(poses.fetch("B", lightningModel()));
    EXPECT_EQ(analysis.errorMessage(), std::nullopt);
}

// A phone held upright in front of a screen that writes a decimal comma: its recording stored
// sideways with a display matrix that turns it either way, its swings' proxies made upright from
// it as an import makes them. The screen is found with its side field, and each swing's side is
// read as 3.7 right (on the next swing's proxy) or 14.9 left (on the sideways recording itself),
// with the values beside it.
class SessionAnalysisOfAnUprightPhone : public testing::TestWithParam<std::pair<int, const char*>> {
};

TEST_P(SessionAnalysisOfAnUprightPhone, FindsAndReadsASideWrittenWithADecimalComma)
{
    const auto [degrees, font] = GetParam();
    const auto recording = uprightPhoneRecording(degrees, font);
    TestLibrary library;
    Persistence::SessionRepository sessions{library.database};
    Persistence::SwingRepository swings{library.database};
    Persistence::PoseRepository poses{library.database};
    auto s = session("S", recording.string());
    s.sourceFingerprint = ZuruvEri::SourceFingerprinter::fingerprint(recording);
    sessions.save(s);
    struct Cut {
        const char* id;
        std::int64_t first, last, impact;
    };
    for (const auto& [id, first, last, impact] : {Cut{"A", 0, 74, 45}, Cut{"B", 450, 539, 60}}) {
        const auto folder = library.root.path() / "Media" / id;
        std::filesystem::create_directories(folder);
        const auto proxy = ZuruvEri::ProxyGenerator().generate(
            recording, {first, last}, folder / "proxy.mov", {}, {}, thirtyPerSecond());
        ASSERT_EQ(proxy.displaySize, *SwingModel::DisplaySize::make(1080, 1920));
        swings.save(swing(id, "S", id == std::string("A") ? 0 : 1, first, last, impact, true,
                          static_cast<int>(proxy.displaySize.width()),
                          static_cast<int>(proxy.displaySize.height())));
        // Tracked already: only the screen is looked for and read.
        poses.save({id, {}, lightningModel(), 0});
    }

    SessionAnalysis analysis{library.root.path(), library.database, lightning()};
    Watched watched(analysis);
    analysis.analyse("S", {});
    ASSERT_TRUE(watched.finish());

    const auto profile = sessions.fetch("S")->simProfile;
    ASSERT_TRUE(profile);
    EXPECT_EQ(profile->authoredWidth, 1080);
    EXPECT_EQ(profile->authoredHeight, 1920);
    std::vector<std::string> names;
    for (const auto& field : profile->fields)
        names.push_back(field.name);
    EXPECT_THAT(names, ElementsAre("Ball speed", "Carry", "Launch", "Spin", "Club speed", "Side"));
    ASSERT_EQ(profile->fields.size(), 6u);
    EXPECT_EQ(profile->fields[5].kind, SwingModel::SimFieldKind::sided("R", "L", {1, 3}, 1));

    struct Expected {
        const char* swing;
        ShotData::Attribution attribution;
        std::vector<std::string> texts;
        std::vector<double> values;
        std::string side;
    };
    const Expected expected[] = {
        {"A",
         ShotData::Attribution::fromNextSwing(),
         {"152.3", "245.8", "12.4", "2650", "104.1", "3.7R"},
         {152.3, 245.8, 12.4, 2650, 104.1, 3.7},
         "R"},
        {"B",
         ShotData::Attribution::fromSource(),
         {"148.9", "231.0", "14.1", "3120", "101.7", "14.9L"},
         {148.9, 231.0, 14.1, 3120, 101.7, -14.9},
         "L"},
    };
    for (const auto& e : expected) {
        SCOPED_TRACE(e.swing);
        const auto data = swings.fetch(e.swing)->shotData;
        ASSERT_TRUE(data);
        EXPECT_EQ(data->attribution, e.attribution);
        ASSERT_EQ(data->readings.size(), 6u);
        for (std::size_t i = 0; i < 6; ++i) {
            const auto& reading = data->readings[i];
            SCOPED_TRACE(names[i]);
            EXPECT_EQ(reading.fieldID, profile->fields[i].id);
            EXPECT_EQ(reading.state, ShotReading::State::read) << reading.rawString;
            EXPECT_EQ(reading.rawString, e.texts[i]);
            EXPECT_EQ(reading.value, e.values[i]);
            EXPECT_EQ(reading.agreedFrames, 5);
            EXPECT_EQ(reading.suffix, i == 5 ? std::optional(e.side) : std::nullopt);
        }
    }
}

// In the face of Helvetica's shapes the comma hangs low enough that a survey measuring the digit
// after it against the comma cut 3,7R into 3, and 7R: the side was found as a whole number and
// read 7 right and 49 left.
INSTANTIATE_TEST_SUITE_P(
    QuarterTurns, SessionAnalysisOfAnUprightPhone,
    testing::Values(std::pair(90, ZuruvEriTest::screenFont),
                    std::pair(270, ZuruvEriTest::screenFont),
                    std::pair(270, "/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf")));
