#include "App/LibraryView.h"

#include "AnalysisCore/SwingTempo.h"
#include "App/AlertQueue.h"
#include "App/AnnotationStores.h"
#include "App/AppSettings.h"
#include "App/BackgroundJob.h"
#include "App/CoachingCoordinator.h"
#include "App/ExportCoordinator.h"
#include "App/FailureText.h"
#include "App/FaultClipExporter.h"
#include "App/FileChooser.h"
#include "App/ImpactBackfill.h"
#include "App/ImpactCalibration.h"
#include "App/ImportableFile.h"
#include "App/KeptLibraries.h"
#include "App/KeyFrameCoordinator.h"
#include "App/LibraryPaths.h"
#include "App/LibraryPortabilityCoordinator.h"
#include "App/LibraryViewModel.h"
#include "App/PhoneVideo.h"
#include "App/PoseCoordinator.h"
#include "App/ReceiveFromPhone.h"
#include "App/ReceiveFromPhoneView.h"
#include "App/ReloadThrottle.h"
#include "App/ReviewWiring.h"
#include "App/SessionAnalysis.h"
#include "App/SessionSummaryCoordinator.h"
#include "App/ShaftCoordinator.h"
#include "App/ShotDataCoordinator.h"
#include "App/SimProfileCoordinator.h"
#include "App/SwingPositions.h"
#include "App/SwingReviewModel.h"
#include "App/UndoManager.h"
#include "Coaching/CoachingContract.h"
#include "ReviewUI/ByteCount.h"
#include "ReviewUI/CoachingSheet.h"
#include "ReviewUI/FirstRunView.h"
#include "ReviewUI/ImportSheet.h"
#include "ReviewUI/KeyFrameSheet.h"
#include "ReviewUI/LibraryHousekeepingNotice.h"
#include "ReviewUI/LibraryImportConfirmation.h"
#include "ReviewUI/LibrarySidebar.h"
#include "ReviewUI/PlayerView.h"
#include "ReviewUI/ScreenStyle.h"
#include "ReviewUI/ShortcutCatalogue.h"
#include "ReviewUI/Symbols.h"
#include "SwingModel/DiskRefusal.h"
#include "Sync/ReceivedMediaNormalizer.h"
#include "ZuruvEri/FrameAccuratePlayer.h"

#include <QAction>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QSplitter>
#include <QStackedWidget>
#include <QThread>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

#include <algorithm>
#include <set>

