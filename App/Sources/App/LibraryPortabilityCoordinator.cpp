#include "App/LibraryPortabilityCoordinator.h"

#include "App/ArchiveFailureText.h"
#include "App/FileManager.h"
#include "LibraryArchive/LibraryImporter.h"
#include "Persistence/Timestamp.h"
#include "SwingModel/Cancellation.h"
#include "SwingModel/Uuid.h"
#include "ZuruvEri/MediaJobGate.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QProcess>
#include <QStringList>

namespace App {

namespace fs = std::filesystem;

LibraryPortabilityCoordinator::Platform LibraryPortabilityCoordinator::Platform::desktop()
{
    Platform p;
    p.reveal = &revealInFileManager;
    p.startNewInstance = [] {
        return QProcess::startDetached(QCoreApplication::applicationFilePath(),
                                       QCoreApplication::arguments().mid(1));
    };
    p.terminate = [] { QCoreApplication::quit(); };
    p.appVersion = {VELLORAN_VERSION, VELLORAN_BUILD};
    p.now = [] { return std::chrono::system_clock::now(); };
    return p;
}

LibraryPortabilityCoordinator::LibraryPortabilityCoordinator(
    Platform platform, std::function<std::shared_ptr<AppEnvironment>()> environment,
    QObject* parent)
    : Coordinator(parent), platform_(std::move(platform)), environment_(std::move(environment))
{
    if (!platform_.now)
        platform_.now = [] { return std::chrono::system_clock::now(); };
}

LibraryPortabilityCoordinator::~LibraryPortabilityCoordinator()
{
    inspections_.clear(); // joins; what they posted is dropped with this object
}

void LibraryPortabilityCoordinator::setErrorMessage(std::optional<std::string> message)
{
    assign(errorMessage_, std::move(message), &LibraryPortabilityCoordinator::errorMessageChanged);
}

void LibraryPortabilityCoordinator::setPendingImport(std::optional<PendingImport> pending)
{
    assign(pendingImport_, std::move(pending),
           &LibraryPortabilityCoordinator::pendingImportChanged);
}

void LibraryPortabilityCoordinator::setProgress(std::optional<double> value)
{
    assign(progress_, value, &LibraryPortabilityCoordinator::progressChanged);
}

void LibraryPortabilityCoordinator::setStatusMessage(std::optional<std::string> message)
{
    assign(statusMessage_, std::move(message),
           &LibraryPortabilityCoordinator::statusMessageChanged);
}

std::string
LibraryPortabilityCoordinator::proposedExportName(std::chrono::system_clock::time_point time)
{
    return "Swing Library " + Persistence::Timestamp::format(time).substr(0, 10) + ".zip";
}

LibraryPortabilityCoordinator::Counts LibraryPortabilityCoordinator::currentCounts() const
{
    auto environment = environment_();
    if (!environment)
        return {};
    std::vector<SwingModel::SessionRecord> sessions;
    try {
        sessions = environment->sessions().fetchAll();
    } catch (const std::exception&) {
        return {};
    }
    Counts counts{static_cast<std::int64_t>(sessions.size()), 0};
    for (const auto& session : sessions) {
        try {
            counts.swings +=
                static_cast<std::int64_t>(environment->swings().fetchAll(session.id).size());
        } catch (const std::exception&) {
        }
    }
    return counts;
}

void LibraryPortabilityCoordinator::exportLibrary()
{
    static const std::string failure = "Could not export the library: ";
    auto environment = environment_();
    if (!environment) {
        // Offered on the recovery screen too, where no library is open.
        setErrorMessage(failure + "no library is open.");
        return;
    }
    if (!platform_.chooseExportDestination)
        return;
    auto destination = platform_.chooseExportDestination(proposedExportName(platform_.now()));
    if (!destination)
        return;

    setProgress(0.0);
    setStatusMessage("Exporting library…");
    const auto root = environment->libraryRoot();
    const auto database = environment->database();
    const auto version = platform_.appVersion;
    startTask(
        [this, root, database, version, destination = *destination](TaskContext& task) {
            std::optional<LibraryArchive::LibraryManifest> manifest;
            std::optional<std::string> error;
            {
                // Held across the whole read of the media, released before any message.
                auto lease = ZuruvEri::MediaJobGate::shared().acquire();
                try {
                    manifest = LibraryArchive::LibraryExporter().exportLibrary(
                        root, database, destination, version,
                        [&task, this](double fraction) {
                            task.postIfCurrent([this, fraction] { setProgress(fraction); });
                        },
                        task.stopToken());
                } catch (const SwingModel::CancellationError&) {
                    return;
                } catch (const std::exception& e) {
                    error = archiveFailureText(e);
                }
            }
            if (manifest) {
                auto swings = manifest->database.counts.swingsLiving;
                task.post([this, destination, swings] {
                    if (platform_.reveal)
                        platform_.reveal(destination);
                    setStatusMessage("Exported " + std::to_string(swings) + " swings.");
                });
            } else {
                task.post([this, message = failure + *error] { setErrorMessage(message); });
            }
        },
        [this](bool wasCurrent) {
            if (wasCurrent)
                setProgress(std::nullopt);
        });
}

void LibraryPortabilityCoordinator::beginImport()
{
    if (!platform_.chooseArchive)
        return;
    auto archive = platform_.chooseArchive();
    if (!archive)
        return;
    // The inspection works beside the library it would replace, where the next start removes
    // what a killed one left.
    const auto environment = environment_();
    auto root = environment ? environment->libraryRoot() : AppEnvironment::defaultLibraryRoot();
    auto slot = inspections_.emplace(inspections_.end());
    *slot = std::jthread([this, slot, archive = *archive, root = std::move(root)] {
        std::optional<LibraryArchive::LibraryManifest> manifest;
        std::string error;
        try {
            manifest = LibraryArchive::LibraryImporter().inspect(archive, root);
        } catch (const std::exception& e) {
            error = archiveFailureText(e);
        }
        QMetaObject::invokeMethod(
            this,
            [this, slot, archive, manifest, error] {
                slot->join();
                inspections_.erase(slot);
                if (!manifest) {
                    setErrorMessage("That archive cannot be imported: " + error);
                    return;
                }
                auto counts = currentCounts();
                setPendingImport(PendingImport{SwingModel::Uuid::random(), archive, *manifest,
                                               counts.swings, counts.sessions});
            },
            Qt::QueuedConnection);
    });
}

void LibraryPortabilityCoordinator::confirmImport(const PendingImport& pending)
{
    static const std::string failure = "Could not import that library: ";
    auto environment = environment_();
    if (!environment) {
        setErrorMessage(failure + "no library is open.");
        return;
    }
    const auto root = environment->libraryRoot();
    // Taken before the pending import is cleared: `pending` may be that very value.
    const auto archive = pending.archive;
    setPendingImport(std::nullopt);
    setProgress(0.0);
    setStatusMessage("Preparing import…");
    startTask(
        [this, root, archive](TaskContext& task) {
            try {
                LibraryArchive::LibraryImporter importer;
                auto staged = importer.prepare(
                    archive, root,
                    [&task, this](double fraction) {
                        task.postIfCurrent([this, fraction] { setProgress(fraction); });
                    },
                    task.stopToken());
                importer.commit(staged, root);
                // The library folder is the new library now; this process still holds the old
                // one open, so a fresh instance takes over.
                if (!platform_.startNewInstance || !platform_.startNewInstance())
                    throw std::runtime_error("A new instance of Velloran could not be started.");
                task.post([this] {
                    if (platform_.terminate)
                        platform_.terminate();
                });
            } catch (const SwingModel::CancellationError&) {
            } catch (const std::exception& e) {
                task.post([this, message = failure + archiveFailureText(e)] {
                    setErrorMessage(message);
                });
            }
        },
        [this](bool wasCurrent) {
            if (wasCurrent) {
                setProgress(std::nullopt);
                setStatusMessage(std::nullopt);
            }
        });
}

} // namespace App
