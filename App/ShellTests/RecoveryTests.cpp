/*
 * Puts a library folder on disk in a chosen state, opens a window over it, and checks what the
 * window offers when the library cannot be opened, and that it simply opens when there is none
 * yet. The disk has to be ready before openWindow(), because the window opens the library on its
 * own as it comes up. The tests then press the recovery screen's buttons or trigger the menu's
 * commands, and read the outcome from the root view's state, from alerts and from the folders left
 * behind. File panels, folder reveals and quitting go to the fixture's recorders (chooser, shown,
 * quits), so answers are queued there before the click that asks for them.
 */
#include "ShellTestSupport.h"

#include "LibraryArchive/LibraryExporter.h"
#include "Persistence/Timestamp.h"
#include "ReviewUI/LibraryRecoveryView.h"
#include "SwingModel/Uuid.h"

#include <QAction>
#include <QPushButton>
#include <QTest>

#include <fstream>

using namespace ShellTest;
using App::RootView;

namespace {

class Recovery : public ShellFixture {
protected:
    void damageLibrary()
    {
        // A file stream makes no folders: without this the write would fail silently, and the
        // window would find no library and make a new one instead of failing.
        fs::create_directories(home.libraryRoot());
        // The temporary stream closes at the end of the statement, so the bytes are on disk before
        // a window opens. There is no line break at the end, which lets the tests compare the
        // whole file with this text.
        std::ofstream(home.libraryRoot() / "library.sqlite") << "not a database, a shopping list";
    }

    /// A complete library kept beside the root under `suffix`, holding a file named `marker`.
    void keepLibrary(const std::string& suffix, const std::string& marker)
    {
        // The environment makes a whole library in the folder and is closed again when the
        // function returns, before a window looks for kept libraries. The marker file later tells
        // which folder a library came from, since a restore changes where it lies.
        const fs::path folder = home.sibling(".previous-" + suffix);
        App::AppEnvironment kept(folder);
        std::ofstream(folder / marker) << marker;
    }

    // Null when the window has no such button, which a test can use to show that an offer was
    // never made. Callers that go on to use the button need it to exist.
    static QPushButton* button(QWidget& window, const char* name)
    {
        return window.findChild<QPushButton*>(name);
    }

    // The name must be that of an action the window has, since the result of the search is used
    // unchecked.
    static bool commandEnabled(QWidget& window, const char* name)
    {
        return window.findChild<QAction*>(name)->isEnabled();
    }
};

TEST_F(Recovery, AGarbageDatabaseShowsWhyWhereAndTheWaysOutAndNoRestoreOffer)
{
    damageLibrary();
    auto window = openWindow();
    ASSERT_EQ(window->root().state(), RootView::State::failed);
    EXPECT_EQ(textOf(*window, "title"), "The swing library could not be opened");
    EXPECT_FALSE(textOf(*window, "errorText").isEmpty());
    EXPECT_EQ(textOf(*window, "errorText").toStdString(), *window->root().openingError());
    EXPECT_EQ(textOf(*window, "libraryPath").toStdString(), home.libraryRoot().string());
    // With no kept library the offer is not made at all, so the search finds nothing, rather than
    // finding a hidden button.
    EXPECT_EQ(button(*window, "restoreButton"), nullptr);
    EXPECT_EQ(window->findChild<QLabel*>("restoreText"), nullptr);
    // Nothing was opened, and the damaged file is as it was.
    EXPECT_EQ(App::AppEnvironment::current(), nullptr);
    EXPECT_EQ(MediaFixtures::contentsOf(home.libraryRoot() / "library.sqlite"),
              "not a database, a shopping list");

    // The archive commands stay; phone sync needs an open library.
    for (const char* command : {"exportLibrary", "importLibrary"})
        EXPECT_TRUE(commandEnabled(*window, command)) << command;
    EXPECT_FALSE(commandEnabled(*window, "syncWithPhone"));

    QTest::mouseClick(button(*window, "showButton"), Qt::LeftButton);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown.front(), std::vector<fs::path>{home.libraryRoot()});
    QTest::mouseClick(button(*window, "quitButton"), Qt::LeftButton);
    // Quitting is only counted here, so the same window can go on to be tried again below.
    EXPECT_EQ(quits, 1);

