#pragma once

#include "OverlayKit/OverlayItem.h"
#include "SwingModel/NormalizedRect.h"
#include "SwingModel/SimProfile.h"

#include <QRectF>

#include <optional>
#include <span>
#include <vector>

class QPainter;

namespace OverlayKit {

/// The boxes of a simulator screen layout over the video while the user marks it, in green:
/// each field solid, the box being dragged out dashed above them. Boxes are not clamped to the
/// frame. The fields are borrowed: they must outlive the overlay.
struct SimFieldsOverlay {
    double aspectRatio = 1;
    std::span<const SwingModel::SimField> fields;
    std::optional<SwingModel::NormalizedRect> draft;

    /// Per field its outline then its fill; then the draft's outline and fill.
    std::vector<OverlayItem> items(const QRectF& bounds) const;

    void paint(QPainter& painter, const QRectF& bounds) const;
};

} // namespace OverlayKit
