/*
 * Converts a strike's window index to seconds and pads it: index 200 of 10 ms windows is 2 s,
 * before the padding.
 */
#include "AnalysisCore/SwingWindow.h"

namespace AnalysisCore::SwingWindow {

Seconds range(std::int64_t strikeAtWindow, double windowMilliseconds,
              const SwingSegmentation::Window& window)
{
    const double t = windowMilliseconds * static_cast<double>(strikeAtWindow) / 1000;
    const double start = t - window.beforeSeconds;
    return {start < 0 ? 0 : start, t + window.afterSeconds};
}

} // namespace AnalysisCore::SwingWindow