    // Trying again without a change shows the screen again, with the error afresh.
    QTest::mouseClick(button(*window, "retryButton"), Qt::LeftButton);
    EXPECT_EQ(window->root().state(), RootView::State::failed);
    EXPECT_FALSE(textOf(*window, "errorText").isEmpty());
}

// A damaged page behind an intact header: the file opens, and the first statement that reads
// the schema fails.
TEST_F(Recovery, ADamagedDatabaseIsSaidInASentence)
{
    {
        // Made and closed within its own block, so that a valid database file is complete on disk
        // before its bytes are overwritten.
        App::AppEnvironment made(home.libraryRoot());
    }
    {
        // Opening for both reading and writing keeps the file's content; opening for writing alone
        // would empty it.
        std::fstream file(home.libraryRoot() / "library.sqlite",
                          std::ios::in | std::ios::out | std::ios::binary);
        // SQLite's file header takes the first 100 bytes, and the first page's own tree, which
        // holds the schema, starts right after it. Bytes 100 to 299 are overwritten, so the file
        // still passes as a database until the schema is read.
        file.seekp(100);
        file << std::string(200, '\xff');
    }
    auto window = openWindow();
    ASSERT_EQ(window->root().state(), RootView::State::failed);
    EXPECT_EQ(textOf(*window, "errorText"), "The library is damaged: its database cannot be read.");
}

TEST_F(Recovery, TheArchiveCommandsOfTheMenuWorkOnTheRecoveryScreen)
{
    // This library lies beside the root under another name, so the archive comes from a sound
    // library while the one at the root is damaged.
    const fs::path other = home.dataHome() / "elsewhere";
    const fs::path archive = home.dataHome() / "library.zip";
    {
        App::AppEnvironment source(other);
        LibraryArchive::LibraryExporter().exportLibrary(other, source.database(), archive,
                                                        {"1.0", "1"});
    }
    damageLibrary();
    auto window = openWindow();
    ASSERT_EQ(window->root().state(), RootView::State::failed);

    // There is no library to export, and the window says so.
    window->findChild<QAction*>("exportLibrary")->trigger();
    ASSERT_TRUE(AppTestSupport::waitUntil(
        [&] { return visibleAlert(*window, "libraryAlert") != nullptr; }));
    QMessageBox* alert = visibleAlert(*window, "libraryAlert");
    EXPECT_EQ(alert->text(), "Library");
    EXPECT_EQ(alert->informativeText(), "Could not export the library: no library is open.");
    alert->buttons().front()->click();
    // The refusal reaches the user through the window's alert alone: the portability object holds
    // no error, and no file panel was opened for an export that could not happen.
    EXPECT_FALSE(portability->errorMessage());
    EXPECT_TRUE(chooser.asked.empty());

    // Importing an archive from the menu is the screen's own import.
    chooser.answers.push_back(archive);
    // The panel is asked while the command is being triggered, so its answer has to be queued
    // beforehand. The import itself ends later, hence the wait for the open state.
    window->findChild<QAction*>("importLibrary")->trigger();
    EXPECT_EQ(chooser.asked.back(), "archive:Import");
    ASSERT_TRUE(
        AppTestSupport::waitUntil([&] { return window->root().state() == RootView::State::open; }));
    // The damaged library was not overwritten: the import moved it aside, where it counts as the
    // one previous library.
    EXPECT_EQ(App::AppEnvironment::previousLibraries().size(), 1u);
    EXPECT_FALSE(portability->pendingImport());
}

TEST_F(Recovery, ALibraryFromANewerVersionIsRefusedAndLeftAsItWas)
{
    {
        App::AppEnvironment made(home.libraryRoot());
    }
    const fs::path file = home.libraryRoot() / "library.sqlite";
    // Needs the sqlite3 command-line tool. The number only has to be higher than the version this
    // program writes.
    MediaFixtures::run("sqlite3 " + MediaFixtures::quoted(file) + " 'PRAGMA user_version = 99'");
    // Read after the version was changed, so the comparison at the end shows that the refused
    // opening wrote nothing to the file.
    const std::string before = MediaFixtures::contentsOf(file);

    auto window = openWindow();
    ASSERT_EQ(window->root().state(), RootView::State::failed);
    EXPECT_TRUE(textOf(*window, "errorText").startsWith("The library was made by a newer version"))
        << textOf(*window, "errorText").toStdString();
    EXPECT_EQ(MediaFixtures::contentsOf(file), before);
}

