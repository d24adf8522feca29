#include "OverlayKit/OverlayPainter.h"

#include "OverlayKit/OverlayFonts.h"

#include <QFontMetricsF>
#include <QLineF>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include <cmath>
#include <numeric>
#include <optional>
#include <vector>

namespace OverlayKit {

namespace {

bool finite(const QPointF& p)
{
    return std::isfinite(p.x()) && std::isfinite(p.y());
}

bool finite(const OverlayShape& shape)
{
    if (shape.form == OverlayShape::Form::path)
        return std::all_of(shape.points.begin(), shape.points.end(),
                           [](const QPointF& p) { return finite(p); });
    return finite(shape.rect.topLeft()) && finite(shape.rect.bottomRight());
}

QPainterPath pathOf(const OverlayShape& shape)
{
    QPainterPath path;
    switch (shape.form) {
    case OverlayShape::Form::path:
        if (!shape.points.empty()) {
            path.moveTo(shape.points.front());
            for (size_t i = 1; i < shape.points.size(); ++i)
                path.lineTo(shape.points[i]);
        }
        break;
    case OverlayShape::Form::rect:
        path.addRect(shape.rect);
        break;
    case OverlayShape::Form::ellipse:
        path.addEllipse(shape.rect);
        break;
    }
    return path;
}

double widthOf(const Stroke& stroke)
{
    return std::isfinite(stroke.width) && stroke.width > 0 ? stroke.width : 0;
}

/// The dash lengths in points, an odd list gone round twice; empty for a solid line.
std::vector<double> dashPattern(const Stroke& stroke)
{
    const auto& dash = stroke.dash;
    const bool usable = std::all_of(dash.begin(), dash.end(),
                                    [](double d) { return std::isfinite(d) && d >= 0; }) &&
                        std::accumulate(dash.begin(), dash.end(), 0.0) > 0;
    if (dash.empty() || !usable)
        return {};
    std::vector<double> pattern = dash;
    if (pattern.size() % 2 == 1)
        pattern.insert(pattern.end(), dash.begin(), dash.end());
    return pattern;
}

/// Beyond this many dashes a line is left to Qt's own stroker, which bounds its work by what is
/// visible.
constexpr double maximumDashes = 20000;

/// The drawn stretches of a polyline under a dash pattern (lengths in points, the first drawn,
/// running on across corners); the whole polyline when the pattern is empty. Nothing when the
/// line holds too many dashes to walk.
std::optional<std::vector<std::vector<QPointF>>> dashedPieces(const std::vector<QPointF>& points,
                                                              const std::vector<double>& pattern)
{
    if (pattern.empty())
        return std::vector<std::vector<QPointF>>{points};
    double length = 0;
    for (size_t i = 1; i < points.size(); ++i)
        length += QLineF(points[i - 1], points[i]).length();
    const double period = std::accumulate(pattern.begin(), pattern.end(), 0.0);
    if (!(length / period * static_cast<double>(pattern.size()) < maximumDashes))
        return std::nullopt;

    std::vector<std::vector<QPointF>> pieces;
    std::vector<QPointF> current{points.front()};
    bool drawn = true;
    size_t entry = 0;
    double left = pattern[0];
    for (size_t i = 1; i < points.size(); ++i) {
        const QPointF a = points[i - 1];
        const QPointF b = points[i];
        const double segment = QLineF(a, b).length();
        double at = 0;
        while (segment - at > left) {
            at += left;
            const QPointF p = a + (b - a) * (at / segment);
            if (drawn) {
                current.push_back(p);
                pieces.push_back(std::move(current));
                current.clear();
            } else {
                current = {p};
            }
            drawn = !drawn;
            entry = (entry + 1) % pattern.size();
            left = pattern[entry];
        }
        left -= segment - at;
        if (drawn)
            current.push_back(b);
    }
    if (drawn && !current.empty())
        pieces.push_back(std::move(current));
    return pieces;
}

/// Qt's antialiased stroker is slow on long lines with round ends (it rasterises the outline
/// over its whole bounding box), while flat-ended straight lines take a fast path. So a line
/// is drawn as flat-ended segments with discs on its ends and corners, which covers exactly the
/// round-capped, round-joined outline. The discs overlap the segments, so this is only done
/// where overlapping paint cannot show: an opaque colour, or flat ends on a single segment.
bool strokeFast(QPainter& painter, const OverlayShape& shape, const Stroke& stroke)
{
    const double width = widthOf(stroke);
    const auto& points = shape.points;
    if (shape.form != OverlayShape::Form::path || points.size() < 2 || width <= 1)
        return false;
    const bool opaque = stroke.color.alpha() == 255;
    const bool roundCaps = stroke.cap == Qt::RoundCap;
    if (!roundCaps && stroke.cap != Qt::FlatCap)
        return false;
    if (roundCaps && !opaque)
        return false;
    if (points.size() > 2 && !(stroke.join == Qt::RoundJoin && opaque))
        return false;
    const auto pieces = dashedPieces(points, dashPattern(stroke));
    if (!pieces)
        return false;

    QList<QLineF> lines;
    for (const auto& piece : *pieces)
        for (size_t i = 1; i < piece.size(); ++i)
            if (piece[i - 1] != piece[i])
                lines.append(QLineF(piece[i - 1], piece[i]));
    painter.setPen(QPen(QBrush(stroke.color), width, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
    painter.drawLines(lines);
    if (roundCaps) {
        // A polygon close enough to the circle (within a tenth of a pixel) fills in half the
        // time of an ellipse, which counts with two ends on every dash.
        const double radius = width / 2;
        const int corners = std::clamp(
            static_cast<int>(std::ceil(M_PI / std::acos(std::max(0.0, 1 - 0.1 / radius)))), 8, 64);
        QPolygonF disc(corners);
        for (int i = 0; i < corners; ++i) {
            const double angle = 2 * M_PI * i / corners;
            disc[i] = QPointF(radius * std::cos(angle), radius * std::sin(angle));
        }
        painter.setPen(Qt::NoPen);
        painter.setBrush(stroke.color);
        for (const auto& piece : *pieces)
            for (const QPointF& p : piece)
                painter.drawPolygon(disc.translated(p));
        painter.setBrush(Qt::NoBrush);
    }
    return true;
}

void paintText(QPainter& painter, const OverlayText& text)
{
    if (!finite(text.at) || text.text.isEmpty())
        return;
    const QFont font = overlayFont(text.font);
    const QFontMetricsF metrics(font, painter.device());
    const double baseline = text.corner == OverlayText::Corner::topLeft
                                ? text.at.y() + metrics.ascent()
                                : text.at.y() - metrics.descent();
    painter.setFont(font);
    painter.setPen(text.color);
    painter.drawText(QPointF(text.at.x(), baseline), text.text);
}

} // namespace

QPen penFor(const Stroke& stroke)
{
    const double width = widthOf(stroke);
    QPen pen(QBrush(stroke.color), width, Qt::SolidLine, stroke.cap, stroke.join);
    pen.setMiterLimit(stroke.miterLimit);
    const auto dash = dashPattern(stroke);
    if (!dash.empty()) {
        // A zero width is Qt's one-pixel line, whose dashes are counted in pixels.
        const double unit = width > 0 ? width : 1;
        QList<qreal> pattern;
        for (double d : dash)
            pattern.append(d / unit);
        pen.setDashPattern(pattern);
        pen.setDashOffset(0);
    }
    return pen;
}

void paintItems(QPainter& painter, std::span<const OverlayItem> items)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    for (const auto& item : items) {
        if (const auto* text = std::get_if<OverlayText>(&item)) {
            paintText(painter, *text);
            continue;
        }
        const auto& shape = std::get<OverlayShape>(item);
        if (!finite(shape))
            continue;
        if (const auto* stroke = std::get_if<Stroke>(&shape.paint)) {
            if (!strokeFast(painter, shape, *stroke))
                painter.strokePath(pathOf(shape), penFor(*stroke));
        } else {
            painter.fillPath(pathOf(shape), std::get<Fill>(shape.paint).color);
        }
    }
    painter.restore();
}

} // namespace OverlayKit
