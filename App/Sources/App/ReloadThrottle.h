#pragma once

#include "App/Scheduler.h"

#include <QObject>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace App {

/// Coalesces requests to re-read the library: the first runs at once, later ones within the
/// interval are folded into one run at its end, so a busy background analysis cannot reload
/// the library more often than a few times a second.
class ReloadThrottle : public QObject {
    Q_OBJECT
public:
    ReloadThrottle(std::function<void()> reload, std::chrono::milliseconds interval,
                   std::shared_ptr<Scheduler> scheduler = Scheduler::system(),
                   QObject* parent = nullptr);

    void request();

private:
    void runNow();

    std::function<void()> reload_;
    std::chrono::milliseconds interval_;
    std::shared_ptr<Scheduler> scheduler_;
    std::optional<Scheduler::Clock::time_point> lastRun_;
    bool pending_ = false;
};

} // namespace App
