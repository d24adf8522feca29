#include "App/MainWindow.h"

#include "App/AlertQueue.h"
#include "App/AnnotationStores.h"
#include "App/LibraryPortabilityCoordinator.h"
#include "App/LibraryView.h"
#include "App/ReceiveFromPhone.h"
#include "App/RootView.h"
#include "App/ShaftCoordinator.h"
#include "App/SwingReviewModel.h"
#include "App/UndoManager.h"

#include <QAction>
#include <QCloseEvent>
#include <QMenuBar>
#include <QMessageBox>
#include <QTimer>

namespace App {

MainWindow::MainWindow(ShellServices services, QWidget* parent)
    : QMainWindow(parent), services_(std::move(services)), undo_(new UndoManager(this))
{
    setObjectName("mainWindow");
    setWindowTitle("Velloran");
    setMinimumSize(960, 620);
    resize(1180, 760);
    services_.undoManager = undo_;
    if (!services_.openSettings)
        services_.openSettings = [this] { emit settingsRequested(); };
    root_ = new RootView(services_, this);
    setCentralWidget(root_);
    buildMenus();
    connect(root_, &RootView::stateChanged, this, &MainWindow::refreshCommands);
    connect(root_, &RootView::importingFromRecoveryChanged, this, &MainWindow::refreshCommands);
    connect(undo_, &UndoManager::changed, this, &MainWindow::refreshCommands);
    refreshCommands();
}

MainWindow::~MainWindow() = default;

void MainWindow::buildMenus()
{
    QMenu* file = menuBar()->addMenu("&File");
    exportLibrary_ = file->addAction("Export Library…", this, [this] {
        if (services_.portability)
            services_.portability->exportLibrary();
    });
    exportLibrary_->setObjectName("exportLibrary");
    importLibrary_ = file->addAction("Import Library…", this, [this] {
        // The recovery screen has no library to confirm the replacement in: the archive is
        // imported there as the screen's own button imports it.
        if (root_->state() == RootView::State::failed)
            root_->importFromRecovery();
        else if (services_.portability)
            services_.portability->beginImport();
    });
    importLibrary_->setObjectName("importLibrary");
    file->addSeparator();
    syncWithPhone_ = file->addAction("Sync with iPhone…", this, [this] {
        if (services_.phoneSync)
            services_.phoneSync->setPresenting(true);
    });
    syncWithPhone_->setObjectName("syncWithPhone");
    file->addSeparator();
    QAction* settings = file->addAction("Settings…", this, [this] { emit settingsRequested(); });
    settings->setObjectName("settings");
    settings->setShortcut(QKeySequence("Ctrl+,"));
    settings->setMenuRole(QAction::PreferencesRole);
    QAction* quit = file->addAction("Quit", this, [this] {
        if (mayLeave())
            leave();
    });
    quit->setObjectName("quit");
    // Ctrl+Q on every desktop (the standard key of a theme with another scheme is none), from
    // every window of the application (the settings window too), not only while this one is in
    // front; a sheet still holds it back, as it holds this window's menus.
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    quit->setShortcutContext(Qt::ApplicationShortcut);
    quit->setMenuRole(QAction::QuitRole);

    QMenu* edit = menuBar()->addMenu("&Edit");
    undoAction_ = edit->addAction("Undo", this, [this] { undo_->undo(); });
    undoAction_->setObjectName("undo");
    undoAction_->setShortcut(QKeySequence::Undo);
    redoAction_ = edit->addAction("Redo", this, [this] { undo_->redo(); });
    redoAction_->setObjectName("redo");
    redoAction_->setShortcut(QKeySequence::Redo);
}

void MainWindow::refreshCommands()
{
    // Phone sync works on the open library. The archive commands stay on the recovery screen,
    // where an archive can take the damaged library's place and an export says why it has
    // nothing to write; while the screen's own import runs nothing may replace the folder
    // under it.
    const bool importing = root_->isImportingFromRecovery();
    const bool archives = root_->state() != RootView::State::opening && !importing;
    exportLibrary_->setEnabled(archives);
    importLibrary_->setEnabled(archives);
    syncWithPhone_->setEnabled(root_->state() == RootView::State::open && !importing);

    const auto named = [](const char* verb, const std::string& action) {
        return action.empty() ? QString(verb)
                              : QString(verb) + " " + QString::fromStdString(action);
    };
    undoAction_->setEnabled(undo_->canUndo());
    undoAction_->setText(named("Undo", undo_->undoActionName()));
    redoAction_->setEnabled(undo_->canRedo());
    redoAction_->setText(named("Redo", undo_->redoActionName()));
}

void MainWindow::bringForward()
{
    if (isMinimized())
        showNormal();
    show();
    raise();
    activateWindow();
}

void MainWindow::leave()
{
    leaving_ = true;
    if (services_.quit)
        services_.quit();
    else
        close();
}

bool MainWindow::mayLeave()
{
    if (leaving_)
        return true;
    LibraryView* library = root_->libraryView();
    if (!library)
        return true;
    // A last try; what the library still refuses is lost with the window, so the golfer decides.
    if (library->storePendingEdits())
        return true;
    if (unsavedAlert_)
        return false;
    // One question at a time: an earlier failure's alert gives way to it. Asked from another
    // window (Ctrl+Q in the settings), it comes up over this one in front.
    library->errorAlerts().dismissAll();
    bringForward();
    unsavedAlert_ = LibraryView::askToLoseRefusedEdits(
        this, library->waitingEdits(), "Quit", "quit", "unsavedAlert", [this] {
            // After the alert has gone: leaving closes the window it hangs off.
            QTimer::singleShot(0, this, [this] { leave(); });
        });
    return false;
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    if (mayLeave())
        event->accept();
    else
        event->ignore();
}

} // namespace App
