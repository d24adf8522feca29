/*
 * Turns annotations into a flat list of shapes and texts for the current frame and hands that list
 * to the painter. For each annotation whose binding covers the frame, items maps its points into
 * the fitted video rectangle, and appendShape adds what its kind draws. Handles follow directly
 * after the selected annotation, but only if appendShape reports that it drew something. Geometry
 * such as angles and radii is computed from the unmapped points with the aspect ratio, while
 * positions come from the mapped ones, so both lists must stay index for index in step.
 */
#include "OverlayKit/AnnotationOverlay.h"

#include "AnalysisCore/AnnotationGeometry.h"
#include "OverlayKit/HexColor.h"
#include "OverlayKit/OverlayPainter.h"
#include "OverlayKit/SystemColors.h"
#include "OverlayKit/VideoMapping.h"

#include <cmath>

namespace OverlayKit {

using SwingModel::Annotation;
using Kind = Annotation::Kind;
using Form = OverlayShape::Form;

namespace {

constexpr double handleSide = 8;
constexpr double captionOffset = 12;

// Opacity goes into the stroke colour only; captions and text items take the base colour without
// it. A style without a dash keeps the default of Stroke.
Stroke strokeOf(const Annotation& annotation)
{
    Stroke stroke;
    stroke.color = withOpacity(AnnotationOverlay::baseColor(annotation.style), annotation.opacity);
    stroke.width = annotation.style.width;
    stroke.cap = Qt::RoundCap;
    stroke.join = Qt::RoundJoin;
    stroke.miterLimit = 10;
    if (annotation.style.dash)
        stroke.dash = *annotation.style.dash;
    return stroke;
}

OverlayShape path(std::vector<QPointF> points, const Stroke& stroke)
{
    return {Form::path, std::move(points), {}, stroke};
}

/// The shapes of one annotation; false when its kind's condition is not met (too few points, a
/// text without text, a plane line that misses the frame), so it draws nothing and shows no
/// handles.
bool appendShape(const Annotation& a, const std::vector<QPointF>& p, const QRectF& video,
                 double aspectRatio, std::vector<OverlayItem>& out)
{
    const Stroke stroke = strokeOf(a);
    const QColor base = AnnotationOverlay::baseColor(a.style);
    const auto& points = a.points;
    switch (a.kind) {
    case Kind::line:
        if (p.size() < 2)
            return false;
        out.emplace_back(path({p[0], p[1]}, stroke));
        return true;
    case Kind::angle: {
        if (p.size() < 3)
            return false;
        out.emplace_back(path({p[0], p[1], p[2]}, stroke));
        // The vertex is the middle point, yet it is passed first. The angle is taken from the
        // unmapped points, with the aspect ratio making up for their unequal axes.
        const double degrees =
            AnalysisCore::AnnotationGeometry::degrees(points[1], points[0], points[2], aspectRatio);
        // The caption's bottom left corner sits 12 right of and 12 above the vertex, as y grows
        // downwards: a vertex at (100, 80) puts it at (112, 68).
        out.emplace_back(OverlayText{AnnotationOverlay::angleCaption(degrees),
                                     {p[1].x() + captionOffset, p[1].y() - captionOffset},
                                     OverlayText::Corner::bottomLeft,
                                     OverlayFont::caption,
                                     base});
        return true;
    }
    case Kind::circle: {
        if (p.size() < 2)
            return false;
        // The geometry gives the radius as a fraction of the video width, hence the scaling. A
        // radius of 0.1 in a video 800 wide becomes 80, and the ellipse's box is 160 on each side.
        const double radius =
            AnalysisCore::AnnotationGeometry::radius(points[0], points[1], aspectRatio) *
            video.width();
        out.emplace_back(
            OverlayShape{Form::ellipse,
                         {},
                         {p[0].x() - radius, p[0].y() - radius, 2 * radius, 2 * radius},
                         stroke});
        return true;
    }
    case Kind::rect: {
        if (p.size() < 2)
            return false;
        // The two points may be any opposite corners, so they are sorted to avoid a negative width
        // or height: (50, 80) and (10, 20) give left 10, top 20, width 40 and height 60.
        const QRectF r(QPointF(std::min(p[0].x(), p[1].x()), std::min(p[0].y(), p[1].y())),
                       QPointF(std::max(p[0].x(), p[1].x()), std::max(p[0].y(), p[1].y())));
        out.emplace_back(OverlayShape{Form::rect, {}, r, stroke});
        return true;
    }
    case Kind::freehand:
        if (p.size() < 2)
            return false;
        out.emplace_back(path(p, stroke));
        return true;
    case Kind::text:
        // Only a missing text is refused; an empty string that is present still adds an item and
        // counts as drawn.
        if (p.empty() || !a.text)
            return false;
        out.emplace_back(OverlayText{QString::fromStdString(*a.text), p[0],
                                     OverlayText::Corner::topLeft, OverlayFont::headline, base});
        return true;
    case Kind::planeLine: {
        if (p.size() < 2)
            return false;
        // The line is extended before mapping, so its ends are new points and the mapped ones
        // serve only for the count check and, later, the handles.
        const auto ends = AnalysisCore::AnnotationGeometry::extendToEdges(points[0], points[1]);
        if (!ends)
            return false;
        out.emplace_back(
            path({mapToVideo(ends->first, video), mapToVideo(ends->second, video)}, stroke));
        return true;
    }
    case Kind::guide:
        if (p.empty())
            return false;
        if (points[0].y == 0 || points[0].y == 1)
            out.emplace_back(
                path({{video.left(), p[0].y()}, {video.left() + video.width(), p[0].y()}}, stroke));
        else
            out.emplace_back(
                path({{p[0].x(), video.top()}, {p[0].x(), video.top() + video.height()}}, stroke));
        return true;
    // Nothing is drawn for this kind here, so it gets no handles even when selected.
    case Kind::pinnedStill:
        return false;
    }
    return false;
}

// Every point passed in gets a handle, including points beyond those the shape used. The square is
// centred on its point: (100, 50) gives a box from (96, 46) to (104, 54).
void appendHandles(const std::vector<QPointF>& points, std::vector<OverlayItem>& out)
{
    const Stroke outline{Qt::black, 1, Qt::FlatCap, Qt::MiterJoin, 10, {}};
    for (const QPointF& p : points) {
        const QRectF square(p.x() - handleSide / 2, p.y() - handleSide / 2, handleSide, handleSide);
        // The white fill goes in before the black outline, so that painting in list order leaves
        // the outline visible.
        out.emplace_back(OverlayShape{Form::rect, {}, square, Fill{Qt::white}});
        out.emplace_back(OverlayShape{Form::rect, {}, square, outline});
    }
}

} // namespace

// A colour string that cannot be parsed falls back to yellow, so an annotation always has a colour
// to draw with.
QColor AnnotationOverlay::baseColor(const Annotation::Style& style)
{
    return colorFromHexRGBA(style.color).value_or(SystemColors::yellow());
}

QString AnnotationOverlay::angleCaption(double degrees)
{
    // One decimal is always kept, so 90 becomes "90.0°" and 37.46 becomes "37.5°". QString::number
    // uses a point as separator whatever the user's locale.
    return QString::number(degrees, 'f', 1) + QChar(0x00B0);
}

std::vector<OverlayItem> AnnotationOverlay::items(const QRectF& bounds) const
{
    const QRectF video = fittedVideoRect(aspectRatio, bounds);
    std::vector<OverlayItem> out;
    std::vector<QPointF> mapped;
    for (const Annotation& annotation : annotations) {
        if (!annotation.binding.covers(frame))
            continue;
        // The buffer is reused between annotations; without clearing, points of an earlier one
        // would shift the indices that appendShape relies on.
        mapped.clear();
        for (const auto& point : annotation.points)
            mapped.push_back(mapToVideo(point, video));
        const bool drawn = appendShape(annotation, mapped, video, aspectRatio, out);
        if (drawn && showHandles && selectedID == annotation.id)
            appendHandles(mapped, out);
    }
    return out;
}

void AnnotationOverlay::paint(QPainter& painter, const QRectF& bounds) const
{
    // The list is rebuilt on every call, so a change to the annotations, frame or selection needs
    // no cache to be reset.
    const auto list = items(bounds);
    paintItems(painter, list);
}

} // namespace OverlayKit
