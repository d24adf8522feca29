#pragma once

#include "SwingModel/NormalizedRect.h"

#include <string>

namespace AnalysisCore {

/// One piece of text that text recognition found on one frame, its box in whole-frame
/// coordinates with the origin at the top left.
struct TextObservation {
    /// As the recognizer gave it.
    std::string text;
    SwingModel::NormalizedRect rect;
    /// 0 to 1.
    double confidence = 0;

    bool operator==(const TextObservation&) const = default;
};

} // namespace AnalysisCore
