/*
 * Checks the session summary screen by feeding it inputs and reading back the widgets it draws,
 * found by their object names. The fixture keeps one set of inputs for a whole test. A test
 * changes some fields and then either calls show(), which builds a new screen from them, or hands
 * them to the living screen with setInputs to see what an update keeps and what it draws again.
 * Clicks and menu choices come back through callbacks that write into the fixture's lists and
 * counters, so a test compares those with what it pressed.
 */
#include "ScreenTestSupport.h"
#include "SummaryFixtures.h"
#include "WidgetTestEnvironment.h"

#include "ReviewUI/ScreenStyle.h"
#include "ReviewUI/SessionSummaryView.h"
#include "ReviewUI/ShotPanel.h"

#include <QComboBox>
#include <QMenu>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTest>

#include <set>

#include <gtest/gtest.h>

using AnalysisCore::SessionTempoRow;
using ReviewUI::SessionSummaryView;
using ScreenTest::settle;
using ScreenTest::shown;
using ScreenTest::textOf;
using SummaryFixtures::column;
using SummaryFixtures::reading;
using SummaryFixtures::tempo;
using State = SwingModel::ShotReading::State;

namespace {

// The callbacks capture the fixture, so the view is declared last: members go in reverse order,
// and the lists and counters outlive the screen that may write to them.
class SummaryTest : public ::testing::Test {
protected:
    // Swing ids in the order they were opened, so a test can check the sequence of clicks as well
    // as the targets.
    std::vector<std::string> opened;
    std::vector<SwingModel::Club> clubs;
    std::vector<SwingModel::ViewAngle> views;
    int finds = 0;
    int asks = 0;
    // Carries over from one show() to the next within a test: a field set earlier stays set until
    // the test changes or resets it. Several tests lean on this to show which of two inputs wins.
    SessionSummaryView::Inputs inputs;
    std::unique_ptr<SessionSummaryView> view;

