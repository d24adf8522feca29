#pragma once

#include "SwingModel/PoseTrack.h"

namespace AnalysisCore {

/// Takes single-frame jitter out of a pose track before it is analysed.
namespace PoseSmoothing {

/// Each joint's x and y become the median of its value on the frames numbered one before and one
/// after and its own, when both neighbours hold that joint; neighbours always give their
/// unsmoothed values. Confidences, frame order and which joints are present do not change; a
/// track of fewer than three frames comes back as it was.
SwingModel::PoseTrack medianOfThree(const SwingModel::PoseTrack& track);

/// The same, reusing a track the caller no longer needs instead of copying it.
SwingModel::PoseTrack medianOfThree(SwingModel::PoseTrack&& track);

} // namespace PoseSmoothing

} // namespace AnalysisCore
