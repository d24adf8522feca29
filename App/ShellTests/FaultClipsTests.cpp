// The coaching sheet of the swing under review, driven through the window: its wiring to the
// fault clip exporter ("Save clips…"), and to the coaching coordinator with the hosted model
// standing in (a paid service this machine cannot reach).
#include "ShellTestSupport.h"

#include "App/CoachingCoordinator.h"
#include "App/LibraryViewModel.h"
#include "Coaching/CoachingProvider.h"
#include "ReviewUI/CoachingSheet.h"
#include "ReviewUI/PlayerView.h"
#include "ReviewUI/SessionSummaryView.h"

#include <QAction>
#include <QLabel>
#include <QPushButton>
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

} // namespace
