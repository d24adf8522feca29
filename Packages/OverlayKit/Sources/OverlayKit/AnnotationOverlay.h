#pragma once

#include "OverlayKit/OverlayItem.h"
#include "SwingModel/Annotation.h"

#include <QColor>
#include <QRectF>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

class QPainter;

namespace OverlayKit {

/// A swing's annotations over the video at one frame, with square handles on the points of the
/// selected one. Draws the user's annotations and the body guides on screen, and the pictures
/// burned into exported clips. Pinned stills are not drawn here (see `PinnedStillLayer`).
/// The annotations are borrowed: they must outlive the overlay.
struct AnnotationOverlay {
    std::span<const SwingModel::Annotation> annotations;
    std::int64_t frame = 0;
    /// Display width over display height.
    double aspectRatio = 1;
    std::optional<std::string> selectedID;
    bool showHandles = false;

    /// The drawing steps in a canvas of `bounds` (the video is fitted into it): annotations in
    /// list order, each followed by its handles when selected.
    std::vector<OverlayItem> items(const QRectF& bounds) const;

    void paint(QPainter& painter, const QRectF& bounds) const;

    /// The stroke colour of a style's colour text before the annotation's opacity: the colour
    /// the text names, or yellow when it names none.
    static QColor baseColor(const SwingModel::Annotation::Style& style);

    /// An angle's caption: its degrees with one decimal and the degree sign, whatever the
    /// locale ("45.0°").
    static QString angleCaption(double degrees);
};

} // namespace OverlayKit
