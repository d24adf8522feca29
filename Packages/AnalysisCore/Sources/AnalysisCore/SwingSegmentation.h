#pragma once

#include "SwingModel/CodingDeclarations.h"

#include <cstdint>
#include <vector>

namespace AnalysisCore {

/// A strike placed on a video frame of the recording.
struct ImpactAtFrame {
    std::int64_t frame = 0;
    /// Peak over background, from the strike detector.
    double strength = 0;
    /// From `ContactBrightness::brightness`.
    double brightness = 0;
    bool operator==(const ImpactAtFrame&) const = default;
};

/// One swing offered to the user: a frame range of the recording around a strike.
struct ProposedSwing {
    /// First...last frame of the recording; always holds `impactFrame`.
    SwingModel::ClosedRange<std::int64_t> range;
    std::int64_t impactFrame = 0;
    double strength = 0;
    bool soundsLikeContact = false;
    bool operator==(const ProposedSwing&) const = default;
};

/// Cuts a recording into one proposed swing per strike.
namespace SwingSegmentation {

/// How much of the recording a proposal takes around its strike.
struct Window {
    double beforeSeconds = 0;
    double afterSeconds = 0;
    bool operator==(const Window&) const = default;
};

/// What the import passes: 1.5 s before the strike and 1.0 s after it.
inline constexpr Window importWindow{1.5, 1.0};

/// Proposals sorted by frame for the strikes inside the recording (given in any order), their
/// ranges trimmed so that neighbours do not overlap. Negative or non-numeric window lengths
/// count as 0 so that a proposal always holds its strike.
std::vector<ProposedSwing> ranges(const std::vector<ImpactAtFrame>& strikes,
                                  std::int64_t frameCount, double framesPerSecond,
                                  const Window& window);

} // namespace SwingSegmentation
} // namespace AnalysisCore
