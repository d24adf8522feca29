#include "ShellTestSupport.h"

#include "VelloranBuildPaths.h"

#include "App/AnnotationStores.h"
#include "App/KeptLibraries.h"
#include "App/LibraryViewModel.h"
#include "LibraryArchive/LibraryManifest.h"
#include "LibraryArchive/ZipReader.h"
#include "LibraryArchive/ZipWriter.h"
#include "Persistence/Timestamp.h"
#include "ReviewUI/FirstRunView.h"
#include "ReviewUI/LibraryImportConfirmation.h"
#include "ReviewUI/SwingProgressView.h"
#include "SwingModel/JsonCoding.h"
#include "SwingModel/Uuid.h"

#include <QAction>
#include <QDropEvent>
#include <QMimeData>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>

#include <atomic>
#include <chrono>
#include <fstream>
#include <regex>
#include <thread>

using namespace ShellTest;
using App::RootView;

namespace {

/// Stands in for the import sheet: shows itself and keeps the two answers for the test to give.
struct FakeImportSheets {
    std::vector<fs::path> opened;
    std::function<void(const std::string&, std::vector<SwingModel::SwingToImport>)> onImport;
    // Calling this is how a test closes the sheet, after which the window takes another video.
    std::function<void()> onCancel;
    // Turns null by itself once the dialog is deleted, so a test can look at it after the sheet
    // was closed.
    QPointer<QDialog> sheet;

    // The callable keeps a pointer to this object and overwrites the two answers on each call, so
    // they belong to the latest sheet; only `opened` grows.
    App::LibraryView::ImportSheetFactory factory()
    {
        return
            [this](const fs::path& video, auto importAction, auto cancelAction, QWidget* parent) {
                opened.push_back(video);
                onImport = std::move(importAction);
                onCancel = std::move(cancelAction);
                // The parent owns the dialog. It is returned without being shown, which leaves
                // bringing it up to the caller.
                sheet = new QDialog(parent);
                sheet->setObjectName("importSheet");
                return sheet.data();
            };
    }
};

// The window is built by open(), or by the test itself when it needs services of its own. A test
// with its own archive platform replaces `portability` before that, because the window gets its
// services when it is constructed.
class MainWindowShell : public ShellFixture {
protected:
    std::unique_ptr<App::MainWindow> window;
    FakeImportSheets sheets;

    // Follows the pointer without a check, so it may be used only once the library is open.
    App::LibraryView& library() { return *window->root().libraryView(); }

    void open()
    {
        // The view that takes the sheet factory is there only when the library is open, so the
        // state is asserted before the factory is set. A failed ASSERT leaves this helper, not the
        // calling test.
        window = openWindow();
        ASSERT_EQ(window->root().state(), RootView::State::open);
        library().setImportSheetFactory(sheets.factory());
    }

    // Looked up afresh on each call, because the current page changes with the selection.
    QWidget* currentDetail()
    {
        return window->findChild<QStackedWidget*>("detail")->currentWidget();
    }
    QString detailName() { return currentDetail() ? currentDetail()->objectName() : QString(); }

    // The temporary stream is flushed and closed at the end of its statement, so the file is
    // complete when the path is returned. The default content is no video: what counts here is
    // that a regular file exists.
    fs::path file(const std::string& name, const std::string& contents = "x")
    {
        const fs::path path = home.dataHome() / name;
        std::ofstream(path) << contents;
        return path;
    }

