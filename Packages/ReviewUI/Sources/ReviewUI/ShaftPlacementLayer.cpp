/*
 * Turns a finished drag into a grip and a head for the callback, and paints the unfinished one as
 * a line. Points stay normalized to the video; painting maps them through the rectangle the video
 * fills in the widget.
 */
#include "ReviewUI/ShaftPlacementLayer.h"

#include "OverlayKit/SystemColors.h"
#include "OverlayKit/VideoMapping.h"

#include <QPainter>

#include <cmath>

namespace ReviewUI {

ShaftPlacementLayer::ShaftPlacementLayer(double aspectRatio, OnPlace onPlace, QWidget* parent)
    : NormalizedDragLayer(aspectRatio, parent), onPlace_(std::move(onPlace))
{
    setObjectName(QStringLiteral("shaftPlacementLayer"));
}

void ShaftPlacementLayer::dragEnded(const SwingModel::NormalizedPoint& grip,
                                    const SwingModel::NormalizedPoint& head)
{
    // Scaling x by the aspect ratio puts both axes in frame heights: at ratio 1.5 a sideways drag
    // of 0.012 measures 0.018 and is dropped, while 0.021 straight down is kept.
    const double length = std::hypot(head.y - grip.y, (head.x - grip.x) * aspectRatio());
    if (length > minimumLength && onPlace_)
        onPlace_(grip, head);
}

void ShaftPlacementLayer::paintEvent(QPaintEvent*)
{
    if (!draft())
        return;
    const QRectF video = OverlayKit::fittedVideoRect(aspectRatio(), QRectF(rect()));
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(OverlayKit::SystemColors::orange(), 3.5, Qt::SolidLine, Qt::RoundCap, Qt::MiterJoin);
    pen.setMiterLimit(10);
    painter.setPen(pen);
    painter.drawLine(OverlayKit::mapToVideo(draft()->first, video),
                     OverlayKit::mapToVideo(draft()->second, video));
}

} // namespace ReviewUI
