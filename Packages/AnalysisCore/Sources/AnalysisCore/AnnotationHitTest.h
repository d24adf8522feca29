#pragma once

#include "SwingModel/Annotation.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace AnalysisCore {

/// Which annotation, or which of its points, lies under the pointer. Distances and the tolerance
/// are measured on the picture, in frame heights (x scaled by the aspect ratio); a distance
/// equal to the tolerance counts as a hit.
namespace AnnotationHitTest {

/// Two hundredths of the frame height.
inline constexpr double defaultTolerance = 0.02;

/// Whether `at` lies on the drawn outline of the annotation's kind: segments for lines, angles,
/// freehand strokes and a plane line's own two points (not its extension), the ring of a circle,
/// the edges of a rectangle, the single point of a text or guide. Pinned stills and annotations
/// with fewer points than their kind draws are never hit.
bool isBodyHit(const SwingModel::Annotation& annotation, const SwingModel::NormalizedPoint& at,
               double aspectRatio, double tolerance);

/// The index of the annotation's point nearest to `near` within the tolerance; the lowest index
/// among equally near points.
std::optional<std::int64_t> handleIndex(const SwingModel::NormalizedPoint& near,
                                        const SwingModel::Annotation& of, double aspectRatio,
                                        double tolerance);

/// The last annotation of the list (the one drawn on top) with a point within the tolerance of
/// `at` or whose outline is hit. Bindings are not looked at.
std::optional<SwingModel::Annotation> topmost(const std::vector<SwingModel::Annotation>& in,
                                              const SwingModel::NormalizedPoint& at,
                                              double aspectRatio, double tolerance);

} // namespace AnnotationHitTest

} // namespace AnalysisCore
