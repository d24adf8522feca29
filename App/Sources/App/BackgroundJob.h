#pragma once

#include "App/Coordinator.h"

#include <functional>
#include <stop_token>

namespace App {

/// One piece of slow work the shell runs beside the window (a walk of the library, a media
/// pass): the body runs on a worker and returns what the GUI thread does with its result.
/// Starting another cancels the running one, whose result is then dropped.
class BackgroundJob : public Coordinator {
    Q_OBJECT
public:
    using Continuation = std::function<void()>;
    using Body = std::function<Continuation(std::stop_token)>;

    using Coordinator::Coordinator;

    void start(Body body);
};

} // namespace App
