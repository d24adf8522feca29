#pragma once

#include "SwingModel/NormalizedPoint.h"
#include "SwingModel/PoseTrack.h"

#include <optional>

namespace AnalysisCore {

/// Lays a second golfer's skeleton (the ghost) over the first's: the caller's scale and the shift
/// that puts the ghost's hip centre on the reference's hip centre.
struct PoseRegistration {
    /// The least confidence a hip needs to be used.
    static constexpr double minimumConfidence = 0.5;

    double scale = 1;
    double dx = 0;
    double dy = 0;

    SwingModel::NormalizedPoint apply(const SwingModel::NormalizedPoint& point) const
    {
        return {point.x * scale + dx, point.y * scale + dy};
    }

    /// Nothing when either pose lacks a confident hip or the scale is not above 0.
    static std::optional<PoseRegistration> between(const SwingModel::PoseFrame& reference,
                                                   const SwingModel::PoseFrame& ghost,
                                                   double scale);

    bool operator==(const PoseRegistration&) const = default;
};

} // namespace AnalysisCore
