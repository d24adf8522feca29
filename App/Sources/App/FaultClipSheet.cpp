/*
 * Connects the coaching sheet to the exporter in two steps. `offer` fills the inputs with the save
 * action and a snapshot of the exporter's state; `follow` then pushes later changes into the
 * sheet, and sends nothing itself until a signal arrives.
 */
#include "App/FaultClipSheet.h"

namespace App::FaultClipSheet {

namespace {

std::optional<ReviewUI::CoachingSheet::ClipProgress> progressOf(const FaultClipExporter& exporter)
{
    if (!exporter.progress())
        return std::nullopt;
    return ReviewUI::CoachingSheet::ClipProgress{exporter.progress()->done,
                                                 exporter.progress()->total};
}

} // namespace

std::optional<std::string> summary(const FaultClipExporter& exporter)
{
    return exporter.lastSummary() ? exporter.lastSummary() : exporter.errorMessage();
}

void offer(ReviewUI::CoachingSheet::Inputs& inputs, FaultClipExporter& exporter,
           const CoachingCoordinator& coaching, SwingModel::SwingRecord swing,
           std::function<std::vector<AnalysisCore::PPosition>()> positions,
           std::optional<std::string> sessionTitle)
{
    // The exporter and the coordinator are held by reference and must outlive the inputs, while
    // the swing, title and position source are owned by the closure. Report and positions are read
    // at the press, so a report that arrives after the sheet opened is still used.
    inputs.onSaveClips = [&exporter, &coaching, swing = std::move(swing),
                          positions = std::move(positions),
                          sessionTitle = std::move(sessionTitle)] {
        if (const auto& report = coaching.report())
            exporter.exportClips(swing, *report,
                                 positions ? positions() : std::vector<AnalysisCore::PPosition>{},
                                 sessionTitle);
    };
    inputs.clipProgress = progressOf(exporter);
    inputs.clipSummary = summary(exporter);
}

void follow(ReviewUI::CoachingSheet& sheet, const FaultClipExporter& exporter)
{
    const auto progress = [&sheet, &exporter] { sheet.setClipProgress(progressOf(exporter)); };
    const auto line = [&sheet, &exporter] { sheet.setClipSummary(summary(exporter)); };
    // The sheet is the context object, so Qt drops these connections when either end is destroyed.
    QObject::connect(&exporter, &FaultClipExporter::progressChanged, &sheet, progress);
    QObject::connect(&exporter, &FaultClipExporter::lastSummaryChanged, &sheet, line);
    // Summary and error share one line, so a change of either recomputes it.
    QObject::connect(&exporter, &FaultClipExporter::errorMessageChanged, &sheet, line);
}

} // namespace App::FaultClipSheet
