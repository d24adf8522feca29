#pragma once

#include <QLineF>
#include <QPointF>

#include <optional>

namespace ReviewUI {

/// A drag that begins only once the pointer has moved a set distance from where the button went
/// down (in the widget's own points, independent of the platform's drag distance); a shorter
/// movement is a click and no drag at all.
class ThresholdDrag {
public:
    explicit ThresholdDrag(double minimumDistance) : minimumDistance_(minimumDistance) {}

    void press(const QPointF& at)
    {
        start_ = at;
        started_ = false;
    }
    /// Whether the drag is under way after moving to `to`.
    bool move(const QPointF& to)
    {
        if (start_ && !started_ && QLineF(*start_, to).length() >= minimumDistance_)
            started_ = true;
        return started_;
    }
    /// Whether the released press had become a drag; the drag ends either way.
    bool release(const QPointF& at)
    {
        const bool was = move(at);
        start_.reset();
        started_ = false;
        return was;
    }
    bool isPressed() const { return start_.has_value(); }
    bool isDragging() const { return started_; }
    QPointF start() const { return start_.value_or(QPointF()); }

private:
    double minimumDistance_;
    std::optional<QPointF> start_;
    bool started_ = false;
};

} // namespace ReviewUI
