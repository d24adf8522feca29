/*
 * Runs the real sidebar, import sheet and session summary offscreen against a real library view
 * model, and checks the rows, labels and selection they show. The fixture closes a loop: what the
 * golfer does in the sidebar reaches the model through callbacks, and the model's signals bring
 * the new sessions and selection back to the sidebar. Swings added straight to the library need a
 * `reload` before the model and its rows show them. The sheet and the summary are built inside
 * their tests, with callbacks that call the same model.
 */
#include "LibraryTestSupport.h"
#include "SidebarRows.h"

#include "ReviewUI/ImportSheet.h"
#include "ReviewUI/LibrarySidebar.h"
#include "ReviewUI/SessionSummaryView.h"
#include "ReviewUI/ThumbnailCache.h"

#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTreeView>

#include <thread>

#include <gtest/gtest.h>

using AppTestSupport::waitUntil;
using MediaFixtures::Sound;
using ReviewUI::ImportSheet;
using ReviewUI::LibrarySidebar;
using ReviewUI::LibraryTreeModel;
using SwingModel::LibrarySelection;

namespace {

/// The library view model driving a real sidebar, wired as the main window wires them.
class LibraryScreens : public LibraryTest::LibraryFixture {
protected:
    // Destroyed before the base fixture's members. As the context object of the connections made
    // in `SetUp`, it takes them with it, so no signal reaches a dead sidebar.
    std::unique_ptr<LibrarySidebar> sidebar;

    void SetUp() override
    {
        sidebar = std::make_unique<LibrarySidebar>(LibrarySidebar::Inputs{
            [this](const std::string& id) -> const std::vector<SwingModel::SwingRecord>* {
                // The pointer leads into the model's own map, with no copy made; a session without
                // an entry gives null, not an empty list.
                const auto found = model->swingsBySession().find(id);
                return found == model->swingsBySession().end() ? nullptr : &found->second;
            },
            [this](const std::string& relative) { return environment->libraryRoot() / relative; },
            [this](std::optional<LibrarySelection> s) { model->setSelection(std::move(s)); },
            [this](const SwingModel::SwingRecord& s) { model->deleteSwing(s); },
            [this](const SwingModel::SessionRecord& s) { model->deleteSession(s); },
            [](const SwingModel::SessionRecord&) { return std::string("its swings"); }});
        // The sidebar is handed swings through the lookup above, not with the sessions, so a
        // change to the swings alone also sets the sessions again.
        QObject::connect(model.get(), &App::LibraryViewModel::swingsBySessionChanged, sidebar.get(),
                         [this] { sidebar->setSessions(model->sessions()); });
        QObject::connect(model.get(), &App::LibraryViewModel::sessionsChanged, sidebar.get(),
                         [this] { sidebar->setSessions(model->sessions()); });
        QObject::connect(model.get(), &App::LibraryViewModel::selectionChanged, sidebar.get(),
                         [this] { sidebar->setSelection(model->selection()); });
        sidebar->resize(320, 700);
        sidebar->show();
        // Reloading comes after the connections, so that its signals already reach the sidebar.
        model->reload();
        sidebar->setSessions(model->sessions());
    }

