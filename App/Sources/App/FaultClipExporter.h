#pragma once

#include "AnalysisCore/PPosition.h"
#include "App/AppEnvironment.h"
#include "App/Coordinator.h"
#include "App/DoneOfTotal.h"
#include "SwingModel/CoachingReport.h"
#include "SwingModel/CodingDeclarations.h"
#include "SwingModel/Records.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace App {

/// Writes one short clip per fault of a swing's coaching report, each cut from the swing's proxy
/// around the key position where the fault shows, at a quarter of real speed, looped three
/// times, 720 pixels on its short side and silent. The main window owns one; the coaching sheet
/// shows its progress and summary. GUI thread only; the clips are written by its task, one after
/// another.
class FaultClipExporter : public Coordinator {
    Q_OBJECT
public:
    /// Clips attempted of the clips to write.
    using Progress = DoneOfTotal;

    /// One clip to write: the fault and the swing frames around its position.
    struct Job {
        SwingModel::CoachingFault fault;
        SwingModel::ClosedRange<std::int64_t> frames;
        bool operator==(const Job&) const = default;
    };

    /// The folder dialog (folders only, new folders allowed, prompt "Save Clips"); nothing when
    /// the user cancels.
    using FolderChooser = std::function<std::optional<std::filesystem::path>()>;

    /// Throws std::logic_error without an open library.
    explicit FaultClipExporter(
        FolderChooser chooseFolder,
        std::shared_ptr<AppEnvironment> environment = AppEnvironment::current(),
        QObject* parent = nullptr);

    const std::optional<Progress>& progress() const { return progress_; }
    const std::optional<std::string>& lastSummary() const { return lastSummary_; }
    const std::optional<std::string>& errorMessage() const { return errorMessage_; }

    /// Makes the jobs, asks for a folder and writes the clips in the task. Ignored while an
    /// export runs.
    void exportClips(const SwingModel::SwingRecord& swing, const SwingModel::CoachingReport& report,
                     const std::vector<AnalysisCore::PPosition>& positions,
                     const std::optional<std::string>& sessionTitle);

    /// The faults that point at a position the swing found, most severe first, with their
    /// frames.
    static std::vector<Job> jobs(const SwingModel::SwingRecord& swing,
                                 const SwingModel::CoachingReport& report,
                                 const std::vector<AnalysisCore::PPosition>& positions);

    /// "<session title>-Swing <n>" (or "Swing <n>" without a title), "-", the fault's slug,
    /// ".mov"; every part made safe as one file name of at most 255 bytes.
    static std::string fileName(const SwingModel::SwingRecord& swing,
                                const std::optional<std::string>& sessionTitle,
                                const SwingModel::CoachingFault& fault);

    /// The position in upper case and the fault's identity, joined by "-".
    static std::string slug(const SwingModel::CoachingFault& fault);

signals:
    void progressChanged();
    void lastSummaryChanged();
    void errorMessageChanged();

private:
    FolderChooser chooseFolder_;
    std::shared_ptr<AppEnvironment> environment_;
    std::optional<Progress> progress_;
    std::optional<std::string> lastSummary_;
    std::optional<std::string> errorMessage_;
};

} // namespace App
