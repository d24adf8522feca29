/*
 * Drives the analysis panels through mouse clicks, key presses and combo box signals, then checks
 * both what the widgets say and what the library's repositories hold afterwards. Records are saved
 * first, then `review` loads the coordinators and the panels in that order, and only then does a
 * test act on the widgets. Pose detection and screen reading go on in the background, so tests
 * wait for the coordinator to report that it is done before they look at results. Widgets are
 * looked up by object name from one window, so renaming one in the panels means renaming it here
 * too.
 */
#include "App/AnalysisPanelsView.h"
#include "App/ImpactCalibration.h"
#include "App/PoseCoordinator.h"
#include "App/ShotDataCoordinator.h"
#include "App/SimProfileCoordinator.h"
#include "App/SwingPositions.h"
#include "App/SwingReviewModel.h"

#include "AnalysisFixtures.h"
#include "LibraryFixtures.h"
#include "LibraryTestSupport.h"
#include "SwingFixture.h"
#include "VelloranBuildPaths.h"

#include "Persistence/PoseRepository.h"
#include "ReviewUI/ShotValueField.h"
#include "ZuruvEri/PoseDetector.h"
#include "ZuruvEri/SourceFingerprinter.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <regex>
#include <tuple>

using namespace App;
using AnalysisCore::PPositionName;
using SwingModel::ShotReading;

namespace {

/// A real library with the library view model (from `LibraryFixture`), the review coordinators
/// and the panels bound to them, shown in a window as the inspector would hold them.
class AnalysisPanelsTest : public LibraryTest::LibraryFixture {
protected:
    // The coordinators are declared before `view`, which is built from them. Members are destroyed
    // in reverse order, so the view goes while they still exist; keep new coordinators above it.
    SwingReviewModel markers{*environment};
    PoseCoordinator pose{*environment};
    ShotDataCoordinator shots{*environment};
    SimProfileCoordinator profiles{*environment};
    ImpactCalibration impact{environment};
    // Frames the panels asked the screen to jump to, in the order asked. No player is attached, so
    // a recorded seek moves nothing, and tests set the current frame through `setCurrentFrame`
    // themselves.
    std::vector<std::int64_t> seeks;
    int impactChanges = 0;
    std::unique_ptr<AnalysisPanelsView> view;
    QWidget window;
    // A second place for the keyboard focus. Moving the focus here makes a value field in the
    // panels lose it, which commits the typed text without Return being pressed.
    QLineEdit elsewhere{&window};

    void SetUp() override
    {
        view = std::make_unique<AnalysisPanelsView>(
            AnalysisPanelsView::Coordinators{*model, markers, pose, shots, profiles, impact},
            AnalysisPanelsView::ScreenCallbacks{
                .onSeek = [this](std::int64_t frame) { seeks.push_back(frame); },
                .onImpactChanged = [this] { ++impactChanges; },
            });
        // Adding a section to the column makes it a descendant of `window`. That is what lets
        // `find` reach widgets in any section with one search from the window.
        auto* column = new QVBoxLayout(&window);
        for (auto* section : view->sections())
            column->addWidget(section);
        column->addWidget(&elsewhere);
        window.show();
        // Qt gives keyboard focus to widgets of the active window, and the tests that type into
        // fields depend on `setFocus` taking effect.
        QApplication::setActiveWindow(&window);
    }
    void TearDown() override
    {
        // A test can end, or fail an assertion, while background work is still going. Waiting here
        // keeps that work from outliving the coordinators and the library it uses.
        pose.waitForTasks();
        shots.waitForTasks();
        // `elsewhere` is a member, not a heap object, so it must not be among the children that
        // `window` deletes. It is detached before the members are destroyed.
        elsewhere.setParent(nullptr);
    }

    /// What the shell does when a swing comes under review: markers, then pose, then the
    /// panels.
    void review(const std::string& swingID)
    {
        // Tests write records straight to the repositories, so the library model is reloaded
        // before anything is shown. The panels come last because they present what the
        // coordinators have loaded. The swing must already be saved, as the fetched record is
        // dereferenced without a check.
        model->reload();
        markers.load(swingID);
        std::optional<std::int64_t> impactFrame;
        // The first marker labelled "Impact" gives the pose coordinator its impact frame. A swing
        // without one passes an empty optional, not frame 0, which would be a real frame.
        for (const auto& m : markers.markers())
            if (m.label == "Impact") {
                impactFrame = m.frame;
                break;
            }
        pose.load(*environment->swings().fetch(swingID), impactFrame);
        view->showSwing(swingID);
    }

