#pragma once

#include "App/AppEnvironment.h"
#include "App/Coordinator.h"
#include "ReviewUI/ExportSource.h"
#include "SwingModel/Annotation.h"
#include "SwingModel/Records.h"
#include "ZuruvEri/ExportOptions.h"
#include "ZuruvEri/OverlayLayer.h"

#include <atomic>
#include <filesystem>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

namespace App {

/// Exports one swing as a movie with its annotations burned in: decides whether the session's
/// original video or the swing's proxy is read, asks where to save, rasterises the drawings and
/// runs the clip exporter as its task, publishing progress, the saved file or the failure for
/// the export sheet. The main window owns one. GUI thread only.
class ExportCoordinator : public Coordinator {
    Q_OBJECT
public:
    /// Which file an export reads and why.
    struct Resolution {
        std::filesystem::path url;
        bool isOriginal = false;
        ReviewUI::ExportSource state = ReviewUI::ExportSource::proxyBecauseOriginalMissing;
        bool operator==(const Resolution&) const = default;
    };

    /// What the coordinator needs of the desktop; the shell fills the dialog, tests replace all
    /// of it.
    struct Services {
        /// The save dialog (QuickTime movie, prompt "Export") proposing this file name; nothing
        /// when the user cancels.
        std::function<std::optional<std::filesystem::path>(const std::string& proposedName)>
            chooseDestination;
        /// Shows a file in the file manager.
        std::function<void(const std::filesystem::path&)> reveal;
        /// The file manager through `xdg-open`; the dialog is left empty for the shell to fill.
        static Services standard();
    };

    /// Throws std::logic_error without an open library.
    explicit ExportCoordinator(
        Services services, std::shared_ptr<AppEnvironment> environment = AppEnvironment::current(),
        QObject* parent = nullptr);
    ~ExportCoordinator() override;

    /// Nothing while no export runs; then the fraction written, 0 to 1.
    const std::optional<double>& progress() const { return progress_; }
    /// The running export waits for another media job (an import, a tracking) to finish before
    /// it can start.
    bool isWaiting() const { return isWaiting_; }
    /// The file of the last successful export, until `cancel()` or the next export.
    const std::optional<std::filesystem::path>& completedURL() const { return completedURL_; }
    /// The last failure, until the next export starts.
    const std::optional<std::string>& errorMessage() const { return errorMessage_; }
    /// Which media an export of the swing the sheet is open for reads; nothing until known.
    const std::optional<ReviewUI::ExportSource>& resolvedSource() const { return resolvedSource_; }

    /// Decides which file an export of the swing reads: the verified original among the places
    /// the session's source may be now, else the proxy. A verified original found through a live
    /// bookmark gives a session without a fingerprint its fingerprint. Blocks while candidates
    /// are probed: call it off the GUI thread. Never throws: once `stop` is requested the
    /// candidates are read no further and the proxy is answered, for a caller that stops too.
    Resolution resolveSource(const SwingModel::SwingRecord& swing, std::stop_token stop = {}) const;

    /// The sheet opened for this swing: forgets another swing's source and resolves this one's
    /// off the GUI thread.
    void refreshResolvedSource(const SwingModel::SwingRecord& swing);

    /// Asks where to save "Swing <n>.mov"; when confirmed, rasterises the annotations and starts
    /// the export. The sheet starts no second export while one runs.
    void exportSwing(const SwingModel::SwingRecord& swing,
                     const std::vector<SwingModel::Annotation>& annotations,
                     const ZuruvEri::ExportOptions& options);
    /// Shows the completed file in the file manager.
    void reveal();
    /// Stops a running export (its partial file is removed) and forgets the completed one.
    void cancel();

    /// The annotations as the clip exporter's overlay pictures, at the export's pixel size.
    static std::vector<ZuruvEri::OverlayLayer>
    overlayLayers(const SwingModel::SwingRecord& swing,
                  const std::vector<SwingModel::Annotation>& annotations,
                  const ZuruvEri::ExportOptions& options);

signals:
    void progressChanged();
    void isWaitingChanged();
    void completedURLChanged();
    void errorMessageChanged();
    void resolvedSourceChanged();

private:
    void setResolvedSource(const std::string& swingID, ReviewUI::ExportSource source);

    Services services_;
    std::shared_ptr<AppEnvironment> environment_;
    std::optional<double> progress_;
    bool isWaiting_ = false;
    std::optional<std::filesystem::path> completedURL_;
    std::optional<std::string> errorMessage_;
    std::optional<ReviewUI::ExportSource> resolvedSource_;
    /// The swing the sheet is open for; only its resolutions are shown.
    std::string sheetSwingID_;
    struct SideResolution {
        std::shared_ptr<std::atomic<bool>> finished;
        std::jthread worker;
    };
    // Resolutions run beside the export task, which they must not cancel; joined on deletion.
    std::list<SideResolution> resolutions_;
};

} // namespace App