    // Top row 0 is the progress row, so sessions start at 1. Within a session, child 0 is the
    // summary and the swings follow: `row(2, 2)` is the second session's second swing.
    QModelIndex row(int top, int child = -1)
    {
        return SidebarRows::row(*sidebar->model(), top, child);
    }
};

TEST_F(LibraryScreens, ImportingThroughTheSheetPutsTheSwingsInTheSidebar)
{
    const auto clip =
        MediaFixtures::sharedFixture("libscreens app three strikes v1", "mov", [](const auto& p) {
            // The mat strike makes no swing of its own, hence two swings from three strikes, but
            // it still ends the first one: (0.35 + 1.65) / 2 = 1.0 s, which is 30 frames at 30
            // fps. Measured to the ball at 2.95 s, the swing would run for 1.65 s instead.
            MediaFixtures::strikeMovie(
                p, {{Sound::ball, 0.35}, {Sound::mat, 1.65}, {Sound::ball, 2.95}}, 4);
        });
    std::optional<std::string> imported;
    model->setOnSessionImported([&](const std::string& id) { imported = id; });
    // The callback refers to the very sheet being constructed, so it must not run before the
    // constructor returns; here the click below runs it.
    ImportSheet sheet(
        clip,
        [&](const std::string& title, std::vector<SwingModel::SwingToImport> swings) {
            model->importVideo(clip, swings, title);
            sheet.accept();
        },
        [] {});
    sheet.show();
    ASSERT_TRUE(waitUntil([&] { return sheet.isSettled(); }));
    ASSERT_EQ(sheet.findChild<QPushButton*>("importButton")->text(), "Import 2 Swings");
    sheet.findChild<QPushButton*>("importButton")->click();
    ASSERT_TRUE(waitUntil([&] { return imported.has_value(); }));
    // The announced session does not prove that the model's work is over, so the rest is awaited
    // before the rows are read.
    model->waitForTasks();

    // Progress, the session's header and summary, its two swings.
    ASSERT_EQ(sidebar->model()->rowCount(), 5);
    EXPECT_EQ(row(1).data().toString(), QString::fromStdString(clip.stem().string()));
    EXPECT_EQ(row(1, 0).data(LibraryTreeModel::detailRole).toString(), "2 swings");
    EXPECT_EQ(row(1, 1).data().toString(), "Swing 1");
    EXPECT_EQ(row(1, 2).data().toString(), "Swing 2");
    // From the clip's start to halfway to the next strike heard, at 30 fps.
    EXPECT_EQ(row(1, 1).data(LibraryTreeModel::detailRole).toString(),
              "30 frames · 30 fps · camera not set");
    // Each row's picture comes from the strip the import wrote.
    const QString strip = row(1, 1).data(LibraryTreeModel::thumbnailRole).toString();
    EXPECT_TRUE(std::filesystem::exists(strip.toStdString()));
    // The tile may be null until its picture is loaded, so it is polled for.
    EXPECT_TRUE(waitUntil([&] { return !sidebar->thumbnails()->tile(strip).isNull(); }));
}

TEST_F(LibraryScreens, TheSelectionSurvivesAReload)
{
    const auto older = addSession("Older");
    addSwing(older.id, 0, 0);
    const auto target = addSwing(older.id, 1, 100);
    model->reload();
    auto* view = sidebar->view();
    const QModelIndex second = row(1, 2);
    // A click lands on the row only if the row lies inside the viewport, so it is scrolled into
    // view before its rectangle is taken.
    view->scrollTo(second);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(second).center());
    ASSERT_EQ(model->selection(), LibrarySelection::forSwing(target.id));

    // A newer session lands above; the same swing stays selected in its new place.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const auto newer = addSession("Newer");
    addSwing(newer.id, 0, 0);
    model->reload();
    ASSERT_EQ(row(1).data().toString(), "Newer");
    const auto selected = view->selectionModel()->selectedIndexes();
    ASSERT_EQ(selected.size(), 1);
    // Looked up afresh, since the index taken before the reload is not a persistent one: the older
    // session has moved from place 1 to 2.
    EXPECT_EQ(selected.front(), row(2, 2));
    EXPECT_EQ(model->selection(), LibrarySelection::forSwing(target.id));

    // Deleting the selected swing from its menu clears the selection with it.
    sidebar->openMenu(row(2, 2))->actions().front()->trigger();
    EXPECT_FALSE(model->selection());
    EXPECT_TRUE(view->selectionModel()->selectedIndexes().isEmpty());
    EXPECT_EQ(row(2, 0).data(LibraryTreeModel::detailRole).toString(), "1 swing");
}

TEST_F(LibraryScreens, BulkTaggingFromTheSummarySetsOnlyTheUntagged)
{
    const auto session = addSession("Range");
    auto tagged = addSwing(session.id, 0, 0);
    addSwing(session.id, 1, 100);
    addSwing(session.id, 2, 200);
    model->reload();
    model->tag(tagged, std::optional<SwingModel::Club>(SwingModel::Club::driver), std::nullopt);

    // Counts from the model's current swings at every call, so it serves both before and after the
    // tagging.
    const auto untagged = [&] {
        std::int64_t n = 0;
        for (const auto& s : model->swingsBySession().at(session.id))
            n += s.club ? 0 : 1;
        return n;
    };
    ReviewUI::SessionSummaryView::Inputs inputs;
    inputs.title = session.title;
    // A number taken now, not a live count: three swings less the one tagged driver give the
    // button's 2.
    inputs.untaggedSwings = untagged();
    inputs.onTagSession = [&](SwingModel::Club club) { model->applyClub(club, session.id); };
    ReviewUI::SessionSummaryView summary(inputs);
    summary.show();
    auto* button = summary.widget()->findChild<QPushButton*>("clubTagButton");
    ASSERT_EQ(button->text(), "Set for 2 untagged swings");
    // Without a "7 iron" entry nothing is triggered, and the comparison of clubs below fails.
    for (auto* action : button->menu()->actions())
        if (action->text() == "7 iron")
            action->trigger();

    std::vector<std::optional<SwingModel::Club>> clubs;
    for (const auto& s : model->swingsBySession().at(session.id))
        clubs.push_back(s.club);
    // Comparing the whole list catches a driver overwritten as well as an untagged swing missed;
    // the count alone would miss the first.
    EXPECT_EQ(clubs, (std::vector<std::optional<SwingModel::Club>>{SwingModel::Club::driver,
                                                                   SwingModel::Club::sevenIron,
                                                                   SwingModel::Club::sevenIron}));
    EXPECT_EQ(untagged(), 0);
}

} // namespace
