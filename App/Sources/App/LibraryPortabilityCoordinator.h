#pragma once

#include "App/AppEnvironment.h"
#include "App/Coordinator.h"
#include "LibraryArchive/LibraryExporter.h"
#include "LibraryArchive/LibraryManifest.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace App {

/// Where the commands "Export Library…" and "Import Library…" meet the library archive: asks
/// for the file, runs the export or the staged import as this coordinator's task, turns their
/// progress into observable state, holds an inspected archive until the user confirms, reports
/// the outcome, and after an import starts the program again on the new library. GUI thread
/// only; the shell shows `pendingImport` as the confirmation sheet and `errorMessage` as an
/// alert titled "Library".
class LibraryPortabilityCoordinator : public Coordinator {
    Q_OBJECT
public:
    /// An inspected archive waiting for the user's confirmation; a new `id` per inspection.
    struct PendingImport {
        std::string id;
        std::filesystem::path archive;
        LibraryArchive::LibraryManifest manifest;
        std::int64_t currentSwings = 0;
        std::int64_t currentSessions = 0;
        bool operator==(const PendingImport&) const = default;
    };

    /// What the coordinator needs of the desktop; the shell supplies the file dialogs, tests
    /// replace all of it.
    struct Platform {
        /// The save dialog (ZIP archive, prompt "Export") proposing this file name; nothing
        /// when the user cancels.
        std::function<std::optional<std::filesystem::path>(const std::string& proposedName)>
            chooseExportDestination;
        /// The open dialog (one ZIP archive, prompt "Choose"); nothing when the user cancels.
        std::function<std::optional<std::filesystem::path>()> chooseArchive;
        /// Shows a file in the file manager.
        std::function<void(const std::filesystem::path&)> reveal;
        /// Starts a new instance of the program; whether it started. Called off the GUI thread.
        std::function<bool()> startNewInstance;
        /// Ends this instance.
        std::function<void()> terminate;
        /// The version texts recorded in exported manifests.
        LibraryArchive::AppVersion appVersion;
        std::function<std::chrono::system_clock::time_point()> now;

        /// The desktop's own: `xdg-open` for the file's folder, the program's own executable
        /// started again with its arguments, the application's quit, the program's version and
        /// build as the build system gave them. The dialogs are left empty for the shell to
        /// fill.
        static Platform desktop();
    };

    explicit LibraryPortabilityCoordinator(
        Platform platform,
        std::function<std::shared_ptr<AppEnvironment>()> environment = &AppEnvironment::current,
        QObject* parent = nullptr);
    ~LibraryPortabilityCoordinator() override;

    const std::optional<double>& progress() const { return progress_; }
    const std::optional<std::string>& statusMessage() const { return statusMessage_; }
    const std::optional<std::string>& errorMessage() const { return errorMessage_; }
    /// The shell clears it when the alert is dismissed.
    void setErrorMessage(std::optional<std::string> message);
    const std::optional<PendingImport>& pendingImport() const { return pendingImport_; }
    /// The shell clears it on "Cancel".
    void setPendingImport(std::optional<PendingImport> pending);

    /// Asks for a destination and exports the open library there, holding the media job gate
    /// for the whole export. Without an open library it only says so.
    void exportLibrary();
    /// Asks for an archive, inspects it off the GUI thread and sets `pendingImport`, or the
    /// error "That archive cannot be imported: …".
    void beginImport();
    /// Prepares and commits the pending archive into the open library's folder, then starts a
    /// new instance and ends this one.
    void confirmImport(const PendingImport& pending);

    /// "Swing Library YYYY-MM-DD.zip", the date taken in UTC.
    static std::string proposedExportName(std::chrono::system_clock::time_point time);

signals:
    void progressChanged();
    void statusMessageChanged();
    void errorMessageChanged();
    void pendingImportChanged();

private:
    struct Counts {
        std::int64_t sessions = 0;
        std::int64_t swings = 0;
    };
    Counts currentCounts() const;
    void setProgress(std::optional<double> value);
    void setStatusMessage(std::optional<std::string> message);

    Platform platform_;
    std::function<std::shared_ptr<AppEnvironment>()> environment_;
    std::optional<double> progress_;
    std::optional<std::string> statusMessage_;
    std::optional<std::string> errorMessage_;
    std::optional<PendingImport> pendingImport_;
    // Inspections run beside the current task, which they must not cancel; joined on deletion.
    std::list<std::jthread> inspections_;
};

} // namespace App
