#include "ReviewUI/ShaftPlacementLayer.h"

#include "AnalysisCore/VideoRect.h"
#include "OverlayKit/SystemColors.h"
#include "OverlayKit/VideoMapping.h"

#include <QMouseEvent>
#include <QPainter>

#include <cmath>

namespace ReviewUI {

using SwingModel::NormalizedPoint;

ShaftPlacementLayer::ShaftPlacementLayer(double aspectRatio, OnPlace onPlace, QWidget* parent)
    : QWidget(parent), aspectRatio_(aspectRatio), onPlace_(std::move(onPlace))
{
    setObjectName(QStringLiteral("shaftPlacementLayer"));
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_NoSystemBackground);
    setCursor(Qt::CrossCursor);
}

NormalizedPoint ShaftPlacementLayer::normalized(const QPointF& at) const
{
    const auto video =
        AnalysisCore::VideoRect::fit(aspectRatio_, {0, 0, double(width()), double(height())});
    return AnalysisCore::VideoRect::normalized({at.x(), at.y()}, video);
}

void ShaftPlacementLayer::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    drag_.press(event->position());
}

void ShaftPlacementLayer::mouseMoveEvent(QMouseEvent* event)
{
    if (!drag_.isPressed() || !drag_.move(event->position()))
        return;
    draft_ = std::pair{normalized(drag_.start()), normalized(event->position())};
    update();
}

void ShaftPlacementLayer::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !drag_.isPressed())
        return;
    const QPointF start = drag_.start();
    const bool dragged = drag_.release(event->position());
    draft_.reset();
    update();
    if (!dragged)
        return;
    const NormalizedPoint grip = normalized(start);
    const NormalizedPoint head = normalized(event->position());
    const double length = std::hypot(head.y - grip.y, (head.x - grip.x) * aspectRatio_);
    if (length > minimumLength && onPlace_)
        onPlace_(grip, head);
}

void ShaftPlacementLayer::paintEvent(QPaintEvent*)
{
    if (!draft_)
        return;
    const QRectF video = OverlayKit::fittedVideoRect(aspectRatio_, QRectF(rect()));
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(OverlayKit::SystemColors::orange(), 3.5, Qt::SolidLine, Qt::RoundCap, Qt::MiterJoin);
    pen.setMiterLimit(10);
    painter.setPen(pen);
    painter.drawLine(OverlayKit::mapToVideo(draft_->first, video),
                     OverlayKit::mapToVideo(draft_->second, video));
}

} // namespace ReviewUI
