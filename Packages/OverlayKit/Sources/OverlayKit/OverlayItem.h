#pragma once

#include <QColor>
#include <QPointF>
#include <QRectF>
#include <QString>

#include <variant>
#include <vector>

namespace OverlayKit {

/// How a line is drawn. Lengths are in points of the drawing surface (pixels of a picture).
struct Stroke {
    QColor color;
    double width = 1;
    Qt::PenCapStyle cap = Qt::RoundCap;
    Qt::PenJoinStyle join = Qt::RoundJoin;
    double miterLimit = 10;
    /// Alternating drawn and blank lengths in points, starting with a drawn one at the start of
    /// the line; empty for a solid line.
    std::vector<double> dash;

    bool operator==(const Stroke&) const = default;
};

/// A shape filled with the non-zero rule.
struct Fill {
    QColor color;
    bool operator==(const Fill&) const = default;
};

/// One stroked or filled shape.
struct OverlayShape {
    enum class Form {
        /// The open path through `points`.
        path,
        /// `rect`, corners in the order top-left, top-right, bottom-right, bottom-left.
        rect,
        /// The ellipse inscribed in `rect`.
        ellipse,
    };

    Form form = Form::path;
    std::vector<QPointF> points;
    QRectF rect;
    std::variant<Stroke, Fill> paint;

    bool operator==(const OverlayShape&) const = default;
};

/// The two text faces of the drawings.
enum class OverlayFont {
    /// Small bold figures beside a shape (an angle's value).
    caption,
    /// A label the user typed.
    headline,
};

/// A line of text placed by one corner of its box.
struct OverlayText {
    enum class Corner { topLeft, bottomLeft };

    QString text;
    QPointF at;
    Corner corner = Corner::topLeft;
    OverlayFont font = OverlayFont::caption;
    QColor color;

    bool operator==(const OverlayText&) const = default;
};

/// One drawing step; an overlay is a list of them, painted in order.
using OverlayItem = std::variant<OverlayShape, OverlayText>;

} // namespace OverlayKit
