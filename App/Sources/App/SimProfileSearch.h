#pragma once

#include "AnalysisCore/PanelFieldDetector.h"
#include "SwingModel/SimProfile.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace App {

/// Where the search for a simulator screen's numbers looks, and the draft fields it proposes.
namespace SimProfileSearch {

/// The frame the search centres on: 120 frames before the swing's "Impact" marker (not below
/// 0), or frame 40 when it has none.
std::int64_t centre(std::optional<std::int64_t> impactMarkerFrame);

/// Up to five frames around `around`, `frameCount` / 60 apart (1 below 60 frames), in the
/// order -2…2 steps, those inside the clip; `around` alone when none is.
std::vector<std::int64_t> frames(std::int64_t around, std::int64_t frameCount);

/// One draft field per detected field, in order: a new identifier, the caption as its name or
/// the placeholder of its position, its unit, stored shape and box.
std::vector<SwingModel::SimField>
draftFields(const std::vector<AnalysisCore::DetectedField>& detected);

/// The detection settings the search uses.
inline constexpr AnalysisCore::PanelFieldDetector::Settings detectorSettings{0.6, 0.5, 0.35, 2};

} // namespace SimProfileSearch

} // namespace App
