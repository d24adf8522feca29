#pragma once

#include "SwingModel/NormalizedPoint.h"

namespace SwingModel {

/// One point of a motion mask and how strongly it changed between two frames. Not coded.
struct MovedPoint {
    NormalizedPoint point;
    double magnitude = 0;
    bool operator==(const MovedPoint&) const = default;
};

} // namespace SwingModel
