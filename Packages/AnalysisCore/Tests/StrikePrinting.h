/*
 * Lets GoogleTest print strikes and proposals field by field; it finds PrintTo by
 * argument-dependent lookup, so the overloads must stay in the namespace of the types they print.
 */
#pragma once

// Readable failure messages for the strike and proposal values.

#include "AnalysisCore/ImpactDetection.h"
#include "AnalysisCore/SwingSegmentation.h"

#include <ostream>

namespace AnalysisCore {

inline void PrintTo(const ImpactCandidate& c, std::ostream* os)
{
    *os << "{window " << c.windowIndex << ", strength " << c.strength << "}";
}

inline void PrintTo(const ProposedSwing& p, std::ostream* os)
{
    *os << "{" << p.range.lowerBound << "..." << p.range.upperBound << ", impact " << p.impactFrame
        << ", strength " << p.strength << (p.soundsLikeContact ? ", contact}" : ", mat}");
}

} // namespace AnalysisCore
