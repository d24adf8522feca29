/*
 * Drives the library's video import end to end on generated recordings and checks what it
 * publishes, stores and leaves on disk. A Watch collects what the model announces, so it has to
 * exist before the import it observes. The ingest works in the background and passes through a
 * process-wide media job gate; a GateHolder occupies that gate where a test must stop the work at
 * a known step. Outcomes are read only after waitForTasks() or a polling wait, because
 * importVideo() returns long before the import ends. Rows are also counted through the sqlite3
 * program, which shows soft-deleted sessions that the model hides.
 */
#include "App/SourceBookmark.h"
#include "LibraryTestSupport.h"

#include "AnalysisCore/ImpactDetection.h"
#include "AnalysisCore/SwingSegmentation.h"
#include "FfprobeFixture.h"
#include "HostileMovie.h"
#include "ZuruvEri/ImpactAnalyzer.h"
#include "ZuruvEri/MediaInput.h"
#include "ZuruvEri/MediaJobGate.h"
#include "ZuruvEri/MediaProbe.h"

#include <QSignalSpy>

#include <chrono>
#include <sstream>
#include <thread>

using namespace App;
using namespace LibraryTest;
using MediaFixtures::namesIn;
using SwingModel::SwingToImport;
using ZuruvEri::MediaJobGate;

namespace {

/// Four seconds at 30 fps with a sharp ball click at 1.0 s (frame 30) and 2.5 s (frame 75).
fs::path clicksMovie()
{
    // Repeats the size, rate, length and click times of the ffmpeg command below, so a change to
    // the movie belongs in both places.
    const std::string recipe = "clicks-v1 96x64 30fps 4s clicks 1.0 2.5";
    return MediaFixtures::sharedFixture(recipe, "mov", [](const fs::path& out) {
        std::ostringstream sound;
        // A noise floor of at most 0.001 either way, so that the track is not digital silence
        // between the clicks.
        sound << "0.002*(random(0)-0.5)";
        // Adds one term per click: zero before its time, then a 6 kHz tone that starts at 0.8 and
        // decays by exp(-300 dt). After 10 ms it is down to about 5 % of that, 0.04, which keeps
        // each click within a single frame of 33 ms.
        for (double at : {1.0, 2.5})
            sound << "+if(gte(t," << at << "),0.8*sin(2*PI*6000*(t-" << at << "))*exp(-300*(t-"
                  << at << ")),0)";
        MediaFixtures::ffmpeg("-f lavfi -i testsrc2=s=96x64:r=30:d=4 -f lavfi -i \"aevalsrc='" +
                                  sound.str() +
                                  "':s=48000:d=4\" -c:v libx264 -pix_fmt yuv420p -c:a aac "
                                  "-b:a 64k -shortest -f mov",
                              out);
    });
}

// Both ends of the range are inclusive: 0 to 59 is 60 frames. The impact is counted from the start
// of the recording, not of the swing, and may be absent; `contact` then has nothing to describe
// and is not stored.
SwingToImport confirmed(std::int64_t first, std::int64_t last,
                        std::optional<std::int64_t> impact = std::nullopt, bool contact = true)
{
    return SwingToImport{0, {first, last}, impact, std::nullopt, true, contact};
}

/// Everything an import shows, as the screens see it, while the watch lives.
struct Watch {
    std::vector<std::optional<std::string>> statuses;
    std::vector<std::optional<double>> progress;
    std::vector<std::string> imported;
    // Filled by the same handler as `statuses`, so entry i tells whether the model called itself
    // importing when status i was shown.
    std::vector<bool> importingAtStatus;
    // The destructor still calls the model, so the model has to outlive the watch.
    LibraryViewModel& model;
    QObject context; // disconnects the watch when it goes

