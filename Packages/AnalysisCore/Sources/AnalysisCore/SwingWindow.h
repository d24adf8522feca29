#pragma once

#include "AnalysisCore/SwingSegmentation.h"

#include <cstdint>

namespace AnalysisCore {

/// The seconds of a swing around a strike window.
namespace SwingWindow {

struct Seconds {
    double startSeconds = 0;
    double endSeconds = 0;
    bool operator==(const Seconds&) const = default;
};

/// From `beforeSeconds` ahead of the strike (not before 0) to `afterSeconds` after it (not
/// bounded by the recording's length).
Seconds range(std::int64_t strikeAtWindow, double windowMilliseconds,
              const SwingSegmentation::Window& window);

} // namespace SwingWindow
} // namespace AnalysisCore
