#pragma once

#include "SwingModel/NormalizedRect.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace AnalysisCore {

/// Judges from the boxes of a launch monitor's numbers whether the camera shows them at a
/// readable size, with one sentence of advice for the golfer.
namespace FramingCheck {

struct Verdict {
    /// Ordered by raw value: notFound < unreadable < marginal < good.
    enum class Quality : int { notFound = 0, unreadable = 1, marginal = 2, good = 3 };

    /// The number of boxes judged; 0 when nothing was found.
    std::int64_t fieldCount = 0;
    /// The estimated text height in pixels, unrounded; absent when nothing was found.
    std::optional<double> textPixels;
    Quality quality = Quality::notFound;
    std::string advice;

    bool operator==(const Verdict&) const = default;
};

/// `tiles` are padded field boxes as field detection gives them (grown by 0.35 of their size on
/// each side), in whole-frame coordinates; `frameHeight` is in pixels.
Verdict check(const std::vector<SwingModel::NormalizedRect>& tiles, std::int64_t frameHeight);

} // namespace FramingCheck
} // namespace AnalysisCore
