#pragma once

#include "AnalysisCore/Handedness.h"
#include "SwingModel/NormalizedPoint.h"
#include "SwingModel/PoseTrack.h"
#include "SwingModel/ShaftPlacement.h"

#include <cstdint>
#include <map>
#include <vector>

namespace AnalysisCore {

/// Proposes a shaft on every frame where both wrists are seen: the grip between the wrists, the
/// direction and length carried over from the user's own placements. Made in the order
/// `anchors`, `grips`, `placements`.
namespace ShaftSuggestion {

/// The direction and length of one drawn shaft, measured on the picture.
struct Anchor {
    std::int64_t frame = 0;
    /// Degrees of atan2(dy, dx) from grip to head, -180 to 180, x scaled by the aspect ratio.
    double angle = 0;
    /// Grip to head in frame heights.
    double length = 0;

    bool operator==(const Anchor&) const = default;
};

/// Frame number to grip point.
using Grips = std::map<std::int64_t, SwingModel::NormalizedPoint>;

/// For each frame from 0 to `frameCount` - 1 whose pose has both wrists with a confidence of at
/// least `minimumConfidence`: the midpoint of the wrists.
Grips grips(const SwingModel::PoseTrack& from, Handedness hand, std::int64_t frameCount,
            double minimumConfidence);

/// One anchor per drawn (not suggested) placement, in the given order.
std::vector<Anchor> anchors(const std::vector<SwingModel::ShaftPlacement>& from,
                            double aspectRatio);

/// A suggested placement for every grip frame, ascending, anchored frames included: angle and
/// length are blended between the nearest anchors (the angle along the shorter arc) and held
/// beyond the first and last. Empty without anchors or with an aspect ratio that is not
/// positive.
std::vector<SwingModel::ShaftPlacement> placements(const std::vector<Anchor>& anchors,
                                                   const Grips& grips, double aspectRatio);

} // namespace ShaftSuggestion

} // namespace AnalysisCore
