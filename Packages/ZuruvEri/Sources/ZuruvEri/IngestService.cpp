#include "ZuruvEri/IngestService.h"

#include "SwingModel/Cancellation.h"
#include "SwingModel/MediaRemoval.h"
#include "SwingModel/Uuid.h"
#include "ZuruvEri/IngestError.h"
#include "ZuruvEri/MediaProbe.h"

namespace ZuruvEri {

void IngestStream::State::send(IngestEvent event)
{
    {
        std::lock_guard lock(mutex);
        if (!listening)
            return;
        events.push_back(std::move(event));
    }
    changed.notify_all();
}

void IngestStream::State::end(std::exception_ptr reason)
{
    {
        std::lock_guard lock(mutex);
        ended = true;
        failure = std::move(reason);
    }
    changed.notify_all();
}

IngestStream::~IngestStream()
{
    cancel(); // the producer is then joined by its jthread
}

void IngestStream::cancel()
{
    if (!state_) // moved from
        return;
    {
        std::lock_guard lock(state_->mutex);
        state_->listening = false;
        state_->events.clear();
    }
    producer_.request_stop();
}

std::optional<IngestEvent> IngestStream::next()
{
    std::unique_lock lock(state_->mutex);
    state_->changed.wait(lock, [&] { return !state_->events.empty() || state_->ended; });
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
                                   const std::string& /*sessionID*/) const
{
    IngestStream stream;
    stream.state_ = std::make_shared<IngestStream::State>();
    stream.producer_ =
        std::jthread([state = stream.state_, root = libraryRoot_, proxies = proxyGenerator_,
                      filmstrips = filmstripGenerator_, source, ranges](std::stop_token stop) {
            try {
                const MediaProperties properties = MediaProbe::probe(source);
                state->send({IngestEvent::Probed{properties}});
                const auto count = static_cast<std::int64_t>(ranges.size());
                for (std::int64_t i = 0; i < count; ++i) {
                    SwingModel::throwIfCancelled(stop);
                    state->send({IngestEvent::SwingStarted{i, count}});
                    const std::string id = SwingModel::Uuid::random();
                    const std::filesystem::path folder = root / "Media" / id;
                    std::filesystem::create_directories(folder);
                    std::optional<ProxyResult> written;
                    try {
                        written = proxies.generate(
                            source, ranges[static_cast<size_t>(i)], folder / proxyFileName,
                            [&](double fraction) {
                                state->send({IngestEvent::Progress{i, fraction}});
                            },
                            stop);
                    } catch (...) {
                        // A swing that was stopped or failed leaves no folder behind.
                        SwingModel::MediaRemoval::remove(folder);
                        throw;
                    }
                    const ProxyResult& proxy = *written;
                    std::optional<std::string> filmstripPath;
                    try {
                        // Not stopped: a swing whose proxy is written is delivered whole, its strip
                        // read from the library's own new movie.
                        filmstrips.generate(proxy.url, FilmstripGenerator::defaultThumbnailCount,
                                            folder / filmstripFileName);
                        filmstripPath = "Media/" + id + "/" + filmstripFileName;
                    } catch (const std::exception&) {
                        // A swing without a filmstrip is still a swing.
                    }
                    state->send({IngestEvent::SwingFinished{IngestedSwing{
                        id, i, ranges[static_cast<size_t>(i)], "Media/" + id + "/" + proxyFileName,
                        filmstripPath, proxy.displaySize, properties.frameDuration,
                        properties.color, proxy.hasAudio}}});
                }
                state->send({IngestEvent::Finished{}});
                state->end(nullptr);
            } catch (...) {
                state->end(std::current_exception());
            }
        });
    return stream;
}

} // namespace ZuruvEri
