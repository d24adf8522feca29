#include "AnalysisCore/ScrubAccumulator.h"

#include <cmath>
#include <limits>

namespace AnalysisCore {

std::int64_t ScrubAccumulator::frames(double forDelta, double pointsPerFrame)
{
    if (!(pointsPerFrame > 0) || !std::isfinite(forDelta))
        return 0;
    const double t = forDelta / pointsPerFrame + remainder_;
    // Beyond what 64 bits hold (only from a tiny pointsPerFrame) the movement saturates and
    // no fraction is worth carrying.
    if (!(std::fabs(t) < 0x1p63)) {
        remainder_ = 0;
        return t < 0 ? std::numeric_limits<std::int64_t>::min()
                     : std::numeric_limits<std::int64_t>::max();
    }
    const double whole = std::trunc(t);
    remainder_ = t - whole;
    return static_cast<std::int64_t>(whole);
}

} // namespace AnalysisCore