namespace App {

namespace {

QLabel* secondaryCaption(const char* name, const QWidget* owner)
{
    using namespace ReviewUI::ScreenStyle;
    QLabel* label = ReviewUI::ScreenStyle::label({}, TextStyle::caption, name);
    colour(label, faded(owner, secondary));
    return label;
}

/// Reloads caused by the background analysis come at most this often.
constexpr std::chrono::milliseconds analysisReloadInterval(250);

} // namespace

LibraryView::LibraryView(const ShellServices& services, QWidget* parent)
    : QWidget(parent), services_(services), environment_(AppEnvironment::current())
{
    setObjectName("library");
    setAcceptDrops(true);
    // In the order the review depends on them; all borrow the open library.
    model_ = new LibraryViewModel(environment_, services_.settings, this);
    review_ = new SwingReviewModel(*environment_, this);
    stores_ = new AnnotationStores(*environment_, services_.scheduler, this);
    pose_ = new PoseCoordinator(*environment_, this);
    shaft_ = new ShaftCoordinator(*environment_, this);
    summary_ = new SessionSummaryCoordinator(*environment_, this);
    impactBackfill_ = new ImpactBackfill(environment_, this);
    calibration_ = new ImpactCalibration(environment_, this);
    simProfile_ = new SimProfileCoordinator(*environment_, this);
    shotData_ = new ShotDataCoordinator(*environment_, this);
    keyFrames_ = new KeyFrameCoordinator(
        *environment_,
        [this](const std::string& prompt) -> std::optional<std::filesystem::path> {
            return services_.chooser ? services_.chooser->chooseFolder(prompt) : std::nullopt;
        },
        this);
    auto exportServices = ExportCoordinator::Services::standard();
    exportServices.chooseDestination =
        [this](const std::string& name) -> std::optional<std::filesystem::path> {
        return services_.chooser ? services_.chooser->chooseMovieDestination(name) : std::nullopt;
    };
    exporter_ = new ExportCoordinator(std::move(exportServices), environment_, this);
    coaching_ = new CoachingCoordinator(
        environment_,
        services_.coaching ? *services_.coaching : CoachingCoordinator::Services::standard(), this);
    faultClips_ = new FaultClipExporter(
        [this]() -> std::optional<std::filesystem::path> {
            return services_.chooser ? services_.chooser->chooseFolder("Save Clips") : std::nullopt;
        },
        environment_, this);
    analysis_ = new SessionAnalysis(environment_, services_.analysis, this);
    model_->setMediaRelease(
        [this](const std::set<std::string>& swingIDs, std::function<void()> released) {
            releaseMedia(swingIDs, std::move(released));
        });
    kept_ = new KeptLibraries(services_.moveToTrash, this);
    normalizer_ = new BackgroundJob(this);
    analysisReload_ = new ReloadThrottle([this] { model_->reload(); }, analysisReloadInterval,
                                         services_.scheduler, this);
    // A stored track changes no session or swing row; the reload tells the screens reading it.
    connect(pose_, &PoseCoordinator::trackStored, analysisReload_, &ReloadThrottle::request);
    // The swing on screen shows what the background tracking found of it as soon as it is
    // stored, a body or none, without being chosen again.
    connect(analysis_, &SessionAnalysis::trackStored, this, [this](const QString& swingID) {
        const std::string id = swingID.toStdString();
        if (review_->loadedSwingID() == id)
            pose_->trackStoredElsewhere(id, impactFrame(review_->markers()));
    });
    // The window keeps one undo history for every swing: undoing or redoing another swing's
    // drawing first shows that swing, so the golfer sees what changes.
    stores_->setOnBringOnScreen([this](const std::string& swingID) {
        if (reviewedSwingID_ == swingID)
            return;
        for (const auto& [session, swings] : model_->swingsBySession())
            for (const auto& swing : swings)
                if (swing.id == swingID)
                    return model_->setSelection(SwingModel::LibrarySelection::forSwing(swingID));
    });
    // A deleted swing's drawings can no longer change: its steps leave the Edit menu, whether
    // the golfer deleted it or its session, or a phone sync did.
    connect(model_, &LibraryViewModel::swingsBySessionChanged, this, [this] {
        if (!services_.undoManager)
            return;
        std::set<std::string> living;
        for (const auto& [session, swings] : model_->swingsBySession())
            for (const auto& swing : swings)
                living.insert(swing.id);
        for (AnnotationStore* store : stores_->all())
            if (!living.contains(store->swingID()))
                services_.undoManager->removeAllActions(store);
    });
    // The summary follows every change to its swings, as the trends do: whatever stores into
    // a swing (a correction, a read, impacts, a sync, a stored track) reloads the library, and
    // the markers of the swing under review change without a reload. Connected before any
    // summary screen, so a shown summary measures after this.
    connect(model_, &LibraryViewModel::reloaded, summary_, &SessionSummaryCoordinator::invalidate);
    connect(review_, &SwingReviewModel::markersChanged, summary_,
            &SessionSummaryCoordinator::invalidate);
    // Every coordinator's failure reaches the golfer here, whatever screen asked for the work;
    // the sheets with a line of their own (coaching, export, clips) say theirs there.
    // One full disk is one alert, whichever kind of edit it refuses next.
    refusalAlerts_ = std::make_shared<RefusalAlerts>();
    // The analysis the disk stopped waits for it as a refused edit does: a refusal for the
    // same reason joins its alert, whichever of them came first.
    refusalAlerts_->setMarked([this] {
        const auto stores = stores_->all();
        return analysis_->waitsForTheDisk() || review_->isNotSaved() || shaft_->isNotSaved() ||
               model_->isNotSaved() || shotData_->isNotSaved() ||
               std::any_of(stores.begin(), stores.end(),
                           [](const AnnotationStore* store) { return store->isNotSaved(); });
    });
    model_->setRefusalAlerts(refusalAlerts_);
    analysis_->setRefusalAlerts(refusalAlerts_);
    // The analysis the disk refused goes on once the disk takes writes again: the room a
    // deletion made, or an edit stored after a refusal.
    refusalAlerts_->setOnStored([this] { analysis_->libraryWritten(); });
    connect(model_, &LibraryViewModel::mediaRemoved, analysis_, &SessionAnalysis::libraryWritten);
    review_->setRefusalAlerts(refusalAlerts_);
    stores_->setRefusalAlerts(refusalAlerts_);
    shaft_->setRefusalAlerts(refusalAlerts_);
    shotData_->setRefusalAlerts(refusalAlerts_);
    // Coming to a swing tries again the shot values the library refused before (the tags
    // try themselves); what it stores is read into the lists before the swing shows.
    connect(model_, &LibraryViewModel::selectionChanged, this, [this] {
        if (model_->selectedSwing() && shotData_->flushPending())
            model_->reload();
    });
    errorAlerts_ = std::make_unique<AlertQueue>("Something went wrong", "errorAlert", this);
    errorAlerts_->follow(model_, [this] { return model_->isNotSaved(); });
    // A refused edit stored by a later try is no longer worth an alert that still waits.
    errorAlerts_->follow(review_, [this] { return review_->isNotSaved(); });
    errorAlerts_->follow(stores_, [this] { return stores_->hasUnsavedEdits(); });
    errorAlerts_->follow(pose_);
    errorAlerts_->follow(shaft_, [this] { return shaft_->isNotSaved(); });
    errorAlerts_->follow(impactBackfill_);
    errorAlerts_->follow(calibration_);
    errorAlerts_->follow(simProfile_);
    errorAlerts_->follow(keyFrames_);
    errorAlerts_->follow(analysis_);
    libraryAlerts_ = std::make_unique<AlertQueue>("Library", "libraryAlert", this, [this] {
        if (services_.portability)
            services_.portability->setErrorMessage(std::nullopt);
    });

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(buildToolbar());

    auto* split = new QSplitter(Qt::Horizontal);
    split->setObjectName("split");
    split->setChildrenCollapsible(false);
    ReviewUI::LibrarySidebar::Inputs sidebarInputs;
    sidebarInputs.swingsForSession =
        [this](const std::string& id) -> const std::vector<SwingModel::SwingRecord>* {
        const auto found = model_->swingsBySession().find(id);
        return found == model_->swingsBySession().end() ? nullptr : &found->second;
    };
    sidebarInputs.mediaURL = [this](const std::string& relative) {
        return LibraryPaths::mediaFile(environment_->libraryRoot(), relative)
            .value_or(std::filesystem::path());
    };
    sidebarInputs.onSelect = [this](std::optional<SwingModel::LibrarySelection> selection) {
        model_->setSelection(std::move(selection));
    };
    sidebarInputs.onDelete = [this](const SwingModel::SwingRecord& swing) {
        model_->deleteSwing(swing);
    };
    sidebarInputs.onDeleteSession = [this](const SwingModel::SessionRecord& session) {
        model_->deleteSession(session);
    };
    sidebarInputs.deletionCost = [this](const SwingModel::SessionRecord& session) {
        const auto found = model_->swingsBySession().find(session.id);
        const std::size_t count =
            found == model_->swingsBySession().end() ? 0 : found->second.size();
        return std::to_string(count) + (count == 1 ? " swing" : " swings") + " and " +
               ReviewUI::fileSizeText(model_->mediaBytes(session.id)).toStdString() + " of video";
    };
    sidebar_ = new ReviewUI::LibrarySidebar(std::move(sidebarInputs));
    sidebar_->setObjectName("sidebar");
    sidebar_->setMinimumWidth(240);
    split->addWidget(sidebar_);
    connect(model_, &LibraryViewModel::swingsBySessionChanged, sidebar_,
            [this] { sidebar_->setSessions(model_->sessions()); });
    connect(model_, &LibraryViewModel::sessionsChanged, sidebar_,
            [this] { sidebar_->setSessions(model_->sessions()); });
    connect(model_, &LibraryViewModel::selectionChanged, sidebar_,
            [this] { sidebar_->setSelection(model_->selection()); });

    auto* detailColumn = new QWidget;
    detailColumn->setObjectName("detailColumn");
    auto* detailLayout = new QVBoxLayout(detailColumn);
    detailLayout->setContentsMargins(0, 0, 0, 0);
    detailLayout->setSpacing(0);
    noticeBlock_ = new QWidget;
    auto* noticeLayout = new QVBoxLayout(noticeBlock_);
    noticeLayout->setContentsMargins(0, 0, 0, 0);
    noticeLayout->setSpacing(0);
    ReviewUI::LibraryHousekeepingNotice::Actions noticeActions;
    noticeActions.onReveal = [this](const std::vector<std::filesystem::path>& libraries) {
        if (services_.showInFileManager)
            services_.showInFileManager(libraries);
    };
    noticeActions.onDeleteOldest = [this](const std::filesystem::path& library) {
        // The notice has no line of its own: the window's alert says why it is still there.
        if (auto failure = kept_->remove(library))
            model_->setErrorMessage(std::move(failure));
    };
    noticeActions.onDismiss = [this] {
        dismissedHousekeeping_ = true;
        refreshNotice();
    };
    notice_ = new ReviewUI::LibraryHousekeepingNotice(std::move(noticeActions));
    noticeLayout->addWidget(notice_);
    auto* line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    noticeLayout->addWidget(line);
    detailLayout->addWidget(noticeBlock_);
    detail_ = new QStackedWidget;
    detail_->setObjectName("detail");
    detailLayout->addWidget(detail_, 1);
    split->addWidget(detailColumn);
    split->setStretchFactor(1, 1);
    split->setSizes({280, 680});
    column->addWidget(split, 1);

    connect(model_, &LibraryViewModel::sessionsChanged, this, &LibraryView::refreshDetail);
    connect(model_, &LibraryViewModel::swingsBySessionChanged, this, &LibraryView::refreshDetail);
    connect(model_, &LibraryViewModel::selectionChanged, this, &LibraryView::refreshDetail);
    // A sync may bring the video of the swing under review without changing its row.
    connect(model_, &LibraryViewModel::reloaded, this, &LibraryView::refreshDetail);
    connect(model_, &LibraryViewModel::importProgressChanged, this, &LibraryView::refreshStatus);
    connect(model_, &LibraryViewModel::importStatusChanged, this, &LibraryView::refreshStatus);
    connect(model_, &Coordinator::taskRunningChanged, this, &LibraryView::refreshStatus);
    connect(analysis_, &SessionAnalysis::activityChanged, this, &LibraryView::refreshStatus);
    connect(analysis_, &SessionAnalysis::progressChanged, this, &LibraryView::refreshStatus);
    connect(kept_, &KeptLibraries::changed, this, &LibraryView::refreshNotice);
    if (services_.portability) {
        connect(services_.portability, &LibraryPortabilityCoordinator::errorMessageChanged, this,
                &LibraryView::showLibraryAlert);
        connect(services_.portability, &LibraryPortabilityCoordinator::pendingImportChanged, this,
                &LibraryView::showPendingImport);
        connect(services_.portability, &LibraryPortabilityCoordinator::archiveCheckChanged, this,
                &LibraryView::refreshStatus);
        for (auto signal : {&LibraryPortabilityCoordinator::progressChanged,
                            &LibraryPortabilityCoordinator::statusMessageChanged})
            connect(services_.portability, signal, this, &LibraryView::refreshStatus);
    }
    if (services_.phoneSync)
        connect(services_.phoneSync, &PhoneSyncCoordinator::presentingChanged, this,
                &LibraryView::showPhoneSheet);

    importSheetFactory_ = [](const std::filesystem::path& video, auto onImport, auto onCancel,
                             QWidget* parent) -> QDialog* {
        return new ReviewUI::ImportSheet(video, std::move(onImport), std::move(onCancel), parent);
    };
    importAction_->setVisible(true);
    refreshStatus();
    refreshNotice();
    refreshDetail();
    // After the window has shown itself: what the start-up reads never holds up the first paint.
    QTimer::singleShot(0, this, [this] { startUp(); });
    // What was asked for before this window existed (an archive inspected from the recovery
    // screen, a failed export) shows now.
    QTimer::singleShot(0, this, [this] {
        showLibraryAlert();
        showPendingImport();
        showPhoneSheet();
    });
}

LibraryView::~LibraryView()
{
    // The coordinators outlive this body (a store saving as it goes may still be refused):
    // they no longer ask it what is marked.
    refusalAlerts_->setMarked({});
    refusalAlerts_->setOnStored({});
}

/// One status item of the toolbar: a bar and a line of text named after `what` ("importStatus",
/// "importBar", "importText" for the import), and a button.
QWidget* LibraryView::statusItem(const QString& what, const QString& button, const char* buttonName,
                                 std::function<void()> action, QProgressBar*& bar, QLabel*& text)
{
    auto* item = new QWidget;
    item->setObjectName(what + "Status");
    auto* row = new QHBoxLayout(item);
    row->setContentsMargins(0, 0, 8, 0);
    row->setSpacing(8);
    bar = new QProgressBar;
    bar->setObjectName(what + "Bar");
    bar->setTextVisible(false);
    text = secondaryCaption(qPrintable(what + "Text"), this);
    auto* press = new QPushButton(button);
    press->setObjectName(buttonName);
    connect(press, &QPushButton::clicked, this, std::move(action));
    row->addWidget(bar);
    row->addWidget(text);
    row->addWidget(press);
    item->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
    return item;
}

QWidget* LibraryView::buildToolbar()
{
    auto* bar = new QToolBar;
    bar->setObjectName("toolbar");
    bar->setMovable(false);
    bar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    importAction_ = new QAction("Import…", this);
    importAction_->setObjectName("importAction");
    importAction_->setIcon(QIcon(ReviewUI::Symbols::pixmap(
        "plus", 16, palette().color(QPalette::ButtonText), devicePixelRatioF())));
    importAction_->setShortcut(QKeySequence("Ctrl+I"));
    importAction_->setToolTip("Import a video and trim a swing out of it (Ctrl+I)");
    connect(importAction_, &QAction::triggered, this, [this] { pickVideo(); });
    // Like the screens' own keys, Ctrl+I stays with a text field that has the focus.
    (new ReviewUI::ShortcutBinder(this))->yieldToTyping(importAction_);
    bar->addAction(importAction_);
    importAction_->setVisible(canImport());

    auto* spacer = new QWidget;
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    bar->addWidget(spacer);

    analysisStatus_ = statusItem(
        "analysis", "Stop", "stopAnalysis", [this] { analysis_->cancel(); }, analysisBar_,
        analysisText_);
    analysisStatusAction_ = bar->addWidget(analysisStatus_);
    importStatus_ = statusItem(
        "import", "Cancel", "cancelImport", [this] { model_->cancelImport(); }, importBar_,
        importText_);
    importBar_->setFixedWidth(120);
    importBar_->setRange(0, 1000);
    importStatusAction_ = bar->addWidget(importStatus_);
    // An archive chosen for "Import Library…" is checked before anything is asked: shown from
    // the moment it is chosen, and stopped here.
    auto* archiveStatus = statusItem(
        "archive", "Cancel", "cancelArchiveCheck",
        [this] {
            if (services_.portability)
                services_.portability->cancelArchiveCheck();
        },
        archiveBar_, archiveText_);
    archiveBar_->setFixedWidth(120);
    archiveBar_->setRange(0, 1000);
    archiveText_->setText(LibraryPortabilityCoordinator::checkingText);
    archiveBar_->setAccessibleName(LibraryPortabilityCoordinator::checkingText);
    archiveStatusAction_ = bar->addWidget(archiveStatus);
    // "Export Library…" runs here and says here how it ended: the file manager it opens on the
    // archive may be none at all.
    auto* libraryArchive = statusItem(
        "libraryArchive", "Dismiss", "dismissLibraryArchive",
        [this] {
            libraryArchiveDismissed_ = true;
            refreshStatus();
        },
        libraryArchiveBar_, libraryArchiveText_);
    libraryArchiveBar_->setFixedWidth(120);
    libraryArchiveBar_->setRange(0, 1000);
    libraryArchiveButton_ = libraryArchive->findChild<QPushButton*>("dismissLibraryArchive");
    libraryArchiveStatusAction_ = bar->addWidget(libraryArchive);
    return bar;
}

void LibraryView::setImportSheetFactory(ImportSheetFactory factory)
{
    importSheetFactory_ = std::move(factory);
    importAction_->setVisible(canImport());
    refreshDetail();
}

void LibraryView::startUp()
{
    // New and unfinished sessions go to the background analysis, whose progress reloads the
    // library (coalesced, a busy queue reports often).
    const auto onProgress = [this] { analysisReload_->request(); };
    model_->setOnSessionImported([this, onProgress](const std::string& sessionID) {
        analysis_->analyse(sessionID, onProgress);
    });
    // A library on a read-only disk opens (a process that ended left SQLite what it needs to
    // read it) and shows everything, but stores nothing: the golfer hears it once, and the
    // analysis, which could store nothing either, is not started to say it again.
    // One disk that refuses is one alert: the deletions a killed process left are finished
    // first and say the disk's refusal of them, and the opening and the analysis then join it.
    model_->finishInterruptedDeletions();
    const bool readOnly = SwingModel::DiskRefusal::onReadOnlyDisk(environment_->libraryRoot());
    if (!readOnly)
        analysis_->resumeUnfinished(onProgress);
    model_->reload();
    const std::string readOnlyText =
        SwingModel::DiskRefusal::sentence(SwingModel::DiskRefusal::Kind::readOnly);
    if (readOnly && refusalAlerts_->alerts(readOnlyText))
        model_->setErrorMessage(readOnlyText);
    model_->reclaimOrphanedMedia();
    kept_->refresh();
    normalizer_->start(
        [this, environment = environment_](std::stop_token stop) -> BackgroundJob::Continuation {
            const auto result = Sync::ReceivedMediaNormalizer::run(
                environment->database(), environment->libraryRoot(), stop);
            if (result.rerendered == 0)
                return {};
            return [this] { model_->reload(); };
        });
}

void LibraryView::refreshStatus()
{
    const bool importing = model_->isImporting();
    importAction_->setEnabled(!importing);

    const auto& importProgress = model_->importProgress();
    importStatusAction_->setVisible(importProgress.has_value());
    if (importProgress) {
        importBar_->setValue(static_cast<int>(std::clamp(*importProgress, 0.0, 1.0) * 1000));
        const auto& status = model_->importStatus();
        importBar_->setAccessibleName(status ? QString::fromStdString(*status) : "Importing");
        importText_->setVisible(status.has_value());
        importText_->setText(status ? QString::fromStdString(*status) : QString());
    }

    const std::optional<double> check =
        services_.portability ? services_.portability->archiveCheck() : std::nullopt;
    archiveStatusAction_->setVisible(check.has_value());
    if (check)
        archiveBar_->setValue(static_cast<int>(std::clamp(*check, 0.0, 1.0) * 1000));

    // The library archive's export (or a confirmed import's preparation) while it runs, then
    // the export's outcome until dismissed; a failure is the "Library" alert's to say.
    auto* portability = services_.portability;
    std::optional<double> archiveProgress;
    std::optional<std::string> archiveStatus;
    if (portability) {
        archiveProgress = portability->progress();
        archiveStatus = portability->statusMessage();
    }
    if (archiveStatus != libraryArchiveSaid_) {
        libraryArchiveSaid_ = archiveStatus;
        libraryArchiveDismissed_ = false;
    }
    const bool exported = portability && !archiveProgress && portability->hasExported() &&
                          archiveStatus && !libraryArchiveDismissed_;
    libraryArchiveStatusAction_->setVisible((archiveProgress && archiveStatus) || exported);
    libraryArchiveBar_->setVisible(archiveProgress.has_value());
    libraryArchiveButton_->setVisible(exported);
    libraryArchiveText_->setText(QString::fromStdString(archiveStatus.value_or("")));
    if (archiveProgress) {
        libraryArchiveBar_->setValue(
            static_cast<int>(std::clamp(*archiveProgress, 0.0, 1.0) * 1000));
        libraryArchiveBar_->setAccessibleName(QString::fromStdString(archiveStatus.value_or("")));
    }

    const auto& activity = analysis_->activity();
    analysisStatusAction_->setVisible(activity.has_value() && !importProgress);
    if (activity) {
        const auto& progress = analysis_->progress();
        if (!progress || progress->total < 1) {
            analysisBar_->setRange(0, 0);
            analysisBar_->setFixedWidth(40);
        } else {
            analysisBar_->setRange(0, static_cast<int>(progress->total));
            analysisBar_->setValue(static_cast<int>(std::min(progress->done, progress->total)));
            analysisBar_->setFixedWidth(110);
        }
        analysisBar_->setAccessibleName(QString::fromStdString(*activity));
        analysisText_->setText(QString::fromStdString(*activity));
    }
}

void LibraryView::refreshNotice()
{
    notice_->setLibraries(kept_->libraries(), kept_->totalBytes());
    noticeBlock_->setVisible(!kept_->libraries().empty() && !dismissedHousekeeping_);
}

void LibraryView::releaseMedia(const std::set<std::string>& swingIDs,
                               std::function<void()> released)
{
    // What left the window for the deletion still holds its movies until its deferred
    // deletion, which comes too late for the room: it goes now. Only the sidebar deletes, so
    // none of these is on the stack. Its players stop at once and close their movies on their
    // own threads, as every player destroyed before did.
    for (QPointer<QWidget>& gone : std::exchange(retired_, {}))
        delete gone.data();
    std::set<std::string> sessions;
    for (const auto& [sessionID, swings] : model_->swingsBySession())
        for (const auto& swing : swings)
            if (swingIDs.contains(swing.id))
                sessions.insert(sessionID);
    analysis_->leave(sessions);
    pose_->leave(swingIDs);
    // The stopped workers let go on their own threads, each at the end of its slowest step; the
    // window goes on meanwhile. The jobs of the sheets that closed with the screen (an export,
    // a reading of the numbers) were stopped with them and may still be reading too.
    const std::initializer_list<Coordinator*> readers{
        analysis_, pose_,       exporter_, coaching_,       faultClips_, keyFrames_,
        shotData_, simProfile_, shaft_,    impactBackfill_, calibration_};
    auto waiting = std::make_shared<std::size_t>(readers.size());
    const auto letGo = [waiting, released] {
        if (--*waiting == 0)
            released();
    };
    for (Coordinator* reader : readers)
        reader->afterStoppedTasks(letGo);
}

void LibraryView::refreshDetail()
{
    // The first of: the trends, a selected swing under review, a selected session's summary,
    // an empty library's first-run screen, the placeholder. A screen is rebuilt only when what
    // it shows changes.
    const bool progress = model_->selection() &&
                          model_->selection()->kind == SwingModel::LibrarySelection::Kind::progress;
    const auto swing = progress ? std::nullopt : model_->selectedSwing();
    const auto session = progress || swing ? std::nullopt : model_->selectedSession();
    const bool firstRun = !swing && !session && !model_->selection() && model_->sessions().empty();
    const QString name = progress   ? "progress"
                         : swing    ? "review"
                         : session  ? "summary"
                         : firstRun ? "firstRun"
                                    : "selectSwing";
    // A swing whose video arrives, goes or comes back gets a new screen, which plays it (or
    // says why not).
    const auto video = swing ? videoPresence(*environment_, *swing) : VideoPresence::inLibrary;
    const bool same = detailContent_ && detailContent_->objectName() == name &&
                      (!swing || (reviewedSwingID_ == swing->id && reviewedVideo_ == video)) &&
                      (!session || summarisedSessionID_ == session->id) &&
                      (!firstRun || detailContent_->property("canImport") == canImport());
    if (same)
        return;

    // Leaving a swing saves its pending annotation edit at once instead of after the delay; its
    // sheets go with it.
    std::erase_if(retired_, [](const QPointer<QWidget>& gone) { return gone.isNull(); });
    if (reviewedSwingID_) {
        for (QDialog** sheet : {&coachingSheet_, &keyFrameSheet_, &exportSheet_, &comparisonSheet_})
            if (QDialog* open = std::exchange(*sheet, nullptr)) {
                open->close();
                retired_.emplace_back(open);
            }
        if (AnnotationStore* store = stores_->find(*reviewedSwingID_))
            store->flushPending();
        reviewedSwingID_.reset();
    }
    summarisedSessionID_.reset();
    QWidget* next = nullptr;
    if (progress) {
        next = makeProgressScreen();
    } else if (session) {
        next = makeSummaryScreen(*session);
        summarisedSessionID_ = session->id;
    } else if (swing) {
        ReviewCoordinators coordinators;
        coordinators.libraryRoot = environment_->libraryRoot();
        coordinators.library = model_;
        coordinators.review = review_;
        coordinators.shotData = shotData_;
        coordinators.simProfile = simProfile_;
        coordinators.calibration = calibration_;
        coordinators.summary = summary_;
        coordinators.analysis = analysis_;
        coordinators.pose = pose_;
        coordinators.shaft = shaft_;
        coordinators.stores = stores_;
        coordinators.undo = services_.undoManager;
        coordinators.askCoach = [this](const std::string& id) { showCoaching(id); };
        coordinators.showKeyFrames = [this](const std::string& id) { showKeyFrames(id); };
        coordinators.exportSwing = [this](const std::string& id) { showExport(id); };
        coordinators.compare = [this](const std::string& id) { showComparisonPicker(id); };
        next = makeReviewScreen(*swing, coordinators);
        reviewedSwingID_ = swing->id;
        reviewedVideo_ = video;
    } else if (firstRun) {
        next = new ReviewUI::FirstRunView([this] { pickVideo(); },
                                          [this](const QUrl& url) { return offerVideo(url); });
        next->setProperty("canImport", canImport());
        next->setEnabled(canImport());
    } else {
        next = ReviewUI::ScreenStyle::emptyState(this, "play.rectangle", "Select a swing",
                                                 "Pick one from the sidebar to watch it.",
                                                 "selectSwing");
    }
    next->setObjectName(name);
    detail_->addWidget(next);
    detail_->setCurrentWidget(next);
    if (detailContent_) {
        detail_->removeWidget(detailContent_);
        detailContent_->hide();
        detailContent_->deleteLater();
        retired_.emplace_back(detailContent_);
    }
    detailContent_ = next;
    emit detailChanged();
}

bool LibraryView::offerVideo(const QUrl& url)
{
    if (!canImport() || model_->isImporting() || importURL_)
        return false;
    const auto file = importableFile(url);
    if (!file)
        return false;
    setImportURL(*file);
    return true;
}

void LibraryView::pickVideo()
{
    if (!canImport() || model_->isImporting() || importURL_ || !services_.chooser)
        return;
    if (const auto chosen = services_.chooser->chooseVideo())
        offerVideo(QUrl::fromLocalFile(QString::fromStdString(chosen->string())));
}

void LibraryView::setImportURL(std::optional<std::filesystem::path> url)
{
    importURL_ = std::move(url);
    if (!importURL_) {
        if (QDialog* sheet = std::exchange(importSheet_, nullptr)) {
            sheet->close();
            sheet->deleteLater();
            // The keys go back to the window the sheet was over.
            window()->activateWindow();
        }
        return;
    }
    const std::filesystem::path video = *importURL_;
    importSheet_ = importSheetFactory_(
        video,
        [this, video](const std::string& title, std::vector<SwingModel::SwingToImport> swings) {
            setImportURL(std::nullopt);
            model_->importVideo(video, swings, title);
        },
        [this] { setImportURL(std::nullopt); }, this);
    importSheet_->setWindowModality(Qt::WindowModal);
    importSheet_->open();
}

void LibraryView::showLibraryAlert()
{
    if (services_.portability)
        libraryAlerts_->offer(services_.portability->errorMessage());
}

void LibraryView::showPendingImport()
{
    auto* portability = services_.portability;
    if (!portability)
        return;
    const auto& pending = portability->pendingImport();
    if (!pending) {
        if (QDialog* sheet = std::exchange(confirmation_, nullptr)) {
            sheet->close();
            sheet->deleteLater();
        }
        return;
    }
    if (confirmation_)
        return;
    ReviewUI::LibraryImportConfirmation::Counts counts;
    counts.currentSwings = pending->currentSwings;
    counts.currentSessions = pending->currentSessions;
    counts.archiveSwings = pending->manifest.database.counts.swingsLiving;
    counts.archiveSessions = pending->manifest.database.counts.sessionsLiving;
    counts.exportedBy = pending->manifest.app.shortVersion;
    const auto shown = *pending;
    confirmation_ = new ReviewUI::LibraryImportConfirmation(
        counts,
        [this, portability] {
            confirmation_ = nullptr;
            portability->setPendingImport(std::nullopt);
        },
        [this, portability, shown] {
            confirmation_ = nullptr;
            // The archive replaces the library: what is still waiting to be saved goes first,
            // and what the library still refuses is lost with it, so the golfer decides.
            if (storePendingEdits())
                portability->confirmImport(shown);
            else {
                // One question at a time: an earlier failure's alert gives way to it.
                errorAlerts_->dismissAll();
                askToLoseRefusedEdits(
                    this, waitingEdits(), "Replace", "replace the library", "unsavedReplaceAlert",
                    [portability, shown] { portability->confirmImport(shown); },
                    [portability] { portability->setPendingImport(std::nullopt); });
            }
        },
        this);
    present(confirmation_);
}

QMessageBox* LibraryView::askToLoseRefusedEdits(QWidget* parent, const WaitingEdits& waiting,
                                                const QString& verb, const QString& doing,
                                                const char* objectName,
                                                std::function<void()> anyway,
                                                std::function<void()> cancel)
{
    const QString title = verb + " without your changes?";
    auto* box = new QMessageBox(QMessageBox::Warning, title, title, QMessageBox::NoButton, parent);
    box->setObjectName(objectName);
    box->setInformativeText("The library could not store some of your " +
                            waiting.named().toLower() + ". If you " + doing +
                            " now, they are lost.");
    QPushButton* confirmed = box->addButton(verb + " Anyway", QMessageBox::DestructiveRole);
    QPushButton* kept = box->addButton("Cancel", QMessageBox::RejectRole);
    // Return keeps the edits: losing them takes a click on the button that says so.
    box->setDefaultButton(kept);
    box->setEscapeButton(kept);
    QObject::connect(box, &QMessageBox::finished, parent,
                     [box, confirmed, anyway = std::move(anyway), cancel = std::move(cancel)] {
                         if (box->clickedButton() == confirmed)
                             anyway();
                         else if (cancel)
                             cancel();
                     });
    return present(box);
}

bool LibraryView::storePendingEdits()
{
    // The question that follows a refusal tells of it: the try raises no alert of its own.
    errorAlerts_->quietly([this] {
        stores_->flushPending();
        review_->flushPending();
        shaft_->flushPending();
        model_->flushPending();
        if (shotData_->flushPending())
            model_->reload();
    });
    return !waitingEdits().any();
}

WaitingEdits LibraryView::waitingEdits() const
{
    // A deletion whose trace is on the disk is finished by the next opening: nothing is lost.
    return {stores_->hasUnsavedEdits(), review_->isNotSaved(),   shaft_->isNotSaved(),
            model_->tagsNotSaved(),     shotData_->isNotSaved(), model_->deletionsLostAtTheEnd()};
}

void LibraryView::showPhoneSheet()
{
    auto* phoneSync = services_.phoneSync;
    if (!phoneSync)
        return;
    if (!phoneSync->presenting()) {
        if (QDialog* sheet = std::exchange(phoneSheet_, nullptr))
            sheet->close();
        return;
    }
    if (phoneSheet_)
        return;
    auto* sheet =
        new ReceiveFromPhoneView(environment_->database(), environment_->libraryRoot(), this);
    sheet->onClosed = [this, phoneSync] {
        phoneSheet_ = nullptr;
        phoneSync->setPresenting(false);
        model_->reload();
    };
    phoneSheet_ = present(sheet);
}

std::optional<ReviewUI::CoachingSheet::ClipProgress> LibraryView::clipProgress() const
{
    if (const auto& progress = faultClips_->progress())
        return ReviewUI::CoachingSheet::ClipProgress{progress->done, progress->total};
    return std::nullopt;
}

std::optional<std::string> LibraryView::clipSummary() const
{
    // A failure shows only when no summary was written.
    return faultClips_->lastSummary() ? faultClips_->lastSummary() : faultClips_->errorMessage();
}

std::string LibraryView::sheetTitle(const SwingModel::SwingRecord& swing) const
{
    const auto session = model_->session(swing.sessionID);
    return "Swing " + std::to_string(swing.ordinal + 1) + " · " + (session ? session->title : "");
}

std::optional<std::string> LibraryView::whyNoPositions(const SwingModel::SwingRecord& swing,
                                                       const std::string& consequence,
                                                       bool saysNotFound) const
{
    // The pose and the markers are those of the swing under review; another swing's say
    // nothing of this one.
    if (pose_->loadedSwingID() != swing.id || review_->loadedSwingID() != swing.id)
        return std::nullopt;
    const auto absence =
        SwingPositions::absence(pose_->track(), pose_->whyNotTrackable().has_value(),
                                impactFrame(review_->markers()), pose_->positions());
    if (!absence || (*absence == SwingPositions::Absence::notFound && !saysNotFound))
        return std::nullopt;
    return SwingPositions::sentence(*absence, consequence);
}

std::optional<SwingModel::SwingRecord> LibraryView::storedSwing(const std::string& id)
{
    try {
        if (auto swing = environment_->swings().fetch(id))
            return swing;
    } catch (const std::exception& error) {
        model_->setErrorMessage(std::string("Could not read the library: ") + failureText(error));
        return std::nullopt;
    }
    // Deleted since the library was last read (by a phone sync, say): reading it again takes
    // the swing's screen and sheets away instead of acting on a swing that is no more.
    model_->reload();
    return std::nullopt;
}

void LibraryView::showCoaching(const std::string& swingID)
{
    const auto stored = storedSwing(swingID);
    if (!stored)
        return;
    const SwingModel::SwingRecord& swing = *stored;
    if (coachingSheet_)
        coachingSheet_->close();
    coaching_->show(swing);
    coaching_->setOnSaved([this] { model_->reload(); });

    ReviewUI::CoachingSheet::Inputs inputs;
    inputs.title = sheetTitle(swing);
    inputs.report = coaching_->report();
    inputs.reportUnsaved = coaching_->isReportUnsaved();
    inputs.isAsking = coaching_->isAsking();
    inputs.errorMessage = coaching_->errorMessage();
    inputs.frameFor = [this](const SwingModel::CoachingFault& fault) {
        return Coaching::CoachingContract::frame(fault, pose_->positions());
    };
    inputs.doubtAbout = [this, view = swing.view](const SwingModel::CoachingFault& fault) {
        return coaching_->doubt(fault, view);
    };
    inputs.onSeek = [this](std::int64_t frame) {
        // The sheet closes before the player moves.
        if (QDialog* sheet = std::exchange(coachingSheet_, nullptr))
            sheet->close();
        if (auto* screen = qobject_cast<ReviewUI::PlayerView*>(detailContent_))
            screen->requestSeek(frame);
    };
    // The question carries the club, view and shot values stored when it is asked.
    inputs.onAsk = [this, swingID] {
        const auto swing = storedSwing(swingID);
        if (!swing)
            return;
        const auto& positions = pose_->positions();
        // Stills are pulled from the swing's video, at the positions of its tracked body: where
        // either is lacking, that is what the golfer hears, not a bare "no positions".
        std::optional<std::string> why;
        switch (videoPresence(*environment_, *swing)) {
        case VideoPresence::missing:
            why = "This swing's video is not in the library, so there are no stills to send. Put "
                  "the file back and select the swing again.";
            break;
        case VideoPresence::waitingForPhone:
            why = "This swing's video has not arrived from your iPhone yet, so there are no "
                  "stills to send. Choose Sync with iPhone… in the File menu to bring it over.";
            break;
        case VideoPresence::inLibrary:
            why = whyNoPositions(*swing, ", so there are no positions to send", false);
            break;
        }
        coaching_->ask(*swing, model_->session(swing->sessionID), positions, pose_->handedness(),
                       AnalysisCore::SwingTempo::measure(positions, swing->frameDuration,
                                                         pose_->topUncertainty()),
                       std::move(why));
    };
    inputs.onSaveClips = [this, swingID] {
        if (!coaching_->report())
            return;
        const auto swing = storedSwing(swingID);
        if (!swing)
            return;
        const auto session = model_->session(swing->sessionID);
        faultClips_->exportClips(*swing, *coaching_->report(), pose_->positions(),
                                 session ? std::optional(session->title) : std::nullopt);
    };
    inputs.clipProgress = clipProgress();
    inputs.clipSummary = clipSummary();
    inputs.onClose = [this] { coachingSheet_ = nullptr; };
    // The key lives in Settings: without one the sheet offers the way there, not a question
    // that cannot be asked. The keyring is asked again, as the key may have come or gone.
    AppSettings* settings = services_.settings ? services_.settings : &AppSettings::shared();
    settings->lookUpKey();
    const auto needsKey = [this, settings] {
        return coaching_->isKeyNeeded() ||
               (settings->hasLookedUpKey() && !settings->hasAnthropicKey());
    };
    inputs.needsKey = needsKey();
    inputs.helpsToAskAgain = coaching_->helpsToAskAgain();
    inputs.onOpenSettings = [this] {
        if (services_.openSettings)
            services_.openSettings();
    };
    auto* sheet = new ReviewUI::CoachingSheet(std::move(inputs), this);
    const auto keyChanged = [this, sheet, settings, needsKey] {
        // A key stored since makes a failure for want of one old news.
        if (settings->hasAnthropicKey())
            coaching_->keyStored();
        sheet->setNeedsKey(needsKey());
    };
    for (auto signal : {&AppSettings::hasAnthropicKeyChanged, &AppSettings::hasLookedUpKeyChanged})
        connect(settings, signal, sheet, keyChanged);
    connect(coaching_, &CoachingCoordinator::isKeyNeededChanged, sheet,
            [this, sheet, settings, needsKey] {
                // A key coaching found missing is missing to Settings too.
                if (coaching_->isKeyNeeded())
                    settings->lookUpKey();
                sheet->setNeedsKey(needsKey());
            });
    connect(faultClips_, &FaultClipExporter::progressChanged, sheet,
            [this, sheet] { sheet->setClipProgress(clipProgress()); });
    for (auto signal :
         {&FaultClipExporter::lastSummaryChanged, &FaultClipExporter::errorMessageChanged})
        connect(faultClips_, signal, sheet,
                [this, sheet] { sheet->setClipSummary(clipSummary()); });
    connect(coaching_, &CoachingCoordinator::reportChanged, sheet,
            [this, sheet] { sheet->setReport(coaching_->report(), coaching_->isReportUnsaved()); });
    connect(coaching_, &CoachingCoordinator::isAskingChanged, sheet,
            [this, sheet] { sheet->setAsking(coaching_->isAsking()); });
    connect(coaching_, &CoachingCoordinator::helpsToAskAgainChanged, sheet,
            [this, sheet] { sheet->setHelpsToAskAgain(coaching_->helpsToAskAgain()); });
    connect(coaching_, &CoachingCoordinator::errorMessageChanged, sheet,
            [this, sheet] { sheet->setErrorMessage(coaching_->errorMessage()); });
    coachingSheet_ = present(sheet);
}

void LibraryView::showKeyFrames(const std::string& swingID)
{
    const auto stored = storedSwing(swingID);
    if (!stored)
        return;
    const SwingModel::SwingRecord& swing = *stored;
    // A sheet still up forgets its stills as it closes, so it goes before the new load; the
    // stills start before the sheet shows them.
    if (QDialog* sheet = std::exchange(keyFrameSheet_, nullptr))
        sheet->close();
    // Without its video there is nothing to pull frames from: the sheet says why.
    ReviewUI::KeyFrameSheet::Inputs inputs;
    inputs.isWaitingForVideo = waitsForPhoneVideo(*environment_, swing);
    if (!inputs.isWaitingForVideo)
        keyFrames_->load(swing, pose_->positions());
    inputs.title = sheetTitle(swing);
    inputs.frames = keyFrames_->frames();
    inputs.isLoading = keyFrames_->isLoading();
    inputs.savedSummary = keyFrames_->lastSummary();
    inputs.onSave = [this, name = "Swing " + std::to_string(swing.ordinal + 1)] {
        keyFrames_->save(name);
    };
    inputs.onClose = [this] {
        keyFrameSheet_ = nullptr;
        keyFrames_->forget();
    };
    auto* sheet = new ReviewUI::KeyFrameSheet(std::move(inputs), this);
    sheet->setWhyNoPositions(
        whyNoPositions(swing, ", so there are no named positions to pull frames from", true));
    connect(keyFrames_, &KeyFrameCoordinator::framesChanged, sheet,
            [this, sheet] { sheet->setFrames(keyFrames_->frames()); });
    connect(keyFrames_, &KeyFrameCoordinator::isLoadingChanged, sheet,
            [this, sheet] { sheet->setLoading(keyFrames_->isLoading()); });
    connect(keyFrames_, &KeyFrameCoordinator::lastSummaryChanged, sheet,
            [this, sheet] { sheet->setSavedSummary(keyFrames_->lastSummary()); });
    keyFrameSheet_ = present(sheet);
}

void LibraryView::dragEnterEvent(QDragEnterEvent* event)
{
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void LibraryView::dropEvent(QDropEvent* event)
{
    const QList<QUrl> urls = event->mimeData()->urls();
    if (urls.isEmpty() || !offerVideo(urls.front()))
        return event->ignore();
    event->acceptProposedAction();
}

} // namespace App