TEST_F(Recovery, RestorePutsBackTheNewestKeptLibraryAndKeepsTheDamagedOne)
{
    damageLibrary();
    // January is made first and March second, so March is the newer by its name as well as by when
    // it was made.
    keepLibrary("20260101T080000Z", "january");
    keepLibrary("20260301T080000Z", "march");
    auto window = openWindow();
    ASSERT_EQ(window->root().state(), RootView::State::failed);
    EXPECT_EQ(textOf(*window, "previousName"), "app.velloran.Velloran.previous-20260301T080000Z");

    QTest::mouseClick(button(*window, "restoreButton"), Qt::LeftButton);
    ASSERT_EQ(window->root().state(), RootView::State::open);
    // The marker shows that March's folder now stands at the root, while January's, checked below,
    // stays where it was kept.
    EXPECT_TRUE(fs::exists(home.libraryRoot() / "march"));
    ASSERT_NE(App::AppEnvironment::current(), nullptr);
    EXPECT_EQ(App::AppEnvironment::current()->libraryRoot(), home.libraryRoot());
    EXPECT_TRUE(fs::exists(home.sibling(".previous-20260101T080000Z") / "january"));
    // Adds one for a folder set aside under a "failed-" name. Exactly one is expected: a restore
    // keeps the damaged library under that name, while an import keeps it among the previous ones.
    int failed = 0;
    for (const auto& entry : fs::directory_iterator(home.dataHome()))
        failed += entry.path().filename().string().starts_with("app.velloran.Velloran.failed-");
    EXPECT_EQ(failed, 1);
    for (const char* command : {"exportLibrary", "importLibrary", "syncWithPhone"})
        EXPECT_TRUE(commandEnabled(*window, command)) << command;
}

// The kept library went away after the screen listed it: the restore fails, and the screen
// says so instead of merely coming back as it was.
TEST_F(Recovery, ARestoreThatFailsIsAnAlertAndTheDamagedLibraryStays)
{
    damageLibrary();
    keepLibrary("20260301T080000Z", "march");
    auto window = openWindow();
    ASSERT_EQ(window->root().state(), RootView::State::failed);
    fs::remove_all(home.sibling(".previous-20260301T080000Z"));

    QTest::mouseClick(button(*window, "restoreButton"), Qt::LeftButton);
    ASSERT_TRUE(AppTestSupport::waitUntil(
        [&] { return visibleAlert(*window, "restoreAlert") != nullptr; }));
    QMessageBox* alert = visibleAlert(*window, "restoreAlert");
    EXPECT_EQ(alert->text(), "The previous library could not be restored");
    EXPECT_TRUE(alert->informativeText().contains("Could not put the kept library back"))
        << alert->informativeText().toStdString();
    alert->button(QMessageBox::Ok)->click();
    EXPECT_EQ(window->root().state(), RootView::State::failed);
    // Whatever the restore tried before failing, the damaged file is back at, or never left, its
    // place with the same bytes.
    EXPECT_EQ(MediaFixtures::contentsOf(home.libraryRoot() / "library.sqlite"),
              "not a database, a shopping list");
    // The screen drawn afresh has nothing kept left to offer.
    for (auto* offer : window->findChildren<QPushButton*>("restoreButton"))
        EXPECT_FALSE(offer->isVisible());
}