    static QUrl url(const fs::path& path)
    {
        return QUrl::fromLocalFile(QString::fromStdString(path.string()));
    }
};

TEST_F(MainWindowShell, AnEmptyLibraryGreetsWithTheFirstRunScreenAndALibraryWithoutSelectionAsks)
{
    open();
    EXPECT_EQ(detailName(), "firstRun");
    auto* firstRun = qobject_cast<ReviewUI::FirstRunView*>(currentDetail());
    ASSERT_NE(firstRun, nullptr);
    EXPECT_TRUE(firstRun->isEnabled());
    EXPECT_TRUE(window->findChild<QAction*>("importAction")->isVisible());

    // "Choose a Video…" opens the chooser; a chosen file goes to the import sheet.
    chooser.answers.push_back(file("swing.mov"));
    QTest::mouseClick(firstRun->findChild<QPushButton*>("chooseVideo"), Qt::LeftButton);
    EXPECT_EQ(chooser.asked, std::vector<std::string>{"video"});
    ASSERT_EQ(sheets.opened.size(), 1u);
    EXPECT_EQ(sheets.opened.front(), home.dataHome() / "swing.mov");
    EXPECT_TRUE(sheets.sheet->isVisible());
    sheets.onCancel();
    EXPECT_FALSE(library().importURL());
    // Cancelling may delete the sheet or merely hide it; a null pointer and a hidden dialog both
    // pass.
    EXPECT_TRUE(!sheets.sheet || !sheets.sheet->isVisible());

    // The trends show even on an empty library, the tempo first.
    library().model().setSelection(SwingModel::LibrarySelection::forProgress());
    auto* trends = qobject_cast<ReviewUI::SwingProgressView*>(currentDetail());
    ASSERT_NE(trends, nullptr);
    ASSERT_NE(trends->shownMetric(), nullptr);
    EXPECT_EQ(trends->shownMetric()->id, "tempo.ratio");
    // The library is still empty, so dropping the selection leads back to the first-run screen and
    // not to the request to select a swing.
    library().model().setSelection(std::nullopt);
    EXPECT_EQ(detailName(), "firstRun");

    addSessionWithSwing();
    // The session went straight to storage; the detail pane changes only when the model reads it
    // again.
    library().model().reload();
    EXPECT_EQ(detailName(), "selectSwing");
    EXPECT_EQ(textOf(*currentDetail(), "emptyTitle"), "Select a swing");
    EXPECT_EQ(textOf(*currentDetail(), "emptyText"), "Pick one from the sidebar to watch it.");
}

// Each refused address fails in its own way. The folder bears a movie's ending, so a check of the
// name alone would let it through, and the device exists locally but is not a regular file.
TEST_F(MainWindowShell, OnlyLocalRegularFilesReachTheImportSheetAndNoneWhileAnImportRuns)
{
    open();
    const fs::path video = file("swing.mov");
    fs::create_directories(home.dataHome() / "folder.mov");
    struct Case {
        const char* what;
        QUrl url;
    };
    for (const Case& c : {Case{"remote", QUrl("https://example.com/swing.mov")},
                          Case{"folder", url(home.dataHome() / "folder.mov")},
                          Case{"missing", url(home.dataHome() / "gone.mov")},
                          Case{"device", QUrl::fromLocalFile("/dev/zero")}}) {
        EXPECT_FALSE(library().offerVideo(c.url)) << c.what;
    }
    EXPECT_TRUE(sheets.opened.empty());

    // A drop of several files takes the first, whatever its type; a text file is passed on.
    const fs::path notes = file("notes.txt", "not a video");
    QMimeData mime;
    // The text file comes first on purpose: a window that looked for the first video in the list
    // would open the other one.
    mime.setUrls({url(notes), url(video)});
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    // In a live drag Qt delivers the drop only to a widget that accepted the enter event, so
    // acceptance is checked for both.
    QApplication::sendEvent(&library(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&library(), &drop);
    EXPECT_TRUE(drop.isAccepted());
    ASSERT_EQ(sheets.opened, std::vector<fs::path>{notes});

    // While the sheet is up a second video waits.
    EXPECT_FALSE(library().offerVideo(url(video)));
    // The refused video was not queued: cancelling leaves no sheet up, and the video opens only
    // because it is offered again.
    sheets.onCancel();
    EXPECT_TRUE(library().offerVideo(url(video)));
    sheets.onCancel();
}

TEST_F(MainWindowShell, TheLibraryAlertsShowTheMessageAndClearItWhenDismissed)
{
    open();
    library().model().setErrorMessage(std::string("Could not delete that swing: disk full"));
    ASSERT_TRUE(AppTestSupport::waitUntil([&] { return visibleAlert(*window, "errorAlert"); }));
    QMessageBox* alert = visibleAlert(*window, "errorAlert");
    EXPECT_EQ(alert->text(), "Something went wrong");
    EXPECT_EQ(alert->informativeText(), "Could not delete that swing: disk full");
    alert->buttons().front()->click();
    // Dismissing has to empty the model's message, so that the same text set again counts as a new
    // error.
    EXPECT_FALSE(library().model().errorMessage());

    // The same error again shows the alert again.
    library().model().setErrorMessage(std::string("Could not delete that swing: disk full"));
    EXPECT_TRUE(AppTestSupport::waitUntil([&] { return visibleAlert(*window, "errorAlert"); }));
    visibleAlert(*window, "errorAlert")->buttons().front()->click();

    // The coordinator keeps an error of its own, apart from the model's, and has its own alert.
    // Escape must clear it just as the button clears the other.
    portability->setErrorMessage(std::string("Could not export the library: no space"));
    ASSERT_TRUE(AppTestSupport::waitUntil([&] { return visibleAlert(*window, "libraryAlert"); }));
    EXPECT_EQ(visibleAlert(*window, "libraryAlert")->text(), "Library");
    QTest::keyClick(visibleAlert(*window, "libraryAlert"), Qt::Key_Escape);
    EXPECT_FALSE(portability->errorMessage());
}

TEST_F(MainWindowShell, AnErrorThatComesWhileTheAlertIsUpIsShownAfterIt)
{
    open();
    const std::string first = "Could not delete that swing: disk full";
    const std::string second = "Could not save that: the library is read-only";
    library().model().setErrorMessage(first);
    ASSERT_TRUE(AppTestSupport::waitUntil([&] { return visibleAlert(*window, "errorAlert"); }));
    library().model().setErrorMessage(second);
    QApplication::processEvents();
    // The open alert keeps its text; the second error must not replace a message the golfer may
    // still be reading.
    EXPECT_EQ(visibleAlert(*window, "errorAlert")->informativeText().toStdString(), first);

    // Closing the first alert brings up the second error, not silence.
    visibleAlert(*window, "errorAlert")->buttons().front()->click();
    ASSERT_TRUE(AppTestSupport::waitUntil([&] {
        // Both alerts have the same object name, so the text is compared as well: the name alone
        // could match the first one while it closes.
        auto* alert = visibleAlert(*window, "errorAlert");
        return alert && alert->informativeText().toStdString() == second;
    }));
    EXPECT_EQ(visibleAlert(*window, "errorAlert")->text(), "Something went wrong");
    visibleAlert(*window, "errorAlert")->buttons().front()->click();
    EXPECT_FALSE(library().model().errorMessage());
    QApplication::processEvents();
    // A passing run waits out the whole limit, because the condition is meant to stay false; the
    // limit of 300 keeps that short.
    EXPECT_FALSE(
        AppTestSupport::waitUntil([&] { return visibleAlert(*window, "errorAlert"); }, 300));
}

/// The version the build system gives the program: the VERSION of the top-level project().
std::string projectVersion()
{
    // Read from the source tree when the test runs. A line beginning "project(Velloran VERSION
    // 1.4.2" gives "1.4.2". A file that cannot be opened reads as empty text, matches nothing and
    // gives an empty string, which the caller rejects.
    std::ifstream in(fs::path(VELLORAN_SOURCE_DIR) / "CMakeLists.txt");
    const std::string text{std::istreambuf_iterator<char>(in), {}};
    std::smatch found;
    if (!std::regex_search(text, found, std::regex(R"(project\(Velloran VERSION ([0-9.]+))")))
        return {};
    // The match refers into `text`, so the group is copied into a string before both go out of
    // scope.
    return found[1];
}

TEST_F(MainWindowShell, AnArchiveRecordsTheProgramsVersionAndItsConfirmationSaysItWhole)
{
    // The desktop's own platform, only its panels answered here.
    const fs::path archive = home.dataHome() / "Swing Library.zip";
    // Starting from the desktop platform keeps the version it reports, which is what this test is
    // about; the platforms built by hand further down set a made-up one.
    auto platform = App::LibraryPortabilityCoordinator::Platform::desktop();
    platform.chooseExportDestination = [&](const std::string&) { return archive; };
    platform.chooseArchive = [&] { return std::optional(archive); };
    platform.reveal = [](const fs::path&) {};
    portability = std::make_unique<App::LibraryPortabilityCoordinator>(platform);
    open();
    addSessionWithSwing();
    portability->exportLibrary();
    // Progress is empty after a failed export as well, so the archive itself is looked for next,
    // with the coordinator's error as the message.
    ASSERT_TRUE(AppTestSupport::waitUntil([&] { return !portability->progress(); }));
    ASSERT_TRUE(fs::exists(archive)) << portability->errorMessage().value_or("");

    portability->beginImport();
    ASSERT_TRUE(
        AppTestSupport::waitUntil([&] { return portability->pendingImport().has_value(); }));
    const auto& app = portability->pendingImport()->manifest.app;
    const std::string version = projectVersion();
    ASSERT_FALSE(version.empty());
    EXPECT_EQ(app.shortVersion, version);
    EXPECT_FALSE(app.build.empty());
    EXPECT_NE(app.build, "0");

    auto* sheet = window->findChild<ReviewUI::LibraryImportConfirmation*>();
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(AppTestSupport::waitUntil([&] { return sheet->isVisible(); }));
    auto* body = sheet->findChild<QLabel*>("body");
    // The full stop and blank line after the number pin the whole version: with 1.4.2 expected, a
    // text that says only 1.4 does not match.
    EXPECT_TRUE(body->text().contains(
        QString::fromStdString(", exported from Velloran " + version + ".\n\n")));
    // Every line of the text shows: the label is as tall as its text at its width, and lies
    // inside the sheet with the buttons below it.
    EXPECT_GE(body->height(), body->heightForWidth(body->width()));
    EXPECT_GE(body->y(), 0);
    const auto* replace = sheet->findChild<QPushButton*>("replaceButton");
    // QRect::bottom() is the last row inside the rectangle, y + height - 1: a label at y 20 and
    // 100 high ends at 119, so a button that starts at 120 lies just below it.
    EXPECT_LE(body->geometry().bottom(), replace->y());
    EXPECT_LE(replace->geometry().bottom(), sheet->height());
    QTest::keyClick(sheet, Qt::Key_Escape);
}

// The confirmation shows the counts of the archive's manifest: an archive whose manifest counts
// another library than the one it holds never reaches it, and the alert says why.
TEST_F(MainWindowShell, AnArchiveWhoseManifestCountsAnotherLibraryNeverReachesTheConfirmation)
{
    const fs::path exported = home.dataHome() / "Swing Library.zip";
    const fs::path altered = home.dataHome() / "Altered.zip";
    App::LibraryPortabilityCoordinator::Platform platform;
    platform.chooseExportDestination = [&](const std::string&) { return exported; };
    // The export writes one file and the import is given another, so that the manifest can be
    // changed in between.
    platform.chooseArchive = [&] { return std::optional(altered); };
    platform.reveal = [](const fs::path&) {};
    platform.appVersion = {"1.0", "1"};
    portability = std::make_unique<App::LibraryPortabilityCoordinator>(platform);
    open();
    addSessionWithSwing();
    portability->exportLibrary();
    ASSERT_TRUE(AppTestSupport::waitUntil([&] { return !portability->progress(); }));
    {
        // The block ends before the import begins, so the reader and the writer are gone by the
        // time the altered archive is opened.
        LibraryArchive::ZipReader reader(exported);
        auto manifest = SwingModel::decodeJsonText<LibraryArchive::LibraryManifest>(
            reader.data("manifest.json"));
        auto& counts = manifest.database.counts;
        // The library holds one swing in one session, so these counts cannot match it. Total and
        // living are changed together, which keeps the manifest consistent in itself.
        counts.swings = counts.swingsLiving = 5000;
        counts.sessions = counts.sessionsLiving = 900;
        LibraryArchive::ZipWriter writer(altered);
        // Everything but the manifest is copied unchanged. The manifest is held back because it is
        // added in its new form afterwards, and the archive should have one entry of that name.
        for (const auto& e : reader.entries())
            if (e.name != "manifest.json")
                writer.addData(reader.data(e.name), e.name);
        writer.addData(manifest.encodedForArchive(), "manifest.json");
        writer.finish();
    }

    portability->beginImport();
    ASSERT_TRUE(AppTestSupport::waitUntil([&] { return visibleAlert(*window, "libraryAlert"); }));
    EXPECT_EQ(visibleAlert(*window, "libraryAlert")->informativeText(),
              "That archive cannot be imported: The archive is damaged: its manifest does not "
              "count the swings, sessions and markers of the library in it.");
    EXPECT_FALSE(portability->pendingImport());
    EXPECT_EQ(window->findChild<ReviewUI::LibraryImportConfirmation*>(), nullptr);
}

// "Import Library…" shows the check of the chosen archive in the window from the moment it is
// chosen, and its "Cancel" ends it: no confirmation, no alert.
TEST_F(MainWindowShell, TheArchiveCheckShowsAtOnceAndCancelEndsIt)
{
    const fs::path exported = home.dataHome() / "Swing Library.zip";
    // Shared between the test's thread and the thread that checks the archive, hence atomic.
    std::atomic<bool> entered = false;
    std::atomic<bool> released = false;
    App::LibraryPortabilityCoordinator::Platform platform;
    platform.chooseExportDestination = [&](const std::string&) { return exported; };
    platform.chooseArchive = [&] { return std::optional(exported); };
    platform.reveal = [](const fs::path&) {};
    platform.appVersion = {"1.0", "1"};
    // Holds the check once an entry has been extracted and lets the other steps pass.
    platform.importer.reached = [&](LibraryArchive::LibraryImporter::Step step) {
        if (step != LibraryArchive::LibraryImporter::Step::entryExtracted)
            return;
        entered = true;
        // The loop is bounded at 60000 sleeps of at least a millisecond, a minute or more. If an
        // assertion ends the test before `released` is set, the worker still gets free in the end.
        for (int i = 0; i < 60000 && !released; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    portability = std::make_unique<App::LibraryPortabilityCoordinator>(platform);
    open();
    addSessionWithSwing();
    portability->exportLibrary();
    ASSERT_TRUE(AppTestSupport::waitUntil([&] { return !portability->progress(); }));

    auto* status = window->findChild<QWidget*>("archiveStatus");
    ASSERT_NE(status, nullptr);
    EXPECT_FALSE(status->isVisible());
    window->findChild<QAction*>("importLibrary")->trigger();
    // The status must be up after one round of events, without waiting for the worker to get
    // anywhere.
    QApplication::processEvents();
    EXPECT_TRUE(status->isVisible());
    EXPECT_EQ(textOf(*window, "archiveText"), "Checking the archive\u2026");
    auto* cancel = window->findChild<QPushButton*>("cancelArchiveCheck");
    ASSERT_NE(cancel, nullptr);
    EXPECT_TRUE(cancel->isVisible());

    // Cancel is pressed only once the worker is known to be held inside the check, so it meets a
    // running check and not one that has finished or not begun.
    ASSERT_TRUE(AppTestSupport::waitUntil([&] { return entered.load(); }));
    cancel->click();
    QApplication::processEvents();
    // The worker is still held here: the window gives up the status at once and does not wait for
    // the check to stop.
    EXPECT_FALSE(status->isVisible());
    released = true;
    // Waits for the cancelled check to end. Looking for an alert earlier could miss a late result,
    // as the worker would not have had the chance to deliver it.
    ASSERT_TRUE(AppTestSupport::waitUntil([&] { return !portability->hasUnfinishedChecks(); }));
    EXPECT_FALSE(AppTestSupport::waitUntil(
        [&] {
            return visibleAlert(*window, "libraryAlert") ||
                   window->findChild<ReviewUI::LibraryImportConfirmation*>();
        },
        300));
    EXPECT_FALSE(status->isVisible());
}

// The pending import is handed in directly, so no archive is opened and the counts are free to
// choose: 12 and 3 show the plural wording, 1 and 1 the singular.
TEST_F(MainWindowShell, AnInspectedArchiveAsksBeforeReplacingAndEscapeCancels)
{
    open();
    App::LibraryPortabilityCoordinator::PendingImport pending;
    pending.id = SwingModel::Uuid::random();
    pending.archive = home.dataHome() / "library.zip";
    pending.manifest.app.shortVersion = "1.4";
    pending.manifest.database.counts.swingsLiving = 1;
    pending.manifest.database.counts.sessionsLiving = 1;
    pending.currentSwings = 12;
    pending.currentSessions = 3;
    portability->setPendingImport(pending);
    auto* sheet = window->findChild<ReviewUI::LibraryImportConfirmation*>();
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->isVisible());
    const QString body = textOf(*sheet, "body");
    EXPECT_TRUE(body.startsWith("Your library has 12 swings in 3 sessions.\n\n"
                                "This archive has 1 swing in 1 session, exported from "
                                "Velloran 1.4.\n\n"))
        << body.toStdString();
    QTest::keyClick(sheet, Qt::Key_Escape);
    EXPECT_FALSE(portability->pendingImport());
    // The pending import is cleared as soon as Escape is handled, but the sheet is deleted later
    // by the event loop, hence the wait.
    EXPECT_TRUE(AppTestSupport::waitUntil(
        [&] { return window->findChild<ReviewUI::LibraryImportConfirmation*>() == nullptr; }));
}

// The archive replaces the library folder: an annotation edit still waiting for its delayed save
// is written first, so the replaced library (kept beside the new one) holds it.
TEST_F(MainWindowShell, ReplacingTheLibrarySavesThePendingAnnotationEditFirst)
{
    open();
    const auto swing = addSessionWithSwing();
    auto& store = library().annotationStores().storeFor(swing);
    const SwingModel::Annotation drawn = line(0.2);
    store.commit({drawn}, nullptr, "Edit Annotation");
    // The edit must still be waiting at this point; had it been saved already, the test would pass
    // without the replacement saving anything.
    ASSERT_TRUE(store.isSavePending());

    App::LibraryPortabilityCoordinator::PendingImport pending;
    pending.id = SwingModel::Uuid::random();
    // The content is no zip file, so the import is bound to fail. The edit must be stored all the
    // same, because saving comes before the archive is examined.
    pending.archive = file("not-an-archive.zip", "zzz");
    portability->setPendingImport(pending);
    auto* sheet = window->findChild<ReviewUI::LibraryImportConfirmation*>();
    ASSERT_NE(sheet, nullptr);
    QTest::keyClick(sheet, Qt::Key_Return);
    // Checked straight after the key press, with no wait: the save is part of handling the answer
    // and not left to the delayed timer.
    EXPECT_FALSE(store.hasUnsavedEdits());
    EXPECT_EQ(App::AppEnvironment::current()->swings().fetch(swing.id)->annotations.annotations,
              std::vector{drawn});
    // The archive itself was refused, and said so.
    ASSERT_TRUE(AppTestSupport::waitUntil([&] { return visibleAlert(*window, "libraryAlert"); }));
    EXPECT_EQ(visibleAlert(*window, "libraryAlert")->informativeText(),
              "Could not import that library: \u201cnot-an-archive.zip\u201d is not a Velloran "
              "library archive.");
}

TEST_F(MainWindowShell, DeleteOldestMovesTheOldestKeptLibraryToTheTrash)
{
    // The folders exist before the window opens, so it must find them without a refresh. The one
    // with the older stamp is also made first.
    for (const char* stamp : {"20260101T080000Z", "20260301T080000Z"}) {
        fs::create_directories(home.sibling(std::string(".previous-") + stamp) / "Media");
        std::ofstream(home.sibling(std::string(".previous-") + stamp) / "library.sqlite")
            << std::string(10000, 'd');
    }
    open();
    auto* notice = window->findChild<QWidget*>("housekeepingNotice");
    ASSERT_TRUE(AppTestSupport::waitUntil([&] { return notice->isVisible(); }));
    EXPECT_EQ(textOf(*notice, "title"), "2 previous libraries are being kept");

    QTest::mouseClick(notice->findChild<QPushButton*>("revealButton"), Qt::LeftButton);
    // One call to the desktop with both folders in it, not a call for each.
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown.front().size(), 2u);

    QTest::mouseClick(notice->findChild<QPushButton*>("deleteOldestButton"), Qt::LeftButton);
    // The move and the new listing happen in the background, so the title's change to the singular
    // is the sign that both are done.
    ASSERT_TRUE(AppTestSupport::waitUntil(
        [&] { return textOf(*notice, "title") == "A previous library is being kept"; }));
    EXPECT_FALSE(fs::exists(home.sibling(".previous-20260101T080000Z")));
    EXPECT_TRUE(fs::exists(home.sibling(".previous-20260301T080000Z")));
    // In the trash, where it can be put back from, not gone.
    EXPECT_TRUE(fs::exists(home.dataHome() / "Trash" / "files" /
                           "app.velloran.Velloran.previous-20260101T080000Z" / "library.sqlite"));

    QTest::mouseClick(notice->findChild<QPushButton*>("dismissButton"), Qt::LeftButton);
    EXPECT_FALSE(notice->isVisible());
    library().keptLibraries().refresh();
    // One library is still kept, so a fresh listing has something to report. Waiting for it to
    // finish shows that the dismissed notice stays hidden even then.
    library().keptLibraries().waitForTasks();
    EXPECT_FALSE(notice->isVisible());
}

// A kept library the trash did not take is not gone: it stays listed and the alert says so.
TEST_F(MainWindowShell, DeleteOldestThatTheTrashRefusesSaysSoAndKeepsItListed)
{
    for (const char* stamp : {"20260101T080000Z", "20260301T080000Z"})
        fs::create_directories(home.sibling(std::string(".previous-") + stamp) / "Media");
    std::vector<fs::path> offered;
    // The local variable hides the method of the same name within its own initializer, so `this->`
    // is needed to call the fixture's.
    auto services = this->services();
    // Records what it is offered and refuses it without touching the folder, so nothing moves on
    // disk.
    services.moveToTrash = [&](const fs::path& item) {
        offered.push_back(item);
        return false;
    };
    // Built here and not by open(), which would use the fixture's own services and so its own
    // trash.
    window = std::make_unique<App::MainWindow>(services);
    window->show();
    ASSERT_TRUE(
        AppTestSupport::waitUntil([&] { return window->root().state() == RootView::State::open; }));
    auto* notice = window->findChild<QWidget*>("housekeepingNotice");
    ASSERT_TRUE(AppTestSupport::waitUntil([&] { return notice->isVisible(); }));

    QTest::mouseClick(notice->findChild<QPushButton*>("deleteOldestButton"), Qt::LeftButton);
    ASSERT_TRUE(AppTestSupport::waitUntil([&] { return visibleAlert(*window, "errorAlert"); }));
    // Only the oldest folder was offered, and only once: a refusal does not lead on to the next
    // one or to another try.
    EXPECT_EQ(offered, std::vector<fs::path>{home.sibling(".previous-20260101T080000Z")});
    EXPECT_EQ(visibleAlert(*window, "errorAlert")->informativeText().toStdString(),
              "Could not move \u201capp.velloran.Velloran.previous-20260101T080000Z\u201d to "
              "the trash.");
    // Lets the listing settle first, so that the count below is the result after the refusal and
    // not one left from before.
    library().keptLibraries().waitForTasks();
    EXPECT_EQ(textOf(*notice, "title"), "2 previous libraries are being kept");
    EXPECT_TRUE(fs::exists(home.sibling(".previous-20260101T080000Z")));
}

TEST_F(MainWindowShell, SyncWithIPhoneShowsTheSheetAndClosingItClearsTheCommand)
{
    open();
    window->findChild<QAction*>("syncWithPhone")->trigger();
    EXPECT_TRUE(phoneSync.presenting());
    auto* sheet = window->findChild<QDialog*>("receiveFromPhoneSheet");
    ASSERT_TRUE(AppTestSupport::waitUntil([&] {
        // The lookup is repeated on each poll, because the sheet may not exist yet when the
        // command returns.
        sheet = window->findChild<QDialog*>("receiveFromPhoneSheet");
        return sheet && sheet->isVisible();
    }));
    QTest::keyClick(sheet, Qt::Key_Escape);
    EXPECT_FALSE(phoneSync.presenting());
}

} // namespace

// "Export Library…" is said in the window: the toolbar follows the export while it writes and
// then says how many swings the archive holds, until dismissed; a failure is the "Library"
// alert's alone, with no stale "Exporting library…" left beside it.
TEST_F(MainWindowShell, ExportLibrarySaysItIsDoneInTheWindow)
{
    const fs::path archive = home.dataHome() / "Swing Library.zip";
    // Captured by reference, so the last part of the test can send an export elsewhere without a
    // new coordinator.
    fs::path destination = archive;
    std::atomic<bool> writing = false;
    std::atomic<bool> released = false;
    App::LibraryPortabilityCoordinator::Platform platform;
    platform.chooseExportDestination = [&](const std::string&) { return destination; };
    platform.reveal = [](const fs::path&) {};
    platform.appVersion = {"1.0", "1"};
    // Holds the export while it writes. `released` is not reset, so the later exports run straight
    // through.
    platform.exportWriting = [&](const std::string&) {
        writing = true;
        for (int i = 0; i < 60000 && !released; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    portability = std::make_unique<App::LibraryPortabilityCoordinator>(platform);
    open();
    addSessionWithSwing();
    auto* status = window->findChild<QWidget*>("libraryArchiveStatus");
    ASSERT_NE(status, nullptr);
    auto* dismiss = window->findChild<QPushButton*>("dismissLibraryArchive");
    ASSERT_NE(dismiss, nullptr);
    EXPECT_FALSE(status->isVisible());

    window->findChild<QAction*>("exportLibrary")->trigger();
    ASSERT_TRUE(AppTestSupport::waitUntil([&] { return writing.load(); }));
    QApplication::processEvents();
    EXPECT_TRUE(status->isVisible());
    EXPECT_EQ(textOf(*window, "libraryArchiveText"), "Exporting library\u2026");
    EXPECT_TRUE(window->findChild<QWidget*>("libraryArchiveBar")->isVisible());
    // There is nothing to dismiss while the export runs; the button comes with the result.
    EXPECT_FALSE(dismiss->isVisible());
    released = true;
    ASSERT_TRUE(AppTestSupport::waitUntil([&] { return !portability->progress(); }));
    QApplication::processEvents();
    ASSERT_TRUE(fs::exists(archive)) << portability->errorMessage().value_or("");
    EXPECT_TRUE(status->isVisible());
    EXPECT_EQ(textOf(*window, "libraryArchiveText"), "Exported 1 swing.");
    EXPECT_FALSE(window->findChild<QWidget*>("libraryArchiveBar")->isVisible());
    EXPECT_TRUE(dismiss->isVisible());
    QTest::mouseClick(dismiss, Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_FALSE(status->isVisible());

    addSessionWithSwing();
    // Removed so that the next export writes to a free path and not over the first archive.
    fs::remove(archive);
    window->findChild<QAction*>("exportLibrary")->trigger();
    ASSERT_TRUE(AppTestSupport::waitUntil([&] { return !portability->progress(); }));
    QApplication::processEvents();
    EXPECT_TRUE(status->isVisible());
    EXPECT_EQ(textOf(*window, "libraryArchiveText"), "Exported 2 swings.");

    // Into a folder that is not there: the alert says so, the toolbar nothing.
    destination = home.dataHome() / "gone" / "Swing Library.zip";
    // "Exported 2 swings." has not been dismissed at this point, so a hidden status at the end
    // shows that the failed export also takes away the earlier result.
    window->findChild<QAction*>("exportLibrary")->trigger();
    ASSERT_TRUE(AppTestSupport::waitUntil([&] { return visibleAlert(*window, "libraryAlert"); }));
    ASSERT_TRUE(AppTestSupport::waitUntil([&] { return !portability->progress(); }));
    QApplication::processEvents();
    EXPECT_FALSE(status->isVisible());
}
