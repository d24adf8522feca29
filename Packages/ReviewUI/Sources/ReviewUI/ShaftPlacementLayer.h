#pragma once

#include "ReviewUI/NormalizedDragLayer.h"

#include <functional>

namespace ReviewUI {

/// The surface on which the user lays the club shaft on the frame shown: a drag from the hands
/// to the club head draws an orange line while the pointer moves and, on release, hands grip and
/// head to `onPlace` when the line is longer than `minimumLength` frame heights.
class ShaftPlacementLayer : public NormalizedDragLayer {
    Q_OBJECT

public:
    /// Lines this long or shorter (in frame heights, x scaled by the aspect ratio) are dropped.
    static constexpr double minimumLength = 0.02;

    using OnPlace = std::function<void(const SwingModel::NormalizedPoint& grip,
                                       const SwingModel::NormalizedPoint& head)>;

    ShaftPlacementLayer(double aspectRatio, OnPlace onPlace, QWidget* parent = nullptr);

protected:
    void dragEnded(const SwingModel::NormalizedPoint& grip,
                   const SwingModel::NormalizedPoint& head) override;
    void paintEvent(QPaintEvent* event) override;

private:
    OnPlace onPlace_;
};

} // namespace ReviewUI
