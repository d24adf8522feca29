#pragma once

#include "Sync/SyncChannel.h"
#include "Sync/SyncFraming.h"

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

namespace Sync {

/// Runs sync messages over one byte channel. Media bodies are never held whole: a received one
/// goes to the sink the owner chose for its path (by default it is dropped), a sent one is read
/// from its file a piece at a time. Safe from any thread; operations run one at a time. Never
/// closes the channel.
class FramedChannel {
public:
    /// How long a frame may take, so that a peer cannot hold the conversation open by sending
    /// (or taking) a byte now and then. A sent frame has `allowance` from its start plus its
    /// length at `minimumBytesPerSecond`. A received one has `allowance` from when it was first
    /// waited for; once its length is known its body has `allowance` plus time for the bytes
    /// that have actually arrived at that rate, never more than its whole length would earn,
    /// so announcing a large frame earns nothing by itself. A media frame nobody asked for (its
    /// body goes to no sink) earns no time for its body, and the wait for the next frame goes
    /// on from its start, so frames that bring nothing cannot stretch the conversation.
    struct Pace {
        std::chrono::milliseconds allowance{30000};
        std::uint64_t minimumBytesPerSecond = 64 * 1024;
    };

    explicit FramedChannel(SyncChannel& channel) : FramedChannel(channel, Pace{}) {}
    FramedChannel(SyncChannel& channel, Pace pace);

    /// Chooses where the bodies of media frames received from now on go; a body whose sink is
    /// null is dropped as it arrives (and so is every body before any sinks are chosen).
    void setMediaSinks(MediaSinkFactory sinks);

    void send(const SyncMessage& message);
    /// Sends one media frame whose `size` bytes are read from the open file `fd` (from its
    /// current position). Throws when the file ends early: the frame cannot be completed, so the
    /// stream is no longer usable.
    void sendMediaFile(const std::string& path, int fd, std::uint64_t size);
    /// The next message, or nothing at the end of the stream; a frame cut off by the end is
    /// dropped without an error. Throws channel, framing and JSON errors.
    std::optional<SyncMessage> next();

private:
    std::chrono::steady_clock::time_point deadlineFor(std::chrono::steady_clock::time_point start,
                                                      std::uint64_t length) const;

    std::mutex mutex_;
    SyncChannel& channel_;
    Pace pace_;
    /// When the frame being received was first waited for, and when its length became known.
    std::optional<std::chrono::steady_clock::time_point> frameWaited_;
    std::optional<std::chrono::steady_clock::time_point> lengthKnown_;
    SyncFraming::Decoder decoder_;
    // The rest of the last chunk read, not yet decoded; it views the channel's buffer, which
    // stays valid until the next read.
    ByteView unread_;
    Bytes sendBuffer_;
};

} // namespace Sync