TEST_F(Recovery, WhileItsArchiveImportRunsNothingCanReplaceTheLibraryAndAFailureIsAnAlert)
{
    damageLibrary();
    // A kept library is needed for the restore button to exist; without one, the checks on it
    // below would use a null pointer.
    keepLibrary("20260101T080000Z", "january");
    const fs::path archive = home.dataHome() / "not-an-archive.zip";
    std::ofstream(archive) << std::string(4096, 'z');
    auto window = openWindow();
    ASSERT_EQ(window->root().state(), RootView::State::failed);

    // Cancelling the panel changes nothing.
    QTest::mouseClick(button(*window, "importButton"), Qt::LeftButton);
    // No answer was queued, which the chooser treats as a cancelled panel: it was asked, yet no
    // import began.
    EXPECT_EQ(chooser.asked.back(), "archive:Import");
    EXPECT_FALSE(window->root().isImportingFromRecovery());

    chooser.answers.push_back(archive);
    QTest::mouseClick(button(*window, "importButton"), Qt::LeftButton);
    // Checked straight after the click, before waiting for the outcome, while the import still
    // counts as running.
    ASSERT_TRUE(window->root().isImportingFromRecovery());
    for (const char* name : {"retryButton", "restoreButton", "importButton"})
        EXPECT_FALSE(button(*window, name)->isEnabled()) << name;
    for (const char* command : {"exportLibrary", "importLibrary", "syncWithPhone"})
        EXPECT_FALSE(commandEnabled(*window, command)) << command;

    ASSERT_TRUE(AppTestSupport::waitUntil(
        [&] { return visibleAlert(*window, "recoveryImportAlert") != nullptr; }));
    QMessageBox* alert = visibleAlert(*window, "recoveryImportAlert");
    EXPECT_EQ(alert->text(), "That library could not be imported");
    EXPECT_EQ(alert->informativeText(),
              "\u201cnot-an-archive.zip\u201d is not a Velloran library archive.");
    alert->button(QMessageBox::Ok)->click();
    EXPECT_EQ(window->root().state(), RootView::State::failed);
    // The failure gives the buttons back, so the user can choose another way out.
    for (const char* name : {"retryButton", "restoreButton", "importButton"})
        EXPECT_TRUE(button(*window, name)->isEnabled()) << name;
    EXPECT_TRUE(fs::exists(home.sibling(".previous-20260101T080000Z") / "january"));
}

TEST_F(Recovery, ANewLibraryIsMadeWhenThereIsNoneAndTheRecoveryScreenIsNotShown)
{
    // The window says what it is doing before the library opens.
    {
        // Built directly instead of through openWindow(), to catch the state before the library is
        // opened. No wait comes between show() and the checks, and the window is gone before the
        // library folder is ever made.
        App::MainWindow opening(services());
        opening.show();
        EXPECT_EQ(opening.root().state(), RootView::State::opening);
        EXPECT_EQ(textOf(opening, "openingText"), "Opening your library…");
        EXPECT_FALSE(fs::exists(home.libraryRoot()));
    }
    auto window = openWindow();
    EXPECT_EQ(window->root().state(), RootView::State::open);
    EXPECT_TRUE(fs::exists(home.libraryRoot() / "library.sqlite"));
    EXPECT_TRUE(fs::is_directory(home.libraryRoot() / "Media"));
    EXPECT_EQ(window->findChild<ReviewUI::LibraryRecoveryView*>(), nullptr);
    EXPECT_GE(window->minimumWidth(), 960);
    EXPECT_GE(window->minimumHeight(), 620);
}

TEST_F(Recovery, AnArchiveImportedFromTheRecoveryScreenOpensInTheSameWindow)
{
    const fs::path other = home.dataHome() / "elsewhere";
    const fs::path archive = home.dataHome() / "library.zip";
    {
        App::AppEnvironment source(other);
        const std::string now = Persistence::Timestamp::now();
        // The title marks this library's content, so finding it later proves that the archive's
        // library is the one open.
        source.sessions().save(SwingModel::SessionRecord(
            SwingModel::Uuid::random(), "From the archive", "", now, "/v.mov", std::nullopt,
            std::nullopt, std::nullopt, std::nullopt, std::nullopt, now, now, std::nullopt));
        LibraryArchive::LibraryExporter().exportLibrary(other, source.database(), archive,
                                                        {"1.0", "1"});
    }
    damageLibrary();
    auto window = openWindow();
    ASSERT_EQ(window->root().state(), RootView::State::failed);
    chooser.answers.push_back(archive);
    QTest::mouseClick(button(*window, "importButton"), Qt::LeftButton);
    ASSERT_TRUE(
        AppTestSupport::waitUntil([&] { return window->root().state() == RootView::State::open; }));
    const auto sessions = App::AppEnvironment::current()->sessions().fetchAll();
    // Exactly one session means that the archive's content replaced the library, with nothing
    // added from elsewhere.
    ASSERT_EQ(sessions.size(), 1u);
    EXPECT_EQ(sessions.front().title, "From the archive");
    // The damaged library is kept beside it, to be restored or deleted.
    EXPECT_EQ(App::AppEnvironment::previousLibraries().size(), 1u);
}

} // namespace
