/*
 * Carries framed messages over one byte channel with a time limit on each frame. Sending encodes a
 * frame, or streams a file behind a frame head, and sets the channel's deadline before the first
 * byte leaves. Receiving alternates between the decoder, which turns unread bytes into a message,
 * and the channel, which supplies the next chunk under a freshly computed deadline. One mutex
 * covers both directions, so a thread waiting in next() holds up a send from another.
 */
#include "Sync/FramedChannel.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <unistd.h>

namespace Sync {

namespace {

MediaSinkFactory discardEverything()
{
    return [](const std::string&, std::uint64_t) { return std::shared_ptr<MediaSink>(); };
}

constexpr std::size_t sendChunk = 1 << 20;

} // namespace

FramedChannel::FramedChannel(SyncChannel& channel, Pace pace)
    : channel_(channel), pace_(pace), decoder_(discardEverything())
{
}

std::chrono::steady_clock::time_point
FramedChannel::deadlineFor(std::chrono::steady_clock::time_point start, std::uint64_t length) const
{
    // A configured rate of 0 would otherwise divide by zero below.
    const auto rate = std::max<std::uint64_t>(1, pace_.minimumBytesPerSecond);
    // Whole seconds and the remainder are converted apart, so a large length is divided before it
    // is multiplied by 1000. At 65536 bytes a second, 100000 bytes give 1000 + 34464 * 1000 /
    // 65536 = 1525 ms on top of the allowance.
    return start + pace_.allowance +
           std::chrono::milliseconds(length / rate * 1000 + length % rate * 1000 / rate);
}

void FramedChannel::setMediaSinks(MediaSinkFactory sinks)
{
    std::lock_guard lock(mutex_);
    decoder_.setMediaSinks(sinks ? std::move(sinks) : discardEverything());
}

void FramedChannel::send(const SyncMessage& message)
{
    auto frame = SyncFraming::encode(message);
    // A frame the peer's decoder refuses is never sent: the peer would stop reading at its
    // header, and a large frame would wait out its whole deadline.
    const std::uint64_t length = frame.size() - SyncFraming::headerSize;
    if (!message.as<SyncMessage::Media>() && length > SyncFraming::controlLimit)
        throw SyncFraming::FramingError::frameTooLarge(length);
    std::lock_guard lock(mutex_);
    channel_.setDeadline(deadlineFor(std::chrono::steady_clock::now(), frame.size()));
    channel_.send(frame);
}

void FramedChannel::sendMediaFile(const std::string& path, int fd, std::uint64_t size)
{
    // Held until the last piece is sent, so no other frame can land inside this one's body.
    std::lock_guard lock(mutex_);
    sendBuffer_ = SyncFraming::mediaFrameHead(path, size);
    channel_.setDeadline(deadlineFor(std::chrono::steady_clock::now(), sendBuffer_.size() + size));
    const std::size_t headSize = sendBuffer_.size();
    sendBuffer_.resize(headSize + sendChunk);
    std::size_t filled = headSize;
    std::uint64_t left = size;
    // The first round sends the head together with up to 1 MiB of the file; later rounds fill the
    // whole buffer from its start. An empty file skips the reading and still sends its head.
    for (;;) {
        while (left > 0 && filled < sendBuffer_.size()) {
            auto want = static_cast<std::size_t>(
                std::min<std::uint64_t>(left, sendBuffer_.size() - filled));
            ssize_t n = ::read(fd, sendBuffer_.data() + filled, want);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                throw std::runtime_error(std::string("A media file could not be read: ") +
                                         std::strerror(errno) + ".");
            if (n == 0)
                throw std::runtime_error("A media file became shorter while it was sent.");
            filled += static_cast<std::size_t>(n);
            left -= static_cast<std::uint64_t>(n);
        }
        channel_.send(ByteView(sendBuffer_.data(), filled));
        filled = 0;
        if (left == 0)
            break;
    }
}

std::optional<SyncMessage> FramedChannel::next()
{
    std::lock_guard lock(mutex_);
    for (;;) {
        // One frame at a time, so the sinks chosen after a message apply to the frames after it
        // even when a peer sends ahead.
        if (auto message = decoder_.next(unread_)) {
            const auto* media = message->as<SyncMessage::Media>();
            // A frame nobody asked for was no progress: the wait it started goes on.
            if (!media || media->sink)
                frameWaited_.reset();
            lengthKnown_.reset();
            return message;
        }
        const auto now = std::chrono::steady_clock::now();
        if (!frameWaited_)
            frameWaited_ = now;
        auto deadline = deadlineFor(*frameWaited_, 0);
        if (auto length = decoder_.frameLength(); length && !decoder_.droppingBody()) {
            if (!lengthKnown_)
                lengthKnown_ = now;
            deadline = std::min(deadlineFor(*lengthKnown_, decoder_.pending()),
                                deadlineFor(*lengthKnown_, SyncFraming::headerSize + *length));
        }
        channel_.setDeadline(deadline);
        auto chunk = channel_.receive();
        if (!chunk)
            return std::nullopt;
        // The old view is replaced only after the decoder had no further message to give from it,
        // since the read above may reuse the buffer it pointed into.
        unread_ = *chunk;
    }
}

} // namespace Sync
