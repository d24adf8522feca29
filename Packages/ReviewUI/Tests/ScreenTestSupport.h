#pragma once

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QStyleFactory>
#include <QThreadPool>
#include <QWidget>

#include <atomic>
#include <chrono>
#include <functional>
#include <semaphore>
#include <thread>

#include "ReviewUI/WindowStyle.h"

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

/// Every thread of Qt's shared pool held on a latch from now until `release()`, as other
/// work would hold them: Qt's raster engine splits large scalings, conversions and fills over that
/// pool and waits for every part. A paint that waits for them would never end, so a watchdog
/// lets them go after `guard` and records that it had to.
class HeldImageThreads {
public:
    explicit HeldImageThreads(std::chrono::seconds guard)
        : count_(QThreadPool::globalInstance()->maxThreadCount())
    {
        for (int i = 0; i < count_; ++i)
            QThreadPool::globalInstance()->start([this] {
                started_.release();
                latch_.acquire();
            });
        for (int i = 0; i < count_; ++i)
            started_.acquire();
        watchdog_ = std::thread([this, guard] {
            if (!ended_.try_acquire_for(guard))
                hadToLetGo_ = true;
            latch_.release(count_);
        });
    }
    ~HeldImageThreads() { release(); }

    /// Lets the pool's threads go; true when nothing had to wait for them until now.
    bool release()
    {
        if (watchdog_.joinable()) {
            ended_.release();
            watchdog_.join();
            QThreadPool::globalInstance()->waitForDone();
        }
        return !hadToLetGo_;
    }

private:
    const int count_;
    std::counting_semaphore<> started_{0};
    std::counting_semaphore<> latch_{0};
    std::binary_semaphore ended_{0};
    std::atomic<bool> hadToLetGo_ = false;
    std::thread watchdog_;
};

/// The program's style for the whole application while it lives, as the program sets it (the
/// style of a widget alone does not reach its children); Fusion again afterwards.
class ProgramStyle {
public:
    ProgramStyle() { QApplication::setStyle(new ReviewUI::WindowStyle); }
    ~ProgramStyle() { QApplication::setStyle(QStyleFactory::create("Fusion")); }
    ProgramStyle(const ProgramStyle&) = delete;
    ProgramStyle& operator=(const ProgramStyle&) = delete;
};

} // namespace ScreenTest
