/*
 * Drives the coaching sheet as a user and its owner would, by clicking child widgets found by
 * object name and by calling its setters, then reads back the labels, the visible face and the
 * callbacks. A fixed report of three faults feeds the tests that need an answer, and a small
 * wrapper fills in the inputs a test leaves out, shows the sheet and counts what it calls back.
 * The tests pin down which face wins when several states are set together, how faults are ordered
 * and labelled, and when the header buttons give way to clip progress.
 */
#include "ReviewUI/CoachingSheet.h"
#include "WidgetTestEnvironment.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTest>

#include <gtest/gtest.h>

using ReviewUI::CoachingSheet;
using SwingModel::CoachingFault;
using SwingModel::CoachingSeverity;

namespace {

// The faults stand in the order minor, major, worth working on, so a sheet that kept the given
// order would fail the ranking test. Grip has neither a library ID nor a position, which covers
// the faults that cannot be looked up by either.
SwingModel::CoachingReport report(std::string askedAt = "2026-05-01T10:11:12.345Z")
{
    return {1,
            "claude-opus-5",
            "A balanced swing with one thing to fix.",
            {{std::nullopt, "Grip", "Weak grip at address.", "Turn both hands.", std::nullopt,
              CoachingSeverity::minor},
             {"early_extension", "Early extension", "Hips move in.", "Chair drill.", "p6",
              CoachingSeverity::major},
             {"sway", "Sway off the ball", "Hips slide back.", "Stick drill.", "p2",
              CoachingSeverity::worthWorkingOn}},
            std::move(askedAt)};
}

/// A sheet whose callbacks are counted.
struct Sheet {
    int asks = 0;
    int saves = 0;
    int closes = 0;
    std::vector<std::int64_t> seeks;
    // Declared after the counters and so destroyed before them: a callback fired while the widget
    // is torn down still finds them alive.
    std::unique_ptr<CoachingSheet> sheet;

    // Fills in just the inputs a test left unset, but replaces the seek, ask and close callbacks
    // whatever the caller passed. The callbacks hold this object's address, so a Sheet must stay
    // where it was built.
    explicit Sheet(CoachingSheet::Inputs inputs = {}, bool withClips = true)
    {
        inputs.title = inputs.title.empty() ? "Swing 3 · Range" : inputs.title;
        if (!inputs.frameFor)
            inputs.frameFor = [](const CoachingFault& f) -> std::optional<std::int64_t> {
                // An empty position compares unequal to any text, so a fault without one falls
                // through to no frame. With the standard report, early extension at p6 gets frame
                // 61, while sway at p2 and the grip fault get none.
                if (f.position == "p6")
                    return 61;
                return std::nullopt;
            };
        if (!inputs.doubtAbout)
            inputs.doubtAbout = [](const CoachingFault& f) -> std::optional<std::string> {
                if (f.libraryID == "sway")
                    return "The camera was down the line, which is not an angle this shows "
                           "clearly.";
                return std::nullopt;
            };
        inputs.onSeek = [this](std::int64_t frame) { seeks.push_back(frame); };
        inputs.onAsk = [this] { ++asks; };
        // Leaving this callback empty is how a test says that clips cannot be exported.
        if (withClips)
            inputs.onSaveClips = [this] { ++saves; };
        inputs.onClose = [this] { ++closes; };
        sheet = std::make_unique<CoachingSheet>(std::move(inputs));
        // The closing test expects the sheet to be hidden afterwards, which would prove nothing
        // about a sheet that was never shown.
        sheet->show();
    }

