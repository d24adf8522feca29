#include "ReviewUI/WheelPolicy.h"

#include <QApplication>
#include <QFocusEvent>
#include <QWheelEvent>
#include <QWidget>

namespace ReviewUI {

namespace {

/// Hands a wheel the control must not take to its parents, nearest first, until one takes it:
/// the way Qt passes on a wheel a widget ignores, also for a wheel another widget forwarded
/// (which Qt would not pass on).
class WheelGuard : public QObject {
public:
    explicit WheelGuard(QWidget* control) : QObject(control) {}

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (!watched->isWidgetType())
            return false;
        if (event->type() == QEvent::FocusIn) {
            // The focus a window hands its first control on opening is not the golfer's
            // choice; a click, Tab or a shortcut is.
            const auto reason = static_cast<QFocusEvent*>(event)->reason();
            chosen_ = reason == Qt::MouseFocusReason || reason == Qt::TabFocusReason ||
                      reason == Qt::BacktabFocusReason || reason == Qt::ShortcutFocusReason;
            return false;
        }
        if (event->type() == QEvent::FocusOut)
            chosen_ = false;
        if (event->type() != QEvent::Wheel)
            return false;
        auto* control = static_cast<QWidget*>(watched);
        if (chosen_ && control->hasFocus())
            return false;
        auto& wheel = *static_cast<QWheelEvent*>(event);
        for (QWidget* holder = control->parentWidget(); holder; holder = holder->parentWidget()) {
            QWheelEvent passed(holder->mapFromGlobal(wheel.globalPosition()),
                               wheel.globalPosition(), wheel.pixelDelta(), wheel.angleDelta(),
                               wheel.buttons(), wheel.modifiers(), wheel.phase(), wheel.inverted(),
                               wheel.source(), wheel.pointingDevice());
            QApplication::sendEvent(holder, &passed);
            if (passed.isAccepted() || holder->isWindow())
                break;
        }
        // Taken here either way: Qt passing it on as well would scroll twice.
        wheel.accept();
        return true;
    }

private:
    bool chosen_ = false;
};

} // namespace

void takeWheelOnlyWhenFocused(QWidget* control)
{
    // A control that takes the focus by wheel would be given it by the first notch.
    control->setFocusPolicy(Qt::StrongFocus);
    control->installEventFilter(new WheelGuard(control));
}

void takeWheelOnlyWhenFocused(std::initializer_list<QWidget*> controls)
{
    for (QWidget* control : controls)
        takeWheelOnlyWhenFocused(control);
}

} // namespace ReviewUI
