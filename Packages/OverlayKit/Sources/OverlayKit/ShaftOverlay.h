#pragma once

#include "OverlayKit/OverlayItem.h"
#include "OverlayKit/SystemColors.h"
#include "SwingModel/ShaftPlacement.h"

#include <QColor>
#include <QRectF>

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

class QPainter;

namespace OverlayKit {

/// The club shaft over the video: the dashed swing-plane line through the earliest placement on
/// every frame, and the shaft on the frame shown, solid where a placement lies on it and dashed
/// at half strength where it is blended between the placements around it. The placements are
/// borrowed: they must outlive the overlay.
struct ShaftOverlay {
    ShaftOverlay(std::span<const SwingModel::ShaftPlacement> placements, std::int64_t frame,
                 double aspectRatio, bool isVisible,
                 std::optional<std::int64_t> editingFrame = std::nullopt)
        : placements(placements), frame(frame), aspectRatio(aspectRatio), isVisible(isVisible),
          editingFrame(editingFrame)
    {
    }

    std::span<const SwingModel::ShaftPlacement> placements;
    std::int64_t frame = 0;
    double aspectRatio = 1;
    bool isVisible = true;
    /// The frame whose placement is being edited; the drawing does not depend on it.
    std::optional<std::int64_t> editingFrame;
    QColor shaftColour = SystemColors::orange();

    /// The plane line, then the shaft line, then the dot on the club head.
    std::vector<OverlayItem> items(const QRectF& bounds) const;

    void paint(QPainter& painter, const QRectF& bounds) const;
};

} // namespace OverlayKit
