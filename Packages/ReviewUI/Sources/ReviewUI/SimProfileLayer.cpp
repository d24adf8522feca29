/*
 * Turns a finished drag over the video into a normalised box for `onMark`, and paints the boxes
 * marked so far together with the one being drawn. A reported box is not added here: it shows as a
 * marked field once the owner passes it in through `setExisting`.
 */
#include "ReviewUI/SimProfileLayer.h"

#include "OverlayKit/SimFieldsOverlay.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace ReviewUI {

SimProfileLayer::SimProfileLayer(double aspectRatio, OnMark onMark, QWidget* parent)
    : NormalizedDragLayer(aspectRatio, parent), onMark_(std::move(onMark))
{
    setObjectName(QStringLiteral("simProfileLayer"));
}

void SimProfileLayer::setExisting(std::vector<SwingModel::SimField> fields)
{
    existing_ = std::move(fields);
    update();
}

void SimProfileLayer::dragEnded(const SwingModel::NormalizedPoint& from,
                                const SwingModel::NormalizedPoint& to)
{
    const double dx = to.x - from.x;
    const double dy = to.y - from.y;
    // Not a number fails both comparisons, so it reports nothing either.
    if (!(std::abs(dx) > minimumSide && std::abs(dy) > minimumSide) || !onMark_)
        return;
    // The smaller coordinates become the corner, so the drag direction does not matter: from (0.6,
    // 0.5) to (0.4, 0.3) gives corner (0.4, 0.3) and sides of 0.2.
    if (const auto box = SwingModel::NormalizedRect::make(
            std::min(from.x, to.x), std::min(from.y, to.y), std::abs(dx), std::abs(dy)))
        onMark_(*box);
}

void SimProfileLayer::paintEvent(QPaintEvent*)
{
    std::optional<SwingModel::NormalizedRect> box;
    if (draft())
        box = SwingModel::NormalizedRect::spanning(draft()->first, draft()->second);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    OverlayKit::SimFieldsOverlay{aspectRatio(), existing_, box}.paint(painter, QRectF(rect()));
}

} // namespace ReviewUI
