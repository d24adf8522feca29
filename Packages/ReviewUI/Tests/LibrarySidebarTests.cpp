/*
 * Drives the library sidebar as a user would, with clicks, menus and dialogs, and checks its rows,
 * selection, deletions and thumbnails. Tests fill the fixture's swings map and then call
 * setSessions; the sidebar fetches the swings of a session through a callback into that map. What
 * it reports back, selections and deletions, is appended to the fixture's vectors and changes no
 * data, so a deleted swing keeps its row until a test reloads. Thumbnail tests write real
 * filmstrips to a temporary folder and read colours from grabs of the view.
 */
#include "LibraryFixtures.h"
#include "MediaFixtures.h"
#include "ScreenTestSupport.h"
#include "SidebarRows.h"
#include "WidgetTestEnvironment.h"

#include "ReviewUI/LibrarySidebar.h"
#include "ReviewUI/ThumbnailCache.h"
#include "ZuruvEri/FilmstripGenerator.h"

#include <QAction>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QTreeView>

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

using LibraryFixtures::session;
using LibraryFixtures::swing;
using ReviewUI::LibrarySidebar;
using ReviewUI::LibraryTreeModel;
using ScreenTest::waitUntil;
using SwingModel::LibrarySelection;
using SwingModel::SessionRecord;
using SwingModel::SwingRecord;
using SwingModel::ViewAngle;

namespace {

class SidebarTest : public ::testing::Test {
protected:
    std::map<std::string, std::vector<SwingRecord>> swings;
    std::vector<std::optional<LibrarySelection>> selections;
    std::vector<std::string> deletedSwings;
    std::vector<std::string> deletedSessions;
    std::filesystem::path root = "/library";

    // Declared last so that it is destroyed first: its callbacks use the members above, which must
    // still exist while it goes away.
    std::unique_ptr<LibrarySidebar> sidebar =
        std::make_unique<LibrarySidebar>(LibrarySidebar::Inputs{
            [this](const std::string& id) -> const std::vector<SwingRecord>* {
                // A session without an entry yields null rather than an empty vector. The returned
                // pointer leads into the map itself, and stays good when entries for other
                // sessions are added.
                const auto found = swings.find(id);
                return found == swings.end() ? nullptr : &found->second;
            },
            [this](const std::string& relative) { return root / relative; },
            [this](std::optional<LibrarySelection> s) { selections.push_back(s); },
            [this](const SwingRecord& s) { deletedSwings.push_back(s.id); },
            [this](const SessionRecord& s) { deletedSessions.push_back(s.id); },
            [](const SessionRecord&) { return std::string("2 swings and 3 MB of video"); }});

    void SetUp() override
    {
        // Shown at a fixed size because clicks and grabs need laid-out rows.
        sidebar->resize(320, 600);
        sidebar->show();
    }

    LibraryTreeModel& model() { return *sidebar->model(); }
    // Top 0 is the progress row and sessions start at 1. Without a child the index is the
    // session's header; child 0 is its summary and child 1 its first swing.
    QModelIndex row(int top, int child = -1) { return SidebarRows::row(model(), top, child); }
    QString text(const QModelIndex& index, int role = Qt::DisplayRole)
    {
        return index.data(role).toString();
    }
    void click(const QModelIndex& index)
    {
        auto* view = sidebar->view();
        // A row outside the viewport has no place to click, so it is scrolled into view before its
        // rectangle is read.
        view->scrollTo(index);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(index).center());
    }
    QModelIndex selectedRow()
    {
        const auto rows = sidebar->view()->selectionModel()->selectedIndexes();
        // An invalid index stands for no selection.
        return rows.isEmpty() ? QModelIndex() : rows.front();
    }
};

TEST_F(SidebarTest, AnEmptyLibraryShowsOnlyThePlaceholder)
{
    sidebar->setSessions({});
    auto* pages = sidebar->findChild<QStackedWidget*>();
    EXPECT_EQ(pages->currentWidget()->objectName(), "emptyLibrary");
    EXPECT_EQ(ScreenTest::textOf(sidebar.get(), "emptyTitle"), "No swings yet");
    EXPECT_EQ(ScreenTest::textOf(sidebar.get(), "emptyText"),
              "Import a clip and trim a swing out of it.");
    EXPECT_EQ(model().rowCount(), 0);
}

