#pragma once

namespace AnalysisCore {

/// A point in view coordinates, y growing downward.
struct PlainPoint {
    double x = 0;
    double y = 0;
    bool operator==(const PlainPoint&) const = default;
};

/// A rectangle in view coordinates, y growing downward.
struct PlainRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    double maxX() const { return x + width; }
    double maxY() const { return y + height; }
    bool operator==(const PlainRect&) const = default;
};

} // namespace AnalysisCore
