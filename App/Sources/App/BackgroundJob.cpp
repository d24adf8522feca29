/*
 * Runs the body on a worker and posts any continuation it returns, if still current.
 */
#include "App/BackgroundJob.h"

namespace App {

void BackgroundJob::start(Body body)
{
    startTask([body = std::move(body)](TaskContext& task) {
        Continuation then = body(task.stopToken());
        if (then)
            task.postIfCurrent(std::move(then));
    });
}

} // namespace App
