#pragma once

#include "App/AppEnvironment.h"
#include "App/Coordinator.h"
#include "LibraryArchive/LibraryExporter.h"
#include "LibraryArchive/LibraryImporter.h"
#include "LibraryArchive/LibraryManifest.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace App {

/// Where the commands "Export Library…" and "Import Library…" meet the library archive: asks
/// for the file, runs the export or the staged import as this coordinator's task, turns their
/// progress into observable state, holds an inspected archive until the user confirms, reports
/// the outcome, and after an import starts the program again on the new library. GUI thread
/// only; the shell shows `pendingImport` as the confirmation sheet, `errorMessage` as an
/// alert titled "Library", and `archiveCheck` as the check's progress with a way to stop it.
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
        /// What the archive checks and imports see of the disk, and the steps they pass.
        LibraryArchive::LibraryImporter::Environment importer;
        /// Told on the exporting thread before each media file goes into the archive.
        LibraryArchive::LibraryExporter::Writing exportWriting;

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
    /// While an archive chosen for import is checked: the fraction done, from 0 to 1.
    const std::optional<double>& archiveCheck() const { return archiveCheck_; }
    /// What the window says while `archiveCheck` has a value.
    static constexpr const char* checkingText = "Checking the archive…";
    /// `statusMessage` while an export runs, and while a confirmed import is prepared.
    static constexpr const char* exportingText = "Exporting library…";
    static constexpr const char* preparingText = "Preparing import…";
    /// Whether `statusMessage` tells the outcome of a finished export rather than work under
    /// way (or work that failed, which `errorMessage` says).
    bool hasExported() const { return hasExported_; }
    /// The shell clears it on "Cancel".
    void setPendingImport(std::optional<PendingImport> pending);

    /// Asks for a destination and exports the open library there, holding the media job gate
    /// for the whole export, and the media folder from the moment the destination is chosen
    /// (`SwingModel::MediaHolds`): a deletion meanwhile removes its media once the archive is
    /// written. Without an open library it only says so.
    void exportLibrary();
    /// Asks for an archive, then checks it off the GUI thread (the archive, and the room an
    /// import of it needs beside the library) while `archiveCheck` tells how far it is, and
    /// sets `pendingImport`, or the error "That archive cannot be imported: …". A check still
    /// running for an archive chosen earlier is stopped.
    void beginImport();
    /// Stops the archive check: nothing is offered and nothing is said.
    void cancelArchiveCheck();
    /// Some archive check has not ended yet, the current one or one stopped. For tests.
    bool hasUnfinishedChecks() const;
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
    void archiveCheckChanged();

private:
    struct Counts {
        std::int64_t sessions = 0;
        std::int64_t swings = 0;
    };
    Counts currentCounts() const;
    void setProgress(std::optional<double> value);
    void setStatusMessage(std::optional<std::string> message);
    void setArchiveCheck(std::optional<double> fraction);

    Platform platform_;
    std::function<std::shared_ptr<AppEnvironment>()> environment_;
    std::optional<double> progress_;
    std::optional<std::string> statusMessage_;
    bool hasExported_ = false;
    std::optional<std::string> errorMessage_;
    std::optional<PendingImport> pendingImport_;
    std::optional<double> archiveCheck_;
    // Archive checks run as tasks beside the export or import, which they must not cancel.
    class Checks;
    std::unique_ptr<Checks> checks_;
};

} // namespace App
