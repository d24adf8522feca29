#pragma once

#include "SwingModel/NormalizedPoint.h"
#include "SwingModel/NormalizedRect.h"

#include <QPointF>
#include <QRectF>

namespace OverlayKit {

/// The rectangle the video fills inside `bounds` (aspect-fitted and centred), the same one the
/// player shows it in; zero-sized at the origin of `bounds` for an empty ratio or bounds.
QRectF fittedVideoRect(double aspectRatio, const QRectF& bounds);

/// Where a normalised frame point lies in the video rectangle. Not clamped: drawings may reach
/// beyond the frame.
QPointF mapToVideo(const SwingModel::NormalizedPoint& point, const QRectF& video);

/// A normalised frame region in the video rectangle, by its two corners.
QRectF mapToVideo(const SwingModel::NormalizedRect& rect, const QRectF& video);

} // namespace OverlayKit
