#pragma once

#include "AnalysisCore/PPosition.h"
#include "SwingModel/CodingDeclarations.h"
#include "SwingModel/FrameDuration.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace AnalysisCore {

/// Which frames of a swing to cut into a short clip showing one coaching fault: from the position
/// before the fault's position to the one after it, a quarter to three quarters of a second long
/// and centred on the fault's position.
namespace FaultClipWindow {

/// How far the window reaches before the first or after the last available position.
inline constexpr double edgeSeconds = 0.4;
inline constexpr double maximumSeconds = 0.75;
inline constexpr double minimumSeconds = 0.25;

using FrameRange = SwingModel::ClosedRange<std::int64_t>;

/// Frames of the swing (0 is its first) around the first available position named `around`;
/// nothing when the swing has no frames or that position is missing or unavailable.
std::optional<FrameRange> frames(PPositionName around, const std::vector<PPosition>& positions,
                                 std::int64_t frameCount,
                                 const SwingModel::FrameDuration& frameDuration);

/// At most the maximum number of frames of `range`, centred on `around` where the range allows.
FrameRange narrow(const FrameRange& range, std::int64_t around,
                  const SwingModel::FrameDuration& frameDuration);

} // namespace FaultClipWindow

} // namespace AnalysisCore
