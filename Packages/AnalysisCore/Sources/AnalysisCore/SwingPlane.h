#pragma once

#include "SwingModel/NormalizedPoint.h"
#include "SwingModel/ShaftPlacement.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace AnalysisCore {

/// The club shaft on any frame between the frames the user drew it on, and the swing-plane
/// reference line it is judged against.
namespace SwingPlane {

struct ShaftAtFrame {
    std::int64_t frame = 0;
    SwingModel::NormalizedPoint grip;
    SwingModel::NormalizedPoint head;
    /// False when a placement lies on the frame.
    bool isInterpolated = false;

    bool operator==(const ShaftAtFrame&) const = default;
};

struct ReferenceLine {
    SwingModel::NormalizedPoint from;
    SwingModel::NormalizedPoint to;

    bool operator==(const ReferenceLine&) const = default;
};

/// The placement on `at` (the first given, of several on it), else the straight blend of the
/// nearest placements before and after it. Nothing before the first or after the last
/// placement: shafts are never extrapolated. Suggested placements count like drawn ones.
std::optional<ShaftAtFrame> shaft(std::int64_t at,
                                  const std::vector<SwingModel::ShaftPlacement>& from);

/// The shaft of the earliest placement (the first given, of several on that frame), grip to
/// head.
std::optional<ReferenceLine> referenceLine(const std::vector<SwingModel::ShaftPlacement>& from);

/// The signed distance of `of` from the unbounded line, in frame heights on the picture:
/// positive on the left looking from `from` to `to` on the picture (above a line pointing
/// right). Nothing for an aspect ratio that is not positive or a line without length.
std::optional<double> deviation(const SwingModel::NormalizedPoint& of,
                                const ReferenceLine& fromLine, double aspectRatio);

} // namespace SwingPlane

} // namespace AnalysisCore
