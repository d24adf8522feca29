#pragma once

#include "SwingModel/NormalizedRect.h"

#include <optional>
#include <vector>

namespace AnalysisCore {

/// How much two boxes of a launch-monitor screen cover each other: their intersection area over
/// the smaller of their areas, so a small box inside a large one overlaps it fully. Nothing when
/// they do not intersect with a positive area (boxes that only touch, or an empty box).
std::optional<double> boxOverlap(const SwingModel::NormalizedRect& a,
                                 const SwingModel::NormalizedRect& b);

/// The smallest rectangle holding all `rects`; nothing for none, or when it has no area.
std::optional<SwingModel::NormalizedRect>
boxUnion(const std::vector<SwingModel::NormalizedRect>& rects);

} // namespace AnalysisCore
