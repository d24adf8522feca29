#pragma once

#include "AnalysisCore/PPosition.h"
#include "SwingModel/FrameDuration.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace AnalysisCore {

namespace PPositionDetection {
struct Analysis;
}

/// The timing of one swing: backswing (address to top), downswing (top to impact) and their
/// ratio, with the range of ratios the uncertain top of the backswing allows.
struct SwingTempo {
    std::int64_t backswingFrames = 0;
    std::int64_t downswingFrames = 0;
    double backswingSeconds = 0;
    double downswingSeconds = 0;
    /// Address to impact.
    double totalSeconds = 0;
    double ratio = 0;
    double ratioLowerBound = 0;
    double ratioUpperBound = 0;

    /// From the first p1, p4 and p7 of a swing's positions; nothing when one of them is missing
    /// or unavailable.
    static std::optional<SwingTempo> measure(const std::vector<PPosition>& positions,
                                             const SwingModel::FrameDuration& frameDuration,
                                             std::int64_t topUncertainty);

    /// From an analysis's positions and its top uncertainty.
    static std::optional<SwingTempo> measure(const PPositionDetection::Analysis& analysis,
                                             const SwingModel::FrameDuration& frameDuration);

    /// From the three frames. A top uncertainty below 1 counts as 1. Nothing when the backswing
    /// or downswing is too short for the uncertainty to leave a positive, finite range.
    static std::optional<SwingTempo> measure(std::int64_t p1, std::int64_t p4, std::int64_t p7,
                                             const SwingModel::FrameDuration& frameDuration,
                                             std::int64_t topUncertainty);

    bool operator==(const SwingTempo&) const = default;
};

} // namespace AnalysisCore
