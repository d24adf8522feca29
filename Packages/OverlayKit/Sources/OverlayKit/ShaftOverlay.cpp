/*
 * Builds the swing-plane line and the club shaft as shapes in the fitted video rectangle, then
 * paints them in that order. The plane line depends on the placements alone, the shaft on the
 * frame as well. Either may be absent without holding back the other.
 */
#include "OverlayKit/ShaftOverlay.h"

#include "AnalysisCore/AnnotationGeometry.h"
#include "AnalysisCore/SwingPlane.h"
#include "OverlayKit/HexColor.h"
#include "OverlayKit/OverlayPainter.h"
#include "OverlayKit/VideoMapping.h"

#include <vector>

namespace OverlayKit {

using Form = OverlayShape::Form;

std::vector<OverlayItem> ShaftOverlay::items(const QRectF& bounds) const
{
    std::vector<OverlayItem> out;
    if (!isVisible || placements.empty())
        return out;
    const QRectF video = fittedVideoRect(aspectRatio, bounds);
    // The borrowed span is copied once into a vector that serves both SwingPlane calls below.
    const std::vector<SwingModel::ShaftPlacement> all(placements.begin(), placements.end());

    // Both steps can come back empty, and then only the plane line is left out. The line is
    // extended in normalised coordinates first and mapped afterwards.
    if (const auto line = AnalysisCore::SwingPlane::referenceLine(all))
        if (const auto ends = AnalysisCore::AnnotationGeometry::extendToEdges(line->from, line->to))
            out.emplace_back(OverlayShape{
                Form::path,
                {mapToVideo(ends->first, video), mapToVideo(ends->second, video)},
                {},
                Stroke{
                    withOpacity(shaftColour, 0.35), 1.5, Qt::FlatCap, Qt::MiterJoin, 10, {6, 5}}});

    // With no shaft for this frame, the list still returns whatever plane line was added above.
    const auto shaft = AnalysisCore::SwingPlane::shaft(frame, all);
    if (!shaft)
        return out;
    // This one flag sets opacity, width, dash and dot size together, so an interpolated shaft is
    // consistently fainter, thinner and dashed.
    const bool placed = !shaft->isInterpolated;
    const QColor colour = withOpacity(shaftColour, placed ? 1.0 : 0.5);
    const QPointF grip = mapToVideo(shaft->grip, video);
    const QPointF head = mapToVideo(shaft->head, video);
    out.emplace_back(
        OverlayShape{Form::path,
                     {grip, head},
                     {},
                     Stroke{colour, placed ? 3.5 : 2.5, Qt::RoundCap, Qt::MiterJoin, 10,
                            placed ? std::vector<double>{} : std::vector<double>{4, 4}}});
    const double radius = placed ? 5.5 : 4;
    out.emplace_back(OverlayShape{Form::ellipse,
                                  {},
                                  {head.x() - radius, head.y() - radius, 2 * radius, 2 * radius},
                                  Fill{colour}});
    return out;
}

void ShaftOverlay::paint(QPainter& painter, const QRectF& bounds) const
{
    const auto list = items(bounds);
    paintItems(painter, list);
}

} // namespace OverlayKit