    void SetUp() override
    {
        inputs.title = "Saturday range";
        inputs.onFindImpacts = [this] { ++finds; };
        inputs.onAskCoach = [this] { ++asks; };
        inputs.onTagSession = [this](SwingModel::Club c) { clubs.push_back(c); };
        inputs.onTagView = [this](SwingModel::ViewAngle v) { views.push_back(v); };
        inputs.onSelectSwing = [this](const std::string& id) { opened.push_back(id); };
    }
    // Builds the new screen before the old one is destroyed by the assignment. Widget pointers
    // taken from the earlier screen dangle afterwards, so tests look their widgets up again after
    // each call.
    SessionSummaryView& show()
    {
        view = std::make_unique<SessionSummaryView>(inputs);
        view->resize(900, 1400);
        view->show();
        return *view;
    }
    // Gives an empty string both for a missing label and for one without text, so an empty result
    // means only that nothing is written there.
    QString at(const char* name) { return textOf(view->widget(), name); }
    // Finds the widgets of that name and puts them in reading order, top to bottom and then left
    // to right, by their position in the window. Tests index into the result by row and column,
    // which holds only once the screen is laid out and the cells of one line share the same top
    // edge.
    template <class T = QWidget> std::vector<T*> all(const char* name)
    {
        auto found = view->widget()->findChildren<T*>(name);
        std::vector<T*> out(found.begin(), found.end());
        std::sort(out.begin(), out.end(), [](T* a, T* b) {
            const QPoint pa = a->mapTo(a->window(), QPoint()), pb = b->mapTo(b->window(), QPoint());
            return pa.y() != pb.y() ? pa.y() < pb.y() : pa.x() < pb.x();
        });
        return out;
    }
};

// Without an agreed range the headline says the tempo varied; with one it says the swings are
// consistent. The figures are rounded for display, so 3.04 reads as 3.0 : 1.
TEST_F(SummaryTest, TheVerdictRestsOnTheAgreedRangeAndGivesWayToLoading)
{
    AnalysisCore::TempoSpread spread{3, 3.04, 2.9, 3.2, 0.81, 0.27, std::nullopt};
    inputs.spread = spread;
    show();
    EXPECT_EQ(at("verdictHeadline"), "Tempo genuinely varied across these 3 swings");
    QStringList figures;
    for (auto* l : all<QLabel>("figureValue"))
        figures << l->text();
    EXPECT_EQ(figures, (QStringList{"3.0 : 1", "2.9–3.2", "0.81 s", "0.27 s"}));

    // A range of a single point still counts as agreement. Both ends are 2.95, which shows as 3.0
    // at one decimal, hence "between 3.0 and 3.0".
    spread.agreedRange = AnalysisCore::TempoSpread::Range{2.95, 2.95};
    inputs.spread = spread;
    show();
    EXPECT_EQ(at("verdictHeadline"), "These 3 swings are consistent with one tempo");
    EXPECT_TRUE(
        at("verdictExplanation")
            .startsWith("Any ratio between 3.0 and 3.0 would produce every reading below."));

    // The spread from the step before is still set, so this shows that loading hides a verdict
    // that could be drawn.
    inputs.isLoading = true;
    show();
    EXPECT_EQ(at("loadingLine"), "Reading the session…");
    EXPECT_TRUE(at("verdictHeadline").isEmpty());

    inputs.isLoading = false;
    inputs.spread.reset();
    show();
    EXPECT_TRUE(at("loadingLine").isEmpty());
    EXPECT_TRUE(at("verdictHeadline").isEmpty());
}

// The button needs undetected impacts and no search under way. The note holds the last search's
// summary if there is one, and otherwise the hint on setting impact by hand, which shows when
// there is neither an offset nor anything to search.
TEST_F(SummaryTest, TheImpactBlockOffersTheSearchOnlyWhenItHelps)
{
    struct Case {
        std::optional<std::int64_t> offset;
        std::int64_t undetected;
        std::optional<SessionSummaryView::Progress> progress;
        std::optional<std::string> summary;
        const char* offsetText;
        const char* button; // empty: none
        const char* note;   // empty: none
    };
    // The last row has four undetected impacts but a running search, and so expects neither button
    // nor note. The third and fourth rows differ in the singular and plural of the button's text,
    // and the fourth keeps the sign of a negative offset.
    const Case cases[] = {
        {std::nullopt, 0, std::nullopt, std::nullopt, "not set", "",
         "Open a swing and set impact from the frame the ball leaves; the rest of the session "
         "follows."},
        {std::nullopt, 0, std::nullopt, "Found 2 strikes.", "not set", "", "Found 2 strikes."},
        {1, 1, std::nullopt, std::nullopt, "1 frames", "Find impacts in 1 swing", ""},
        {-3, 4, std::nullopt, std::nullopt, "-3 frames", "Find impacts in 4 swings", ""},
        {std::nullopt, 4, SessionSummaryView::Progress{1, 4}, std::nullopt, "not set", "", ""},
    };
    // Each case assigns all four fields, empty ones included, so nothing is left over from the
    // case before.
    for (const auto& c : cases) {
        inputs.impactOffset = c.offset;
        inputs.undetectedImpacts = c.undetected;
        inputs.impactProgress = c.progress;
        inputs.impactSummary = c.summary;
        show();
        EXPECT_EQ(at("impactOffset"), c.offsetText);
        auto* find = view->widget()->findChild<QPushButton*>("findImpacts");
        // A missing button is compared as an empty text, which equals the empty string in the
        // table.
        EXPECT_EQ(find ? find->text() : QString(), c.button);
        EXPECT_EQ(at("impactNote"), c.note);
    }
    // The screen is still that of the last case, with its search running. Asking for the pointer
    // itself rules out a button that exists without text, which the comparison in the loop would
    // let pass.
    auto* find = view->widget()->findChild<QPushButton*>("findImpacts");
    EXPECT_EQ(find, nullptr);
    // A search of nothing draws its bar out of one and says so plainly.
    inputs.impactProgress = SessionSummaryView::Progress{0, 0};
    show();
    auto* bar = view->widget()->findChild<QProgressBar*>("impactProgress");
    ASSERT_NE(bar, nullptr);
    // Qt draws a progress bar whose minimum and maximum are both 0 as a busy indicator, so a
    // maximum of 0 would look like a search without an end.
    EXPECT_EQ(bar->maximum(), 1);
    EXPECT_EQ(at("impactCount"), "0 of 0");

    // Ending the search brings the button back, as two impacts are still undetected.
    inputs.impactProgress.reset();
    inputs.undetectedImpacts = 2;
    show();
    view->widget()->findChild<QPushButton*>("findImpacts")->click();
    EXPECT_EQ(finds, 1);
}

TEST_F(SummaryTest, TaggingMenusNameTheUntaggedAndHandOverTheChoice)
{
    inputs.untaggedSwings = 1;
    inputs.untaggedViews = 2;
    show();
    auto* clubButton = view->widget()->findChild<QPushButton*>("clubTagButton");
    ASSERT_NE(clubButton, nullptr);
    EXPECT_EQ(clubButton->text(), "Set for 1 untagged swing");
    EXPECT_EQ(view->widget()->findChild<QPushButton*>("viewTagButton")->text(),
              "Set for 2 untagged swings");
    QStringList sections;
    QAction* sevenIron = nullptr;
    // The group headings are separators that carry text, so a separator without text would add an
    // empty entry to the list and fail the comparison below.
    for (auto* action : clubButton->menu()->actions()) {
        if (action->isSeparator())
            sections << action->text();
        else if (action->text() == "7 iron")
            sevenIron = action;
    }
    // Headed as the inspector's club picker heads its groups.
    EXPECT_EQ(sections, (QStringList{"Woods", "Hybrids", "Irons", "Wedges", "Putter"}));
    ReviewUI::ShotPanel inspector;
    auto* picker = inspector.findChild<QComboBox*>("clubPicker");
    QStringList headings;
    // A combo box has a standard item model unless it is given another. The cast relies on that,
    // because only the items tell a heading, which is disabled, from a club.
    const auto* items = qobject_cast<QStandardItemModel*>(picker->model());
    // Starts at 1 to leave the picker's first entry out of the headings.
    for (int i = 1; i < picker->count(); ++i)
        if (!items->item(i)->isEnabled())
            headings << picker->itemText(i);
    EXPECT_EQ(sections, headings);
    // 21 clubs and 5 headings.
    EXPECT_EQ(clubButton->menu()->actions().size(), 21 + 5);
    ASSERT_NE(sevenIron, nullptr);
    sevenIron->trigger();
    EXPECT_EQ(clubs, std::vector<SwingModel::Club>{SwingModel::Club::sevenIron});
    auto viewActions = view->widget()->findChild<QPushButton*>("viewTagButton")->menu()->actions();
    ASSERT_EQ(viewActions.size(), 2);
    // The choice is made by position, so the order of the two view actions matters here: the
    // second one stands for face on.
    viewActions[1]->trigger();
    EXPECT_EQ(views, std::vector<SwingModel::ViewAngle>{SwingModel::ViewAngle::faceOn});

    inputs.untaggedSwings = 0;
    inputs.untaggedViews = 0;
    show();
    EXPECT_EQ(view->widget()->findChild<QPushButton*>("clubTagButton"), nullptr);
    EXPECT_EQ(view->widget()->findChild<QPushButton*>("viewTagButton"), nullptr);
}

// From strongest to weakest as tested: no swing read gives the hint even though a report exists,
// and an error replaces the report. A request under way takes the button away and shows a spinner.
TEST_F(SummaryTest, CoachNotesShowOneThingInOrderOfPrecedence)
{
    using SwingModel::CoachingSeverity;
    // The severities are deliberately out of order, with two equal ones (A and C) to show how ties
    // fall.
    const SwingModel::CoachingReport report{
        1,
        "model-x",
        "Hips early.",
        {{std::nullopt, "A", "a", "da", std::nullopt, CoachingSeverity::minor},
         {std::nullopt, "B", "b", "db", std::nullopt, CoachingSeverity::major},
         {std::nullopt, "C", "c", "dc", std::nullopt, CoachingSeverity::minor},
         {std::nullopt, "D", "d", "dd", std::nullopt, CoachingSeverity::worthWorkingOn}},
        "2026-05-01T10:11:12.345Z"};
    inputs.coaching = report;
    inputs.swingsRead = 3;
    show();
    EXPECT_EQ(view->widget()->findChild<QPushButton*>("askCoach")->text(), "Ask again");
    QStringList titles;
    for (auto* l : all<QLabel>("faultTitle"))
        titles << l->text();
    // Major comes first, then worth working on, then minor. A stays before C because equal
    // severities keep the report's order.
    EXPECT_EQ(titles, (QStringList{"B", "D", "A", "C"}));
    // The time is cut after the seconds: 10:11:12.345Z becomes 10:11:12.
    EXPECT_EQ(at("coachFootnote"), "model-x · asked 2026-05-01T10:11:12");

    inputs.coachError = "Could not reach the coach.";
    show();
    EXPECT_EQ(at("coachError"), "Could not reach the coach.");
    EXPECT_TRUE(at("coachSummary").isEmpty());

    inputs.coachError.reset();
    // The report is still set here, so the hint wins over existing notes and not merely over an
    // empty section.
    inputs.swingsRead = 0;
    show();
    EXPECT_TRUE(at("coachHint").startsWith("Ask a coach about a few swings first"));
    EXPECT_TRUE(at("coachSummary").isEmpty());
    EXPECT_EQ(view->widget()->findChild<QPushButton*>("askCoach"), nullptr);

    inputs.coaching.reset();
    inputs.swingsRead = 1;
    show();
    auto* ask = view->widget()->findChild<QPushButton*>("askCoach");
    EXPECT_EQ(ask->text(), "Ask, from 1 read swing");
    ask->click();
    EXPECT_EQ(asks, 1);

    inputs.isAskingCoach = true;
    show();
    EXPECT_EQ(view->widget()->findChild<QPushButton*>("askCoach"), nullptr);
    EXPECT_NE(view->widget()->findChild<QProgressBar*>("coachSpinner"), nullptr);
}

TEST_F(SummaryTest, EveryTableLineOpensItsSwing)
{
    // The number after the id counts from 0, so s1 is shown as Swing 1. The last row has neither a
    // tempo nor a reason for its absence and falls back to a plain "no tempo".
    inputs.rows = {
        {"s1", 0, tempo(3.04, 2.8, 3.3, 0.81, 0.27), {}, std::nullopt},
        {"s2", 1, std::nullopt, {}, SessionTempoRow::Missing::noPose},
        {"s3", 2, std::nullopt, {}, SessionTempoRow::Missing::noImpact},
        {"s4", 3, std::nullopt, {}, SessionTempoRow::Missing::noTempo},
        {"s5", 4, std::nullopt, {}, std::nullopt},
    };
    show();
    const auto rows = all("tempoRow");
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(textOf(rows[0], "tempoSwing"), "Swing 1");
    EXPECT_EQ(textOf(rows[0], "tempoRatio"), "3.0 : 1");
    EXPECT_EQ(textOf(rows[0], "tempoRange"), "2.8–3.3");
    EXPECT_EQ(textOf(rows[0], "tempoBack"), "0.81 s");
    QStringList missing;
    for (std::size_t i = 1; i < rows.size(); ++i)
        missing << textOf(rows[i], "tempoMissing");
    EXPECT_EQ(missing, (QStringList{"no pose detected", "no impact marker", "address not found",
                                    "no tempo"}));
    // Far right, in the line's empty space.
    QTest::mouseClick(rows[3], Qt::LeftButton, {}, QPoint(rows[3]->width() - 5, 5));
    // This press lands on the left of a line with a tempo, while the one before hit a line
    // without. Both must open their swing, and in the order pressed: s4, then s1.
    QTest::mouseClick(rows[0], Qt::LeftButton, {}, QPoint(10, 5));
    EXPECT_EQ(opened, (std::vector<std::string>{"s4", "s1"}));
}

TEST_F(SummaryTest, ShotDataShowsFiguresAndEverySwingsNumbers)
{
    // Three kinds of reading for one field: a duplicate in s1, frames that disagreed in s2, and
    // one without a value in s3. No swing has a reading for the carry column, so its cells are all
    // dashes.
    inputs.rows = {
        {"s1",
         0,
         std::nullopt,
         {reading("ball", "151.2", 151.2), reading("ball", "99", 99)},
         std::nullopt},
        {"s2",
         1,
         std::nullopt,
         {reading("ball", "148.0", 148.0, State::disagreed, 3, 5)},
         std::nullopt},
        {"s3",
         2,
         std::nullopt,
         {reading("ball", "??", std::nullopt, State::unreadable)},
         std::nullopt},
    };
    // The ball figures match the rows: (151.2 + 148.0) / 2 = 149.6. Carry has one value with equal
    // lowest and highest, and is expected to show no range, which is why a single range label is
    // counted below.
    inputs.shotColumns = {column("ball", "Ball speed", "mph", 2, 149.6, 148.0, 151.2, 1, 1),
                          column("carry", "Carry", std::nullopt, 1, 201, 201, 201)};
    show();
    EXPECT_EQ(at("figureName"), "Ball speed · mph");
    const auto means = all<QLabel>("figureMean");
    ASSERT_EQ(means.size(), 2u);
    EXPECT_EQ(means[0]->text(), "149.6");
    EXPECT_EQ(all<QLabel>("figureRange").size(), 1u);
    EXPECT_EQ(at("figureRange"), "148.0–151.2");
    EXPECT_EQ(at("figureDoubt"), "1 uncertain · 1 not read");

    QStringList heads;
    for (auto* l : all<QLabel>("shotHeader"))
        heads << l->text();
    EXPECT_EQ(heads, (QStringList{"Swing", "Ball speed", "Carry"}));
    QStringList cells;
    for (auto* l : all<QLabel>("shotValue"))
        cells << l->text();
    // The first reading of a field counts; a reading without a value is a dash.
    EXPECT_EQ(cells, (QStringList{"151.2", "—", "148.0", "—", "—", "—"}));
    // Cells run line by line with two columns, so index 2 is the ball speed of s2, the reading
    // that 3 of 5 frames agreed on.
    const auto values = all<QLabel>("shotValue");
    EXPECT_EQ(values[2]->toolTip(), "3 of 5 frames read this");
    EXPECT_TRUE(values[0]->toolTip().isEmpty());
    EXPECT_EQ(values[2]->palette().color(QPalette::WindowText), ReviewUI::ScreenStyle::orange);

    all<QPushButton>("shotSwing")[2]->click();
    EXPECT_EQ(opened, std::vector<std::string>{"s3"});

    // The rows still hold readings; without columns the section is left out all the same.
    inputs.shotColumns.clear();
    show();
    EXPECT_TRUE(at("shotHeading").isEmpty());
}

TEST_F(SummaryTest, UpdatesDrawOnlyWhatChangedAndKeepTheScrollPosition)
{
    // Thirty lines in each table make the content far taller than the 500-point window set below,
    // so there is something to scroll.
    for (int i = 0; i < 30; ++i)
        inputs.rows.push_back({std::string("s").append(std::to_string(i)),
                               i,
                               tempo(3.0, 2.8, 3.2, 0.8, 0.27),
                               {reading("ball", "150.0", 150.0)},
                               std::nullopt});
    inputs.shotColumns = {column("ball", "Ball speed", "mph", 30, 150, 150, 150)};
    inputs.undetectedImpacts = 3;
    show();
    view->resize(900, 500);
    settle();
    // The golfer has scrolled down to the shot table.
    QScrollBar* scroll = view->verticalScrollBar();
    // Without this much room the position could stay put simply because there was nowhere to go.
    ASSERT_GT(scroll->maximum(), 1000);
    // Stopping 50 short of the end leaves slack: a scroll bar pulls its value back when its
    // maximum falls below it, so a slightly shorter page would otherwise move the position.
    scroll->setValue(scroll->maximum() - 50);
    const int position = scroll->value();
    // A QPointer turns null when its widget is destroyed, which is how the test tells tables left
    // alone from tables drawn again.
    const QPointer<QWidget> firstRow = all("tempoRow").front();
    const QPointer<QWidget> table = view->widget()->findChild<QWidget*>("shotTable");

    // What the background work sends while they read: the same values again (a reload of the
    // library), each step of an impact search, its end with a fresh library.
    const auto step = [&](const std::function<void()>& change) {
        // The living screen is updated, not replaced. settle() also carries out deferred
        // deletions, so a replaced table is really gone by the time the pointers are checked.
        change();
        view->setInputs(inputs);
        settle();
        EXPECT_EQ(scroll->value(), position);
        EXPECT_TRUE(firstRow && table) << "the tables were drawn again";
    };
    step([] {});
    step([&] { inputs.impactProgress = SessionSummaryView::Progress{0, 3}; });
    EXPECT_EQ(at("impactCount"), "0 of 3");
    step([&] { inputs.impactProgress = SessionSummaryView::Progress{2, 3}; });
    EXPECT_EQ(at("impactCount"), "2 of 3");
    // Everything around the tables changes at once, yet the rows and columns do not, so the tables
    // must survive even with loading switched on.
    step([&] {
        inputs.impactProgress.reset();
        inputs.undetectedImpacts = 0;
        inputs.impactSummary = "Found 3 strikes.";
        inputs.isLoading = true;
    });
    EXPECT_EQ(at("impactNote"), "Found 3 strikes.");
    EXPECT_TRUE(shown(view->widget()->findChild<QLabel*>("loadingLine")));

    // A swing measured anew redraws the tables, still where the golfer was.
    inputs.rows[29].tempo = tempo(2.5, 2.3, 2.7, 0.75, 0.3);
    view->setInputs(inputs);
    settle();
    EXPECT_EQ(scroll->value(), position);
    // The counterpart of the steps above: one changed tempo must replace the old rows.
    EXPECT_FALSE(firstRow);
    QStringList ratios;
    for (auto* cell : all<QLabel>("tempoRatio"))
        ratios << cell->text();
    // Exactly 30 shows that the old lines were removed and not left beside the new ones; the
    // changed swing is the last of them.
    EXPECT_EQ(ratios.size(), 30);
    EXPECT_EQ(ratios.back(), "2.5 : 1");
}

TEST_F(SummaryTest, TheTaggingMenusAreMadeOnceAndServeEveryUpdate)
{
    inputs.untaggedSwings = 3;
    inputs.untaggedViews = 3;
    show();
    // Each tag given makes the counts fall and the rows be drawn again.
    for (std::int64_t left = 2; left >= 1; --left) {
        inputs.untaggedSwings = left;
        inputs.untaggedViews = left;
        view->setInputs(inputs);
        settle();
    }
    // Searched from the view itself, not its content widget, so that menus piling up elsewhere
    // under the view are counted too. One is for clubs and one for views.
    EXPECT_EQ(view->findChildren<QMenu*>().size(), 2);
    auto* button = view->widget()->findChild<QPushButton*>("clubTagButton");
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(), "Set for 1 untagged swing");
    // The button has been through two updates by now, and its menu must still hand the choice
    // over.
    for (auto* action : button->menu()->actions())
        if (action->text() == "Driver")
            action->trigger();
    EXPECT_EQ(clubs, std::vector<SwingModel::Club>{SwingModel::Club::driver});
}

