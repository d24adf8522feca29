#include "OverlayKit/OverlayPainter.h"

#include "OverlayKit/OverlayFonts.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include <cmath>
#include <numeric>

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
    const double width = std::isfinite(stroke.width) && stroke.width > 0 ? stroke.width : 0;
    QPen pen(QBrush(stroke.color), width, Qt::SolidLine, stroke.cap, stroke.join);
    pen.setMiterLimit(stroke.miterLimit);
    const auto& dash = stroke.dash;
    const bool usable = std::all_of(dash.begin(), dash.end(),
                                    [](double d) { return std::isfinite(d) && d >= 0; }) &&
                        std::accumulate(dash.begin(), dash.end(), 0.0) > 0;
    if (!dash.empty() && usable) {
        // A zero width is Qt's one-pixel line, whose dashes are counted in pixels.
        const double unit = width > 0 ? width : 1;
        QList<qreal> pattern;
        for (int round = 0; round < (dash.size() % 2 == 1 ? 2 : 1); ++round)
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
        const QPainterPath path = pathOf(shape);
        if (const auto* stroke = std::get_if<Stroke>(&shape.paint))
            painter.strokePath(path, penFor(*stroke));
        else
            painter.fillPath(path, std::get<Fill>(shape.paint).color);
    }
    painter.restore();
}

} // namespace OverlayKit