    // Saves the session and returns it as fetched back, so a caller that changes the result and
    // saves it again starts from what the database holds.
    SwingModel::SessionRecord session(const std::string& id,
                                      std::optional<SwingModel::SimProfile> profile = {})
    {
        auto s = LibraryFixtures::session(id, "Range " + id);
        s.simProfile = std::move(profile);
        environment->sessions().save(s);
        return *environment->sessions().fetch(id);
    }

    /// A swing of 30 fps whose proxy is `movie` (none when empty), with its strike heard at
    /// `heard` and an "Impact" marker there.
    SwingModel::SwingRecord swing(const std::string& id, const std::string& sessionID,
                                  std::int64_t ordinal, std::int64_t frames,
                                  const std::filesystem::path& movie,
                                  std::optional<std::int64_t> heard, SwingModel::DisplaySize size)
    {
        // Swings start 1000 source frames apart and the end frame is inclusive: ordinal 1 with 6
        // frames covers 1000 to 1005. Ranges stay apart as long as a clip has at most 1000 frames.
        // `heard`, in contrast, counts from the start of the clip.
        auto s = LibraryFixtures::swing(id, sessionID, ordinal, 1000 * ordinal,
                                        1000 * ordinal + frames - 1, SwingModel::ViewAngle::unknown,
                                        1, 30);
        s.displaySize = size;
        s.impactDetectedFrame = heard;
        s.impactSoundsLikeContact = heard ? std::optional(true) : std::nullopt;
        // Without a movie the record still names a proxy path, but no file is there, which is
        // enough for tests that only need stored data. `copy_file` fails if the target exists, so
        // a swing needs a proxy path not used before in this library.
        if (!movie.empty()) {
            const auto proxy = environment->libraryRoot() / s.proxyPath;
            std::filesystem::create_directories(proxy.parent_path());
            std::filesystem::copy_file(movie, proxy);
        }
        environment->swings().save(s);
        // The marker sits on the very frame where the strike was heard, so a swing made here
        // starts with no offset between the two. A swing with nothing heard gets no marker.
        if (heard)
            environment->markers().save(SwingModel::MarkerRecord(
                "M-" + id, id, *heard, "Impact", s.createdAt, s.createdAt, std::nullopt));
        return *environment->swings().fetch(id);
    }

    /// Six frames of a photographed footballer sliding across a 480 × 300 frame.
    static std::filesystem::path filmedPerson()
    {
        // The crop window starts at (20, 10) and moves by 2 and 1 pixels a frame, reaching (30,
        // 15) at frame 5, so the person shifts slightly between frames. The count of 6 has to
        // match the frame count given to the swing that uses this clip.
        const std::string args =
            "-loop 1 -i " +
            MediaFixtures::quoted(std::string(VELLORAN_TEST_DATA_DIR) + "/opencv/messi5.jpg") +
            " -vf crop=480:300:20+2*n:10+n -frames:v 6 -r 30 -c:v libx264 -preset ultrafast "
            "-pix_fmt yuv420p";
        return MediaFixtures::sharedFixture(
            args, "mov", [&](const auto& path) { MediaFixtures::ffmpeg(args, path); });
    }

    // Searches the whole widget tree under the window by object name and type, and gives null when
    // nothing matches. Callers that use the result directly rely on the widget existing.
    template <typename W = QWidget> W* find(const QString& name) const
    {
        return window.findChild<W*>(name);
    }
    // Tries a label first, then a button. A missing widget yields its name in the text, for
    // example "<missing poseSummary>", so a failed comparison says what was not found instead of
    // crashing.
    QString text(const QString& name) const
    {
        if (auto* label = find<QLabel>(name))
            return label->text();
        if (auto* button = find<QAbstractButton>(name))
            return button->text();
        return "<missing " + name + ">";
    }
    // False for a widget that is hidden, that sits in a hidden parent, or that does not exist. A
    // false result therefore does not prove that the name is right; the tests mostly pair it with
    // a moment when the same name is shown.
    bool shows(const QString& name) const
    {
        auto* w = find(name);
        return w && w->isVisible();
    }
    static bool settle(const std::function<bool()>& done)
    {
        return AppTestSupport::waitUntil(done);
    }
};

} // namespace