TEST_F(SidebarTest, ListsProgressThenEachSessionWithItsSummaryAndSwings)
{
    // The expected details below follow from these numbers: 0…99 is 100 frames, 30000/1001 gives
    // 29.97 fps, and 2/25 of a second a frame gives 12.50 fps. Ordinals count from 0 and titles
    // from 1.
    swings["A"] = {swing("a1", "A", 0, 120, 239, ViewAngle::faceOn),
                   swing("a2", "A", 1, 0, 99, ViewAngle::downTheLine, 1001, 30000),
                   swing("a3", "A", 2, 0, 9, ViewAngle::unknown, 2, 25)};
    swings["B"] = {swing("b1", "B", 0)};
    // Session B has no capture time and an unreadable creation time, so no stamp can be made for
    // it. Session C has no entry in swings and must come out as 0 swings.
    sidebar->setSessions({session("A", "Saturday range", "2026-05-02T10:30:00.000Z"),
                          session("B", "Lesson", std::nullopt, "not a time"),
                          session("C", "Empty")});

    EXPECT_EQ(text(row(0)), "Progress");
    EXPECT_EQ(text(row(1)), "Saturday range");
    EXPECT_FALSE(text(row(1), LibraryTreeModel::detailRole).isEmpty()); // the stamp
    EXPECT_EQ(text(row(1, 0)), "Session summary");
    EXPECT_EQ(text(row(1, 0), LibraryTreeModel::detailRole), "3 swings");
    EXPECT_EQ(text(row(2, 0), LibraryTreeModel::detailRole), "1 swing");
    EXPECT_EQ(text(row(3, 0), LibraryTreeModel::detailRole), "0 swings");
    // The summary's row number is compared with the count of the whole model, which works because
    // headers, summaries and swings are rows of one flat list.
    EXPECT_EQ(row(3, 0).row(), model().rowCount() - 1); // no swing rows follow

    struct Case {
        int child;
        const char* title;
        const char* detail;
    };
    const Case cases[] = {{1, "Swing 1", "120 frames · 60 fps · face on"},
                          {2, "Swing 2", "100 frames · 29.97 fps · down the line"},
                          {3, "Swing 3", "10 frames · 12.50 fps · camera not set"}};
    for (const auto& c : cases) {
        EXPECT_EQ(text(row(1, c.child)), c.title);
        EXPECT_EQ(text(row(1, c.child), LibraryTreeModel::detailRole), c.detail);
    }
    // Without a readable time the header and the spoken label leave the stamp out.
    EXPECT_TRUE(text(row(2), LibraryTreeModel::detailRole).isEmpty());
    EXPECT_EQ(text(row(2, 0), Qt::AccessibleTextRole), "Session summary for Lesson, 1 swing");
    EXPECT_EQ(text(row(1, 1), Qt::AccessibleTextRole), "Swing 1, 120 frames · 60 fps · face on");
}

TEST_F(SidebarTest, ClickingARowSelectsItAndHeadersCannotBeSelected)
{
    swings["A"] = {swing("a1", "A", 0), swing("a2", "A", 1)};
    sidebar->setSessions({session("A", "Range")});
    click(row(1, 2));
    ASSERT_FALSE(selections.empty());
    EXPECT_EQ(selections.back(), LibrarySelection::forSwing("a2"));
    click(row(1));
    // The header click reports nothing and leaves the earlier selection in place, in the
    // callback's record as well as in the view.
    EXPECT_EQ(selections.size(), 1u);
    EXPECT_EQ(selectedRow(), row(1, 2));
    click(row(1, 0));
    EXPECT_EQ(selections.back(), LibrarySelection::forSession("A"));
    click(row(0));
    EXPECT_EQ(selections.back(), LibrarySelection::forProgress());
}

