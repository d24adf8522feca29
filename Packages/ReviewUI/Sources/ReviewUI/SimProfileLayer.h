#pragma once

#include "ReviewUI/NormalizedDragLayer.h"

#include "SwingModel/NormalizedRect.h"
#include "SwingModel/SimProfile.h"

#include <functional>
#include <vector>

namespace ReviewUI {

/// The layer over the video on which the user marks where the filmed launch-monitor screen shows
/// its numbers: each drag draws a dashed box over the fields marked so far (solid), and a box
/// wider and taller than `minimumSide` of the frame is handed to `onMark`.
class SimProfileLayer : public NormalizedDragLayer {
    Q_OBJECT

public:
    /// A box side this small or smaller (normalised) reports nothing.
    static constexpr double minimumSide = 0.005;

    using OnMark = std::function<void(const SwingModel::NormalizedRect& box)>;

    SimProfileLayer(double aspectRatio, OnMark onMark, QWidget* parent = nullptr);

    /// The fields of the layout being marked.
    void setExisting(std::vector<SwingModel::SimField> fields);
    const std::vector<SwingModel::SimField>& existing() const { return existing_; }

protected:
    void dragEnded(const SwingModel::NormalizedPoint& from,
                   const SwingModel::NormalizedPoint& to) override;
    void paintEvent(QPaintEvent* event) override;

private:
    OnMark onMark_;
    std::vector<SwingModel::SimField> existing_;
};

} // namespace ReviewUI
