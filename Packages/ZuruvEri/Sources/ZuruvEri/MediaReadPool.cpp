/*
 * Worker threads take work from one shared queue, oldest first, and run it side by side. Adding
 * work wakes a single sleeper; destruction wakes them all and joins them.
 */
#include "ZuruvEri/MediaReadPool.h"

#include "ZuruvEri/StreamDecoder.h"

#include <algorithm>

namespace ZuruvEri {

MediaReadPool& MediaReadPool::shared()
{
    // Never destroyed: reads may still be pending while the process ends.
    static MediaReadPool* pool =
        new MediaReadPool(std::clamp(std::thread::hardware_concurrency(), 2u, 8u));
    return *pool;
}

std::future<bool> MediaReadPool::nextSample(StreamDecoder& decoder, AVFrame& frame)
{
    return shared().submit([&decoder, &frame] { return decoder.next(frame); });
}

MediaReadPool::MediaReadPool(unsigned threads)
{
    for (unsigned i = 0; i < std::max(threads, 1u); ++i)
        threads_.emplace_back([this] {
            for (;;) {
                std::function<void()> work;
                {
                    std::unique_lock lock(mutex_);
                    ready_.wait(lock, [&] { return stopping_ || !work_.empty(); });
                    // Empty after the wait means stopping. Work still queued is run first, so no
                    // future is left without its result.
                    if (work_.empty())
                        return;
                    work = std::move(work_.front());
                    work_.pop_front();
                }
                // Run with the mutex released, or a slow read would hold up the other workers and
                // everyone adding work.
                work();
            }
        });
}

MediaReadPool::~MediaReadPool()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    ready_.notify_all();
    for (auto& thread : threads_)
        thread.join();
}

void MediaReadPool::enqueue(std::function<void()> work)
{
    {
        std::lock_guard lock(mutex_);
        work_.push_back(std::move(work));
    }
    ready_.notify_one();
}

} // namespace ZuruvEri
