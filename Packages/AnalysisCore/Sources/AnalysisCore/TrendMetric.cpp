/*
 * Writes a value through the metric's kind, with a plain fallback.
 */
#include "AnalysisCore/TrendMetric.h"

namespace AnalysisCore {

std::string TrendMetric::describe(double value) const
{
    if (kind)
        return kind->describe(value);
    return ShotFieldKind::fixed(value, 2);
}

} // namespace AnalysisCore
