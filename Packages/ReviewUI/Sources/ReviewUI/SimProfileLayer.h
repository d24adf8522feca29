#pragma once

#include "ReviewUI/ThresholdDrag.h"

#include "SwingModel/NormalizedPoint.h"
#include "SwingModel/NormalizedRect.h"
#include "SwingModel/SimProfile.h"

#include <QWidget>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace ReviewUI {

/// The layer over the video on which the user marks where the filmed launch-monitor screen shows
/// its numbers: each drag draws a dashed box over the fields marked so far (solid), and a box
/// wider and taller than `minimumSide` of the frame is handed to `onMark`, normalised and not
/// clamped. The whole layer takes the drag, letterbox bars included.
class SimProfileLayer : public QWidget {
    Q_OBJECT

public:
    static constexpr double minimumDragDistance = 4;
    /// A box side this small or smaller (normalised) reports nothing.
    static constexpr double minimumSide = 0.005;

    using OnMark = std::function<void(const SwingModel::NormalizedRect& box)>;

    SimProfileLayer(double aspectRatio, OnMark onMark, QWidget* parent = nullptr);

    /// The fields of the layout being marked.
    void setExisting(std::vector<SwingModel::SimField> fields);
    const std::vector<SwingModel::SimField>& existing() const { return existing_; }
    /// The drag under way: its start and current point.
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
    OnMark onMark_;
    std::vector<SwingModel::SimField> existing_;
    ThresholdDrag drag_{minimumDragDistance};
    std::optional<std::pair<SwingModel::NormalizedPoint, SwingModel::NormalizedPoint>> draft_;
};

} // namespace ReviewUI
