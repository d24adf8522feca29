#pragma once

#include "App/ShellServices.h"

#include <QMainWindow>

class QAction;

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

private:
    void buildMenus();
    void refreshCommands();

    ShellServices services_;
    RootView* root_ = nullptr;
    UndoManager* undo_ = nullptr;
    QAction* exportLibrary_ = nullptr;
    QAction* importLibrary_ = nullptr;
    QAction* syncWithPhone_ = nullptr;
    QAction* undoAction_ = nullptr;
    QAction* redoAction_ = nullptr;
};

} // namespace App