    template <class T = QWidget> T* find(const char* name) const
    {
        return sheet->findChild<T*>(name);
    }
    // False both for a widget that is hidden and for one that does not exist. Visibility is asked
    // relative to the sheet, so the answer does not depend on the sheet itself being on screen.
    bool shows(const char* name) const
    {
        const auto* w = find(name);
        return w && w->isVisibleTo(sheet.get());
    }
    // The state of the sheet is read as the object name of the current page in its stack.
    QString face() const
    {
        return sheet->findChild<QStackedWidget*>()->currentWidget()->objectName();
    }
    QString textOf(const char* name) const { return find<QLabel>(name)->text(); }
    // Texts come in the order of the object tree, which the ranking test takes as the order of the
    // faults.
    QStringList texts(const char* name) const
    {
        QStringList out;
        for (const auto* l : sheet->findChildren<QLabel*>(name))
            out << l->text();
        return out;
    }
};

TEST(CoachingSheet, NotYetAskedOffersToAsk)
{
    Sheet s;
    EXPECT_EQ(s.face(), "emptyFace");
    EXPECT_EQ(s.textOf("coachingHeading"), "Coaching");
    EXPECT_EQ(s.textOf("coachingTitle"), "Swing 3 · Range");
    // Looked up inside its face because the failed face has a label of the same name.
    EXPECT_EQ(s.sheet->findChild<QWidget*>("emptyFace")->findChild<QLabel*>("emptyTitle")->text(),
              "Ask about this swing");
    EXPECT_EQ(s.textOf("emptyText"),
              "The app sends its key frames and everything it has measured, and never the video.");
    EXPECT_FALSE(s.shows("saveClipsButton"));
    EXPECT_FALSE(s.shows("askAgainButton"));
    EXPECT_FALSE(s.shows("clipProgress"));
    QTest::mouseClick(s.find<QPushButton>("askButton"), Qt::LeftButton);
    EXPECT_EQ(s.asks, 1);
}

TEST(CoachingSheet, AskingHidesTheAnswerAndItsButtons)
{
    CoachingSheet::Inputs inputs;
    inputs.report = report();
    inputs.isAsking = true;
    inputs.errorMessage = "stale";
    // Asking, an error and a report are all set at once, and the test then takes them away one at
    // a time to uncover the next in rank.
    Sheet s(std::move(inputs));
    EXPECT_EQ(s.face(), "askingFace") << "asking comes before an error and an older report";
    EXPECT_EQ(s.textOf("askingText"), "Looking at the swing…");
    EXPECT_EQ(s.textOf("askingPrivacy"), "Only the key frames and the numbers beside them are "
                                         "sent. The video stays on this computer.");
    EXPECT_FALSE(s.shows("saveClipsButton"));
    EXPECT_FALSE(s.shows("askAgainButton"));
    EXPECT_TRUE(s.shows("doneButton"));

    // The error given at the start is still held, so ending the request uncovers the failure
    // rather than the answer.
    s.sheet->setAsking(false);
    EXPECT_EQ(s.face(), "failedFace") << "the error outranks the report";
    EXPECT_TRUE(s.shows("askAgainButton")) << "the header follows the report, not the face";
    s.sheet->setErrorMessage(std::nullopt);
    EXPECT_EQ(s.face(), "answerFace");
}

TEST(CoachingSheet, FailureShowsItsTextAndTriesAgain)
{
    CoachingSheet::Inputs inputs;
    inputs.report = report();
    inputs.errorMessage = "No Anthropic API key is stored. Add one in Settings.";
    Sheet s(std::move(inputs));
    EXPECT_EQ(s.face(), "failedFace");
    EXPECT_EQ(s.sheet->findChild<QWidget*>("failedFace")->findChild<QLabel*>("emptyTitle")->text(),
              "That did not work");
    EXPECT_EQ(s.textOf("failedText"), "No Anthropic API key is stored. Add one in Settings.");
    QTest::mouseClick(s.find<QPushButton>("tryAgainButton"), Qt::LeftButton);
    EXPECT_EQ(s.asks, 1);
}

TEST(CoachingSheet, AnswerRanksFaultsWithTheirActions)
{
    CoachingSheet::Inputs inputs;
    inputs.report = report();
    Sheet s(std::move(inputs));
    EXPECT_EQ(s.face(), "answerFace");
    EXPECT_EQ(s.textOf("summary"), "A balanced swing with one thing to fix.");
    EXPECT_EQ(s.texts("faultTitle"), (QStringList{"Early extension", "Sway off the ball", "Grip"}))
        << "major, then worth working on, then minor";
    EXPECT_EQ(s.texts("observation"),
              (QStringList{"Hips move in.", "Hips slide back.", "Weak grip at address."}));
    EXPECT_EQ(s.texts("drill"), (QStringList{"Chair drill.", "Stick drill.", "Turn both hands."}));
    EXPECT_EQ(
        s.texts("doubt"),
        QStringList{"The camera was down the line, which is not an angle this shows clearly."});
    // The wrapper's frame lookup answers for p6 alone, so three faults yield one button, and its
    // label is built from the position.
    const auto goTo = s.sheet->findChildren<QPushButton*>("goToButton");
    ASSERT_EQ(goTo.size(), 1) << "only a fault with a frame has a button";
    EXPECT_EQ(goTo[0]->text(), "Go to P6");
    QTest::mouseClick(goTo[0], Qt::LeftButton);
    EXPECT_EQ(s.seeks, std::vector<std::int64_t>{61});
    // The stored time ends in .345Z; the footer stops at the whole second.
    EXPECT_EQ(s.textOf("footer"), "claude-opus-5 · asked 2026-05-01T10:11:12");
    EXPECT_FALSE(s.shows("clipSummary"));

    QTest::mouseClick(s.find<QPushButton>("askAgainButton"), Qt::LeftButton);
    QTest::mouseClick(s.find<QPushButton>("saveClipsButton"), Qt::LeftButton);
    EXPECT_EQ(s.asks, 1);
    EXPECT_EQ(s.saves, 1);
    EXPECT_EQ(
        s.find<QPushButton>("saveClipsButton")->toolTip(),
        "One slowed, looping clip of each fault, cut between the positions either side of it");
}

// Covers the two fallbacks of the answer face: a fault that has a frame but no position to name,
// and an asked time already shorter than the footer's cut, which must come through whole.
TEST(CoachingSheet, FrameFallbackAndShortTimes)
{
    CoachingSheet::Inputs inputs;
    inputs.report = report("2026-05-01");
    inputs.frameFor = [](const CoachingFault& f) -> std::optional<std::int64_t> {
        // Reverses the usual lookup, so that Grip, the one fault without a position, is the one
        // with a frame. The optional is spelled out because the two branches need a common type.
        return f.position ? std::nullopt : std::optional<std::int64_t>(5);
    };
    Sheet s(std::move(inputs));
    const auto goTo = s.sheet->findChildren<QPushButton*>("goToButton");
    ASSERT_EQ(goTo.size(), 1);
    EXPECT_EQ(goTo[0]->text(), "Go to frame");
    EXPECT_EQ(s.textOf("footer"), "claude-opus-5 · asked 2026-05-01");
}

TEST(CoachingSheet, ClipProgressGivesWayToTheButtons)
{
    CoachingSheet::Inputs inputs;
    inputs.report = report();
    inputs.clipProgress = CoachingSheet::ClipProgress{0, 3};
    Sheet s(std::move(inputs));
    for (std::int64_t done = 0; done < 3; ++done) {
        s.sheet->setClipProgress(CoachingSheet::ClipProgress{done, 3});
        EXPECT_EQ(s.textOf("clipCount"), QString::number(done) + " of 3");
        EXPECT_EQ(s.find<QProgressBar>("clipProgress")->value(), done);
        EXPECT_EQ(s.find<QProgressBar>("clipProgress")->maximum(), 3);
        EXPECT_FALSE(s.shows("saveClipsButton"));
        EXPECT_FALSE(s.shows("askAgainButton"));
    }
    // A Qt progress bar whose minimum and maximum are both 0 turns into a busy indicator, so an
    // empty job needs a maximum of 1, while the count still says 0 of 0.
    s.sheet->setClipProgress(CoachingSheet::ClipProgress{0, 0});
    EXPECT_EQ(s.find<QProgressBar>("clipProgress")->maximum(), 1) << "a total of 0 draws against 1";
    EXPECT_EQ(s.textOf("clipCount"), "0 of 0");

    // Clearing the progress brings the buttons back; the summary is set separately and stands
    // beside them.
    s.sheet->setClipProgress(std::nullopt);
    s.sheet->setClipSummary("Saved 3 clips to Movies.");
    EXPECT_FALSE(s.shows("clipProgress"));
    EXPECT_TRUE(s.shows("saveClipsButton"));
    EXPECT_TRUE(s.shows("clipSummary"));
    EXPECT_EQ(s.textOf("clipSummary"), "Saved 3 clips to Movies.");
}

TEST(CoachingSheet, WithoutAClipExporterNoClipsAreOffered)
{
    CoachingSheet::Inputs inputs;
    inputs.report = report();
    Sheet s(std::move(inputs), false);
    EXPECT_FALSE(s.shows("saveClipsButton"));
    EXPECT_TRUE(s.shows("askAgainButton"));
}

// Each block builds a new sheet, so its count starts at 0, and exactly 1 shows that the route
// neither skips the callback nor reaches it twice.
TEST(CoachingSheet, EveryWayOfClosingTellsTheOwnerOnce)
{
    {
        Sheet s;
        QTest::mouseClick(s.find<QPushButton>("doneButton"), Qt::LeftButton);
        EXPECT_EQ(s.closes, 1);
        EXPECT_FALSE(s.sheet->isVisible());
    }
    {
        Sheet s;
        QTest::keyClick(s.sheet.get(), Qt::Key_Escape);
        EXPECT_EQ(s.closes, 1);
    }
    {
        Sheet s;
        s.sheet->close();
        EXPECT_EQ(s.closes, 1);
    }
}

TEST(CoachingSheet, SeverityColoursTheDots)
{
    CoachingSheet::Inputs inputs;
    inputs.report = report();
    Sheet s(std::move(inputs));
    // The dots must lie inside the grabbed picture, so the sheet is given a generous size before
    // it is drawn.
    s.sheet->resize(700, 900);
    const QImage picture = s.sheet->grab().toImage();
    const auto dots = s.sheet->findChildren<QWidget*>("severityDot");
    ASSERT_EQ(dots.size(), 3);
    // Maps the dot's centre into the sheet, then scales it, because a grabbed image is measured in
    // device pixels. At a ratio of 2, the point (20, 100) is read at pixel (40, 200).
    const auto centre = [&](QWidget* dot) {
        return picture.pixelColor(dot->mapTo(s.sheet.get(), dot->rect().center()) *
                                  picture.devicePixelRatio());
    };
    EXPECT_EQ(centre(dots[0]), QColor(0xFF, 0x3B, 0x30)) << "major";
    EXPECT_EQ(centre(dots[1]), QColor(0xFF, 0x95, 0x00)) << "worth working on";
    // The exact shade is left open, since it follows the text colour; equal red and green are
    // enough to tell it from the two fixed colours above.
    const QColor minor = centre(dots[2]);
    EXPECT_EQ(minor.red(), minor.green()) << "minor is a grey of the text colour";
}

} // namespace
