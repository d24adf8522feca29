// The coaching coordinator with real stills of a real proxy, a real library and the local HTTPS
// stand-in of the service; only the keyring is held in memory.

#include "AppTestSupport.h"
#include "CoachingTestSupport.h"
#include "LocalServerTest.h"

#include "App/CoachingCoordinator.h"
#include "Coaching/AnthropicProvider.h"
#include "Coaching/CurlTransport.h"
#include "Persistence/InMemorySecretBackend.h"
#include "Persistence/Timestamp.h"
#include "SwingModel/JsonCoding.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace App;
using AnalysisCore::PPosition;
using AnalysisCore::PPositionName;
using CoachingTest::LocalCoachingServer;
using nlohmann::json;
using SwingModel::CoachingReport;
using SwingModel::CoachingSeverity;

namespace {

constexpr const char* noKeyText = "No Anthropic API key is stored. Add one in Settings.";

CoachingReport storedReport(const std::string& summary)
{
    // Stands for a report that is already in the library. Only the summary differs between calls,
    // so a test can tell by it which report is on show.
    return {1,
            "claude-opus-5",
            summary,
            {{std::nullopt, "Grip", "Weak grip.", "", "p1", CoachingSeverity::minor}},
            "2026-04-01T09:00:00.000Z"};
}

std::string toolReply(const std::string& summary)
{
    // The reply has the form of a message in which the model calls the tool; the report is read
    // from the input of that call. The one fault is fixed and the summary tells the answers apart.
    return CoachingTest::messageReply(json::array(
        {CoachingTest::toolUse({{"summary", summary},
                                {"faults", json::array({{{"fault_id", "early_extension"},
                                                         {"observation", "Hips move in at P6."},
                                                         {"severity", "major"}}})}})}));
}

/// P1 on frame 0, P2 and P3 on 5, P4 and P5 on 12, P6 to P10 on 20: four stills.
std::vector<PPosition> positions()
{
    std::vector<PPosition> out;
    const std::int64_t frames[] = {0, 5, 5, 12, 12, 20, 20, 20, 20, 20};
    // The size of the list before the push is the index of the frame, so the first name gets
    // frames[0]. The table has ten entries and has to grow with PPositionName, or the index would
    // run past its end.
    for (const auto name : SwingModel::allCases<PPositionName>())
        out.push_back(PPosition::found(name, frames[out.size()]));
    return out;
}

/// A small movie made once for every test process.
std::filesystem::path sharedProxy()
{
    // One second at 30 frames per second gives frames 0 to 29, so the last frame used by
    // positions(), 20, lies inside the movie.
    return MediaFixtures::sharedFixture("coaching-coordinator-proxy-160x90-30-1s", "mov",
                                        [](const std::filesystem::path& output) {
                                            MediaFixtures::makeMovie(output, 1, "160x90", "30");
                                        });
}

// Sets up a library with one session and one swing, a stored key, and a coordinator whose provider
// talks to the local server. A test names a reply with answer(), asks, and then either waits for
// the request to arrive, to change something while the question is out, or calls waitForTasks()
// and looks at the coordinator, the library and the `saved` count. The request the server received
// can be read back under the name of the reply.
class CoachingCoordinatorTest : public CoachingTest::LocalServerTest {
protected:
    // Declared before the environment and the coordinator, so it is destroyed after them and the
    // library's files are still there while those two wind down.
    MediaFixtures::TempFolder folder;
    std::shared_ptr<AppEnvironment> environment =
        std::make_shared<AppEnvironment>(folder / "Library");
    std::shared_ptr<Persistence::InMemorySecretBackend> secrets =
        std::make_shared<Persistence::InMemorySecretBackend>();
    Persistence::KeychainStore keychain{"app.velloran.Velloran", secrets};
    /// The canned reply the next question is answered with.
    std::string replyName;
    std::unique_ptr<CoachingCoordinator> coordinator;
    // Counts the calls of the saved callback, which must come only when the library has taken the
    // answer.
    int saved = 0;
    // Declared before `swing`, because makeSwing() reads the id of the session.
    SwingModel::SessionRecord session = makeSession();
    SwingModel::SwingRecord swing = makeSwing("SWING-A", 0, 0);

