#pragma once

#include "SwingModel/CodingDeclarations.h"

#include <cstdint>

namespace AnalysisCore {

/// Maps between frames and positions along the filmstrip.
namespace FilmstripGeometry {

/// The frame at a fraction (clamped to 0...1) of the range, halves away from zero; the lower
/// bound for a range under one frame long or a fraction that is not a number.
std::int64_t frame(double atFraction, const SwingModel::ClosedRange<std::int64_t>& in);

/// Where a frame (clamped to the range) lies along it, from 0 to 1; 0 for a range under one
/// frame long.
double fraction(std::int64_t ofFrame, const SwingModel::ClosedRange<std::int64_t>& in);

} // namespace FilmstripGeometry
} // namespace AnalysisCore
