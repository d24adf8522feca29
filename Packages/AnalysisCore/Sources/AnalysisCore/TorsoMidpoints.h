#pragma once

#include "SwingModel/NormalizedPoint.h"
#include "SwingModel/PoseTrack.h"

#include <optional>

namespace AnalysisCore {

/// The midpoints of the shoulders and of the hips on one pose, in plain normalised units (no
/// aspect correction). Confidences are not looked at.
struct TorsoMidpoints {
    SwingModel::NormalizedPoint shoulders;
    SwingModel::NormalizedPoint hips;

    /// Nothing unless both shoulders and both hips are present.
    static std::optional<TorsoMidpoints> in(const SwingModel::PoseFrame& pose);

    /// The distance from the hips' midpoint to the shoulders' midpoint.
    double length() const;

    bool operator==(const TorsoMidpoints&) const = default;
};

} // namespace AnalysisCore