// Runs the detector on a six-frame clip, with the strike at frame 3, and follows the panels from
// nothing detected to a finished track. Swing B has no clip and no track; it is there to be
// counted as the other swing still waiting.
TEST_F(AnalysisPanelsTest, BodyPoseDetectedForRealFillsThePoseGuidesAndPositions)
{
    session("S1");
    swing("A", "S1", 0, 6, filmedPerson(), 3, *SwingModel::DisplaySize::make(480, 300));
    swing("B", "S1", 1, 6, {}, std::nullopt, *SwingModel::DisplaySize::make(480, 300));
    review("A");
    EXPECT_EQ(text("poseSummary"), "Nothing detected yet.");
    EXPECT_EQ(text("detectPose"), "Detect Pose");
    // The offer for the other swings appears later than the rest, because their stored tracks are
    // judged off the window thread. Its text can be checked only after this wait.
    EXPECT_TRUE(settle([&] { return shows("detectAllPoses"); }));
    EXPECT_EQ(text("detectAllPoses"), "Detect the other swing in this session");
    EXPECT_TRUE(shows("guidesHint"));
    EXPECT_FALSE(shows("guidePresets"));
    EXPECT_EQ(text("positionsEmpty"), "Detect pose to find these.");
    EXPECT_FALSE(shows("golferPicker"));
    EXPECT_TRUE(shows("tempoMissing"));

    QStringList progress;
    // The progress row is gone once detection ends, so its text is collected on each signal while
    // it is visible. The visibility check leaves out signals that arrive when the row is hidden.
    QObject::connect(&pose, &PoseCoordinator::progressChanged, &window, [&] {
        if (shows("poseProgressText"))
            progress << text("poseProgressText");
    });
    QTest::mouseClick(find<QPushButton>("detectPose"), Qt::LeftButton);
    EXPECT_TRUE(shows("poseProgress"));
    EXPECT_FALSE(shows("detectPose")); // nothing to press while it runs
    EXPECT_FALSE(shows("detectAllPoses"));
    // Both conditions are needed: the task must have finished and the coordinator must have
    // cleared its progress, since the panels are expected to have left their busy state below.
    ASSERT_TRUE(settle([&] { return !pose.isTaskRunning() && !pose.progress(); }));

    ASSERT_FALSE(progress.isEmpty());
    // The first text and the presence of 100% are fixed; the steps between are left open, as they
    // depend on how progress is reported for so short a clip.
    EXPECT_EQ(progress.front(), "Detecting… 0%");
    EXPECT_TRUE(progress.contains("Detecting… 100%")) << progress.join(" | ").toStdString();
    EXPECT_FALSE(shows("poseProgress"));
    EXPECT_EQ(text("poseSummary"), "Found in 6 of 6 frames (100%).");
    EXPECT_EQ(text("detectPose"), "Detect Again");
    EXPECT_TRUE(find<QCheckBox>("showSkeleton")->isChecked());
    EXPECT_EQ(text("detectAllPoses"), "Detect the other swing in this session");

    // The guides can be drawn now, and the positions list the impact's P7.
    EXPECT_TRUE(shows("guidePresets"));
    EXPECT_TRUE(shows("guide.shoulders"));
    EXPECT_TRUE(shows("golferPicker"));
    // P7 shows frame 3, the impact marker that `review` handed to the pose coordinator. Clicking
    // the row must send that same frame through `onSeek`, while P2 still has no frame after a body
    // pose alone.
    auto* p7 = view->positionsPanel()->row(PPositionName::p7);
    EXPECT_TRUE(p7->isEnabled());
    EXPECT_EQ(p7->findChild<QLabel*>("trailing")->text(), "3");
    QTest::mouseClick(p7, Qt::LeftButton);
    EXPECT_EQ(seeks, std::vector<std::int64_t>{3});
    EXPECT_EQ(
        view->positionsPanel()->row(PPositionName::p2)->findChild<QLabel*>("trailing")->text(),
        "needs club");
}

// Which other swings of the session wait for tracking is judged on each one's stored body track,
// read and decoded: the window thread reads none of them when a swing comes on screen, and the
// offer counts them all the same once they are read.
TEST_F(AnalysisPanelsTest, TheSessionsUntrackedSwingsAreCountedOffTheWindowThread)
{
    session("S1");
    const auto size = *SwingModel::DisplaySize::make(1920, 1080);
    swing("A", "S1", 0, 421, {}, 300, size);
    // Of nine others, three tracked by the detector in use, three by another, three not at all.
    for (int i = 1; i <= 9; ++i) {
        // The braces build a two-character string, "O1" to "O9". The digit comes from adding to
        // '0', so this works for one-digit numbers only.
        const std::string id{'O', static_cast<char>('0' + i)};
        swing(id, "S1", i, 421, {}, std::nullopt, size);
        // Swings 3, 6 and 9 get no track; 1, 4 and 7 get one from the detector in use; 2, 5 and 8
        // get one from another model. A track from another model counts as still to do, hence 3 +
        // 3 = 6 in the offer below.
        if (i % 3 == 0)
            continue;
        auto track = SwingFixture::track(false);
        track.swingID = id;
        track.modelIdentifier =
            i % 3 == 1 ? ZuruvEri::PoseDetector::modelIdentifier : "movenet.lightning.4";
        Persistence::PoseRepository(environment->database()).save(track);
    }
    // The starting count is captured when the lambda is made, so reads done on this thread before
    // the review do not show in the difference.
    const auto readHere = [start = SwingPositions::tracksReadOnThisThread()] {
        return SwingPositions::tracksReadOnThisThread() - start;
    };
    review("A");
    // The swing on screen's own track is read as it comes, by the pose coordinator.
    EXPECT_EQ(readHere(), 1);
    EXPECT_TRUE(settle([&] { return shows("detectAllPoses"); }));
    EXPECT_EQ(text("detectAllPoses"), "Detect the other 6 swings in this session");
    // The count has not moved although nine other swings have been judged by now, so their reads
    // took place on another thread. The single read belongs to A, and is counted even though A has
    // no stored track.
    EXPECT_EQ(readHere(), 1);
}

