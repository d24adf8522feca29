#pragma once

#include "OverlayKit/OverlayItem.h"

#include <QPen>

#include <span>

class QPainter;

namespace OverlayKit {

/// The pen of a stroke. QPen measures dashes in pen widths, so the point lengths are divided
/// by the width; a dash with a negative or non-finite length, or no length at all, draws solid,
/// and an odd number of lengths is repeated (drawn and blank swap on the second round).
QPen penFor(const Stroke& stroke);

/// Paints the items in order with antialiasing, leaving the painter as it found it. A shape
/// with a coordinate that is not a finite number is skipped.
void paintItems(QPainter& painter, std::span<const OverlayItem> items);

} // namespace OverlayKit