    void SetUp() override
    {
        // Each test starts with a key in place; those about a missing or unusable key take it away
        // or replace it themselves.
        keychain.set("sk-test", Persistence::KeychainStore::coachingKeyAccount);
        coordinator = std::make_unique<CoachingCoordinator>(
            environment,
            CoachingCoordinator::Services{
                keychain, std::make_shared<ExtractedKeyFrameStills>(),
                [this](const std::string& key, Coaching::FaultLibrary library) {
                    // `replyName` is read when the provider is made, not when the coordinator is,
                    // so one coordinator can be led to another reply for each question. The
                    // transport is given the certificate authorities of the local server, so that
                    // its HTTPS connection can be verified.
                    return std::make_unique<Coaching::AnthropicProvider>(
                        key,
                        std::make_shared<Coaching::CurlTransport>(
                            Coaching::CurlTransport::Options{server().certificateAuthorities()}),
                        std::move(library),
                        Coaching::AnthropicService{server().endpoint(replyName)});
                }});
        coordinator->setOnSaved([this] { ++saved; });
        environment->sessions().save(session);
        environment->swings().save(swing);
        addProxy(swing);
    }

    void addProxy(const SwingModel::SwingRecord& record)
    {
        // The record holds a path relative to the library root. The copy fails if the file is
        // already there, so this is called once for each swing.
        const auto proxy = environment->libraryRoot() / record.proxyPath;
        std::filesystem::create_directories(proxy.parent_path());
        std::filesystem::copy_file(sharedProxy(), proxy);
    }

    SwingModel::SessionRecord makeSession()
    {
        const auto now = Persistence::Timestamp::now();
        return SwingModel::SessionRecord("SESSION-1", "Range", "", std::nullopt, "/videos/r.mov",
                                         std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                         std::nullopt, now, now, std::nullopt);
    }

    SwingModel::SwingRecord makeSwing(const std::string& id, std::int64_t ordinal,
                                      std::int64_t start)
    {
        auto record = CoachingTest::swing(SwingModel::ViewAngle::downTheLine, 1, 30);
        record.id = id;
        record.sessionID = session.id;
        record.ordinal = ordinal;
        record.sourceStartFrame = start;
        // The end frame is the last one that belongs to the swing: a start of 100 gives 129, which
        // makes 30 frames, as many as the shared proxy has.
        record.sourceEndFrame = start + 29;
        record.proxyPath = "Media/" + id + "/proxy.mov";
        return record;
    }

