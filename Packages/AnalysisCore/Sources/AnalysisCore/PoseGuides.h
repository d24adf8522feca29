#pragma once

#include "AnalysisCore/GuideLayer.h"
#include "SwingModel/Annotation.h"
#include "SwingModel/PoseTrack.h"

#include <cstdint>
#include <optional>
#include <set>
#include <vector>

namespace AnalysisCore {

/// Turns a pose into the body guides drawn over the video, as plain annotations for the frame on
/// show; they are drawn like any other annotation and never stored.
namespace PoseGuides {

/// The pose the reference layers are drawn from: the address frame's pose when it has joints,
/// else the track's first pose with joints; nothing on a track without any body.
std::optional<SwingModel::PoseFrame> reference(const SwingModel::PoseTrack& track,
                                               std::optional<std::int64_t> addressFrame);

/// The guide marks of `layers` in the panel's order. Live layers are drawn from `current` on its
/// frame only; reference layers from `reference` (else from `current`) on every frame. A layer
/// with a required joint missing or too weak to draw gives nothing. Marks are identified
/// "guide-<layer>-<source frame>-<shape index>".
/// `aspectRatio` is the frame's width over its height.
std::vector<SwingModel::Annotation> marks(const SwingModel::PoseFrame& current,
                                          const std::optional<SwingModel::PoseFrame>& reference,
                                          const std::set<GuideLayer>& layers, double aspectRatio);

} // namespace PoseGuides

} // namespace AnalysisCore
