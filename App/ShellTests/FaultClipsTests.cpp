// The coaching sheet of the swing under review, driven through the window: its wiring to the
// fault clip exporter ("Save clips…"), and to the coaching coordinator with the hosted model
// standing in (a paid service this machine cannot reach).
#include "ShellTestSupport.h"

#include "App/CoachingCoordinator.h"
#include "App/LibraryViewModel.h"
#include "App/SessionAnalysis.h"
#include "Coaching/CoachingProvider.h"
#include "Persistence/MarkerRepository.h"
#include "ReviewUI/CoachingSheet.h"
#include "ReviewUI/KeyFrameSheet.h"
#include "ReviewUI/PlayerView.h"
#include "ReviewUI/SessionSummaryView.h"

#include <QAction>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

using namespace ShellTest;

namespace {

/// Answers every question at once with the same few words.
class CannedCoach : public Coaching::CoachingProvider {
public:
    SwingModel::CoachingReport report(const std::vector<Coaching::CoachingContract::Frame>&,
                                      const Coaching::CoachingContract::Facts&,
                                      const std::string& askedAt, std::stop_token) const override
    {
        return {1, "model", "Hips stay back.", {}, askedAt};
    }
    SwingModel::CoachingReport sessionReport(const Coaching::CoachingContract::SessionBrief&,
                                             const std::string& askedAt,
                                             std::stop_token) const override
    {
        return {1, "model", "The session.", {}, askedAt};
    }
};

/// A swing of 421 frames whose stored pose finds its positions (P4 near 240, P7 at its impact,
/// 300), with a proxy numbering its frames and a stored coaching report, under review in the
/// main window.
class FaultClips : public ShellFixture {
protected:
    MediaFixtures::TempFolder outside;
    std::unique_ptr<App::MainWindow> window;

    /// Opens the swing for review, its stored report holding `faults`.
    void review(std::vector<SwingModel::CoachingFault> faults)
    {
        window = openWindow();
        ASSERT_EQ(window->root().state(), App::RootView::State::open);
        auto swing = addSessionWithSwing();
        swing.coaching = SwingModel::CoachingReport{1, "model", "summary", std::move(faults),
                                                    "2026-01-01T00:00:00.000Z"};
        storePosed(swing);
        library().model().reload();
        library().model().setSelection(SwingModel::LibrarySelection::forSwing(swing.id));
    }

    App::LibraryView& library() { return *window->root().libraryView(); }

    /// The window's coach answers at once, with a key in the keyring.
    void useCannedCoach()
    {
        coaching = coachingBy([](const std::string&, Coaching::FaultLibrary) {
            return std::make_unique<CannedCoach>();
        });
    }