// Uses a stored synthetic track instead of running the detector, so positions, tempo and
// handedness are there as soon as the swing is reviewed.
TEST_F(AnalysisPanelsTest, PositionsAndTempoOfAFullSwingFollowTheHandChosen)
{
    session("S1");
    swing("A", "S1", 0, 421, {}, 300, *SwingModel::DisplaySize::make(1920, 1080));
    auto track = SwingFixture::track(false);
    track.swingID = "A";
    track.modelIdentifier = ZuruvEri::PoseDetector::modelIdentifier;
    Persistence::PoseRepository(environment->database()).save(track);
    review("A");

    // Ratio and range as one decimal each, the range around the ratio.
    const std::regex ratio(R"((\d+\.\d) : 1)"), range(R"((\d+\.\d)–(\d+\.\d))");
    std::smatch r, b;
    const auto ratioText = text("tempoRatio").toStdString();
    const auto rangeText = text("tempoRange").toStdString();
    ASSERT_TRUE(std::regex_match(ratioText, r, ratio)) << ratioText;
    ASSERT_TRUE(std::regex_match(rangeText, b, range)) << rangeText;
    // Group 1 of the range is its lower end and group 2 its upper end. Equality is allowed because
    // rounding to one decimal can make an end coincide with the ratio.
    EXPECT_LE(std::stod(b[1]), std::stod(r[1]));
    EXPECT_GE(std::stod(b[2]), std::stod(r[1]));
    EXPECT_TRUE(
        std::regex_match(text("tempoBackswingSeconds").toStdString(), std::regex(R"(\d\.\d\d s)")));
    EXPECT_EQ(text("tempoHoldFrames"), QString::number(pose.topUncertainty()) + "f");

    auto* golfer = find<QComboBox>("golferPicker");
    EXPECT_EQ(golfer->currentText(), "Right-handed");
    EXPECT_EQ(golfer->toolTip(), "Detected from which arm stays extended at the top");
    const auto p4 = view->positionsPanel()->row(PPositionName::p4);
    // The frame is taken from the row itself, so the test does not fix where the top of the swing
    // is found. Making it the current frame must then set that row in a heavier weight.
    const auto p4Frame = p4->findChild<QLabel*>("trailing")->text().toLongLong();
    view->setCurrentFrame(p4Frame);
    EXPECT_EQ(p4->findChild<QLabel*>("trailing")->font().weight(), QFont::DemiBold);

    // Emitting `activated` reports a choice without changing the combo box's own index. The new
    // text checked below therefore shows that the panel refreshed itself from the pose
    // coordinator.
    emit golfer->activated(1);
    EXPECT_EQ(pose.handedness(), AnalysisCore::Handedness::left);
    EXPECT_EQ(golfer->currentText(), "Left-handed");
}

