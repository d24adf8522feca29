#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>
#include <vector>

struct AVFrame;

namespace ZuruvEri {

class StreamDecoder;

/// The one pool of threads on which blocking reads of decoded media run, so a job can have its
/// next frame read while it works on the last one. Several jobs' reads run at once. Reads only:
/// heavy jobs still take the media job gate.
///
///     auto pending = MediaReadPool::nextSample(decoder, *frame);
///     … work on the previous frame …
///     if (!pending.get()) { /* end of the stream */ }
class MediaReadPool {
public:
    /// The pool of the process, made on first use and kept to the end.
    static MediaReadPool& shared();

    /// Reads the next frame of `decoder` into `frame` on the shared pool; the future gives false
    /// at the end of the stream, or the read's exception. Neither may be touched until then.
    static std::future<bool> nextSample(StreamDecoder& decoder, AVFrame& frame);

    /// Runs `read` on a pool thread; its result or exception comes back through the future.
    template <class F> auto submit(F&& read) -> std::future<std::invoke_result_t<F>>
    {
        using Result = std::invoke_result_t<F>;
        auto task = std::make_shared<std::packaged_task<Result()>>(std::forward<F>(read));
        auto future = task->get_future();
        enqueue([task] { (*task)(); });
        return future;
    }

    explicit MediaReadPool(unsigned threads);
    ~MediaReadPool();
    MediaReadPool(const MediaReadPool&) = delete;
    MediaReadPool& operator=(const MediaReadPool&) = delete;

private:
    void enqueue(std::function<void()> work);

    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> work_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

} // namespace ZuruvEri
