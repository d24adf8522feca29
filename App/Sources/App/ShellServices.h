#pragma once

#include "App/AppEnvironment.h"
#include "App/CoachingCoordinator.h"
#include "App/Scheduler.h"
#include "App/SessionAnalysis.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace App {

class AppSettings;
class FileChooser;
class LibraryPortabilityCoordinator;
class PhoneSyncCoordinator;
class UndoManager;

/// What the main window borrows from the application: the two coordinators that live as long
/// as the process, the panels, and the desktop. Tests fill it with their own.
struct ShellServices {
    std::filesystem::path libraryRoot = AppEnvironment::defaultLibraryRoot();
    LibraryPortabilityCoordinator* portability = nullptr;
    PhoneSyncCoordinator* phoneSync = nullptr;
    FileChooser* chooser = nullptr;
    /// The settings new imports read; nothing for the shared ones.
    AppSettings* settings = nullptr;
    /// The window's undo history.
    UndoManager* undoManager = nullptr;
    std::function<void(const std::vector<std::filesystem::path>&)> showInFileManager;
    std::function<bool(const std::filesystem::path&)> moveToTrash;
    std::function<void()> quit;
    /// Brings up the settings window (where the coaching key is stored).
    std::function<void()> openSettings;
    std::shared_ptr<Scheduler> scheduler = Scheduler::system();
    /// The coaching service and the keyring its key is read from; nothing for the standard ones.
    std::optional<CoachingCoordinator::Services> coaching;
    SessionAnalysisOptions analysis;
};

} // namespace App