    /// Answers under `name` and returns the request the service received.
    void answer(const std::string& name, const json& reply)
    {
        // The name ties both sides together: the provider made next asks at the endpoint of this
        // name, and the server answers there with `reply`. Requests are looked up by the same
        // name, so each question in a test gets a name of its own.
        replyName = name;
        server().reply(name, reply);
    }
    void askAboutSwing()
    {
        coordinator->ask(swing, session, positions(), AnalysisCore::Handedness::right,
                         std::nullopt);
    }
    bool waitForRequest(const std::string& name)
    {
        // Once this returns true the question has reached the server, so whatever a test does next
        // happens while the question is out. A delayed or hanging reply keeps it that way for long
        // enough.
        return AppTestSupport::waitUntil([&] { return server().request(name).has_value(); });
    }
    json requestBody(const std::string& name)
    {
        // The server keeps the raw HTTP request, and the body starts after the blank line, four
        // characters on from where the search finds it. Call this only once the request has
        // arrived: for an empty text find gives npos, npos + 4 wraps round to 3 and substr throws.
        const auto raw = server().request(name).value_or("");
        return json::parse(raw.substr(raw.find("\r\n\r\n") + 4));
    }
};

TEST_F(CoachingCoordinatorTest, AnAnswerStoresOnlyTheCoachingOfTheSwingAsItIsNow)
{
    // The delay leaves time for the edit below to reach the library before the answer is stored.
    answer("edits", {{"status", 200}, {"body", toolReply("Good tempo.")}, {"delay", 0.4}});
    QSignalSpy asking(coordinator.get(), &CoachingCoordinator::isAskingChanged);
    askAboutSwing();
    EXPECT_TRUE(coordinator->isAsking());
    EXPECT_FALSE(coordinator->report());
    ASSERT_TRUE(waitForRequest("edits"));
    // The user edits the swing while the question is out.
    environment->swings().update(
        swing.id, [](SwingModel::SwingRecord& r) { r.club = SwingModel::Club::driver; });
    coordinator->waitForTasks();

    EXPECT_FALSE(coordinator->isAsking());
    // Once when the question starts and once when it ends.
    EXPECT_EQ(asking.count(), 2);
    EXPECT_EQ(coordinator->errorMessage(), std::nullopt);
    ASSERT_TRUE(coordinator->report());
    EXPECT_EQ(coordinator->report()->summary, "Good tempo.");
    EXPECT_FALSE(coordinator->isReportUnsaved());
    EXPECT_EQ(saved, 1);
    // The coordinator was given a copy of the swing from before the edit. Writing that whole copy
    // back would undo the club, so the answer has to be put into the row as it is now, changing
    // the coaching alone.
    const auto stored = environment->swings().fetch(swing.id);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->club, SwingModel::Club::driver) << "the edit made meanwhile survives";
    EXPECT_EQ(stored->coaching, coordinator->report());

    // Positions on the same frame share one still, so ten positions on the frames 0, 5, 12 and 20
    // make four. The brief comes first and each still adds a caption and an image, 1 + 4 × 2 = 9
    // items, with the captions at 1, 3, 5 and 7 and the images at 2, 4, 6 and 8.
    const json content = requestBody("edits")["messages"][0]["content"];
    ASSERT_EQ(content.size(), 9u) << "the brief and four stills with their captions";
    EXPECT_EQ(content[1]["text"], "P1 — Address (frame 0)");
    EXPECT_EQ(content[3]["text"],
              "P2/P3 — Shaft parallel, back · Lead arm parallel, back (frame 5)");
    EXPECT_EQ(content[5]["text"], "P4/P5 — Top of backswing · Lead arm parallel, down (frame 12)");
    EXPECT_TRUE(content[7]["text"].get<std::string>().starts_with("P6/P7/P8/P9/P10 — "));
    for (const int image : {2, 4, 6, 8})
        EXPECT_TRUE(content[image]["source"]["data"].get<std::string>().starts_with("/9j/"))
            << "a JPEG";
    EXPECT_TRUE(content[0]["text"].get<std::string>().find("Golfer: right-handed.") !=
                std::string::npos);
}

TEST_F(CoachingCoordinatorTest, AnAnswerForASwingDeletedMeanwhileIsNotStored)
{
    answer("deleted", {{"status", 200}, {"body", toolReply("Late.")}, {"delay", 0.4}});
    askAboutSwing();
    ASSERT_TRUE(waitForRequest("deleted"));
    // The swing is marked as deleted after the question has gone out and before the delayed answer
    // comes, so the save finds no swing to write to.
    environment->swings().softDelete(swing.id);
    coordinator->waitForTasks();

    EXPECT_EQ(coordinator->report()->summary, "Late.") << "the answer is still shown";
    EXPECT_TRUE(coordinator->isReportUnsaved());
    EXPECT_EQ(coordinator->errorMessage(),
              "Could not save this answer: The swing is no longer in the library.");
    EXPECT_EQ(saved, 0);
    EXPECT_EQ(environment->swings().fetch(swing.id), std::nullopt) << "and the swing stays deleted";
    // A deleted swing cannot be fetched, so a report written to its row would stay unseen.
    // Bringing the swing back shows that nothing was written while it was deleted.
    environment->swings().restore(swing.id);
    EXPECT_EQ(environment->swings().fetch(swing.id)->coaching, std::nullopt);
}

