/*
 * Turns left-button presses, moves and releases into a drag in the video frame's own coordinates.
 * The press point is kept in widget coordinates and converted only when a draft or a finished drag
 * is made. Both are cleared on release before `dragEnded` runs.
 */
#include "ReviewUI/NormalizedDragLayer.h"

#include "AnalysisCore/VideoRect.h"

#include <QLineF>
#include <QMouseEvent>

namespace ReviewUI {

NormalizedDragLayer::NormalizedDragLayer(double aspectRatio, QWidget* parent)
    : QWidget(parent), aspectRatio_(aspectRatio)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_NoSystemBackground);
    setCursor(Qt::CrossCursor);
}

SwingModel::NormalizedPoint NormalizedDragLayer::normalized(const QPointF& at) const
{
    const auto video =
        AnalysisCore::VideoRect::fit(aspectRatio_, {0, 0, double(width()), double(height())});
    return AnalysisCore::VideoRect::normalized({at.x(), at.y()}, video);
}

void NormalizedDragLayer::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    pressedAt_ = event->position();
    dragging_ = false;
}

void NormalizedDragLayer::mouseMoveEvent(QMouseEvent* event)
{
    if (!pressedAt_)
        return;
    // Once a drag has begun the distance no longer counts: moving 10 points out and back to 2
    // still updates the draft.
    if (!dragging_ && QLineF(*pressedAt_, event->position()).length() < minimumDragDistance)
        return;
    dragging_ = true;
    draft_ = std::pair{normalized(*pressedAt_), normalized(event->position())};
    update();
}

void NormalizedDragLayer::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !pressedAt_)
        return;
    const QPointF start = *pressedAt_;
    // Measured again because the release may lie past the threshold without a move event having
    // reported it.
    const bool dragged =
        dragging_ || QLineF(start, event->position()).length() >= minimumDragDistance;
    pressedAt_.reset();
    dragging_ = false;
    draft_.reset();
    update();
    if (dragged)
        dragEnded(normalized(start), normalized(event->position()));
}

} // namespace ReviewUI
