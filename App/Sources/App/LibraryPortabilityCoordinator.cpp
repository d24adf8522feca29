/*
 * Runs the library export and the two-step import as background tasks and turns their progress and
 * outcome into observable values. An entry point looks up the open library and asks for a file
 * before it starts a task; the task's results come back as posted callbacks. Export and confirmed
 * import share this object's own task slot, progress and status text, while the archive check has
 * its own slot in checks_ and its own fraction. A check that succeeds leaves a pending import,
 * whose archive confirmImport then stages and commits.
 */
#include "App/LibraryPortabilityCoordinator.h"

#include "App/ArchiveFailureText.h"
#include "App/FileManager.h"
#include "LibraryArchive/LibraryImporter.h"
#include "Persistence/Timestamp.h"
#include "SwingModel/Cancellation.h"
#include "SwingModel/MediaHolds.h"
#include "SwingModel/Uuid.h"
#include "ZuruvEri/MediaJobGate.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QProcess>
#include <QStringList>

namespace App {

namespace fs = std::filesystem;

// The archive checks' own tasks: one current check, stopped when a newer one starts or the
// golfer cancels it, and every one stopped and awaited when the coordinator goes (a check gives
// up within a piece of the database or a step of a statement).
class LibraryPortabilityCoordinator::Checks : public Coordinator {
public:
    using Coordinator::Coordinator;
    using Coordinator::startTask;
};

LibraryPortabilityCoordinator::Platform LibraryPortabilityCoordinator::Platform::desktop()
{
    Platform p;
    p.reveal = &revealInFileManager;
    p.startNewInstance = [] {
        // The first argument is the program's own name, which startDetached takes separately;
        // mid(1) drops it so that the new instance gets only the real arguments.
        return QProcess::startDetached(QCoreApplication::applicationFilePath(),
                                       QCoreApplication::arguments().mid(1));
    };
    p.terminate = [] { QCoreApplication::quit(); };
    p.appVersion = {VELLORAN_VERSION, VELLORAN_BUILD};
    p.now = [] { return std::chrono::system_clock::now(); };
    return p;
}

// The library is passed as a function, asked anew by each operation, so the coordinator follows
// whichever library is open at that moment, or none.
LibraryPortabilityCoordinator::LibraryPortabilityCoordinator(
    Platform platform, std::function<std::shared_ptr<AppEnvironment>()> environment,
    QObject* parent)
    : Coordinator(parent), platform_(std::move(platform)), environment_(std::move(environment)),
      checks_(std::make_unique<Checks>())
{
    // The clock is called without a test when an export name is proposed, and calling an empty
    // std::function throws. The other callbacks are tested before use and may stay empty.
    if (!platform_.now)
        platform_.now = [] { return std::chrono::system_clock::now(); };
}

// The check tasks capture this coordinator, so they must end while its members still exist.
LibraryPortabilityCoordinator::~LibraryPortabilityCoordinator()
{
    // Stops the checks and waits for them to leave; what they posted is dropped with them.
    checks_.reset();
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

// No value means that no export or import is under way, which differs from 0.0, the value set as
// one starts.
void LibraryPortabilityCoordinator::setProgress(std::optional<double> value)
{
    assign(progress_, value, &LibraryPortabilityCoordinator::progressChanged);
}

void LibraryPortabilityCoordinator::setStatusMessage(std::optional<std::string> message)
{
    assign(statusMessage_, std::move(message),
           &LibraryPortabilityCoordinator::statusMessageChanged);
}

void LibraryPortabilityCoordinator::setArchiveCheck(std::optional<double> fraction)
{
    assign(archiveCheck_, fraction, &LibraryPortabilityCoordinator::archiveCheckChanged);
}

void LibraryPortabilityCoordinator::cancelArchiveCheck()
{
    checks_->cancelTask();
    // Cleared here rather than when the task ends, which may come later, so the window drops the
    // bar at once.
    setArchiveCheck(std::nullopt);
}

bool LibraryPortabilityCoordinator::hasUnfinishedChecks() const
{
    return checks_->hasUnfinishedTasks();
}

// Only the date part of the formatted time is kept: YYYY-MM-DD is 4+1+2+1+2 = 10 characters.
std::string
LibraryPortabilityCoordinator::proposedExportName(std::chrono::system_clock::time_point time)
{
    return "Swing Library " + Persistence::Timestamp::format(time).substr(0, 10) + ".zip";
}

// Gives the best figure it can instead of failing: no open library or an unreadable session list
// yields zeros, and a session whose swings cannot be read counts as a session without swings.
// Sessions holding 4 swings, 2 swings and an unreadable list give 3 sessions and 6 swings.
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
    // Static, so the task's lambdas can use it without capturing it.
    static const std::string failure = "Could not export the library: ";
    auto environment = environment_();
    if (!environment) {
        // Offered on the recovery screen too, where no library is open.
        setErrorMessage(failure + "no library is open.");
        return;
    }
    // desktop() leaves the dialogs empty; until one is supplied the command does nothing. Up to
    // the chosen destination no progress or status changes, so a cancelled dialog leaves an
    // earlier outcome standing.
    if (!platform_.chooseExportDestination)
        return;
    auto destination = platform_.chooseExportDestination(proposedExportName(platform_.now()));
    if (!destination)
        return;

    setProgress(0.0);
    hasExported_ = false;
    setStatusMessage(exportingText);
    const auto root = environment->libraryRoot();
    const auto database = environment->database();
    const auto version = platform_.appVersion;
    // Held from now, before the worker starts: a deletion the golfer makes while it waits for
    // its turn finds the media held all the same.
    auto held =
        std::make_shared<SwingModel::MediaHolds::Hold>(SwingModel::MediaHolds::shared().hold(
            environment->mediaFolder(), SwingModel::MediaHolds::Reading::byName));
    // The worker body reads no member: it works on captured copies and uses `this` only inside
    // posted callbacks. Keep it so when adding to it.
    startTask(
        [this, root, database, version, held, writing = platform_.exportWriting,
         destination = *destination](TaskContext& task) {
            std::optional<LibraryArchive::LibraryManifest> manifest;
            // Both outlive the block below so that the gate is free before the outcome is posted.
            // The code after it relies on one of them being set: a caught failure fills the error,
            // and a stop returns early.
            std::optional<std::string> error;
            {
                // Held across the whole read of the media, released before any message. Stopped
                // while it waits behind a long job (the program ending), it ends at once.
                auto lease = ZuruvEri::MediaJobGate::shared().acquire(task.stopToken());
                if (!lease.holds()) {
                    // Released by hand, because the task's closure shares the hold and may live on
                    // after this return.
                    held->release();
                    return;
                }
                try {
                    manifest =
                        LibraryArchive::LibraryExporter(
                            LibraryArchive::LibraryExporter::Rows::importable, writing)
                            .exportLibrary(
                                root, database, destination, version,
                                [&task, this](double fraction) {
                                    // Dropped once a newer task is current, so a late fraction
                                    // cannot move that task's bar.
                                    task.postIfCurrent([this, fraction] { setProgress(fraction); });
                                },
                                task.stopToken());
                } catch (const SwingModel::CancellationError&) {
                    // A stop is not a failure, so nothing is posted; the finishing callback below
                    // still clears the progress if this task is current.
                    held->release();
                    return;
                } catch (const std::exception& e) {
                    error = archiveFailureText(e);
                }
                held->release();
            }
            if (manifest) {
                auto swings = manifest->database.counts.swingsLiving;
                task.post([this, destination, swings] {
                    if (platform_.reveal)
                        platform_.reveal(destination);
                    // This flag has no signal of its own. It is set before the status text, whose
                    // change signal makes the window read both.
                    hasExported_ = true;
                    setStatusMessage("Exported " + std::to_string(swings) +
                                     (swings == 1 ? " swing." : " swings."));
                });
            } else {
                task.post([this, message = failure + *error] { setErrorMessage(message); });
            }
        },
        [this](bool wasCurrent) {
            // The status text is left alone: after a success it is the outcome, and after a
            // failure hasExported_ is still false, which tells readers not to take it for one.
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
    // what a killed one left, and measures the room there before the golfer is asked anything.
    const auto environment = environment_();
    // Without an open library the check runs against the default root, so an archive can be
    // inspected even then; confirmImport does need an open one.
    auto root = environment ? environment->libraryRoot() : AppEnvironment::defaultLibraryRoot();
    // Must be set before the task starts, since progress reports are ignored while the fraction is
    // empty.
    setArchiveCheck(0.0);
    checks_->startTask(
        [this, archive = *archive, root = std::move(root),
         surroundings = platform_.importer](TaskContext& task) {
            std::optional<LibraryArchive::LibraryManifest> manifest;
            std::string error;
            try {
                const LibraryArchive::LibraryImporter importer(surroundings);
                manifest = importer.inspect(
                    archive, root,
                    [&task, this](double fraction) {
                        task.postIfCurrent([this, fraction] {
                            // An empty fraction means the check was cancelled or has ended; a
                            // report arriving after that must not bring the bar back.
                            if (archiveCheck_)
                                setArchiveCheck(fraction);
                        });
                    },
                    task.stopToken());
            } catch (const SwingModel::CancellationError&) {
                return;
            } catch (const std::exception& e) {
                // The callback below tells success from failure by the manifest alone, so a
                // failure must leave it empty.
                manifest.reset();
                error = archiveFailureText(e);
            }
            task.postIfCurrent([this, archive, manifest, error] {
                // Cleared before the outcome is set, so whoever reacts to the error or the pending
                // import finds no check running.
                setArchiveCheck(std::nullopt);
                if (!manifest) {
                    setErrorMessage("That archive cannot be imported: " + error);
                    return;
                }
                // Counted now rather than when the archive was chosen, so the confirmation
                // compares it with the library as it stands after the check.
                auto counts = currentCounts();
                // PendingImport compares every field; without a fresh id, two inspections of one
                // archive could compare equal.
                setPendingImport(PendingImport{SwingModel::Uuid::random(), archive, *manifest,
                                               counts.swings, counts.sessions});
            });
        },
        [this](bool wasCurrent) {
            // A check replaced by a newer one is no longer current and leaves the newer one's
            // fraction alone.
            if (wasCurrent)
                setArchiveCheck(std::nullopt);
        });
}

// Only the archive path is used from `pending`; its manifest and counts served the confirmation.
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
    hasExported_ = false;
    setStatusMessage(preparingText);
    startTask(
        [this, root, archive](TaskContext& task) {
            try {
                const LibraryArchive::LibraryImporter importer(platform_.importer);
                auto staged = importer.prepare(
                    archive, root,
                    [&task, this](double fraction) {
                        task.postIfCurrent([this, fraction] { setProgress(fraction); });
                    },
                    task.stopToken());
                // Staging reports progress and can be stopped. The commit is given no stop token,
                // so a stop requested from here on does not reach it.
                importer.commit(staged, root);
                // The library folder is the new library now; this process still holds the old
                // one open, so a fresh instance takes over.
                if (!platform_.startNewInstance || !platform_.startNewInstance())
                    throw std::runtime_error("A new instance of Velloran could not be started.");
                // Reached only once the new instance has started; otherwise the throw above goes
                // to the handler below, which reports it, and this process keeps running.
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
            // Unlike an export, an import leaves no outcome text behind: it ends in a restart or
            // an error message, so the status goes with the progress.
            if (wasCurrent) {
                setProgress(std::nullopt);
                setStatusMessage(std::nullopt);
            }
        });
}

} // namespace App