TEST_F(SidebarTest, TheProgressRowKeepsItsSymbolWhenSelected)
{
    swings["A"] = {swing("a1", "A", 0)};
    sidebar->setSessions({session("A", "Range")});
    auto* view = sidebar->view();
    // Pixels of the symbol's box that stand out from the row's own background.
    const auto symbolPixels = [&] {
        // Lets a pending selection change reach the view before the grab.
        QApplication::processEvents();
        const QRect r = view->visualRect(row(0));
        const QImage shot = view->viewport()->grab(r).toImage();
        // Sampled near the trailing edge, away from the symbol, and anew for each grab, so a
        // selected row is compared with its highlight colour.
        const QColor background = shot.pixelColor(shot.width() - 3, shot.height() / 2);
        int standingOut = 0;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 6; x < 6 + 20; ++x) {
                const QColor c = shot.pixelColor(x, y);
                // The differences of the three channels are added up. On white, a grey of 200
                // differs by 3 × 55 = 165 and counts, while a grey of 220 differs by 105 and does
                // not.
                standingOut += std::abs(c.red() - background.red()) +
                                   std::abs(c.green() - background.green()) +
                                   std::abs(c.blue() - background.blue()) >
                               120;
            }
        return standingOut;
    };
    const int unselected = symbolPixels();
    // Gives the later comparison a sound base: with next to no symbol pixels here, half of them
    // would prove nothing.
    EXPECT_GT(unselected, 20);
    sidebar->setSelection(LibrarySelection::forProgress());
    ASSERT_EQ(selectedRow(), row(0));
    // Half leaves room for soft edge pixels that fall under the threshold against another
    // background, while a symbol that blends into the highlight still fails.
    EXPECT_GT(symbolPixels(), unselected / 2);
}

TEST_F(SidebarTest, TheSelectionSurvivesAReloadThatMovesItsRow)
{
    swings["A"] = {swing("a1", "A", 0), swing("a2", "A", 1)};
    sidebar->setSessions({session("A", "Range")});
    // A selection set from code is not reported either: the callback's record is still empty at
    // the end.
    sidebar->setSelection(LibrarySelection::forSwing("a2"));
    EXPECT_EQ(selectedRow(), row(1, 2));

    // A newer session arrives above it, and a swing before it goes.
    swings["N"] = {swing("n1", "N", 0)};
    swings["A"] = {swing("a2", "A", 1)};
    sidebar->setSessions({session("N", "Today"), session("A", "Range")});
    // N takes the first session's place, so A moves from 1 to 2, and with a1 gone a2 moves from
    // child 2 to child 1. The selection has to follow the swing's id, not its row number.
    EXPECT_EQ(selectedRow(), row(2, 1));
    EXPECT_EQ(text(selectedRow(), LibraryTreeModel::identifierRole), "a2");
    // Reloading never writes the selection back.
    EXPECT_TRUE(selections.empty());
}

TEST_F(SidebarTest, ASwingIsDeletedAtOnceASessionOnlyOnceConfirmed)
{
    swings["A"] = {swing("a1", "A", 0)};
    sidebar->setSessions({session("A", "Range")});

    QMenu* menu = sidebar->openMenu(row(1, 1));
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->actions().size(), 1);
    EXPECT_EQ(menu->actions()[0]->text(), "Delete Swing");
    menu->actions()[0]->trigger();
    EXPECT_EQ(deletedSwings, std::vector<std::string>{"a1"});

    // Asks for the deletion from the session's summary row and returns the question, found by
    // object name, still unanswered.
    const auto openDialog = [&] {
        QMenu* sessionMenu = sidebar->openMenu(row(1, 0));
        EXPECT_EQ(sessionMenu->actions()[0]->text(), "Delete Session…");
        sessionMenu->actions()[0]->trigger();
        auto* dialog = sidebar->findChild<QMessageBox*>("deleteSessionDialog");
        EXPECT_NE(dialog, nullptr);
        return dialog;
    };
    auto* dialog = openDialog();
    EXPECT_EQ(dialog->text(), "Delete Range?");
    // The size text comes from the fixture's fixed callback, which is why it says 2 swings
    // although this session has one.
    EXPECT_EQ(dialog->informativeText(),
              "This removes 2 swings and 3 MB of video. The original recording is left alone, so "
              "this can be undone by importing it again — as long as you still have it.");
    // The deletion stays pending while the question is open, and both answers clear it; only
    // confirming reaches the callback.
    ASSERT_TRUE(sidebar->pendingDelete());
    EXPECT_TRUE(deletedSessions.empty());
    dialog->findChild<QPushButton*>("cancelDelete")->click();
    EXPECT_FALSE(sidebar->pendingDelete());
    EXPECT_TRUE(deletedSessions.empty());
    // Lets work queued by the cancelled dialog run before the next one is looked up under the same
    // name.
    QApplication::processEvents();

    dialog = openDialog();
    dialog->findChild<QPushButton*>("confirmDelete")->click();
    EXPECT_EQ(deletedSessions, std::vector<std::string>{"A"});
    EXPECT_FALSE(sidebar->pendingDelete());
    // Headers and the progress row have no menu.
    EXPECT_EQ(sidebar->openMenu(row(1)), nullptr);
    EXPECT_EQ(sidebar->openMenu(row(0)), nullptr);
}