    /// The coaching sheet the review screen opens.
    ReviewUI::CoachingSheet* openSheet()
    {
        auto* screen = qobject_cast<ReviewUI::PlayerView*>(library().detail());
        EXPECT_NE(screen, nullptr);
        if (!screen)
            return nullptr;
        screen->findChild<QAction*>("askCoachAction")->trigger();
        return window->findChild<ReviewUI::CoachingSheet*>();
    }
};

TEST_F(FaultClips, SaveClipsWritesThemAndTheSheetFollowsTheExport)
{
    review({{"flip", "Flip", "seen", "drill", "p7", SwingModel::CoachingSeverity::major},
            {"sway", "Sway", "seen", "drill", "p4", SwingModel::CoachingSeverity::minor}});
    chooser.answers.push_back(outside.path());
    auto* sheet = openSheet();
    ASSERT_NE(sheet, nullptr);
    QTest::mouseClick(sheet->findChild<QPushButton*>("saveClipsButton"), Qt::LeftButton);
    EXPECT_EQ(chooser.asked.back(), "folder:Save Clips");
    // The sheet follows the export from its start to its summary.
    auto* count = sheet->findChild<QLabel*>("clipCount");
    ASSERT_NE(count, nullptr);
    EXPECT_TRUE(count->isVisible());
    EXPECT_EQ(count->text(), "0 of 2");
    ASSERT_TRUE(AppTestSupport::waitUntil(
        [&] { return textOf(*sheet, "clipSummary") == "Wrote 2 clips."; }));
    EXPECT_EQ(MediaFixtures::namesIn(outside.path()),
              (std::vector<std::string>{"Range-Swing 1-P4-sway.mov", "Range-Swing 1-P7-flip.mov"}));

    // A sheet opened later shows the last export's summary.
    QTest::keyClick(sheet, Qt::Key_Escape);
    ASSERT_TRUE(AppTestSupport::waitUntil(
        [&] { return window->findChild<ReviewUI::CoachingSheet*>() == nullptr; }));
    auto* later = openSheet();
    ASSERT_NE(later, nullptr);
    EXPECT_EQ(textOf(*later, "clipSummary"), "Wrote 2 clips.");
}

TEST_F(FaultClips, TheRefusalShowsOnlyWithoutAnEarlierSummary)
{
    // The one fault points at no position.
    review({{"flip", "Flip", "seen", "drill", std::nullopt, SwingModel::CoachingSeverity::major}});
    chooser.answers.push_back(outside.path());
    auto* sheet = openSheet();
    ASSERT_NE(sheet, nullptr);
    QTest::mouseClick(sheet->findChild<QPushButton*>("saveClipsButton"), Qt::LeftButton);
    ASSERT_TRUE(
        AppTestSupport::waitUntil([&] { return !textOf(*sheet, "clipSummary").isEmpty(); }));
    EXPECT_EQ(textOf(*sheet, "clipSummary"),
              "None of these faults points at a position this swing found, so there is nothing "
              "to cut around.");
    EXPECT_TRUE(MediaFixtures::namesIn(outside.path()).empty());
}

// A paid answer the library does not take is not shown as stored: it stays on show with the
// reason it was not saved, and the sheet opened again shows what is stored, the earlier report.
TEST_F(FaultClips, AnAnswerTheLibraryRefusesStaysOnShowAndSaysItWasNotSaved)
{
    useCannedCoach();
    ASSERT_NO_FATAL_FAILURE(
        review({{"flip", "Flip", "seen", "drill", "p7", SwingModel::CoachingSeverity::major}}));
    App::AppEnvironment::current()->database().writer().write([](Persistence::Connection& c) {
        c.execute("CREATE TRIGGER refuse_swing BEFORE UPDATE ON swing"
                  " BEGIN SELECT RAISE(ABORT, 'the disk is full'); END");
    });
    auto* sheet = openSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(textOf(*sheet, "summary"), "summary");
    QTest::mouseClick(sheet->findChild<QPushButton*>("askAgainButton"), Qt::LeftButton);
    ASSERT_TRUE(
        AppTestSupport::waitUntil([&] { return textOf(*sheet, "summary") == "Hips stay back."; }));
    library().coaching().waitForTasks();

    EXPECT_TRUE(sheet->findChild<QWidget*>("answerFace")->isVisible());
    auto* note = sheet->findChild<QLabel*>("unsavedNote");
    ASSERT_NE(note, nullptr);
    EXPECT_TRUE(note->isVisible());
    EXPECT_EQ(note->text(), "Could not save this answer: The library refused the change.");

    QTest::keyClick(sheet, Qt::Key_Escape);
    ASSERT_TRUE(AppTestSupport::waitUntil(
        [&] { return window->findChild<ReviewUI::CoachingSheet*>() == nullptr; }));
    auto* again = openSheet();
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(textOf(*again, "summary"), "summary");
    EXPECT_FALSE(again->findChild<QLabel*>("unsavedNote")->isVisible());
}

TEST_F(FaultClips, ASessionAnswerTheLibraryRefusesStaysOnTheSummaryBesideWhy)
{
    useCannedCoach();
    ASSERT_NO_FATAL_FAILURE(
        review({{"flip", "Flip", "seen", "drill", "p7", SwingModel::CoachingSeverity::major}}));
    const auto sessionID = library().model().selectedSwing()->sessionID;
    App::AppEnvironment::current()->database().writer().write([](Persistence::Connection& c) {
        c.execute("CREATE TRIGGER refuse_session BEFORE UPDATE ON session"
                  " BEGIN SELECT RAISE(ABORT, 'the disk is full'); END");
    });
    library().model().setSelection(SwingModel::LibrarySelection::forSession(sessionID));
    auto* summary = qobject_cast<ReviewUI::SessionSummaryView*>(library().detail());
    ASSERT_NE(summary, nullptr);
    auto* ask = summary->findChild<QPushButton*>("askCoach");
    ASSERT_NE(ask, nullptr);
    QTest::mouseClick(ask, Qt::LeftButton);
    ASSERT_TRUE(AppTestSupport::waitUntil(
        [&] { return library().coaching().errorMessage() && !library().coaching().isAsking(); }));
    library().coaching().waitForTasks();
    QApplication::processEvents();

    summary = qobject_cast<ReviewUI::SessionSummaryView*>(library().detail());
    ASSERT_NE(summary, nullptr);
    auto* error = summary->findChild<QLabel*>("coachError");
    ASSERT_NE(error, nullptr);
    EXPECT_TRUE(error->text().startsWith("Could not save this answer: "))
        << error->text().toStdString();
    auto* answer = summary->findChild<QLabel*>("coachSummary");
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer->text(), "The session.");
    EXPECT_FALSE(App::AppEnvironment::current()->sessions().fetch(sessionID)->coaching);
}

