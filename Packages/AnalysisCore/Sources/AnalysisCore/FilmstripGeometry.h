#pragma once

#include "SwingModel/CodingDeclarations.h"

#include <cstdint>

namespace AnalysisCore {

/// Maps between frames and the pixel columns of a filmstrip that shows a range of frames: each
/// frame of the range has an equal share of the strip's width, the range's first frame at the
/// left edge and its last at the right. A column shows, and a press on it asks for, the frame
/// whose share holds the column's middle, so what is drawn and what is pressed cannot disagree.
namespace FilmstripGeometry {

/// The columns of a strip that show one frame: `first` to one before `end`. Empty where the
/// frame's share is narrower than a column and holds no column's middle.
struct Columns {
    std::int64_t first = 0;
    std::int64_t end = 0;

    bool empty() const { return end <= first; }
    /// Where a line marking the frame stands: the middle of its columns, inside its share.
    /// Summed in 128 bits, where columns near either end of 64 bits cannot wrap, and rounded
    /// once.
    double middle() const { return static_cast<double>(static_cast<__int128>(first) + end) / 2; }
    bool operator==(const Columns&) const = default;
};

/// The frame shown at `atColumn` of a strip `columns` wide. Before the strip is the range's
/// first frame and after it the last, even where a strip narrower than the range has frames
/// shows them in no column; the first frame when the strip has no columns.
std::int64_t frame(std::int64_t atColumn, std::int64_t columns,
                   const SwingModel::ClosedRange<std::int64_t>& in);

/// Exactly the columns of a strip `columns` wide at which `frame(atColumn:...)` gives `ofFrame`
/// (clamped into the range).
Columns columns(std::int64_t ofFrame, std::int64_t columns,
                const SwingModel::ClosedRange<std::int64_t>& in);

} // namespace FilmstripGeometry
} // namespace AnalysisCore
