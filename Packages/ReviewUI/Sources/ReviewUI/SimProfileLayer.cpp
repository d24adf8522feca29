#include "ReviewUI/SimProfileLayer.h"

#include "AnalysisCore/VideoRect.h"
#include "OverlayKit/SimFieldsOverlay.h"

#include <QMouseEvent>
#include <QPainter>

#include <cmath>

namespace ReviewUI {

using SwingModel::NormalizedPoint;

SimProfileLayer::SimProfileLayer(double aspectRatio, OnMark onMark, QWidget* parent)
    : QWidget(parent), aspectRatio_(aspectRatio), onMark_(std::move(onMark))
{
    setObjectName(QStringLiteral("simProfileLayer"));
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_NoSystemBackground);
    setCursor(Qt::CrossCursor);
}

void SimProfileLayer::setExisting(std::vector<SwingModel::SimField> fields)
{
    existing_ = std::move(fields);
    update();
}

NormalizedPoint SimProfileLayer::normalized(const QPointF& at) const
{
    const auto video =
        AnalysisCore::VideoRect::fit(aspectRatio_, {0, 0, double(width()), double(height())});
    return AnalysisCore::VideoRect::normalized({at.x(), at.y()}, video);
}

void SimProfileLayer::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    drag_.press(event->position());
}

void SimProfileLayer::mouseMoveEvent(QMouseEvent* event)
{
    if (!drag_.isPressed() || !drag_.move(event->position()))
        return;
    draft_ = std::pair{normalized(drag_.start()), normalized(event->position())};
    update();
}

void SimProfileLayer::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !drag_.isPressed())
        return;
    const QPointF start = drag_.start();
    const bool dragged = drag_.release(event->position());
    draft_.reset();
    update();
    if (!dragged)
        return;
    const NormalizedPoint from = normalized(start);
    const NormalizedPoint to = normalized(event->position());
    const double dx = to.x - from.x;
    const double dy = to.y - from.y;
    // Not a number fails both comparisons, so it reports nothing either.
    if (!(std::abs(dx) > minimumSide && std::abs(dy) > minimumSide) || !onMark_)
        return;
    if (const auto box = SwingModel::NormalizedRect::make(
            std::min(from.x, to.x), std::min(from.y, to.y), std::abs(dx), std::abs(dy)))
        onMark_(*box);
}

void SimProfileLayer::paintEvent(QPaintEvent*)
{
    std::optional<SwingModel::NormalizedRect> box;
    if (draft_)
        box = SwingModel::NormalizedRect::spanning(draft_->first, draft_->second);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    OverlayKit::SimFieldsOverlay{aspectRatio_, existing_, box}.paint(painter, QRectF(rect()));
}

} // namespace ReviewUI