// A paid answer the library does not take stays on show, marked as not saved, and nothing is
// told it was saved (the window would reload and find no answer); for a session read as well.
TEST_F(CoachingCoordinatorTest, AnAnswerTheLibraryRefusesStaysOnShowAndSaysItWasNotSaved)
{
    // The triggers make each later UPDATE of these two tables fail, while reading still works.
    // They come after SetUp, which has already stored the session and the swing, so the question
    // runs as usual and only saving its answer fails.
    environment->database().writer().write([](Persistence::Connection& c) {
        for (const std::string table : {"swing", "session"})
            c.execute("CREATE TRIGGER refuse_" + table + " BEFORE UPDATE ON " + table +
                      " BEGIN SELECT RAISE(ABORT, 'the disk is full'); END");
    });
    answer("full", {{"status", 200}, {"body", toolReply("Good tempo.")}});
    askAboutSwing();
    coordinator->waitForTasks();

    ASSERT_TRUE(coordinator->report());
    EXPECT_EQ(coordinator->report()->summary, "Good tempo.");
    EXPECT_TRUE(coordinator->isReportUnsaved());
    ASSERT_TRUE(coordinator->errorMessage());
    // The words of the trigger, "the disk is full", do not reach the user; the message names the
    // refusal in general terms.
    EXPECT_EQ(coordinator->errorMessage(),
              "Could not save this answer: The library refused the change.");
    EXPECT_EQ(saved, 0);
    EXPECT_EQ(environment->swings().fetch(swing.id)->coaching, std::nullopt);

    // Showing the swing again shows what is stored, which is no answer.
    coordinator->show(*environment->swings().fetch(swing.id));
    EXPECT_FALSE(coordinator->report());
    EXPECT_FALSE(coordinator->isReportUnsaved());
    EXPECT_EQ(coordinator->errorMessage(), std::nullopt);

    // A session read is built from the reports in the records passed to it, so this swing need not
    // be in the library. One report is enough for the question to be sent, and it is the update of
    // the session that the trigger then refuses.
    auto read = makeSwing("S1", 1, 100);
    read.coaching = storedReport("Read.");
    answer("full-session", {{"status", 200}, {"body", toolReply("Keep the hips back.")}});
    coordinator->askSession(session, {read}, {}, {});
    coordinator->waitForTasks();
    EXPECT_EQ(coordinator->report()->summary, "Keep the hips back.");
    EXPECT_TRUE(coordinator->isReportUnsaved());
    ASSERT_TRUE(coordinator->errorMessage());
    EXPECT_TRUE(coordinator->errorMessage()->starts_with("Could not save this answer: "))
        << *coordinator->errorMessage();
    EXPECT_EQ(saved, 0);
    EXPECT_EQ(environment->sessions().fetch(session.id)->coaching, std::nullopt);
}

