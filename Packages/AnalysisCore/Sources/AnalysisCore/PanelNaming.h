#pragma once

#include "SwingModel/DisplaySize.h"
#include "SwingModel/Records.h"
#include "SwingModel/SimProfile.h"

#include <optional>
#include <string>
#include <vector>

namespace AnalysisCore {

/// Names newly detected screen fields after the layout of an earlier session filmed in front of
/// the same screen, newest session first.
namespace PanelNaming {

/// The fields named from the first donor layout that matches them, or nothing. Donors are the
/// other sessions' non-empty layouts of the same aspect ratio (within 0.01) with at least one
/// named field, newest `createdAt` first.
std::optional<std::vector<SwingModel::SimField>>
inherited(const std::vector<SwingModel::SimField>& fields, const SwingModel::DisplaySize& size,
          const std::optional<std::string>& excluding,
          const std::vector<SwingModel::SessionRecord>& sessions);

} // namespace PanelNaming
} // namespace AnalysisCore
