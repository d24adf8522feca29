#include "AnalysisCore/FilmstripGeometry.h"

#include <algorithm>
#include <cmath>

namespace AnalysisCore::FilmstripGeometry {

std::int64_t frame(double atFraction, const SwingModel::ClosedRange<std::int64_t>& in)
{
    const std::int64_t span = in.upperBound - in.lowerBound;
    if (span < 1 || std::isnan(atFraction))
        return in.lowerBound;
    const double offset = std::clamp(atFraction, 0.0, 1.0) * static_cast<double>(span);
    return std::min<std::int64_t>(in.lowerBound + std::llround(offset), in.upperBound);
}

double fraction(std::int64_t ofFrame, const SwingModel::ClosedRange<std::int64_t>& in)
{
    const std::int64_t span = in.upperBound - in.lowerBound;
    if (span < 1)
        return 0;
    const std::int64_t frame = std::clamp(ofFrame, in.lowerBound, in.upperBound);
    return static_cast<double>(frame - in.lowerBound) / static_cast<double>(span);
}

} // namespace AnalysisCore::FilmstripGeometry