/// A strip made by the ingest's filmstrip writer from a movie that starts in `first` and turns
/// `then` after a second.
std::filesystem::path strip(const MediaFixtures::TempFolder& folder, const std::string& name,
                            const std::string& first, const std::string& then)
{
    // One second of the first colour and three of the other, at 30 frames a second, make 120
    // frames. A thumbnail cut from a late tile, or squeezed from the whole strip, would therefore
    // show the wrong colour.
    const auto movie = MediaFixtures::ffmpeg(
        "-f lavfi -i color=c=" + first + ":s=128x72:r=30:d=1 -f lavfi -i color=c=" + then +
            ":s=128x72:r=30:d=3 -filter_complex [0:v][1:v]concat=n=2:v=1 -c:v libx264 "
            "-pix_fmt yuv420p",
        folder / (name + ".mov"));
    ZuruvEri::FilmstripGenerator().generate(movie, 60, folder / (name + ".heic"));
    return folder / (name + ".heic");
}

QColor centreOf(QTreeView* view, const QModelIndex& index)
{
    // visualRect is in viewport coordinates, so the grab is taken from the viewport and not from
    // the view around it.
    const QRect r = view->visualRect(index);
    const QImage shot = view->viewport()->grab(r).toImage();
    // The thumbnail sits at the row's leading edge, 64 by 36.
    return shot.pixelColor(6 + 32, r.height() / 2);
}

TEST_F(SidebarTest, AThumbnailShowsTheFirstTileOfItsFilmstrip)
{
    MediaFixtures::TempFolder folder;
    // Takes effect although the sidebar already exists, since the path callback reads root at the
    // time it is called.
    root = folder.path();
    const auto red = strip(folder, "red", "red", "blue");
    strip(folder, "blue", "blue", "red");
    // Four cases in one session: two strips with opposite colours, one whose file does not exist,
    // and a swing that names no strip.
    swings["A"] = {swing("a1", "A", 0, 0, 119, ViewAngle::faceOn, 1, 60, "red.heic"),
                   swing("a2", "A", 1, 0, 119, ViewAngle::faceOn, 1, 60, "blue.heic"),
                   swing("a3", "A", 2, 0, 119, ViewAngle::faceOn, 1, 60, "gone.heic"),
                   swing("a4", "A", 3)};
    sidebar->setSessions({session("A", "Range")});
    auto* view = sidebar->view();
    // Ranges instead of exact colours, because video and image encoding shift the values a little.
    const auto isRed = [](QColor c) { return c.red() > 200 && c.green() < 60 && c.blue() < 60; };
    const auto isBlue = [](QColor c) { return c.blue() > 200 && c.red() < 60 && c.green() < 60; };
    // An assertion that ends the test, since the rewrite further down means nothing unless this
    // row was red first.
    ASSERT_TRUE(waitUntil([&] { return isRed(centreOf(view, row(1, 1))); }));
    EXPECT_TRUE(waitUntil([&] { return isBlue(centreOf(view, row(1, 2))); }));
    // A missing strip and a swing without one show the placeholder, the same for both.
    EXPECT_EQ(centreOf(view, row(1, 3)), centreOf(view, row(1, 4)));
    EXPECT_FALSE(isRed(centreOf(view, row(1, 3))) || isBlue(centreOf(view, row(1, 3))));

    // A rewritten strip is read again.
    std::filesystem::copy_file(folder / "blue.heic", red,
                               std::filesystem::copy_options::overwrite_existing);
    // The copy may come so soon after the first write that a coarse file clock gives both the same
    // time; five seconds more makes the change plain to see.
    std::filesystem::last_write_time(red, std::filesystem::last_write_time(red) +
                                              std::chrono::seconds(5));
    // The sidebar is not told about the new file, and the sessions are not set again; a repaint is
    // all it gets.
    view->viewport()->update();
    EXPECT_TRUE(waitUntil([&] { return isBlue(centreOf(view, row(1, 1))); }));
}

} // namespace
