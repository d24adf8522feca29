#pragma once

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QWidget>

#include <functional>

namespace ScreenTest {

/// How long a wait for an event may last before it counts as a hang: however busy the machine,
/// only what never comes takes minutes.
inline constexpr int hangMilliseconds = 120000;

/// Runs the event loop until `done` holds or `milliseconds` pass; returns whether it held.
inline bool waitUntil(const std::function<bool()>& done, int milliseconds = hangMilliseconds)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > milliseconds)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

/// What the event loop would do next: posted events, and widgets a screen let go of with
/// `deleteLater` gone.
inline void settle()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QApplication::processEvents();
}

/// The text of the label named `name` inside `root`; empty when there is none.
inline QString textOf(const QWidget* root, const char* name)
{
    const auto* label = root->findChild<QLabel*>(name);
    return label ? label->text() : QString();
}

/// Whether the widget would be seen with its window shown.
inline bool shown(const QWidget* widget)
{
    return widget && widget->isVisibleTo(widget->window());
}

} // namespace ScreenTest
