/*
 * Drives the real main window over a library of one-swing sessions and checks what the golfer
 * meets there: where the sidebar is scrolled, which screen reports a coaching error, and whether
 * the transport bar fits the smallest window. Sessions are written straight to storage, so the
 * sidebar is examined only after the model's reload(). A selection is made by a click on a row or
 * through the model, and the detail pane is then read back by widget type and object name.
 * Scrolling and layout settle in the event loop, hence the processEvents() calls before positions
 * are compared.
 */
#include "ShellTestSupport.h"

#include "App/CoachingCoordinator.h"
#include "App/LibraryViewModel.h"
#include "ReviewUI/CoachingSheet.h"
#include "ReviewUI/LibrarySidebar.h"
#include "ReviewUI/PlayerView.h"
#include "ReviewUI/SessionSummaryView.h"
#include "SidebarRows.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QCursor>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTreeView>

using namespace ShellTest;
using SwingModel::LibrarySelection;

namespace {

/// The main window over sessions of one swing each, on a real proxy.
class LibraryWindow : public WindowFixture {
protected:
    SwingModel::SwingRecord addSwing()
    {
        auto swing = addSessionWithSwing();
        // Puts a real movie at the path the record names. copy_file reports an error when the
        // target exists unless overwrite_existing is given, so a file already there is replaced.
        fs::copy_file(swingMovie(), environment()->libraryRoot() / swing.proxyPath,
                      fs::copy_options::overwrite_existing);
        return swing;
    }