// A swing with nothing to send is told why, by the reason that holds for it, and is offered no
// "Try again" (nor "Ask again"), which cannot change it: neither its body nor its video comes
// from asking again. Its key frames say the same reason in their own words.
TEST_F(FaultClips, WithNothingToSendCoachingAndKeyFramesSayTheReasonThatHolds)
{
    useCannedCoach();
    window = openWindow();
    ASSERT_EQ(window->root().state(), App::RootView::State::open);
    // The swings stay as each case leaves them: no background tracking of the library.
    QApplication::processEvents();
    library().analysis().cancel();
    const std::string detect = " Choose Detect Pose under Body pose to track it.";
    const std::string mark = " Scrub to the strike and choose Set impact marker here under Impact.";
    enum class Body { untracked, nobody, found };
    const struct {
        const char* name;
        Body body;
        bool marked;
        bool videoGoes;
        std::string coaching;
        std::string keyFrames;
    } cases[] = {
        {"not tracked yet, its impact marked", Body::untracked, true, false,
         "The body has not been tracked in this swing yet, so there are no positions to send." +
             detect,
         "The body has not been tracked in this swing yet, so there are no named positions to "
         "pull frames from." +
             detect},
        {"not tracked yet, nor marked", Body::untracked, false, false,
         "The body has not been tracked in this swing yet, and it has no impact marker, so there "
         "are no positions to send." +
             detect + mark,
         "The body has not been tracked in this swing yet, and it has no impact marker, so there "
         "are no named positions to pull frames from." +
             detect + mark},
        {"tracked, no body found (nor a marker to place the strike by)", Body::nobody, false, false,
         "No body was found in this swing, so there are no positions to send.",
         "No body was found in this swing, so there are no named positions to pull frames from."},
        {"a body found, no impact marker", Body::found, false, false,
         "This swing has no impact marker, so there are no positions to send." + mark,
         "This swing has no impact marker, so there are no named positions to pull frames from." +
             mark},
        {"its video gone while its screen is up", Body::found, true, true,
         "This swing's video is not in the library, so there are no stills to send. Put the file "
         "back and select the swing again.",
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto environment = App::AppEnvironment::current();
        auto swing = addSessionWithSwing();
        storePosed(swing);
        const Persistence::PoseRepository poses(environment->database());
        if (c.body == Body::untracked) {
            poses.softDelete(swing.id);
        } else if (c.body == Body::nobody) {
            auto nobody = *poses.fetch(swing.id, ZuruvEri::PoseDetector::modelIdentifier);
            for (auto& frame : nobody.frames)
                frame.joints.clear();
            nobody.detectedFrameCount = 0;
            poses.softDelete(swing.id);
            poses.save(nobody);
        }
        if (!c.marked)
            for (const auto& marker : environment->markers().fetchAll(swing.id))
                environment->markers().softDelete(marker.id);
        library().model().reload();
        library().model().setSelection(SwingModel::LibrarySelection::forSwing(swing.id));
        QApplication::processEvents();
        if (c.videoGoes)
            fs::remove(home.libraryRoot() / swing.proxyPath);

        auto* sheet = openSheet();
        ASSERT_NE(sheet, nullptr);
        QTest::mouseClick(sheet->findChild<QPushButton*>("askButton"), Qt::LeftButton);
        ASSERT_TRUE(AppTestSupport::waitUntil(
            [&] { return sheet->findChild<QWidget*>("failedFace")->isVisible(); }));
        EXPECT_EQ(textOf(*sheet, "failedText").toStdString(), c.coaching);
        EXPECT_FALSE(sheet->findChild<QPushButton*>("tryAgainButton")->isVisible());
        EXPECT_FALSE(sheet->findChild<QPushButton*>("askAgainButton")->isVisible());
        QTest::keyClick(sheet, Qt::Key_Escape);
        ASSERT_TRUE(AppTestSupport::waitUntil(
            [&] { return window->findChild<ReviewUI::CoachingSheet*>() == nullptr; }));
        if (c.keyFrames.empty())
            continue;

        auto* screen = qobject_cast<ReviewUI::PlayerView*>(library().detail());
        ASSERT_NE(screen, nullptr);
        screen->findChild<QAction*>("keyFramesAction")->trigger();
        auto* keyFrames = window->findChild<ReviewUI::KeyFrameSheet*>();
        ASSERT_NE(keyFrames, nullptr);
        auto* empty = keyFrames->findChild<QWidget*>("emptyFace");
        ASSERT_TRUE(AppTestSupport::waitUntil([&] { return empty->isVisible(); }));
        EXPECT_EQ(textOf(*empty, "emptyText").toStdString(), c.keyFrames);
        keyFrames->reject();
        ASSERT_TRUE(AppTestSupport::waitUntil(
            [&] { return window->findChild<ReviewUI::KeyFrameSheet*>() == nullptr; }));
    }
    EXPECT_EQ(visibleAlert(*window, "errorAlert"), nullptr);
}

} // namespace

