#pragma once

#include "App/ShellServices.h"

#include <QMainWindow>
#include <QPointer>

class QAction;
class QMessageBox;

namespace App {

class RootView;
class UndoManager;

/// The one main window: its content opens the library (or offers recovery), its menus carry
/// the library archive commands, phone sync, settings, undo and quit. It cannot be made
/// smaller than 960 by 620.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(ShellServices services, QWidget* parent = nullptr);
    ~MainWindow() override;

    RootView& root() { return *root_; }
    /// The window's undo history (annotation edits).
    UndoManager& undoManager() { return *undo_; }

    /// Brings the window to the front (a second start asked for it).
    void bringForward();

signals:
    void settingsRequested();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void buildMenus();
    void refreshCommands();
    /// Whether quitting or closing may go ahead now; when an edit the library refused would be
    /// lost, asks the golfer ("unsavedAlert") and says no.
    bool mayLeave();
    /// Quits the application (closes the window without a quit of its own).
    void leave();

    ShellServices services_;
    RootView* root_ = nullptr;
    UndoManager* undo_ = nullptr;
    QAction* exportLibrary_ = nullptr;
    QAction* importLibrary_ = nullptr;
    QAction* syncWithPhone_ = nullptr;
    QAction* undoAction_ = nullptr;
    QAction* redoAction_ = nullptr;
    QPointer<QMessageBox> unsavedAlert_;
    /// The golfer chose to quit: nothing more is asked.
    bool leaving_ = false;
};

} // namespace App
