/*
 * Shared builders for tests that work with swing positions: one makes a frame duration, the other
 * expands a sparse map into a full list of positions.
 */
#pragma once

#include "AnalysisCore/PPosition.h"
#include "SwingModel/FrameDuration.h"

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace PositionTestSupport {

using AnalysisCore::PPosition;
using AnalysisCore::PPositionName;

// The pair must be one that make accepts, since its result is dereferenced at once.
inline SwingModel::FrameDuration fd(std::int64_t value, std::int32_t timescale)
{
    return *SwingModel::FrameDuration::make(value, timescale);
}

/// Ten positions p1 to p10: the given frames available, the rest not found.
inline std::vector<PPosition> positionsAt(const std::map<PPositionName, std::int64_t>& frames)
{
    std::vector<PPosition> out;
    // Walking the names rather than the map is what gives absent ones an entry.
    for (auto name : SwingModel::allCases<PPositionName>()) {
        if (auto it = frames.find(name); it != frames.end())
            out.push_back(PPosition::found(name, it->second));
        else
            out.push_back(PPosition::missing(name, PPosition::Reason::notFoundInThisSwing));
    }
    return out;
}

} // namespace PositionTestSupport