// Saving the key frames puts a line under the sheet's title: every card's caption, down to its
// frame number, stays in view below the stills (the row scrolls sideways, never cut at its
// foot), as before the save.
TEST_F(FaultClips, KeyFrameCaptionsStayInViewAfterASave)
{
    ASSERT_NO_FATAL_FAILURE(review({}));
    auto* screen = qobject_cast<ReviewUI::PlayerView*>(library().detail());
    ASSERT_NE(screen, nullptr);
    screen->findChild<QAction*>("keyFramesAction")->trigger();
    auto* sheet = window->findChild<ReviewUI::KeyFrameSheet*>();
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(AppTestSupport::waitUntil(
        [&] { return sheet->findChild<QWidget*>("cardsFace")->isVisible(); }));
    auto* cards = sheet->findChild<QScrollArea*>("cardsFace");
    // Where a widget lies in the sheet.
    const auto inSheet = [&](const QWidget* widget) {
        return QRect(widget->mapTo(sheet, QPoint(0, 0)), widget->size());
    };
    // The captions cut at their foot, by the cards' view or by the sheet; and the row's scroll
    // bar, when the sheet cuts it.
    const auto hidden = [&] {
        QApplication::processEvents();
        std::vector<std::string> cut;
        const QRect view = inSheet(cards->viewport()).intersected(sheet->rect());
        for (auto* caption : cards->findChildren<QLabel*>("cardFrame")) {
            const QRect at = inSheet(caption);
            const int wanted = caption->sizeHint().height();
            if (at.top() < view.top() || at.bottom() > view.bottom() || at.height() < wanted)
                cut.push_back(caption->text().toStdString());
        }
        if (!sheet->rect().contains(inSheet(cards->horizontalScrollBar())))
            cut.push_back("the scroll bar");
        return cut;
    };
    ASSERT_FALSE(cards->findChildren<QLabel*>("cardFrame").isEmpty());
    EXPECT_EQ(hidden(), std::vector<std::string>{}) << "before the save";
    chooser.answers.push_back(outside.path());
    QTest::mouseClick(sheet->findChild<QPushButton*>("saveButton"), Qt::LeftButton);
    ASSERT_TRUE(sheet->findChild<QLabel*>("savedSummary")->isVisible());
    EXPECT_EQ(hidden(), std::vector<std::string>{}) << "after the save";
}
