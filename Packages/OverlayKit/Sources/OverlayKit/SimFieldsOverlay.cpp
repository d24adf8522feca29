/*
 * Turns marked screen fields, and the box being dragged if there is one, into outline and fill
 * shapes over the fitted video. One helper builds both sorts of box, which differ only in outline
 * opacity and dash.
 */
#include "OverlayKit/SimFieldsOverlay.h"

#include "OverlayKit/HexColor.h"
#include "OverlayKit/OverlayPainter.h"
#include "OverlayKit/SystemColors.h"
#include "OverlayKit/VideoMapping.h"

namespace OverlayKit {

using Form = OverlayShape::Form;

namespace {

// Appends two items per box, outline first. The dash pattern is taken by value so it can be moved
// into the stroke.
void appendBox(const QRectF& box, double outlineOpacity, std::vector<double> dash,
               std::vector<OverlayItem>& out)
{
    const QColor green = SystemColors::green();
    out.emplace_back(OverlayShape{Form::rect,
                                  {},
                                  box,
                                  Stroke{withOpacity(green, outlineOpacity), 2, Qt::FlatCap,
                                         Qt::MiterJoin, 10, std::move(dash)}});
    out.emplace_back(OverlayShape{Form::rect, {}, box, Fill{withOpacity(green, 0.12)}});
}

} // namespace

std::vector<OverlayItem> SimFieldsOverlay::items(const QRectF& bounds) const
{
    std::vector<OverlayItem> out;
    const QRectF video = fittedVideoRect(aspectRatio, bounds);
    for (const auto& field : fields)
        appendBox(mapToVideo(field.rect, video), 0.9, {}, out);
    // Appended last so the draft follows the finished fields in drawing order.
    if (draft)
        appendBox(mapToVideo(*draft, video), 0.6, {5, 4}, out);
    return out;
}

void SimFieldsOverlay::paint(QPainter& painter, const QRectF& bounds) const
{
    const auto list = items(bounds);
    paintItems(painter, list);
}

} // namespace OverlayKit
