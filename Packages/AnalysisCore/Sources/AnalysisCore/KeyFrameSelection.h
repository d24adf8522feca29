#pragma once

#include "AnalysisCore/PPosition.h"

#include <cstdint>
#include <string>
#include <vector>

namespace AnalysisCore {

/// The frames of a swing that show at least one of its positions, each listed once: what the
/// key-frame stills and the coaching request show.
namespace KeyFrameSelection {

struct Frame {
    std::int64_t frame = 0;
    /// The positions on this frame, in the order p1 to p10.
    std::vector<PPositionName> positions;

    std::int64_t id() const { return frame; }
    /// The positions' titles joined by " · ", e.g. "Address · Lead arm parallel, back".
    std::string title() const;
    /// The positions' raw values in upper case joined by "/", e.g. "P1/P3".
    std::string label() const;

    bool operator==(const Frame&) const = default;
};

/// The frames holding an available position, ascending. A limit above 0 and below their number
/// trims the list, keeping the impact frame: frames after impact go first, from the end, then
/// frames before it, from the start. A limit of 0 or less means no limit.
std::vector<Frame> frames(const std::vector<PPosition>& positions, std::int64_t limit);

} // namespace KeyFrameSelection

} // namespace AnalysisCore
