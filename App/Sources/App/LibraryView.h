#pragma once

#include "App/PhoneVideo.h"
#include "App/ShellServices.h"
#include "App/WaitingEdits.h"
#include "Coaching/CoachingContract.h"
#include "ReviewUI/CoachingSheet.h"
#include "ReviewUI/SessionSummaryView.h"
#include "ReviewUI/SwingProgressView.h"
#include "SwingModel/SwingToImport.h"

#include <QPointer>
#include <QWidget>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

class QAction;
class QDialog;
class QMessageBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QToolBar;
class QUrl;

namespace ReviewUI {
class LibraryHousekeepingNotice;
class LibrarySidebar;
} // namespace ReviewUI

namespace App {

class AlertQueue;
class RefusalAlerts;
class AnnotationStores;
class CoachingCoordinator;
class DatasetExporter;
class ExportCoordinator;
class FaultClipExporter;
class ImpactBackfill;
class ImpactCalibration;
class ShotDataCoordinator;
class SimProfileCoordinator;
class KeyFrameCoordinator;
class SessionSummaryCoordinator;
class BackgroundJob;
class PoseCoordinator;
class ShaftCoordinator;
class SwingReviewModel;
class KeptLibraries;
class LibraryViewModel;
class ReloadThrottle;
class SessionAnalysis;

/// The open library's window content: the toolbar with "Import…" and the status of the running
/// import or analysis, the sidebar beside the detail column (with the kept-libraries notice on
/// top), and everything the window presents: the import sheet, the archive confirmation, the
/// phone sheet and the alerts. Every control forwards to a coordinator; the window owns the
/// coordinators for its life.
class LibraryView : public QWidget {
    Q_OBJECT
public:
    /// Builds the import sheet for a video; `onImport` takes the title and chosen swings,
    /// `onCancel` closes it.
    using ImportSheetFactory = std::function<QDialog*(
        const std::filesystem::path& video,
        std::function<void(const std::string& title, std::vector<SwingModel::SwingToImport> swings)>
            onImport,
        std::function<void()> onCancel, QWidget* parent)>;

    /// Requires `AppEnvironment::current()`.
    explicit LibraryView(const ShellServices& services, QWidget* parent = nullptr);
    ~LibraryView() override;

    LibraryViewModel& model() { return *model_; }
    SessionAnalysis& analysis() { return *analysis_; }
    KeptLibraries& keptLibraries() { return *kept_; }
    SwingReviewModel& review() { return *review_; }
    PoseCoordinator& pose() { return *pose_; }
    ShaftCoordinator& shaft() { return *shaft_; }
    AnnotationStores& annotationStores() { return *stores_; }
    CoachingCoordinator& coaching() { return *coaching_; }
    /// Tries once more every drawing, marker, shaft, tag and shot value the library has not
    /// stored yet; whether all are stored now. Quitting and replacing the library ask first
    /// when not.
    bool storePendingEdits();
    /// The kinds of edits the library has not stored yet, over every swing.
    WaitingEdits waitingEdits() const;
    /// Asks before `doing` ("quit") loses the edits the library still refuses, naming the kinds
    /// that wait: "<verb> without your changes?", with "<verb> Anyway", which runs `anyway` once
    /// the alert has gone, and "Cancel" (Return and Escape), which runs `cancel`.
    static QMessageBox* askToLoseRefusedEdits(QWidget* parent, const WaitingEdits& waiting,
                                              const QString& verb, const QString& doing,
                                              const char* objectName, std::function<void()> anyway,
                                              std::function<void()> cancel = {});
    /// The "Something went wrong" alerts of every coordinator's failures.
    AlertQueue& errorAlerts() { return *errorAlerts_; }
    /// What the detail column shows now.
    QWidget* detail() const { return detailContent_; }

    /// The video waiting in the import sheet.
    const std::optional<std::filesystem::path>& importURL() const { return importURL_; }
    /// Offers a video to the import road: refused (false) unless it is a local regular file
    /// and no import runs; otherwise the import sheet opens on it.
    bool offerVideo(const QUrl& url);
    /// "Import…": the video chooser, then the import sheet.
    void pickVideo();

    bool canImport() const { return static_cast<bool>(importSheetFactory_); }
    /// Replaces the import sheet (tests answer it themselves).
    void setImportSheetFactory(ImportSheetFactory factory);
    ReviewUI::LibrarySidebar& sidebar() { return *sidebar_; }