TEST_F(CoachingCoordinatorTest, ChecksFailWithoutAskingAndKeepTheReportOnShow)
{
    // A copy with a report, used only for showing. The question is asked with `swing`, which has
    // none, so a report still on show afterwards is the one from before the question.
    auto shown = swing;
    shown.coaching = storedReport("Stored.");
    const Persistence::KeychainStore& keys = keychain;
    // Whether asking again could help: a key can be stored or the keyring unlocked; what the
    // swing lacks stays lacking.
    const struct {
        const char* what;
        std::function<void()> prepare;
        std::vector<PPosition> positions;
        // The reason the caller may give why this swing cannot be asked about, passed to ask() as
        // its last argument. It is shown word for word, unless the key fails first.
        std::optional<std::string> why;
        std::string text;
        bool helps;
    } cases[] = {
        {"no key", [&] { keys.remove(Persistence::KeychainStore::coachingKeyAccount); },
         positions(), std::nullopt, noKeyText, true},
        {"a key behind a keyring that stayed locked",
         [&] { secrets->failEvery(Persistence::SecretStatus::locked); }, positions(), std::nullopt,
         CoachingCoordinator::lockedKeyText, true},
        {"a line break inside the key",
         [&] { keys.set("sk-1\nX-Other: 1", Persistence::KeychainStore::coachingKeyAccount); },
         positions(), std::nullopt,
         "The stored Anthropic API key holds a line break or another control character. Enter "
         "it again in Settings.",
         true},
        {"no position found",
         [] {},
         {PPosition::missing(PPositionName::p4, PPosition::Reason::notFoundInThisSwing)},
         std::nullopt,
         "This swing has no positions to send.",
         false},
        {"the caller's reason, positions or not", [] {}, positions(), "Its video is gone.",
         "Its video is gone.", false},
        {"no key, whatever the caller's reason",
         [&] { keys.remove(Persistence::KeychainStore::coachingKeyAccount); },
         {},
         "Its video is gone.",
         noKeyText,
         true},
    };
    // A good reply is ready, so a question that slipped past a check would be answered and leave a
    // request behind. The last line of the test makes sure that there is none.
    answer("never", {{"status", 200}, {"body", toolReply("x")}});
    for (const auto& c : cases) {
        // Undoes what the case before has done. The standing failure has to be lifted first, since
        // storing the key goes through the same keyring.
        secrets->failEvery(std::nullopt);
        keychain.set("sk-test", Persistence::KeychainStore::coachingKeyAccount);
        coordinator->show(shown);
        c.prepare();
        // The key is checked before anything about the swing: the last case has no key, no
        // positions and a reason from the caller, and it is the missing key that is reported.
        coordinator->ask(swing, session, c.positions, std::nullopt, std::nullopt, c.why);
        coordinator->waitForTasks();
        EXPECT_EQ(coordinator->errorMessage(), c.text) << c.what;
        EXPECT_EQ(coordinator->helpsToAskAgain(), c.helps) << c.what;
        EXPECT_EQ(coordinator->report(), shown.coaching) << c.what;
        EXPECT_FALSE(coordinator->isAsking()) << c.what;
        // A failed check has to end its task as well, or the next question would be turned away as
        // one too many.
        EXPECT_FALSE(coordinator->isTaskRunning()) << c.what;
    }
    EXPECT_FALSE(server().request("never"));
}

// Reading the key may wait on the keyring's unlock prompt: the question is under way at once
// and the key is read on its worker, checked first.
TEST_F(CoachingCoordinatorTest, TheKeyIsReadOnTheWorkerWhileTheKeyringPromptWaits)
{
    auto shown = swing;
    shown.coaching = storedReport("Stored.");
    coordinator->show(shown);
    answer("after-unlock", {{"status", 200}, {"body", toolReply("Unlocked.")}});
    // The keyring now keeps the call that reads the key waiting. If ask() read the key on this
    // thread, it would not return, because release() comes only further down.
    secrets->hold();
    askAboutSwing();
    EXPECT_TRUE(coordinator->isAsking());
    ASSERT_TRUE(AppTestSupport::waitUntil([&] { return secrets->heldCalls() == 1; }));
    // The old report stays while the key is being read, so a key that turns out to be missing
    // costs the user nothing that was on show.
    EXPECT_EQ(coordinator->report(), shown.coaching) << "nothing is cleared before the key is read";
    secrets->release();
    coordinator->waitForTasks();
    EXPECT_FALSE(coordinator->isAsking());
    ASSERT_TRUE(coordinator->report());
    EXPECT_EQ(coordinator->report()->summary, "Unlocked.");

    // Without a key and without positions, the missing key is what is said.
    keychain.remove(Persistence::KeychainStore::coachingKeyAccount);
    // Both checks would fail here, so the message shows which one comes first. The report of the
    // question before stays on show.
    coordinator->ask(
        swing, session,
        {PPosition::missing(PPositionName::p4, PPosition::Reason::notFoundInThisSwing)},
        std::nullopt, std::nullopt);
    coordinator->waitForTasks();
    EXPECT_EQ(coordinator->errorMessage(), noKeyText);
    EXPECT_EQ(coordinator->report()->summary, "Unlocked.");
}

