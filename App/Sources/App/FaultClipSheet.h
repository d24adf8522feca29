#pragma once

#include "AnalysisCore/PPosition.h"
#include "App/CoachingCoordinator.h"
#include "App/FaultClipExporter.h"
#include "ReviewUI/CoachingSheet.h"
#include "SwingModel/Records.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace App {

/// Where the coaching sheet meets the fault clip exporter: its "Save clips…" action, and the
/// clip progress and summary it shows while the exporter works, whichever swing it is open for.
namespace FaultClipSheet {

/// The line under the answer: the last summary, else the last refusal.
std::optional<std::string> summary(const FaultClipExporter& exporter);

/// Gives the sheet's inputs "Save clips…" (clips of the coordinator's report on that swing, at
/// the positions asked for when it is pressed; nothing without a report) and the exporter's
/// present progress and summary.
void offer(ReviewUI::CoachingSheet::Inputs& inputs, FaultClipExporter& exporter,
           const CoachingCoordinator& coaching, SwingModel::SwingRecord swing,
           std::function<std::vector<AnalysisCore::PPosition>()> positions,
           std::optional<std::string> sessionTitle);

/// Keeps a sheet's clip progress and summary following the exporter for the sheet's life.
void follow(ReviewUI::CoachingSheet& sheet, const FaultClipExporter& exporter);

} // namespace FaultClipSheet
} // namespace App