    /// Sheets and alerts are window-modal over the library window, opened without a nested
    /// event loop, and gone once closed.
    template <class Sheet> static Sheet* present(Sheet* sheet)
    {
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        sheet->setWindowModality(Qt::WindowModal);
        sheet->open();
        return sheet;
    }

signals:
    /// The detail column shows another kind of screen.
    void detailChanged();

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    QWidget* buildToolbar();
    QWidget* statusItem(const QString& what, const QString& button, const char* buttonName,
                        std::function<void()> action, QProgressBar*& bar, QLabel*& text);
    void startUp();
    void refreshStatus();
    void refreshDetail();
    /// Makes every screen, sheet and background job reading the swings' movies let go of them,
    /// and calls `released` from the event loop once the last has (at once when none reads).
    void releaseMedia(const std::set<std::string>& swingIDs, std::function<void()> released);
    void refreshNotice();
    void setImportURL(std::optional<std::filesystem::path> url);
    void showLibraryAlert();
    void showPendingImport();
    void showPhoneSheet();
    /// The swing as the library stores it now. Nothing when it is gone (the library is read
    /// again, so its screen goes too) or cannot be read (the window's alert says why).
    std::optional<SwingModel::SwingRecord> storedSwing(const std::string& id);
    /// The review screen's commands, each on the swing as stored when it runs.
    void showCoaching(const std::string& swingID);
    void showKeyFrames(const std::string& swingID);
    void showExport(const std::string& swingID);
    void showComparisonPicker(const std::string& subjectID);
    void showComparison(const std::string& leftID, const std::string& rightID);
    QWidget* makeSummaryScreen(const SwingModel::SessionRecord& session);
    QWidget* makeProgressScreen();
    ReviewUI::SwingProgressView::Inputs progressInputs();
    ReviewUI::SessionSummaryView::Inputs summaryInputs(const SwingModel::SessionRecord& session);
    /// The session's loaded swings; none when it has no entry.
    std::vector<SwingModel::SwingRecord> swingsOf(const std::string& sessionID) const;
    /// The shot columns' means and ranges and the tempo spread, as a session ask sends them.
    std::vector<Coaching::CoachingContract::Measurement> sessionMeasurements() const;
    std::optional<ReviewUI::CoachingSheet::ClipProgress> clipProgress() const;
    /// What the running swing export waits for before it can start, in a sentence; nothing
    /// while it does not wait.
    std::optional<std::string> exportWaitsFor() const;
    std::optional<std::string> clipSummary() const;
    /// "Swing <n> · <session title>".
    std::string sheetTitle(const SwingModel::SwingRecord& swing) const;
    /// Why the swing under review has no key position to work from, in a sentence built on
    /// `consequence` (", so there are no positions to send"); nothing when it has one, or when
    /// it is tracked and marked and `saysNotFound` is false.
    std::optional<std::string> whyNoPositions(const SwingModel::SwingRecord& swing,
                                              const std::string& consequence,
                                              bool saysNotFound) const;

    ShellServices services_;
    std::shared_ptr<AppEnvironment> environment_;
    LibraryViewModel* model_ = nullptr;
    SwingReviewModel* review_ = nullptr;
    AnnotationStores* stores_ = nullptr;
    PoseCoordinator* pose_ = nullptr;
    ShaftCoordinator* shaft_ = nullptr;
    CoachingCoordinator* coaching_ = nullptr;
    ExportCoordinator* exporter_ = nullptr;
    FaultClipExporter* faultClips_ = nullptr;
    SessionSummaryCoordinator* summary_ = nullptr;
    ImpactBackfill* impactBackfill_ = nullptr;
    ImpactCalibration* calibration_ = nullptr;
    SimProfileCoordinator* simProfile_ = nullptr;
    ShotDataCoordinator* shotData_ = nullptr;
    KeyFrameCoordinator* keyFrames_ = nullptr;
    SessionAnalysis* analysis_ = nullptr;
    KeptLibraries* kept_ = nullptr;
    BackgroundJob* normalizer_ = nullptr;
    ReloadThrottle* analysisReload_ = nullptr;
    ImportSheetFactory importSheetFactory_;
    std::optional<std::filesystem::path> importURL_;
    bool dismissedHousekeeping_ = false;

    ReviewUI::LibrarySidebar* sidebar_ = nullptr;
    QAction* importAction_ = nullptr;
    QWidget* analysisStatus_ = nullptr;
    QAction* analysisStatusAction_ = nullptr;
    QProgressBar* analysisBar_ = nullptr;
    QLabel* analysisText_ = nullptr;
    QWidget* importStatus_ = nullptr;
    QAction* importStatusAction_ = nullptr;
    QProgressBar* importBar_ = nullptr;
    QLabel* importText_ = nullptr;
    QAction* archiveStatusAction_ = nullptr;
    QProgressBar* archiveBar_ = nullptr;
    QLabel* archiveText_ = nullptr;
    QAction* libraryArchiveStatusAction_ = nullptr;
    QProgressBar* libraryArchiveBar_ = nullptr;
    QLabel* libraryArchiveText_ = nullptr;
    QPushButton* libraryArchiveButton_ = nullptr;
    /// The archive's status last shown, and whether its outcome was dismissed since.
    std::optional<std::string> libraryArchiveSaid_;
    bool libraryArchiveDismissed_ = false;
    ReviewUI::LibraryHousekeepingNotice* notice_ = nullptr;
    QWidget* noticeBlock_ = nullptr;
    QStackedWidget* detail_ = nullptr;
    QWidget* detailContent_ = nullptr;
    /// The swing or session the screen in the column shows.
    std::optional<std::string> reviewedSwingID_;
    /// Where that swing's video stood when its screen was made.
    VideoPresence reviewedVideo_ = VideoPresence::inLibrary;
    std::optional<std::string> summarisedSessionID_;
    /// The trends' choices, kept while the window lives.
    std::string trendMetricID_;
    std::optional<SwingModel::Club> trendClub_;
    QDialog* importSheet_ = nullptr;
    /// What the window alerted of refused edits, shared by every coordinator that keeps them.
    std::shared_ptr<RefusalAlerts> refusalAlerts_;
    std::unique_ptr<AlertQueue> errorAlerts_;
    std::unique_ptr<AlertQueue> libraryAlerts_;
    QDialog* confirmation_ = nullptr;
    QDialog* phoneSheet_ = nullptr;
    QDialog* coachingSheet_ = nullptr;
    QDialog* keyFrameSheet_ = nullptr;
    QDialog* exportSheet_ = nullptr;
    /// The comparison picker, then the comparison it hands over to.
    QDialog* comparisonSheet_ = nullptr;
    /// Screens and sheets taken off the window, until their deferred deletion.
    std::vector<QPointer<QWidget>> retired_;
};

} // namespace App
