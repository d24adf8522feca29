/*
 * Runs each ingest on its own thread, which probes the source, writes a proxy and filmstrip per
 * range and queues events that next() hands to the consumer. Stream and thread share one State,
 * whose mutex guards the queue, the end of the stream and the list of swings nobody took. Teardown
 * has a fixed order: cancel, join, then remove the media on that list.
 */
#include "ZuruvEri/IngestService.h"

#include "SwingModel/Cancellation.h"
#include "SwingModel/MediaRemoval.h"
#include "SwingModel/Uuid.h"
#include "ZuruvEri/IngestError.h"
#include "ZuruvEri/MediaProbe.h"

namespace ZuruvEri {

void IngestStream::State::forget(const IngestEvent& event)
{
    if (const auto* finished = std::get_if<IngestEvent::SwingFinished>(&event.value))
        undelivered.push_back(finished->swing.id);
}

void IngestStream::State::send(IngestEvent event)
{
    {
        std::lock_guard lock(mutex);
        // Tested under the lock cancel() holds while it empties the queue, so a finished swing is
        // recorded exactly once: there if already queued, here if it comes later.
        if (!listening) {
            forget(event);
            return;
        }
        events.push_back(std::move(event));
    }
    changed.notify_all();
}

void IngestStream::State::end(std::exception_ptr reason)
{
    {
        // Both are set under one lock, so next() cannot see the end without its failure and take
        // it for a normal one.
        std::lock_guard lock(mutex);
        ended = true;
        failure = std::move(reason);
    }
    changed.notify_all();
}

IngestStream::~IngestStream()
{
    finish();
}

IngestStream& IngestStream::operator=(IngestStream&& other) noexcept
{
    if (this != &other) {
        // Must come before the moves: the old state holds the list of undelivered swings, and
        // replacing it first would leave their folders behind.
        finish();
        state_ = std::move(other.state_);
        producer_ = std::move(other.producer_);
    }
    return *this;
}

void IngestStream::finish() noexcept
{
    if (!state_) // moved from
        return;
    // Cancelling first keeps the join short and moves queued swings to the undelivered list; after
    // the join the producer can add no more to it.
    cancel();
    if (producer_.joinable())
        producer_.join();
    std::vector<std::string> undelivered;
    {
        std::lock_guard lock(state_->mutex);
        undelivered.swap(state_->undelivered);
    }
    // Made whole but taken by no one: no row will ever own this media.
    for (const std::string& id : undelivered) {
        // Caught per swing, so one failure does not spare the remaining folders, and nothing
        // escapes this noexcept function, which would end the program.
        try {
            SwingModel::MediaRemoval::remove(state_->libraryRoot / "Media" / id);
        } catch (const std::exception&) {
            // What cannot be removed stays, for the reclaim of orphaned media.
        }
    }
}

void IngestStream::cancel()
{
    if (!state_) // moved from
        return;
    {
        std::lock_guard lock(state_->mutex);
        state_->listening = false;
        for (const IngestEvent& event : state_->events)
            state_->forget(event);
        state_->events.clear();
    }
    // Asked outside the lock, because stop callbacks run on the calling thread, inside this call.
    producer_.request_stop();
}

std::optional<IngestEvent> IngestStream::next()
{
    std::unique_lock lock(state_->mutex);
    // The condition is tested before waiting, so an event sent earlier is not missed, and a
    // spurious wake-up goes back to waiting.
    state_->changed.wait(lock, [&] { return !state_->events.empty() || state_->ended; });
    // Queued events go out before the end is reported: with two events left and a failure set, two
    // calls return events and the third throws.
    if (!state_->events.empty()) {
        IngestEvent event = std::move(state_->events.front());
        state_->events.pop_front();
        return event;
    }
    if (state_->failure)
        std::rethrow_exception(state_->failure);
    return std::nullopt;
}

IngestService::IngestService(std::filesystem::path libraryRoot)
    : IngestService(std::move(libraryRoot), Options{})
{
}

IngestService::IngestService(std::filesystem::path libraryRoot, Options options)
    : libraryRoot_(std::move(libraryRoot)), proxyGenerator_({options.threads}),
      filmstripGenerator_({options.threads})
{
}

IngestStream IngestService::ingest(const std::filesystem::path& source,
                                   const std::vector<SwingModel::ClosedRange<std::int64_t>>& ranges,
                                   const std::string& /*sessionID*/, std::stop_token stop) const
{
    IngestStream stream;
    stream.state_ = std::make_shared<IngestStream::State>();
    stream.state_->libraryRoot = libraryRoot_;
    // Everything is captured by value because the thread outlives this call and may outlive the
    // service. The shared State also keeps its address when the stream is moved.
    stream.producer_ = std::jthread([state = stream.state_, proxies = proxyGenerator_,
                                     filmstrips = filmstripGenerator_, source, ranges,
                                     callerStop = std::move(stop)](std::stop_token listenerStop) {
        // The listener leaving and the caller's own cancellation stop the same reads; a stop
        // asked before the thread began is seen before the first read.
        std::stop_source either;
        // The stop source is declared before the two callbacks that refer to it, so it is
        // destroyed after them.
        const auto stopAll = [&either] { either.request_stop(); };
        const std::stop_callback byListener(listenerStop, stopAll);
        const std::stop_callback byCaller(callerStop, stopAll);
        const std::stop_token stop = either.get_token();
        try {
            const MediaProperties properties = MediaProbe::probe(source, stop);
            state->send({IngestEvent::Probed{properties}});
            const auto count = static_cast<std::int64_t>(ranges.size());
            for (std::int64_t i = 0; i < count; ++i) {
                SwingModel::throwIfCancelled(stop);
                state->send({IngestEvent::SwingStarted{i, count}});
                // A fresh identifier per range, so the same range asked for twice still gets two
                // separate folders.
                const std::string id = SwingModel::Uuid::random();
                const std::filesystem::path folder = state->libraryRoot / "Media" / id;
                std::filesystem::create_directories(folder);
                std::optional<ProxyResult> proxy;
                std::optional<std::string> filmstripPath;
                try {
                    proxy = proxies.generate(
                        source, ranges[static_cast<size_t>(i)], folder / proxyFileName,
                        [&](double fraction) {
                            state->send({IngestEvent::Progress{i, fraction}});
                        },
                        stop);
                    try {
                        // Read from the library's own new movie.
                        filmstrips.generate(proxy->url, FilmstripGenerator::defaultThumbnailCount,
                                            folder / filmstripFileName, stop);
                        // Set only once the strip is written, so a failed one leaves the path
                        // empty.
                        filmstripPath = "Media/" + id + "/" + filmstripFileName;
                    } catch (const SwingModel::CancellationError&) {
                        // Passed on, so that a stop is not taken for a filmstrip that merely could
                        // not be made.
                        throw;
                    } catch (const std::exception&) {
                        // A swing without a filmstrip is still a swing.
                    }
                    // Also when the stop cut the strip short: a stopped swing is not delivered.
                    SwingModel::throwIfCancelled(stop);
                } catch (...) {
                    // A swing that was stopped or failed leaves no folder behind.
                    SwingModel::MediaRemoval::remove(folder);
                    // Ends the whole ingest: later ranges are not tried, while swings already
                    // finished stay queued for next().
                    throw;
                }
                // Sent only when the folder is complete. From here the folder belongs to whoever
                // takes the event, or to finish() if no one does.
                state->send({IngestEvent::SwingFinished{IngestedSwing{
                    id, i, ranges[static_cast<size_t>(i)], "Media/" + id + "/" + proxyFileName,
                    filmstripPath, proxy->displaySize, properties.frameDuration, properties.color,
                    proxy->hasAudio}}});
            }
            state->send({IngestEvent::Finished{}});
            state->end(nullptr);
        } catch (...) {
            // An exception leaving a thread's function would terminate the program, so it is
            // stored for next() to rethrow on the consumer's thread.
            state->end(std::current_exception());
        }
    });
    return stream;
}

} // namespace ZuruvEri
