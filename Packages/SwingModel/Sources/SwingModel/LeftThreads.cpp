#include "SwingModel/LeftThreads.h"

#include "SwingModel/MediaHolds.h"

namespace SwingModel {

LeftThreads& LeftThreads::shared()
{
    // A left thread may still hold media as the process ends: the registry of holds is made
    // first, so it goes after the threads were joined.
    (void)MediaHolds::shared();
    static LeftThreads threads;
    return threads;
}

void LeftThreads::add(std::jthread worker, std::shared_ptr<const std::atomic<bool>> finished)
{
    std::list<Left> ended;
    {
        std::lock_guard lock(mutex_);
        for (auto it = workers_.begin(); it != workers_.end();) {
            auto next = std::next(it);
            if (it->finished->load())
                ended.splice(ended.end(), workers_, it);
            it = next;
        }
        workers_.push_back({std::move(worker), std::move(finished)});
    }
    // Destroying `ended` joins threads past their last step: no wait to speak of.
}

void LeftThreads::waitForAll()
{
    for (;;) {
        std::list<Left> all;
        {
            std::lock_guard lock(mutex_);
            all.swap(workers_);
        }
        if (all.empty())
            return;
        all.clear(); // joins them
    }
}

} // namespace SwingModel
