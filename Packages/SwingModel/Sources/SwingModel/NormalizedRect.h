#pragma once

#include "SwingModel/CodingDeclarations.h"
#include "SwingModel/NormalizedPoint.h"

#include <optional>

namespace SwingModel {

/// A region of the frame in the units of `NormalizedPoint`. `make` requires positive sides;
/// decoding does not, so a stored degenerate rectangle reads back unchanged.
struct NormalizedRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    static std::optional<NormalizedRect> make(double x, double y, double width, double height);
    /// The rectangle spanned by two corners in any order; nothing when they share an x or a y.
    static std::optional<NormalizedRect> spanning(NormalizedPoint from, NormalizedPoint to);

    double maxX() const { return x + width; }
    double maxY() const { return y + height; }

    bool operator==(const NormalizedRect&) const = default;
};

template <> struct Coding<NormalizedRect> {
    static Json encode(const NormalizedRect& r);
    static NormalizedRect decode(const Decoder& d);
};

} // namespace SwingModel