// A shot's numbers appear on screen during the following clip, so A is read from B and B from C. C
// is last and has no following clip, which gives "Read 2 swings, 1 had nothing to read from."
TEST_F(AnalysisPanelsTest, ShotDataReadOffTheScreenIsShownCorrectedAndKeptThroughARead)
{
    session("S1", AnalysisTest::screenProfile());
    const auto size =
        *SwingModel::DisplaySize::make(ZuruvEriTest::screenWidth, ZuruvEriTest::screenHeight);
    for (int i = 0; i < 3; ++i)
        swing(std::string(1, char('A' + i)), "S1", i, 90, ZuruvEriTest::screenMovie(), 80, size);
    review("A");
    EXPECT_EQ(text("shotNotRead"), "Not read yet.");
    EXPECT_EQ(text("editLayout"), "Edit this layout");

    QTest::mouseClick(find<QPushButton>("readAgain"), Qt::LeftButton);
    EXPECT_TRUE(shows("shotReadProgress"));
    EXPECT_FALSE(shows("readAgain"));
    EXPECT_EQ(text("shotReadCount"), "0 of 3");
    ASSERT_TRUE(settle([&] { return !shots.progress(); }));
    // Lets events still queued when the progress was cleared reach the panels before their text is
    // checked.
    QCoreApplication::processEvents();

    EXPECT_FALSE(shows("shotNotRead"));
    EXPECT_EQ(text("shotReadSummary"), "Read 2 swings, 1 had nothing to read from.");
    auto* ball = view->shotDataPanel()->valueField("F-SPEED");
    ASSERT_TRUE(ball);
    EXPECT_EQ(ball->text(), "152.3"); // the first shot, on B's clip
    EXPECT_EQ(view->shotDataPanel()->valueField("F-SPIN")->text(), "2650");
    // Each row says how far the frames agreed on what was read.
    const auto readAs = environment->swings().fetch("A")->shotData;
    ASSERT_TRUE(readAs);
    for (const auto& reading : readAs->readings) {
        SCOPED_TRACE(reading.fieldID);
        auto* row = view->shotDataPanel()->readingRow(reading.fieldID);
        ASSERT_TRUE(row);
        const auto caption = row->findChild<QLabel*>("readingCaption")->text();
        // With 4 agreeing frames out of 5 this gives "4 of 5", and a disagreed reading in mph
        // would be captioned "mph · 4 of 5 frames". A reading on which the frames agreed shows the
        // unit alone and puts the count in its tooltip.
        const auto counts =
            QString("%1 of %2").arg(reading.agreedFrames).arg(reading.sampledFrames);
        const auto unit = QString::fromStdString(*reading.unit);
        if (reading.state == ShotReading::State::read) {
            EXPECT_EQ(caption, unit);
            EXPECT_EQ(row->toolTip(), "All " + QString::number(reading.sampledFrames) +
                                          " frames read the same thing.");
        } else {
            // A fresh read may leave a reading either read or disagreed. Another state, such as
            // corrected, has no place before the user has typed something.
            ASSERT_EQ(reading.state, ShotReading::State::disagreed);
            EXPECT_EQ(caption, unit + " · " + counts + " frames");
            EXPECT_EQ(row->toolTip(),
                      "The frames did not agree: " + counts + " said this. Worth checking.");
        }
    }
    auto* row = view->shotDataPanel()->readingRow("F-SPEED");
    EXPECT_FALSE(shows("shotAttribution")); // read from the next swing

    // A typed value that is not a number is refused where it was typed, and nothing is stored.
    auto* refusal = row->findChild<QLabel*>("readingRefusal");
    const auto before = environment->swings().fetch("A")->shotData;
    // The old text is selected first so that the typed keys replace it instead of being added to
    // it.
    ball->setFocus();
    ball->selectAll();
    QTest::keyClicks(ball, "15o.2");
    QTest::keyClick(ball, Qt::Key_Return);
    // The refused text stays in the field, where the user can mend it, while the stored record is
    // compared as a whole to show that it did not change.
    EXPECT_EQ(ball->text(), "15o.2");
    EXPECT_TRUE(refusal->isVisible());
    EXPECT_EQ(refusal->text(), "“15o.2” is not a number.");
    EXPECT_EQ(environment->swings().fetch("A")->shotData, before);

    // A number is stored as the user's own and survives reading the session again.
    ball->selectAll();
    QTest::keyClicks(ball, "150.2");
    // Losing the focus commits the value just as Return does. Nothing would be stored for the
    // checks below if the focus stayed in the field.
    elsewhere.setFocus();
    EXPECT_FALSE(refusal->isVisible());
    const auto stored = environment->swings().fetch("A")->shotData;
    ASSERT_TRUE(stored);
    const auto corrected = std::find_if(stored->readings.begin(), stored->readings.end(),
                                        [](const auto& r) { return r.fieldID == "F-SPEED"; });
    ASSERT_NE(corrected, stored->readings.end());
    EXPECT_EQ(corrected->state, ShotReading::State::corrected);
    EXPECT_EQ(corrected->value, 150.2);
    EXPECT_EQ(row->findChild<QLabel*>("readingCaption")->text(), "mph · yours");
    EXPECT_EQ(row->toolTip(), "You set this, so re-reading the session will not change it.");

    // The screen still shows 152.3 for this field, so a second read that ignored the corrected
    // state would put it back. F-SPIN was not corrected and reads 2650 again.
    QTest::mouseClick(find<QPushButton>("readAgain"), Qt::LeftButton);
    ASSERT_TRUE(settle([&] { return !shots.progress(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(view->shotDataPanel()->valueField("F-SPEED")->text(), "150.2");
    // `row` was fetched before the second read and is used again here, so the panel has to keep
    // its row widgets across a refresh rather than rebuild them.
    EXPECT_EQ(row->findChild<QLabel*>("readingCaption")->text(), "mph · yours");
    EXPECT_EQ(view->shotDataPanel()->valueField("F-SPIN")->text(), "2650");

    // The last swing's numbers would come after its clip, from a recording that is not here.
    review("C");
    EXPECT_TRUE(shows("shotAttribution"));
    EXPECT_TRUE(text("shotAttribution").contains("not on this computer"))
        << text("shotAttribution").toStdString();
    EXPECT_TRUE(shows("shotNoNumbers"));
}

// Runs six situations through a full read and checks the stored reason as well as the sentence
// shown. Four of them share `noImpactKnown` yet need different sentences, so the wording has to
// depend on which swing lacks a strike and on whether a next swing exists.
TEST_F(AnalysisPanelsTest, EachSwingSaysTrulyWhyItsNumbersWereNotRead)
{
    using Reason = SwingModel::ShotData::Attribution::Reason;
    // The session's recording, verified, made by ffmpeg without a sound track: 35 s of the
    // screen. Swing A runs from 0 s to 3 s, swing B, the last, from 30 s to 33 s.
    const auto recording = AnalysisTest::screenRecording({ZuruvEriTest::screenShots()[0]}, 35, 35);
    const auto fingerprint = ZuruvEri::SourceFingerprinter::fingerprint(recording);
    ASSERT_TRUE(fingerprint);
    // A path inside the library folder at which no file is created. The session keeps the same
    // fingerprint in this case, so the missing file is what sets it apart.
    const auto gone = (environment->libraryRoot() / "gone.mov").string();
    struct Case {
        const char* what;
        // Strikes within each clip.
        std::optional<std::int64_t> heardA;
        std::optional<std::int64_t> heardB;
        const char* reviewed;
        std::string recordingPath;
        Reason reason;
        QString sentence;
    };
    // A swing with a successor needs both strikes, its own and the next one's; the last swing
    // needs its own strike and the recording. In the final case B's strike is at source frame 900
    // + 60 = 960, or 32 s at 30 fps, which leaves 3 s of the 35 s recording.
    const Case cases[] = {
        {"no strike of its own, the next swing's heard", std::nullopt, 60, "A", recording.string(),
         Reason::noImpactKnown,
         "This swing has no detected impact, so there is nowhere fixed to read from."},
        {"its own strike heard, not the next swing's", 60, std::nullopt, "A", recording.string(),
         Reason::noImpactKnown,
         "The next swing has no detected impact, so there is nowhere fixed to read from."},
        {"neither strike heard", std::nullopt, std::nullopt, "A", recording.string(),
         Reason::noImpactKnown,
         "Neither this swing nor the next has a detected impact, so there is nowhere fixed to "
         "read from."},
        {"the last swing, no strike heard", 60, std::nullopt, "B", recording.string(),
         Reason::noImpactKnown,
         "This swing has no detected impact, so there is nowhere fixed in the recording to read "
         "from."},
        {"the last swing, its recording gone", 60, 60, "B", gone, Reason::sourceUnavailable,
         "The last swing of a session shows its numbers after the clip ends, so they have to "
         "come from the original recording — and that is not on this computer. Type them in, or "
         "keep the recording alongside the library."},
        {"the recording stops 3 s after the last strike, 9 s before the numbers settle", 60, 60,
         "B", recording.string(), Reason::notSettledYet,
         "The recording stops before the simulator had finished this shot, so its final numbers "
         "never appear. Type them in if you have them."},
    };
    const auto size =
        *SwingModel::DisplaySize::make(ZuruvEriTest::screenWidth, ZuruvEriTest::screenHeight);
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The number makes session, swing and proxy names differ from case to case ("S1", "A1",
        // "B1", then "S2" and so on), so the cases share one library without meeting each other's
        // records or files.
        const auto id = std::to_string(++n);
        auto s = LibraryFixtures::session("S" + id, "Range " + id);
        s.simProfile = AnalysisTest::screenProfile();
        s.sourceVideoPath = c.recordingPath;
        s.sourceFingerprint = fingerprint;
        environment->sessions().save(s);
        // Dividing the start by 900 gives the ordinals 0 and 1, and start + 89 makes a clip of 90
        // frames. No impact marker is saved here, unlike in the fixture's `swing`, so the outcome
        // rests on the detected frame alone.
        for (const auto& [name, start, heard] :
             {std::tuple{"A", 0, c.heardA}, std::tuple{"B", 900, c.heardB}}) {
            auto clip = LibraryFixtures::swing(name + id, s.id, start / 900, start, start + 89,
                                               SwingModel::ViewAngle::unknown, 1, 30);
            clip.displaySize = size;
            clip.impactDetectedFrame = heard;
            clip.impactSoundsLikeContact = heard ? std::optional(true) : std::nullopt;
            const auto proxy = environment->libraryRoot() / clip.proxyPath;
            std::filesystem::create_directories(proxy.parent_path());
            std::filesystem::copy_file(ZuruvEriTest::screenMovie(), proxy);
            environment->swings().save(clip);
        }
        review(c.reviewed + id);
        QTest::mouseClick(find<QPushButton>("readAgain"), Qt::LeftButton);
        ASSERT_TRUE(settle([&] { return !shots.progress(); }));
        QCoreApplication::processEvents();

        const auto stored = environment->swings().fetch(c.reviewed + id)->shotData;
        ASSERT_TRUE(stored);
        EXPECT_EQ(*stored, SwingModel::ShotData::unattributed(c.reason));
        EXPECT_TRUE(shows("shotAttribution"));
        EXPECT_EQ(text("shotAttribution").toStdString(), c.sentence.toStdString());
    }
}

// C already has a club, so after A is tagged the offer counts just B and D: "Tag next 2". Pressing
// it must fill those two and leave C's lob wedge as it is.
TEST_F(AnalysisPanelsTest, TaggingTheClubAndTaggingTheRest)
{
    session("S1");
    const auto size = *SwingModel::DisplaySize::make(480, 300);
    for (int i = 0; i < 4; ++i)
        swing(std::string(1, char('A' + i)), "S1", i, 30, {}, std::nullopt, size);
    environment->swings().update("C", [](auto& r) { r.club = SwingModel::Club::lobWedge; });
    review("A");
    auto* club = find<QComboBox>("clubPicker");
    EXPECT_EQ(club->currentText(), "Not set");
    EXPECT_FALSE(shows("tagNext"));

    const int sevenIron = club->findText("7 iron");
    // `setCurrentIndex` does not emit `activated`, which Qt keeps for a choice made by the user.
    // Both steps together imitate such a choice.
    club->setCurrentIndex(sevenIron);
    emit club->activated(sevenIron);
    EXPECT_EQ(environment->swings().fetch("A")->club, SwingModel::Club::sevenIron);
    EXPECT_EQ(club->currentText(), "7 iron");
    EXPECT_EQ(text("tagNext"), "Tag next 2");

    QTest::mouseClick(find<QPushButton>("tagNext"), Qt::LeftButton);
    EXPECT_EQ(environment->swings().fetch("B")->club, SwingModel::Club::sevenIron);
    EXPECT_EQ(environment->swings().fetch("C")->club, SwingModel::Club::lobWedge);
    EXPECT_EQ(environment->swings().fetch("D")->club, SwingModel::Club::sevenIron);
    EXPECT_FALSE(shows("tagNext")); // nothing left to tag

    auto* camera = find<QComboBox>("cameraPicker");
    emit camera->activated(camera->findText("Down the line"));
    EXPECT_EQ(environment->swings().fetch("A")->view, SwingModel::ViewAngle::downTheLine);
    EXPECT_EQ(camera->currentText(), "Down the line");
    // Entry 0 is "Not set". Choosing it has to clear the stored club, not store some club that
    // means none.
    emit club->activated(0);
    EXPECT_EQ(environment->swings().fetch("A")->club, std::nullopt);
}

// Calibrating sets one offset for the session: the current frame minus the frame where the strike
// was heard. Markers of the other swings with a heard strike move along, as B's does, while a
// swing with nothing heard is set on its own.
TEST_F(AnalysisPanelsTest, CalibratingImpactMovesTheSessionAndAsksBeforeALargeShift)
{
    // Imported with no offset: each marker where its strike was heard.
    auto imported = session("S1");
    imported.impactOffsetFrames = 0;
    environment->sessions().save(imported);
    const auto size = *SwingModel::DisplaySize::make(480, 300);
    swing("A", "S1", 0, 90, {}, 40, size);
    swing("B", "S1", 1, 90, {}, 50, size);
    swing("Q", "S1", 2, 90, {}, std::nullopt, size); // nothing heard
    review("A");
    EXPECT_EQ(text("impactHeardAt"), "frame 40");
    EXPECT_EQ(text("impactMarkerAt"), "frame 40");
    EXPECT_EQ(text("impactSessionOffset"), "0 frames");
    EXPECT_EQ(text("impactCalibrateDetail"), "adjusts 3 swings in this session");

    // Frame 43 minus the strike at 40 gives an offset of 3, and B's marker goes from 50 to 53.
    // Three frames at 30 fps are exactly 0.1 s, which is not beyond the limit, so no question is
    // asked.
    view->setCurrentFrame(43);
    QTest::mouseClick(find<QPushButton>("impactCalibrate"), Qt::LeftButton);
    EXPECT_EQ(environment->sessions().fetch("S1")->impactOffsetFrames, 3);
    EXPECT_EQ(text("impactSessionOffset"), "3 frames");
    EXPECT_EQ(text("impactMarkerAt"), "frame 43");
    EXPECT_EQ(environment->markers().fetchAll("B").front().frame, 53);
    EXPECT_FALSE(find<QPushButton>("impactCalibrate")->isEnabled());
    EXPECT_EQ(impactChanges, 1);

    // Five frames more at 30 per second is beyond a tenth of a second: it asks first.
    view->setCurrentFrame(48);
    // Going from 43 to 48 is 5 / 30 s, shown as 0.17 s. The click returns with the question still
    // open and the offset still 3, so the test can inspect the box and press its buttons.
    QTest::mouseClick(find<QPushButton>("impactCalibrate"), Qt::LeftButton);
    auto* box = view->impactPanel()->confirmation();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->text(), "Move impact by 0.17 s?");
    EXPECT_TRUE(box->informativeText().startsWith("That is 0.17 s later than the current"));
    EXPECT_EQ(environment->sessions().fetch("S1")->impactOffsetFrames, 3);
    box->button(QMessageBox::Cancel)->click();
    EXPECT_EQ(environment->sessions().fetch("S1")->impactOffsetFrames, 3);

    QTest::mouseClick(find<QPushButton>("impactCalibrate"), Qt::LeftButton);
    // The first question was closed by Cancel, so the box is fetched again. Going ahead gives 48 -
    // 40 = 8 for the session and 50 + 8 = 58 for B: the offset counts from the heard frame and is
    // not added to the earlier one.
    box = view->impactPanel()->confirmation();
    ASSERT_TRUE(box);
    box->findChild<QPushButton*>("moveImpactAnyway")->click();
    EXPECT_EQ(environment->sessions().fetch("S1")->impactOffsetFrames, 8);
    EXPECT_EQ(environment->markers().fetchAll("B").front().frame, 58);
    EXPECT_EQ(text("impactSessionOffset"), "8 frames");

    // A swing in which nothing was heard gets its own marker; the session stays.
    review("Q");
    EXPECT_TRUE(shows("impactNotHeard"));
    view->setCurrentFrame(61);
    QTest::mouseClick(find<QPushButton>("impactSetMarkerHere"), Qt::LeftButton);
    EXPECT_EQ(environment->markers().fetchAll("Q").front().frame, 61);
    EXPECT_EQ(environment->sessions().fetch("S1")->impactOffsetFrames, 8);
    EXPECT_EQ(text("impactMarkerAt"), "frame 61");
}

// A synced record can claim frames to the end of the 64-bit range. Looking for the screen's
// numbers then counts the clip's frames without wrapping around: with its impact marker two
// search steps in, the search starts at the clip's first frame, which shows them.
TEST_F(AnalysisPanelsTest, LookingAgainOnARecordOfEndlessFramesStillReadsItsFirstFrame)
{
    session("S1");
    const auto size =
        *SwingModel::DisplaySize::make(ZuruvEriTest::screenWidth, ZuruvEriTest::screenHeight);
    swing("A", "S1", 0, 90, ZuruvEriTest::screenMovie(), std::nullopt, size);
    // With a first frame of 0 and an inclusive end of INT64_MAX, the plain count, end - start + 1,
    // does not fit in 64 bits. The real clip still has 90 frames.
    environment->swings().update("A", [](auto& s) { s.sourceEndFrame = INT64_MAX; });
    const std::int64_t step = INT64_MAX / 60;
    // The swing was made without a strike, so this is its only impact marker and the one `review`
    // finds. Its frame is about a thirtieth of the range, so the sum here does not overflow.
    environment->markers().save(SwingModel::MarkerRecord("M-A", "A", 120 + 2 * step, "Impact",
                                                         "2024-05-01T09:00:00.000Z",
                                                         "2024-05-01T09:00:00.000Z", std::nullopt));
    review("A");
    ASSERT_TRUE(shows("lookAgain"));

    QTest::mouseClick(find<QPushButton>("lookAgain"), Qt::LeftButton);
    ASSERT_TRUE(settle([&] { return !profiles.isDetecting(); }));
    // An empty draft without an error would also end the wait, so both are checked: no message,
    // and six entries found on the frame.
    EXPECT_EQ(profiles.errorMessage(), std::nullopt);
    EXPECT_EQ(profiles.draft().size(), 6u);
}