    explicit Watch(LibraryViewModel& watched) : model(watched)
    {
        // The handler takes the value from the model, so what is recorded is what a screen reading
        // the model on this signal would show.
        QObject::connect(&model, &LibraryViewModel::importStatusChanged, &context, [this] {
            statuses.push_back(model.importStatus());
            importingAtStatus.push_back(model.isImporting());
        });
        QObject::connect(&model, &LibraryViewModel::importProgressChanged, &context,
                         [this] { progress.push_back(model.importProgress()); });
        model.setOnSessionImported([this](const std::string& id) { imported.push_back(id); });
    }
    // This callback is not tied to `context`, and it captures the watch. Left in place, the next
    // finished import would write into destroyed vectors.
    ~Watch() { model.setOnSessionImported({}); }
};

/// Holds the media job gate for the test, letting the ingest through one step at a time.
class GateHolder {
public:
    // Takes the gate on construction, so the holder must be built before the import starts;
    // otherwise the first proxy could already be running.
    GateHolder() : lease_(MediaJobGate::shared().acquire()) {}
    // Polls once a millisecond and throws after the hang limit, so an import that never reaches
    // the gate fails its test instead of blocking it. More waiters than asked for also satisfy the
    // wait.
    void waitForWaiters(std::uint64_t count)
    {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(AppTestSupport::hangMs);
        while (MediaJobGate::shared().waitingCount() < count) {
            if (std::chrono::steady_clock::now() > deadline)
                throw std::runtime_error("nobody came to the gate");
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    /// Lets the one job waiting at the gate through, and takes the gate back after it.
    void step()
    {
        // Without a job already queued, the release below would let nobody through and the step
        // would be spent on nothing.
        waitForWaiters(1);
        lease_.release();
        // Blocks until the gate is free again, and relies on the job that was already queued being
        // served before this new request.
        lease_ = MediaJobGate::shared().acquire();
    }
    // Must come before waitForTasks(): an import still queued at the gate would otherwise wait for
    // a lease held by the very thread that waits for the import.
    void release() { lease_.release(); }

private:
    MediaJobGate::Lease lease_;
};

// Has ffprobe decode and count the frames rather than trust the number the container states.
// ffprobe writes the count as a JSON string, hence the conversion.
std::int64_t frameCount(const fs::path& movie)
{
    const auto json = MediaFixtures::probe(movie, "stream=nb_read_frames", "-count_frames");
    return std::stoll(json["streams"][0]["nb_read_frames"].get<std::string>());
}

} // namespace

class LibraryImport : public LibraryFixture {
protected:
    // Runs a query that yields a single number against the library file itself, past the model and
    // its filters. Output that does not begin with a number makes std::stoll throw, which fails
    // the test.
    std::int64_t countRows(const std::string& query) const
    {
        return std::stoll(MediaFixtures::run(
            "sqlite3 " + MediaFixtures::quoted(home.libraryRoot() / "library.sqlite") + " " +
            MediaFixtures::quoted(query)));
    }
};

// Takes the whole route: the analyser proposes ranges, the test confirms them unchanged, and the
// stored rows, markers and files are compared with those proposals.
TEST_F(LibraryImport, ARecordingBecomesASessionOfSwingsWithMediaAndImpactMarkers)
{
    const fs::path movie = clicksMovie();
    const auto proposals =
        ZuruvEri::ImpactAnalyzer::analyse(movie, AnalysisCore::ImpactDetection::recordingSettings,
                                          AnalysisCore::SwingSegmentation::importWindow)
            .swings;
    ASSERT_EQ(proposals.size(), 2u);
    // At 30 fps the clicks at 1.0 s and 2.5 s fall on frames 30 and 75; one frame of tolerance is
    // left to the detection.
    EXPECT_NEAR(proposals[0].impactFrame, 30, 1);
    EXPECT_NEAR(proposals[1].impactFrame, 75, 1);
    std::vector<SwingToImport> swings;
    for (const auto& p : proposals)
        swings.push_back(
            confirmed(p.range.lowerBound, p.range.upperBound, p.impactFrame, p.soundsLikeContact));

    // The offset moves only the marker. A strike detected at relative frame r is stored as r, and
    // its marker is placed at r + 3.
    settings->setImpactOffsetFrames(3);
    Watch watch(*model);
    model->importVideo(movie, swings, "Tuesday range");
    // Read before any waiting: the model shows the import as running as soon as importVideo()
    // returns.
    EXPECT_TRUE(model->isImporting());
    EXPECT_EQ(model->importStatus(), "Preparing…");
    EXPECT_EQ(model->importProgress(), 0.0);
    model->waitForTasks();

    EXPECT_EQ(watch.statuses, (std::vector<std::optional<std::string>>{
                                  "Preparing…", "Swing 1 of 2", "Swing 2 of 2", std::nullopt}));
    // Progress rises within a swing, falls back to 0 when the next starts, and ends absent.
    ASSERT_GE(watch.progress.size(), 4u);
    EXPECT_EQ(watch.progress.front(), 0.0);
    EXPECT_EQ(watch.progress.back(), std::nullopt);
    int restarts = 0;
    // Leaves out the last entry, which is absent and could not be dereferenced. For two swings the
    // values run from 0 up to 1, drop to 0 and rise to 1 again, which makes exactly one restart.
    for (std::size_t i = 1; i + 1 < watch.progress.size(); ++i) {
        ASSERT_TRUE(watch.progress[i]);
        if (*watch.progress[i] < *watch.progress[i - 1]) {
            EXPECT_EQ(*watch.progress[i], 0.0);
            EXPECT_EQ(*watch.progress[i - 1], 1.0);
            ++restarts;
        }
    }
    EXPECT_EQ(restarts, 1);
    EXPECT_FALSE(model->isImporting());
    EXPECT_FALSE(model->errorMessage());

    ASSERT_EQ(model->sessions().size(), 1u);
    const auto session = model->sessions().front();
    EXPECT_EQ(watch.imported, std::vector<std::string>{session.id});
    EXPECT_EQ(session.title, "Tuesday range");
    EXPECT_EQ(session.sourceVideoPath, movie.string());
    ASSERT_TRUE(session.sourceBookmark);
    EXPECT_EQ(App::SourceBookmark::resolve(*session.sourceBookmark),
              (App::SourceBookmark::Resolved{movie, false}));
    EXPECT_EQ(session.impactOffsetFrames, 3);
    EXPECT_EQ(session.capturedAt, session.createdAt);
    ASSERT_TRUE(session.sourceFingerprint);
    // Four seconds at 30 fps.
    EXPECT_EQ(session.sourceFingerprint->frameCount, 120);

    const auto& stored = model->swingsBySession().at(session.id);
    ASSERT_EQ(stored.size(), 2u);
    std::vector<std::string> ids;
    for (std::size_t i = 0; i < stored.size(); ++i) {
        const auto& swing = stored[i];
        SCOPED_TRACE(i);
        ids.push_back(swing.id);
        EXPECT_EQ(swing.ordinal, static_cast<std::int64_t>(i));
        EXPECT_EQ(swing.sourceStartFrame, proposals[i].range.lowerBound);
        EXPECT_EQ(swing.sourceEndFrame, proposals[i].range.upperBound);
        // Stored impacts count from the swing's own first frame, so the start of the range is
        // taken off the recording's frame number.
        const std::int64_t relative = proposals[i].impactFrame - swing.sourceStartFrame;
        EXPECT_EQ(swing.impactDetectedFrame, relative);
        EXPECT_EQ(swing.impactSoundsLikeContact, proposals[i].soundsLikeContact);
        EXPECT_FALSE(swing.impactIsInferred);
        const auto markers = environment->markers().fetchAll(swing.id);
        ASSERT_EQ(markers.size(), 1u);
        EXPECT_EQ(markers[0].label, "Impact");
        EXPECT_EQ(markers[0].frame, relative + 3);
        // The proxy holds the frames of the range and no others, so its decoded count has to match
        // the stored range.
        EXPECT_EQ(frameCount(home.libraryRoot() / swing.proxyPath), swing.frameCount());
        ASSERT_TRUE(swing.filmstripPath);
        EXPECT_TRUE(fs::is_regular_file(home.libraryRoot() / *swing.filmstripPath));
    }
    // The ids do not follow the import order, so they are sorted for the comparison with the
    // folder names. Equality also rules out a stray media folder.
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(namesIn(media()), ids);
}

// Checks the marker at both ends of a swing, then how strikes are assigned when ranges coincide,
// when none was heard, or when the strike lies outside its range.
TEST_F(LibraryImport, ImpactMarkersStayOnTheSwingWhateverTheOffset)
{
    const fs::path movie = clicksMovie();
    {
        // A hand-edited settings file: the offset is read as the largest the settings offer.
        Persistence::UserDefaults(home.configHome() / "defaults.json")
            .set("impactOffsetFrames", 500);
        // A new settings object reads the edited file. The model is given a bare pointer to the
        // settings, so it has to be rebuilt right after them.
        settings = std::make_unique<AppSettings>(
            std::make_shared<Persistence::UserDefaults>(home.configHome() / "defaults.json"),
            Persistence::KeychainStore("app.velloran.Velloran",
                                       std::make_shared<Persistence::InMemorySecretBackend>()));
        model = std::make_unique<LibraryViewModel>(environment, settings.get());
        Watch watch(*model);
        model->importVideo(movie, {confirmed(30, 40, 35)}, "Late");
        model->waitForTasks();
        // A single swing is announced as "Generating proxy…" and not as "Swing 1 of 1".
        EXPECT_EQ(watch.statuses, (std::vector<std::optional<std::string>>{
                                      "Preparing…", "Generating proxy…", std::nullopt}));
        ASSERT_EQ(model->sessions().size(), 1u);
        EXPECT_EQ(model->sessions().front().impactOffsetFrames, 30);
        // Frames 30 to 40 are eleven frames, 0 to 10 within the swing. The strike at 35 is stored
        // as 5; with the offset of 30 the marker would land on 35, so it is held at 10.
        const auto swing = model->swingsBySession().at(model->sessions().front().id).front();
        EXPECT_EQ(swing.impactDetectedFrame, 5);
        EXPECT_EQ(environment->markers().fetchAll(swing.id).at(0).frame, 10); // its last frame
    }

    // The other end: the strike at 31 is relative frame 1, and 1 - 30 would be -29, so the marker
    // is held at 0.
    settings->setImpactOffsetFrames(-30);
    model->importVideo(movie,
                       {confirmed(30, 40, 31, false), confirmed(30, 40, 39), confirmed(50, 60),
                        confirmed(61, 70, 80)},
                       "Early");
    model->waitForTasks();
    // Looked up by title, because the session "Late" is in the list too.
    const auto session = std::find_if(model->sessions().begin(), model->sessions().end(),
                                      [](const auto& s) { return s.title == "Early"; });
    ASSERT_NE(session, model->sessions().end());
    const auto& swings = model->swingsBySession().at(session->id);
    ASSERT_EQ(swings.size(), 4u);
    // Both swings of the same range take the first one's strike; the marker stops at frame 0.
    for (int i : {0, 1}) {
        EXPECT_EQ(swings[i].impactDetectedFrame, 1);
        // The second swing was confirmed as contact with a strike at 39, yet it stores frame 1 and
        // no contact: the verdict travels with the strike it belongs to.
        EXPECT_EQ(swings[i].impactSoundsLikeContact, false);
        EXPECT_EQ(environment->markers().fetchAll(swings[i].id).at(0).frame, 0);
    }
    // No strike heard, or one outside the range: no impact and no marker.
    for (int i : {2, 3}) {
        EXPECT_FALSE(swings[i].impactDetectedFrame);
        EXPECT_FALSE(swings[i].impactSoundsLikeContact);
        EXPECT_TRUE(environment->markers().fetchAll(swings[i].id).empty());
    }
}

TEST_F(LibraryImport, CancellingBeforeTheFirstSwingLeavesNoSessionAndNoMedia)
{
    Watch watch(*model);
    // Taken before the import starts, so no proxy can be made before the cancel.
    GateHolder gate;
    model->importVideo(clicksMovie(), {confirmed(0, 59), confirmed(60, 119)}, "Cancelled");
    gate.waitForWaiters(1); // the first proxy waits for its turn
    // The status reaches the model separately from the job's arrival at the gate, so it needs a
    // wait of its own.
    ASSERT_TRUE(AppTestSupport::waitUntil([&] { return model->importStatus() == "Swing 1 of 2"; }));
    model->cancelImport();
    // The published state clears at once, while the import's task is still queued at the gate and
    // has yet to end.
    EXPECT_FALSE(model->isImporting());
    EXPECT_FALSE(model->importStatus());
    EXPECT_FALSE(model->importProgress());
    gate.release();
    model->waitForTasks();

    EXPECT_TRUE(model->sessions().empty());
    // No living session but one row in all: the session was stored ahead of its swings and
    // soft-deleted when none of them came through.
    EXPECT_EQ(countRows(R"(SELECT count(*) FROM "session" WHERE "deleted_at" IS NULL)"), 0);
    EXPECT_EQ(countRows(R"(SELECT count(*) FROM "session")"), 1);
    EXPECT_TRUE(namesIn(media()).empty());
    EXPECT_TRUE(watch.imported.empty());
    EXPECT_FALSE(model->errorMessage());
}

// A recording whose index claims 100,000 pictures: the golfer cancels the import before the
// recording is read or while it is, or the import's owner goes (the window closed, the
// program's end) while it reads. The reading stops at its next packet, nothing is stored and no
// media is left.
TEST_F(LibraryImport, AStoppedImportOfAHostileRecordingReadsNoFurtherPacketAndLeavesNothing)
{
    const fs::path movie = MediaFixtures::hostileMovie(MediaFixtures::hostileMovies().front());
    // The counters only run on, so work is measured as differences. One complete probe gives the
    // packet count that a stopped import has to stay below.
    const auto unstopped = ZuruvEri::MediaInput::workSoFar();
    ZuruvEri::MediaProbe::probe(movie);
    const auto wholeProbe = ZuruvEri::MediaInput::workSoFar().packets - unstopped.packets;
    const struct {
        const char* name;
        bool ownerGoes;
        bool whileReading;
    } cases[] = {
        {"cancelled before the first read", false, false},
        {"cancelled while it reads", false, true},
        {"its owner goes while it reads", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto started = ZuruvEri::MediaInput::workSoFar();
        model->importVideo(movie, {confirmed(0, 11)}, "Hostile");
        if (c.whileReading) {
            // One packet beyond the starting count proves that the reading has begun, so the stop
            // below really lands in the middle of it.
            ASSERT_TRUE(AppTestSupport::waitUntil(
                [&] { return ZuruvEri::MediaInput::workSoFar().packets > started.packets; }));
        }
        if (c.ownerGoes) {
            model.reset(); // asks the import to stop, then waits for it
            // The stop is asked inside the deletion, so only the whole reading is measurable.
            EXPECT_LT(ZuruvEri::MediaInput::workSoFar().packets - started.packets, wholeProbe);
            // The checks below and the following cases need a model again.
            model = std::make_unique<App::LibraryViewModel>(environment, settings.get());
        } else {
            model->cancelImport();
            // Sampled after the cancel, so the difference covers only what was read once the stop
            // had been asked for.
            const auto stopped = ZuruvEri::MediaInput::workSoFar();
            model->waitForTasks();
            // At most the packet being read as the stop came.
            EXPECT_LE(ZuruvEri::MediaInput::workSoFar().packets - stopped.packets, 1);
        }
        EXPECT_FALSE(model->errorMessage());
        // Reads the library again, so that the empty list reflects what is stored and not merely
        // what the model remembers.
        model->reload();
        EXPECT_TRUE(model->sessions().empty());
        EXPECT_EQ(countRows(R"(SELECT count(*) FROM "session" WHERE "deleted_at" IS NULL)"), 0);
        EXPECT_EQ(countRows(R"(SELECT count(*) FROM "swing")"), 0);
        EXPECT_TRUE(namesIn(media()).empty());
    }
}

TEST_F(LibraryImport, CancellingAfterTwoOfFiveSwingsKeepsThoseTwo)
{
    Watch watch(*model);
    GateHolder gate;
    std::vector<SwingToImport> five;
    // Ranges 0 to 23, 24 to 47 and so on up to 96 to 119, which together fill the 120 frames
    // exactly.
    for (int i = 0; i < 5; ++i)
        five.push_back(confirmed(i * 24, i * 24 + 23));
    model->importVideo(clicksMovie(), five, "Two of five");
    // A swing passes the gate twice, first for its proxy and then for its filmstrip, so two whole
    // swings take four steps.
    for (int step = 0; step < 4; ++step) // two proxies and two filmstrips
        gate.step();
    gate.waitForWaiters(1); // the third proxy waits
    // The model hears of stored swings some time after the gate has moved on, so the test waits
    // until both are shown. The empty check comes first because front() needs a session.
    ASSERT_TRUE(AppTestSupport::waitUntil([&] {
        return model->importStatus() == "Swing 3 of 5" && !model->sessions().empty() &&
               model->swingsBySession().at(model->sessions().front().id).size() == 2;
    }));
    // Cancelled while the gate is still held; released first, the third proxy could have been made
    // before the stop arrived.
    model->cancelImport();
    gate.release();
    model->waitForTasks();

    ASSERT_EQ(model->sessions().size(), 1u);
    const auto& kept = model->swingsBySession().at(model->sessions().front().id);
    ASSERT_EQ(kept.size(), 2u);
    // A cancelled import that kept swings is still reported as an imported session, and only once.
    EXPECT_EQ(watch.imported, std::vector<std::string>{model->sessions().front().id});
    EXPECT_FALSE(model->errorMessage());
    std::vector<std::string> ids = {kept[0].id, kept[1].id};
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(namesIn(media()), ids);
}

TEST_F(LibraryImport, ASecondImportSupersedesTheFirstWithoutLosingItsOwnState)
{
    Watch watch(*model);
    GateHolder gate;
    const fs::path movie = clicksMovie();
    model->importVideo(movie, {confirmed(0, 59), confirmed(60, 119)}, "First");
    gate.waitForWaiters(1);
    ASSERT_TRUE(AppTestSupport::waitUntil([&] { return model->importStatus() == "Swing 1 of 2"; }));
    model->importVideo(movie, {confirmed(10, 20, 15)}, "Second");
    // The first, stopped, leaves the gate's queue and ends while the gate is still held; the
    // second's proxy waits there.
    bool firstEnded = false;
    // Runs once the superseded import has really ended, which is later than the moment the model
    // stopped showing it.
    model->afterStoppedTasks([&] { firstEnded = true; });
    // A waiting count of one shows that the first import has left the queue and only the second is
    // in it.
    ASSERT_TRUE(AppTestSupport::waitUntil([&] {
        return firstEnded && model->importStatus() == "Generating proxy…" &&
               MediaJobGate::shared().waitingCount() == 1;
    }));
    gate.release();
    model->waitForTasks();

    // The first's end changed nothing of the second's: one absent status, at the very end.
    EXPECT_EQ(watch.statuses,
              (std::vector<std::optional<std::string>>{"Preparing…", "Swing 1 of 2", "Preparing…",
                                                       "Generating proxy…", std::nullopt}));
    // The flag never drops between the two imports, so a screen would not flicker to idle when the
    // second takes over.
    EXPECT_EQ(watch.importingAtStatus, (std::vector<bool>{true, true, true, true, false}));
    ASSERT_EQ(model->sessions().size(), 1u);
    EXPECT_EQ(model->sessions().front().title, "Second");
    EXPECT_EQ(watch.imported, std::vector<std::string>{model->sessions().front().id});
    // The superseded session remains as a row, though the model lists only the second.
    EXPECT_EQ(countRows(R"(SELECT count(*) FROM "session")"), 2);
    EXPECT_EQ(namesIn(media()).size(), 1u);
}

TEST_F(LibraryImport, FailuresSayWhatWentWrongAndKeepWhatWasStored)
{
    const fs::path movie = clicksMovie();
    MediaFixtures::TempFolder folder;
    // A file with sound alone, which can be opened but offers nothing to cut swings from.
    const fs::path tone =
        MediaFixtures::ffmpeg("-f lavfi -i sine=d=0.3 -c:a aac", folder / "tone.m4a");
    Watch watch(*model);

    model->importVideo(tone, {confirmed(0, 3)}, "Sound only");
    model->waitForTasks();
    EXPECT_EQ(model->errorMessage(), "Import failed: the file has no video track");
    EXPECT_TRUE(model->sessions().empty());

    // A range the ingest refuses, after one swing was stored: that swing and its session stay.
    model->importVideo(movie, {confirmed(0, 9, 5), confirmed(-1, 5)}, "Half");
    EXPECT_FALSE(model->errorMessage()); // a new import clears the last error
    model->waitForTasks();
    EXPECT_EQ(model->errorMessage(), "That trim range is not usable: start frame -1 is negative. 1 "
                                     "of 2 swings was imported.");
    ASSERT_EQ(model->sessions().size(), 1u);
    EXPECT_EQ(model->swingsBySession().at(model->sessions().front().id).size(), 1u);
    EXPECT_EQ(watch.imported, std::vector<std::string>{model->sessions().front().id});
    EXPECT_EQ(namesIn(media()).size(), 1u);

    // An impact marker the library refuses: the swing stays, and the import says it is unmarked.
    refuse("marker", "INSERT");
    // The impact is needed here: a swing without one gets no marker, and the refusal would never
    // be met.
    model->importVideo(movie, {confirmed(0, 9, 5)}, "Unmarked");
    model->waitForTasks();
    ASSERT_TRUE(model->errorMessage());
    EXPECT_EQ(model->errorMessage(),
              "Could not add the impact marker of 1 swing: The library refused the change.");
    EXPECT_EQ(model->sessions().size(), 2u);
    EXPECT_EQ(watch.imported.size(), 2u);

    // The refusals add up, as the marker's is still in force. The swings from here on carry no
    // impact, so only the newly added refusal matters.
    refuse("swing", "INSERT");
    model->importVideo(movie, {confirmed(0, 9)}, "Unsaved swing");
    model->waitForTasks();
    EXPECT_EQ(model->errorMessage(), "Import failed: The library refused the change.");
    // Still the two earlier sessions: one whose only swing was refused does not stay in the list.
    EXPECT_EQ(model->sessions().size(), 2u);

    refuse("session", "INSERT");
    model->importVideo(movie, {confirmed(0, 9)}, "Unsaved session");
    model->waitForTasks();
    ASSERT_TRUE(model->errorMessage());
    EXPECT_TRUE(model->errorMessage()->starts_with("Import failed: "));
    // Does not filter on deletion, so it proves that no such row was written, not even a
    // soft-deleted one.
    EXPECT_EQ(countRows(R"(SELECT count(*) FROM "session" WHERE "title" = 'Unsaved session')"), 0);
    EXPECT_EQ(watch.imported.size(), 2u);
}

// A swing the library refuses takes its media with it, and the failure says how much of the
// recording made it in.
TEST_F(LibraryImport, ASwingTheLibraryRefusesLeavesNoMediaAndTheFailureCountsWhatWasImported)
{
    const fs::path movie = clicksMovie();
    Watch watch(*model);
    // The disk fills up after the first swing of each import.
    refuse("swing", "INSERT",
           "(SELECT count(*) FROM \"swing\" WHERE \"session_id\" = NEW.\"session_id\") >= 1");
    // The condition counts the swings already stored for the session: the first insert sees 0 and
    // passes, the second sees 1 and is refused, and the import ends there with one of three.
    model->importVideo(movie, {confirmed(0, 9, 5), confirmed(10, 19), confirmed(20, 29)}, "Full");
    model->waitForTasks();
    EXPECT_EQ(model->errorMessage(),
              "Import failed: The library refused the change. 1 of 3 swings was imported.");
    ASSERT_EQ(model->sessions().size(), 1u);
    // A copy and not a reference, because it is compared again after the next import has changed
    // the model's map.
    const auto stored = model->swingsBySession().at(model->sessions().front().id);
    ASSERT_EQ(stored.size(), 1u);
    // The refused swing's media had been made before its row was tried, so its folder has to be
    // gone again.
    EXPECT_EQ(namesIn(media()), std::vector<std::string>{stored.front().id});
    EXPECT_EQ(watch.imported, std::vector<std::string>{model->sessions().front().id});

    // Nothing stored at all: the session goes too, and the failure says none made it.
    refuse("swing", "INSERT");
    model->importVideo(movie, {confirmed(0, 9), confirmed(10, 19)}, "Fuller");
    model->waitForTasks();
    EXPECT_EQ(model->errorMessage(),
              "Import failed: The library refused the change. None of the 2 swings was imported.");
    EXPECT_EQ(model->sessions().size(), 1u);
    EXPECT_EQ(namesIn(media()), std::vector<std::string>{stored.front().id});
    EXPECT_EQ(countRows(R"(SELECT count(*) FROM "session" WHERE "deleted_at" IS NULL)"), 1);
}

TEST_F(LibraryImport, ReclaimingWaitsWhileAnImportRuns)
{
    // A folder named like a swing's but with no row behind it, which is what reclaiming looks for.
    const std::string orphan = SwingModel::Uuid::random();
    fs::create_directories(media() / orphan);
    GateHolder gate;
    model->importVideo(clicksMovie(), {confirmed(0, 9)}, "Running");
    EXPECT_EQ(model->reclaimOrphanedMedia(), 0);
    model->cancelImport(); // forgotten, but still ending: its folders are not orphans yet
    // Stopping is not the same as having ended. Until the task is over it may own folders that no
    // row names yet, so reclaiming still declines.
    EXPECT_EQ(model->reclaimOrphanedMedia(), 0);
    EXPECT_TRUE(fs::exists(media() / orphan));
    gate.release();
    model->waitForTasks();
    // With the import ended, the same call removes the folder it left alone twice before.
    model->reclaimOrphanedMedia();
    EXPECT_FALSE(fs::exists(media() / orphan));
}