TEST_F(SummaryTest, ShotFiguresTakeAsManyColumnsAsTheWidthHolds)
{
    for (int i = 0; i < 6; ++i)
        inputs.shotColumns.push_back(column("f" + std::to_string(i), "Field " + std::to_string(i),
                                            std::nullopt, 2, 10, 9, 11));
    // Columns at least 150 points wide, 18 apart, inside the 24-point margins.
    const auto fitting = [&] { return (view->viewport()->width() - 48 + 18) / (150 + 18); };
    // Counts the columns by the distinct left edges of the figures, since figures below one
    // another share theirs.
    const auto columns = [&] {
        settle();
        std::set<int> lefts;
        for (auto* figure : all("shotFigure")) {
            const QPoint at = figure->mapTo(view->viewport(), QPoint());
            // Every figure shows whole inside the screen.
            EXPECT_GE(at.x(), 0);
            EXPECT_LE(at.x() + figure->width(), view->viewport()->width());
            EXPECT_GE(figure->width(), 150);
            lefts.insert(at.x());
        }
        return static_cast<int>(lefts.size());
    };
    show();
    view->resize(520, 900);
    // With at most 520 points, (520 - 48 + 18) / 168 gives 2 in whole numbers.
    EXPECT_EQ(columns(), 2);
    view->resize(1100, 900);
    EXPECT_EQ(columns(), fitting());
    // Six columns need 6 · 150 + 5 · 18 + 48 = 1038 points, which leaves room for a scroll bar
    // within 1100. With six figures there can be no seventh column.
    EXPECT_GE(columns(), 6);
    view->resize(700, 900);
    EXPECT_EQ(columns(), fitting());
    // Narrowing again must give columns back: (700 - 48 + 18) / 168 is just under 4, so 3 fit. The
    // fixed number guards against the formula and the screen being wrong together.
    EXPECT_EQ(columns(), 3);
    // Nothing may stick out sideways: a maximum of 0 means there is no horizontal scrolling.
    EXPECT_EQ(view->horizontalScrollBar()->maximum(), 0);
}

} // namespace
