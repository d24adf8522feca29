#pragma once

#include "SwingModel/CodingDeclarations.h"
#include "ZuruvEri/FilmstripGenerator.h"
#include "ZuruvEri/IngestedSwing.h"
#include "ZuruvEri/MediaProperties.h"
#include "ZuruvEri/ProxyGenerator.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <variant>
#include <vector>

namespace ZuruvEri {

/// What an ingest reports, in this order: `Probed`; per swing `SwingStarted`, `Progress`…
/// (non-decreasing, the last exactly 1), `SwingFinished`; then `Finished`.
struct IngestEvent {
    struct Probed {
        MediaProperties properties;
        bool operator==(const Probed&) const = default;
    };
    struct SwingStarted {
        std::int64_t index = 0;
        std::int64_t of = 0;
        bool operator==(const SwingStarted&) const = default;
    };
    struct Progress {
        std::int64_t index = 0;
        double fraction = 0;
        bool operator==(const Progress&) const = default;
    };
    struct SwingFinished {
        IngestedSwing swing;
        bool operator==(const SwingFinished&) const = default;
    };
    struct Finished {
        bool operator==(const Finished&) const = default;
    };

    std::variant<Probed, SwingStarted, Progress, SwingFinished, Finished> value;
};

/// The events of one ingest, made by a producer thread of its own and buffered without bound.
/// Dropping the stream or calling `cancel()` stops the producer at its next packet read (the
/// swing being made ends as cancelled and its folder is removed); the destructor waits for it to
/// end, then removes the media of every swing whose `SwingFinished` was never handed out by
/// `next()`, which nobody else knows of.
class IngestStream {
public:
    IngestStream(IngestStream&&) noexcept = default;
    IngestStream& operator=(IngestStream&& other) noexcept;
    ~IngestStream();

    /// The next event, waiting for it; nothing once the stream ended normally. Rethrows the
    /// failure that ended the stream (IngestError, ProbeError, FfmpegError, a file-system error;
    /// when stopped, IngestError::cancelled inside a proxy, else SwingModel::CancellationError).
    std::optional<IngestEvent> next();

    /// Stops listening: the producer is cancelled and later events are discarded. Never waits
    /// and touches no file, so any thread may call it.
    void cancel();

private:
    friend class IngestService;
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        std::deque<IngestEvent> events;
        bool ended = false;
        bool listening = true;
        std::exception_ptr failure;
        std::filesystem::path libraryRoot;
        /// The swings made but discarded before anyone took them.
        std::vector<std::string> undelivered;
        void send(IngestEvent event);
        void end(std::exception_ptr failure);
        /// Keeps the identifier of `event`'s swing, when it is one, for removal. Locked.
        void forget(const IngestEvent& event);
    };
    IngestStream() = default;
    /// Cancels, waits for the producer, and removes what it made for no one.
    void finish() noexcept;
    std::shared_ptr<State> state_;
    std::jthread producer_;
};

/// Writes each chosen swing's media under the library: "Media/<id>/proxy.mov" and, when it can
/// be made, "Media/<id>/filmstrip.heic". Writes nothing to the database; removes nothing.
/// Safe from any thread; several ingests may run at once, their heavy steps taking turns at the
/// media job gate.
class IngestService {
public:
    struct Options {
        /// Threads for each proxy and filmstrip; 0 lets them use the machine.
        int threads = 0;
    };

    explicit IngestService(std::filesystem::path libraryRoot);
    IngestService(std::filesystem::path libraryRoot, Options options);

    const std::filesystem::path& libraryRoot() const { return libraryRoot_; }

    /// Starts the ingest of `ranges` (source frames, both ends included) and returns its
    /// events at once. `sessionID` is the caller's bookkeeping; the service does not use it.
    /// `stop` is the caller's own cancellation: once it is asked, every read of the recording
    /// and of the media being made (the probe, the proxy, the filmstrip) ends at its next
    /// packet, the swing being made is removed, and the stream ends with
    /// SwingModel::CancellationError or IngestError::cancelled, as after `cancel()`.
    IngestStream ingest(const std::filesystem::path& source,
                        const std::vector<SwingModel::ClosedRange<std::int64_t>>& ranges,
                        const std::string& sessionID, std::stop_token stop = {}) const;

    static constexpr const char* proxyFileName = "proxy.mov";
    static constexpr const char* filmstripFileName = "filmstrip.heic";

private:
    std::filesystem::path libraryRoot_;
    ProxyGenerator proxyGenerator_;
    FilmstripGenerator filmstripGenerator_;
};

} // namespace ZuruvEri
