#pragma once

#include "Sync/SyncPayload.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

namespace Sync {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

/// Where the body of one media frame goes as it arrives, so that a large file is never held
/// whole in memory. A sink never throws: it remembers its own failure, keeps the stream in step
/// and lets its owner report the failure when the frame is complete.
class MediaSink {
public:
    virtual ~MediaSink() = default;
    virtual void write(ByteView bytes) = 0;
};

/// Chooses the sink of a media frame from its path and body size, once both are known.
using MediaSinkFactory =
    std::function<std::shared_ptr<MediaSink>(const std::string& path, std::uint64_t size)>;

/// The four messages of a sync.
struct SyncMessage {
    struct Offer {
        SyncPayload payload;
        std::optional<std::string> coachingKey;
        bool operator==(const Offer&) const = default;
    };
    struct WantMedia {
        std::vector<std::string> paths;
        bool operator==(const WantMedia&) const = default;
    };
    /// One media file, named by its library-relative path. Its bytes are in `data`, or, when the
    /// frame was streamed, went to `sink` (and `data` is empty).
    struct Media {
        std::string path;
        Bytes data;
        std::shared_ptr<MediaSink> sink;
        bool operator==(const Media&) const = default;
    };
    struct Done {
        bool operator==(const Done&) const = default;
    };

    std::variant<Offer, WantMedia, Media, Done> value;

    static SyncMessage offer(SyncPayload payload, std::optional<std::string> coachingKey = {})
    {
        return {Offer{std::move(payload), std::move(coachingKey)}};
    }
    static SyncMessage wantMedia(std::vector<std::string> paths)
    {
        return {WantMedia{std::move(paths)}};
    }
    static SyncMessage media(std::string path, Bytes data)
    {
        return {Media{std::move(path), std::move(data), nullptr}};
    }
    static SyncMessage done() { return {Done{}}; }

    template <class T> const T* as() const { return std::get_if<T>(&value); }

    bool operator==(const SyncMessage&) const = default;
};

/// A short description of a message for error texts (never the rows or a key).
std::string describe(const SyncMessage& message);

/// The wire format: one frame per message, a kind byte (1 control, 2 media), a 4-byte
/// big-endian payload length, the payload. Control payloads are compact JSON; media payloads are
/// a 2-byte path length, the UTF-8 path and the file's bytes.
namespace SyncFraming {

/// The largest payload of a media frame.
inline constexpr std::uint32_t limit = 268435456;
/// The largest payload of a control frame: twice an offer of 100,000 swings (about 65 MB), so
/// that decoding one (its text, its parsed document and its rows) stays within a few times
/// its size.
inline constexpr std::uint32_t controlLimit = 134217728;
inline constexpr std::size_t headerSize = 5;

class FramingError : public std::runtime_error {
public:
    enum class Case { frameTooLarge, malformed };

    static FramingError frameTooLarge(std::uint64_t length);
    static FramingError malformed(std::string text);

    Case kind() const { return case_; }
    std::uint64_t length() const { return length_; }
    const std::string& text() const { return text_; }
    bool operator==(const FramingError& other) const
    {
        return case_ == other.case_ && length_ == other.length_ && text_ == other.text_;
    }

private:
    FramingError(Case c, std::uint64_t length, std::string text, const std::string& what)
        : std::runtime_error(what), case_(c), length_(length), text_(std::move(text))
    {
    }
    Case case_;
    std::uint64_t length_;
    std::string text_;
};

/// The whole frame of a message. Throws `malformed` "path too long" for a media path of 65536
/// bytes or more and "frame too long" for a payload the 4-byte length cannot express.
Bytes encode(const SyncMessage& message);
/// The frame's first bytes for a media file of `dataSize` bytes: header, path length and path;
/// the file's bytes follow. Throws as `encode`.
Bytes mediaFrameHead(const std::string& path, std::uint64_t dataSize);

/// Cuts frames out of a byte stream delivered in chunks of any size.
class Decoder {
public:
    /// Without a sink factory media bodies are buffered whole (up to the limit); with one, each
    /// media frame's body goes to the sink it returns as the bytes arrive.
    explicit Decoder(MediaSinkFactory mediaSinks = {}) : mediaSinks_(std::move(mediaSinks)) {}

    /// Chooses the sinks of media frames whose path has not arrived yet.
    void setMediaSinks(MediaSinkFactory mediaSinks) { mediaSinks_ = std::move(mediaSinks); }

    /// The complete messages the stream now holds, in order. Throws the first decoding error;
    /// the stream cannot be used after that.
    std::vector<SyncMessage> append(ByteView chunk);
    /// Consumes bytes from the front of `input` up to the end of the first frame that completes
    /// and returns its message; nothing (with `input` used up) while no frame completes. Lets
    /// the owner choose the sinks for a frame after seeing the message before it.
    std::optional<SyncMessage> next(ByteView& input);
    /// Bytes received but not yet consumed as part of a complete frame.
    std::size_t pending() const { return pending_; }
    /// The body of the media frame under way goes to no sink: nobody asked for it.
    bool droppingBody() const { return stage_ == Stage::mediaBody && !sink_; }
    /// The payload length of the frame under way once its header is in; nothing before.
    std::optional<std::uint64_t> frameLength() const
    {
        if (stage_ == Stage::header)
            return std::nullopt;
        return length_;
    }

private:
    enum class Stage { header, payload, mediaPath, mediaBody };

    SyncMessage decodeBufferedPayload();

    MediaSinkFactory mediaSinks_;
    Stage stage_ = Stage::header;
    Bytes buffer_;
    std::uint8_t kind_ = 0;
    std::uint64_t length_ = 0;
    std::string mediaPath_;
    std::uint64_t bodyLeft_ = 0;
    std::shared_ptr<MediaSink> sink_;
    std::size_t pending_ = 0;
};

} // namespace SyncFraming

} // namespace Sync