TEST_F(CoachingCoordinatorTest, ShowingAnotherSwingCancelsTheRequestWhichWritesNothingAfter)
{
    // The server takes the request and never answers, so the question can only end by being
    // cancelled.
    answer("slow", {{"mode", "hang"}});
    askAboutSwing();
    ASSERT_TRUE(waitForRequest("slow"));
    // Asking again while a request runs changes nothing, not even the error.
    keychain.remove(Persistence::KeychainStore::coachingKeyAccount);
    // The key was removed just before, so a question that was taken would fail with the text about
    // the missing key. No message means that this one was turned away before the key was read.
    askAboutSwing();
    EXPECT_EQ(coordinator->errorMessage(), std::nullopt);
    // Needed again for the question about the other swing further down.
    keychain.set("sk-test", Persistence::KeychainStore::coachingKeyAccount);

    auto other = makeSwing("SWING-B", 1, 40);
    other.coaching = storedReport("B's stored report.");
    environment->swings().save(other);
    addProxy(other);
    // Attached before the switch, so it would catch an error that the cancelled request reports
    // late, even one that is cleared again.
    QSignalSpy errors(coordinator.get(), &CoachingCoordinator::errorMessageChanged);
    coordinator->show(other);
    // Checked without waiting: showing another swing frees the coordinator at once, although the
    // worker of the old question may still be running.
    EXPECT_FALSE(coordinator->isAsking());
    EXPECT_FALSE(coordinator->isTaskRunning());

    // A new question may start while the cancelled one winds down; its state is its own.
    answer("quick", {{"status", 200}, {"body", toolReply("B answered.")}, {"delay", 0.2}});
    coordinator->ask(other, session, positions(), std::nullopt, std::nullopt);
    EXPECT_TRUE(coordinator->isAsking());
    coordinator->waitForTasks();
    // Being cancelled is not an error for the user, so neither the old question nor the new one
    // may have touched the message.
    EXPECT_EQ(errors.count(), 0) << coordinator->errorMessage().value_or("");
    EXPECT_FALSE(coordinator->isAsking());
    ASSERT_TRUE(coordinator->report());
    EXPECT_EQ(coordinator->report()->summary, "B answered.");
    // The first swing was never answered, and the answer to the second must not end up in its row.
    EXPECT_EQ(environment->swings().fetch(swing.id)->coaching, std::nullopt);
}

TEST_F(CoachingCoordinatorTest, ARefusalShowsTheServiceText)
{
    // The body is JSON in the form the service uses for errors. Only its inner message is shown,
    // after the status code.
    answer("refused", {{"status", 401},
                       {"body", R"({"type":"error","error":{"message":"invalid x-api-key"}})"}});
    askAboutSwing();
    coordinator->waitForTasks();
    EXPECT_EQ(coordinator->errorMessage(),
              "Anthropic refused the request (401). invalid x-api-key");
    EXPECT_EQ(coordinator->report(), std::nullopt);
    EXPECT_FALSE(coordinator->isAsking());
    EXPECT_EQ(saved, 0);
}

