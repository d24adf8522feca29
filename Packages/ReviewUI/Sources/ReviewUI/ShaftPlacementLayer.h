#pragma once

#include "ReviewUI/ThresholdDrag.h"

#include "SwingModel/NormalizedPoint.h"

#include <QWidget>

#include <functional>
#include <optional>
#include <utility>

namespace ReviewUI {

/// The surface on which the user lays the club shaft on the frame shown: a drag from the hands
/// to the club head draws an orange line while the pointer moves and, on release, hands grip and
/// head (normalised, not clamped) to `onPlace` when the line is longer than `minimumLength`
/// frame heights. The whole layer takes the drag, letterbox bars included.
class ShaftPlacementLayer : public QWidget {
    Q_OBJECT

public:
    /// Points the pointer must move before a press becomes a drag.
    static constexpr double minimumDragDistance = 4;
    /// Lines this long or shorter (in frame heights, x scaled by the aspect ratio) are dropped.
    static constexpr double minimumLength = 0.02;

    using OnPlace = std::function<void(const SwingModel::NormalizedPoint& grip,
                                       const SwingModel::NormalizedPoint& head)>;

    ShaftPlacementLayer(double aspectRatio, OnPlace onPlace, QWidget* parent = nullptr);

    /// The line being dragged, grip then head.
    const std::optional<std::pair<SwingModel::NormalizedPoint, SwingModel::NormalizedPoint>>&
    draft() const
    {
        return draft_;
    }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    SwingModel::NormalizedPoint normalized(const QPointF& at) const;

    double aspectRatio_;
    OnPlace onPlace_;
    ThresholdDrag drag_{minimumDragDistance};
    std::optional<std::pair<SwingModel::NormalizedPoint, SwingModel::NormalizedPoint>> draft_;
};

} // namespace ReviewUI
