#pragma once

#include "AnalysisCore/PlainGeometry.h"
#include "SwingModel/NormalizedPoint.h"

namespace AnalysisCore {

/// Fits the video into a view and converts between view points and normalised frame points.
namespace VideoRect {

/// The rectangle an aspect-fitted, centred video occupies in the container; zero-sized at the
/// container's origin when the ratio or the container is empty.
PlainRect fit(double aspectRatio, const PlainRect& in);

/// The view point of a normalised point; the normalised origin is the video's top-left corner.
PlainPoint point(const SwingModel::NormalizedPoint& point, const PlainRect& in);

/// The normalised point of a view point, not clamped; (0, 0) for an empty video rectangle.
SwingModel::NormalizedPoint normalized(const PlainPoint& point, const PlainRect& in);

} // namespace VideoRect
} // namespace AnalysisCore