TEST_F(CoachingCoordinatorTest, SessionReadQuotesTheStoredReportsInRecordingOrder)
{
    std::vector<SwingModel::SwingRecord> swings;
    // The fifth swing, ordinal 4, starts at frame 100 and so comes before the second, ordinal 1,
    // at frame 200. Order by ordinal and order in the recording therefore differ for the two
    // swings that get a report.
    const std::int64_t starts[] = {0, 200, 400, 600, 100, 800};
    for (std::int64_t ordinal = 0; ordinal < 6; ++ordinal)
        swings.push_back(makeSwing("S" + std::to_string(ordinal), ordinal, starts[ordinal]));
    swings[1].coaching = storedReport("Second swing.");
    swings[4].coaching = storedReport("Fifth swing.");

    // Neither of these two swings has a report, so there is nothing to build a session read from,
    // and the question ends with advice and no request.
    coordinator->askSession(session, {swings[0], swings[2]}, {}, {});
    coordinator->waitForTasks();
    EXPECT_EQ(coordinator->errorMessage(),
              "Ask about a few swings first. A session read is built from those.");
    EXPECT_FALSE(coordinator->isAsking());

    answer("session",
           {{"status", 200}, {"body", toolReply("Keep the hips back.")}, {"delay", 0.4}});
    coordinator->askSession(session, swings, {{"Carry", "150 yd"}}, {"Feet cut off."});
    // The advice from the refused question is cleared as soon as a new one starts.
    EXPECT_EQ(coordinator->errorMessage(), std::nullopt);
    ASSERT_TRUE(waitForRequest("session"));
    // The session is renamed while the question is out. The brief still has the old title, as it
    // was written before, while the stored session has to keep the new title when the answer is
    // added.
    environment->sessions().update(session.id,
                                   [](SwingModel::SessionRecord& r) { r.title = "Renamed"; });
    coordinator->waitForTasks();

    const std::string brief = requestBody("session")["messages"][0]["content"][0]["text"];
    EXPECT_TRUE(brief.starts_with("Session Range, 6 swings.\n2 of them have been looked at"));
    // The heading has the ordinal plus one, so ordinal 4 is "Swing 5". The numbers stay those of
    // the session although the reports are quoted in recording order.
    const auto fifth = brief.find("## Swing 5\nFifth swing.");
    const auto second = brief.find("## Swing 2\nSecond swing.");
    ASSERT_NE(fifth, std::string::npos);
    ASSERT_NE(second, std::string::npos);
    EXPECT_LT(fifth, second) << "the fifth swing starts earlier in the recording";

    const auto stored = environment->sessions().fetch(session.id);
    EXPECT_EQ(stored->title, "Renamed");
    ASSERT_TRUE(stored->coaching);
    EXPECT_EQ(stored->coaching->summary, "Keep the hips back.");
    EXPECT_EQ(saved, 1);
}

TEST_F(CoachingCoordinatorTest, DoubtsAboutFaultsTheCameraCannotShow)
{
    std::filesystem::create_directories(environment->libraryRoot());
    // The catalogue of this library holds just the three faults of the test, and doubt() looks up
    // the id there. The stream is a temporary, so the file is complete before the first look-up.
    std::ofstream(environment->libraryRoot() / "faults.json")
        << SwingModel::toJson(CoachingTest::threeFaults()).dump();
    const auto fault = [](std::optional<std::string> id) {
        SwingModel::CoachingFault f;
        f.libraryID = std::move(id);
        return f;
    };
    using SwingModel::ViewAngle;
    // Without an id, with an id that the catalogue lacks or with an unknown camera angle there is
    // nothing to compare, so no doubt is raised. The fourth fault is in the catalogue and goes
    // with this angle.
    EXPECT_EQ(coordinator->doubt(fault(std::nullopt), ViewAngle::downTheLine), std::nullopt);
    EXPECT_EQ(coordinator->doubt(fault("not_in_catalogue"), ViewAngle::downTheLine), std::nullopt);
    EXPECT_EQ(coordinator->doubt(fault("sway"), ViewAngle::unknown), std::nullopt);
    EXPECT_EQ(coordinator->doubt(fault("head_movement"), ViewAngle::downTheLine), std::nullopt);
    EXPECT_EQ(coordinator->doubt(fault("sway"), ViewAngle::downTheLine),
              "The camera was down the line, which is not an angle this shows clearly. Worth "
              "checking against the footage before working on it, or asking again now the angle "
              "is recorded.");
    // Only the start is compared, up to the middle of a word, to see that the name of the angle
    // changes with the view. The full sentence is checked above. Without a doubt the optional
    // would be empty, and reading it here would not be allowed.
    EXPECT_EQ(coordinator->doubt(fault("early_extension"), ViewAngle::faceOn)->substr(0, 28),
              "The camera was face on, whic");
}

} // namespace
