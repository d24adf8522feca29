#pragma once

#include "SwingModel/NormalizedPoint.h"

#include <optional>
#include <utility>

namespace AnalysisCore {

/// Measures of annotations as they look on the picture: x is scaled by the frame's aspect ratio
/// (width over height) so both axes are in frame heights, except where a function says otherwise.
namespace AnnotationGeometry {

/// The unsigned angle between the arms from `at` to `from` and to `to`, 0 to 180 degrees; 0 when
/// either arm has no length.
double degrees(const SwingModel::NormalizedPoint& at, const SwingModel::NormalizedPoint& from,
               const SwingModel::NormalizedPoint& to, double aspectRatio);

/// Where the line through `from` and `through` crosses the frame's border, in plain normalised
/// coordinates: the crossing on `from`'s side away from `through` first. Nothing when the points
/// coincide or the line misses the frame or only touches it in one point.
std::optional<std::pair<SwingModel::NormalizedPoint, SwingModel::NormalizedPoint>>
extendToEdges(const SwingModel::NormalizedPoint& from, const SwingModel::NormalizedPoint& through);

/// `point` turned about `to` onto the nearest multiple of 45 degrees on the picture, keeping its
/// distance; unchanged when it equals `to`.
SwingModel::NormalizedPoint constrain(const SwingModel::NormalizedPoint& point,
                                      const SwingModel::NormalizedPoint& to, double aspectRatio);

/// The picture distance from a circle's centre to its rim point, in frame widths, so that
/// multiplying it by the drawn frame width gives the radius on screen.
double radius(const SwingModel::NormalizedPoint& from, const SwingModel::NormalizedPoint& to,
              double aspectRatio);

} // namespace AnnotationGeometry

} // namespace AnalysisCore
