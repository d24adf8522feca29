#pragma once

#include "SwingModel/NormalizedPoint.h"

#include <QPointF>
#include <QWidget>

#include <optional>
#include <utility>

namespace ReviewUI {

/// A layer over the whole video (letterbox bars included) that takes drags in normalised frame
/// points, not clamped, with the video aspect-fitted into the layer. A press becomes a drag only
/// once the pointer has moved `minimumDragDistance` points (the layer's own rule, not the
/// platform's drag distance); a shorter movement is a click and no drag at all.
class NormalizedDragLayer : public QWidget {
    Q_OBJECT

public:
    static constexpr double minimumDragDistance = 4;

    /// The drag under way: where it started and where the pointer is.
    const std::optional<std::pair<SwingModel::NormalizedPoint, SwingModel::NormalizedPoint>>&
    draft() const
    {
        return draft_;
    }
    double aspectRatio() const { return aspectRatio_; }

protected:
    NormalizedDragLayer(double aspectRatio, QWidget* parent);

    /// A finished drag, after the draft was cleared.
    virtual void dragEnded(const SwingModel::NormalizedPoint& from,
                           const SwingModel::NormalizedPoint& to) = 0;

    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    SwingModel::NormalizedPoint normalized(const QPointF& at) const;

    double aspectRatio_;
    std::optional<QPointF> pressedAt_;
    bool dragging_ = false;
    std::optional<std::pair<SwingModel::NormalizedPoint, SwingModel::NormalizedPoint>> draft_;
};

} // namespace ReviewUI