    QTreeView& rows() { return *library().sidebar().view(); }
    QModelIndex row(int session, int child) const
    {
        return SidebarRows::row(*window->root().libraryView()->sidebar().model(), session, child);
    }
    // visualRect() is in viewport coordinates, so the press goes to the viewport and not to the
    // tree. Nothing is scrolled first: the row has to be in view already.
    void click(const QModelIndex& index)
    {
        QTest::mouseClick(rows().viewport(), Qt::LeftButton, {}, rows().visualRect(index).center());
    }
    // A partly cut off row counts as in view. An invalid index has an empty rectangle, which
    // intersects nothing, and so counts as out of view.
    bool inView(const QModelIndex& index)
    {
        return rows().viewport()->rect().intersects(rows().visualRect(index));
    }
};

TEST_F(LibraryWindow, AReloadLeavesTheSidebarWhereTheGolferScrolledItAndANewSelectionShowsItsRow)
{
    QCursor::setPos(5000, 5000);
    open();
    std::vector<SwingModel::SwingRecord> swings;
    for (int i = 0; i < 20; ++i)
        swings.push_back(addSwing());
    library().model().reload();

    click(row(1, 1));
    const auto selected = library().model().selectedSwing();
    ASSERT_TRUE(selected);
    QScrollBar& bar = *rows().verticalScrollBar();
    // Without a scroll range the selected row could never leave the view, and the checks below
    // would prove nothing.
    ASSERT_GT(bar.maximum(), 0);
    bar.setValue(bar.maximum());
    ASSERT_FALSE(inView(row(1, 1)));

    // Reloads that keep every row (the camera view set in the inspector, a tag stored by
    // another writer) and one that adds rows (a session stored in the background).
    const std::pair<const char*, std::function<void()>> reloads[] = {
        {"camera view",
         [&] {
             auto* camera = library().detail()->findChild<QComboBox*>("cameraPicker");
             ASSERT_NE(camera, nullptr);
             const int faceOn = camera->findText("Face on");
             // QComboBox emits activated only for a user's choice, not for setCurrentIndex(), so
             // the signal is emitted by hand to reach the code that stores the view.
             camera->setCurrentIndex(faceOn);
             emit camera->activated(faceOn);
             ASSERT_EQ(environment()->swings().fetch(selected->id)->view,
                       SwingModel::ViewAngle::faceOn);
         }},
        {"stored elsewhere",
         [&] {
             // This write goes past the model, which is why the reload is asked for explicitly.
             environment()->swings().update(swings.back().id, [](SwingModel::SwingRecord& s) {
                 s.club = SwingModel::Club::driver;
             });
             library().model().reload();
         }},
        {"new session",
         [&] {
             addSwing();
             library().model().reload();
         }},
    };
    // The pointer is elsewhere: the first row in view stays where it was, also when a session
    // arrives above it.
    const auto firstInView = [&] {
        // The row at the viewport's top edge is known by kind and identifier, not by row number,
        // because a session arriving above it shifts the numbers. The pixel offset is compared
        // too: a row cut off by 6 pixels has a top of -6 and must keep it.
        const QModelIndex top = rows().indexAt(QPoint(0, 0));
        return std::tuple(
            top.data(ReviewUI::LibraryTreeModel::kindRole).toInt(),
            top.data(ReviewUI::LibraryTreeModel::identifierRole).toString().toStdString(),
            rows().visualRect(top).top());
    };
    for (const auto& [what, reload] : reloads) {
        SCOPED_TRACE(what);
        const auto before = firstInView();
        reload();
        QApplication::processEvents();
        EXPECT_EQ(firstInView(), before);
        EXPECT_EQ(library().model().selectedSwing()->id, selected->id);
    }

    // The same selection handed in again stays out of view; picking a swing elsewhere (the
    // summary's table) brings its row into view.
    library().model().setSelection(LibrarySelection::forSwing(selected->id));
    EXPECT_FALSE(inView(library().sidebar().model()->indexOf(*library().model().selection())));
    const auto other = library().model().sessions().back().id;
    const auto& otherSwings = library().model().swingsBySession().at(other);
    library().model().setSelection(LibrarySelection::forSwing(otherSwings.front().id));
    QApplication::processEvents();
    EXPECT_TRUE(inView(library().sidebar().model()->indexOf(*library().model().selection())));
}

TEST_F(LibraryWindow, TheLibraryOpensAtTheTopOfItsSidebarWhereverThePointerRests)
{
    QCursor::setPos(5000, 5000);
    open();
    for (int i = 0; i < 20; ++i)
        addSwing();
    library().model().reload();
    // The golfer starts the program with the pointer resting where the sidebar comes up: the
    // newest session is at the top all the same, whichever row the pointer would be over.
    const QRect port(rows().viewport()->mapToGlobal(QPoint(0, 0)), rows().viewport()->size());
    // The list must be longer than its viewport, or its scroll position would be 0 whatever the
    // window did.
    ASSERT_GT(rows().verticalScrollBar()->maximum(), 0);
    for (const double height : {0.1, 0.5, 0.9}) {
        SCOPED_TRACE(height);
        // In a viewport 400 pixels high the three rounds rest the pointer 40, 200 and 360 pixels
        // below its top edge.
        const QPoint resting(port.center().x(), port.top() + int(port.height() * height));
        // The pointer is placed before the restart, so that it already rests there when the new
        // sidebar comes up.
        QCursor::setPos(resting);
        restart();
        QApplication::processEvents();
        // Maps the screen point back into the restarted window's viewport: had the window come up
        // elsewhere, the pointer would not be over the sidebar and the round would test nothing.
        ASSERT_TRUE(rows().viewport()->rect().contains(rows().viewport()->mapFromGlobal(resting)));
        EXPECT_EQ(rows().verticalScrollBar()->value(), 0);
        EXPECT_TRUE(inView(row(0, 0)));
        EXPECT_TRUE(inView(row(1, -1)));
    }
    // The pointer outlives this window, so it is moved away before another test opens one.
    QCursor::setPos(5000, 5000);
}

TEST_F(LibraryWindow, ACoachingErrorShowsOnlyWhereTheCoachWasAsked)
{
    open();
    const auto first = addSwing();
    const auto second = addSwing();
    library().model().reload();
    // Selects the swing's session as a side effect, so the detail pane changes with each call. An
    // empty result means an empty or absent error label; a detail pane of the wrong type also
    // fails the test.
    const auto summaryError = [&](const SwingModel::SwingRecord& swing) {
        library().model().setSelection(LibrarySelection::forSession(swing.sessionID));
        auto* summary = qobject_cast<ReviewUI::SessionSummaryView*>(library().detail());
        EXPECT_NE(summary, nullptr);
        auto* error = summary ? summary->findChild<QLabel*>("coachError") : nullptr;
        return error ? error->text().toStdString() : std::string();
    };

    // Asked about the first swing on its coaching sheet, without a key: the sheet says so.
    library().model().setSelection(LibrarySelection::forSwing(first.id));
    auto* screen = qobject_cast<ReviewUI::PlayerView*>(library().detail());
    ASSERT_NE(screen, nullptr);
    screen->findChild<QAction*>("askCoachAction")->trigger();
    auto* sheet = window->findChild<ReviewUI::CoachingSheet*>();
    ASSERT_NE(sheet, nullptr);
    QTest::mouseClick(sheet->findChild<QPushButton*>("askButton"), Qt::LeftButton);
    ASSERT_TRUE(AppTestSupport::waitUntil(
        [&] { return sheet->findChild<QWidget*>("failedFace")->isVisible(); }));
    // Copied out while the sheet still exists. The summary further down must give the same
    // wording, so it is compared with this text.
    const std::string failure = textOf(*sheet, "failedText").toStdString();
    EXPECT_FALSE(failure.empty());
    QTest::keyClick(sheet, Qt::Key_Escape);
    ASSERT_TRUE(AppTestSupport::waitUntil(
        [&] { return window->findChild<ReviewUI::CoachingSheet*>() == nullptr; }));

    // No session was asked: no summary says it, the swing's own included.
    EXPECT_EQ(summaryError(first), "");
    EXPECT_EQ(summaryError(second), "");

    // Asked on the second session's summary: there, and only there.
    library().model().setSelection(LibrarySelection::forSession(second.sessionID));
    auto* summary = qobject_cast<ReviewUI::SessionSummaryView*>(library().detail());
    ASSERT_NE(summary, nullptr);
    summary->inputs().onAskCoach();
    // The request runs on after the call returns. Waiting for the message and for the end of
    // asking makes sure that the outcome is final before the summaries are read.
    ASSERT_TRUE(AppTestSupport::waitUntil(
        [&] { return library().coaching().errorMessage() && !library().coaching().isAsking(); }));
    EXPECT_EQ(summaryError(second), failure);
    EXPECT_EQ(summaryError(first), "");
    // Reading the second summary again after the first shows that visiting another session does
    // not wipe the error.
    EXPECT_EQ(summaryError(second), failure);
}

TEST_F(LibraryWindow, AtTheSmallestWindowEveryTransportControlIsWholeAndApart)
{
    open();
    const auto swing = addSwing();
    library().model().reload();
    library().model().setSelection(LibrarySelection::forSwing(swing.id));
    window->resize(window->minimumSize());
    QApplication::processEvents();
    // Pins the minimum size itself: if it grew, the checks below would pass on a roomier window
    // than the one meant.
    ASSERT_EQ(window->size(), QSize(960, 620));

    auto* bar = library().detail()->findChild<QWidget*>("transportBar");
    ASSERT_NE(bar, nullptr);
    std::vector<std::pair<std::string, QRect>> controls;
    for (auto* control : bar->findChildren<QWidget*>()) {
        const bool pressable = qobject_cast<QAbstractButton*>(control) != nullptr;
        // Hidden widgets and plain containers are left out; the readout is the one control taken
        // in that need not be a button.
        if (!control->isVisible() || !(pressable || control->objectName() == "readout"))
            continue;
        const std::string name = control->objectName().toStdString();
        // Controls may sit in different parents, so each is mapped to window coordinates before
        // being compared. One at x 10 inside a group at x 300 lies at 310.
        const QRect place(control->mapTo(window.get(), QPoint(0, 0)), control->size());
        EXPECT_TRUE(window->rect().contains(place)) << name;
        // Room for its text or symbol.
        const auto* button = qobject_cast<QAbstractButton*>(control);
        // The least width that shows the content, without padding: a 30 pixel text beside a 16
        // pixel icon needs 46. The readout is measured by its own size hint.
        const int content = button ? button->fontMetrics().horizontalAdvance(button->text()) +
                                         (button->icon().isNull() ? 0 : button->iconSize().width())
                                   : control->sizeHint().width();
        EXPECT_GE(place.width(), content) << name;
        // Each control is compared with those gathered before it, so each pair is tested once.
        // Neighbours may touch: a rectangle 10 wide at x 0 covers 0 to 9 and does not intersect
        // one that starts at 10.
        for (const auto& [other, elsewhere] : controls)
            EXPECT_FALSE(place.intersects(elsewhere)) << name << " and " << other;
        controls.emplace_back(name, place);
    }
    std::string names;
    for (const auto& control : controls)
        names += control.first + "; ";
    EXPECT_EQ(controls.size(), 14u) << names; // eight buttons, five speeds and the readout
}

} // namespace
