/*
 * Filters the whole application's wheel events and turns those over one area into frame steps.
 * `eventFilter` passes wheel events bound for widgets to `handle`, which checks the place, picks
 * an axis and feeds the accumulator; whole frames go to the callback. Returning true consumes the
 * event.
 */
#include "ReviewUI/ScrollScrubber.h"

#include <QApplication>
#include <QWheelEvent>
#include <QWidget>

#include <cmath>

namespace ReviewUI {

namespace {
constexpr double pointsPerFrameOfTrackpad = 8;
constexpr double pointsPerFrameOfWheel = 1;
constexpr double angleOfOneLine = 120;
} // namespace

ScrollScrubber::ScrollScrubber(QWidget* area, OnScrub onScrub)
    : QObject(area), area_(area), onScrub_(std::move(onScrub))
{
    qApp->installEventFilter(this);
}

ScrollScrubber::~ScrollScrubber()
{
    qApp->removeEventFilter(this);
}

bool ScrollScrubber::eventFilter(QObject* watched, QEvent* event)
{
    // A wheel event reaches the native QWindow before the widget; passing that delivery by keeps
    // one event from being counted twice.
    if (event->type() != QEvent::Wheel || !watched->isWidgetType())
        return false;
    return handle(*static_cast<QWheelEvent*>(event), static_cast<QWidget*>(watched));
}

bool ScrollScrubber::handle(const QWheelEvent& event, const QWidget* receiver)
{
    if (!area_ || !area_->isVisible() || !receiver || receiver->window() != area_->window())
        return false;
    const QPoint local = area_->mapFromGlobal(event.globalPosition()).toPoint();
    if (!area_->rect().contains(local))
        return false;
    if (event.phase() == Qt::ScrollEnd) {
        accumulator_.reset();
        return true;
    }
    const bool precise = !event.pixelDelta().isNull();
    const QPointF delta =
        precise ? QPointF(event.pixelDelta()) : QPointF(event.angleDelta()) / angleOfOneLine;
    const double used = std::abs(delta.y()) < std::abs(delta.x()) ? delta.x() : delta.y();
    if (used == 0)
        return true;
    // Qt's delta is positive when scrolling up, hence the minus: an angle delta of 240 is two
    // lines, passed as -2.
    const std::int64_t frames =
        accumulator_.frames(-used, precise ? pointsPerFrameOfTrackpad : pointsPerFrameOfWheel);
    if (frames != 0 && onScrub_)
        onScrub_(frames);
    return true;
}

} // namespace ReviewUI
