/*
 * Turns sync messages into length-prefixed frames and rebuilds them from a byte stream that
 * arrives in pieces. Sending is stateless: `encode` builds a whole frame, and `mediaFrameHead`
 * builds only the part before a file's bytes. Receiving is a state machine in `Decoder::next`,
 * whose stage, buffer and counters live in the object between calls, so a frame may be split at
 * any byte. A frame is either buffered whole and then decoded, or, for media with a sink factory,
 * has its path buffered and its body passed straight to a sink.
 */
#include "Sync/SyncFraming.h"
#include "SwingModel/JsonCoding.h"

#include <algorithm>

namespace Sync {

// The last branch takes whatever is not named above it, so a new message type would be described
// as the end of a media answer until it gets its own branch.
std::string describe(const SyncMessage& message)
{
    return std::visit(
        [](const auto& m) -> std::string {
            using M = std::decay_t<decltype(m)>;
            if constexpr (std::is_same_v<M, SyncMessage::Offer>)
                return "an offer of " + std::to_string(m.payload.count()) + " rows";
            else if constexpr (std::is_same_v<M, SyncMessage::WantMedia>)
                return "a request for " + std::to_string(m.paths.size()) + " media files";
            else if constexpr (std::is_same_v<M, SyncMessage::Media>)
                return "the media file \"" + m.path + "\"";
            else
                return "the end of a media answer";
        },
        message.value);
}

namespace SyncFraming {

namespace {

constexpr std::uint8_t controlKind = 1;
constexpr std::uint8_t mediaKind = 2;
constexpr std::uint64_t largestPayload = 0xFFFFFFFFu;
// Buffer capacity above this is given back after a frame; smaller buffers are reused for the next
// one.
constexpr std::size_t receiveChunk = 1 << 20;

void putHeader(Bytes& out, std::uint8_t kind, std::uint64_t length)
{
    if (length > largestPayload)
        throw FramingError::malformed("frame too long");
    out.push_back(kind);
    // Most significant byte first: a length of 300 (0x12C) goes out as 00 00 01 2C.
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(length >> shift));
}

bool isUtf8(const std::uint8_t* p, std::size_t n)
{
    std::size_t i = 0;
    while (i < n) {
        std::uint8_t c = p[i];
        std::size_t extra = 0;
        std::uint32_t scalar = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if (c >= 0xC2 && c <= 0xDF) {
            // C0 and C1 are left out of this range because they could only start overlong forms of
            // ASCII characters.
            extra = 1;
            scalar = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            extra = 2;
            scalar = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3;
            scalar = c & 0x07;
        } else {
            return false;
        }
        // The last continuation byte sits at `i + extra`, so that index must lie inside the text;
        // this also keeps the loop below from reading past the end.
        if (i + extra >= n)
            return false;
        for (std::size_t k = 1; k <= extra; ++k) {
            if ((p[i + k] & 0xC0) != 0x80)
                return false;
            // Each continuation byte adds six bits: E2 82 AC gives 0x2, then 0x82, then 0x20AC.
            scalar = (scalar << 6) | (p[i + k] & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
        if ((extra == 2 && scalar < 0x800) || (extra == 3 && scalar < 0x10000) ||
            (scalar >= 0xD800 && scalar <= 0xDFFF) || scalar > 0x10FFFF)
            return false;
        i += extra + 1;
    }
    return true;
}

// An offer must carry rows, while a `wantMedia` without `paths` becomes an empty request. The
// local `using` is needed because plain `Decoder` would otherwise mean the frame decoder of this
// namespace.
SyncMessage decodeControl(const Bytes& payload)
{
    using SwingModel::Decoder;
    const auto json = SwingModel::parseJsonText(
        std::string_view(reinterpret_cast<const char*>(payload.data()), payload.size()));
    Decoder d(json.root());
    d.requireObject();
    auto kind = d.decode<std::string>("kind");
    auto rows = d.decodeIfPresent<SyncPayload>("payload");
    auto paths = d.decodeIfPresent<std::vector<std::string>>("paths");
    auto key = d.decodeIfPresent<std::string>("coachingKey");
    if (kind == "offer") {
        if (!rows)
            throw FramingError::malformed("offer with no rows");
        return SyncMessage::offer(std::move(*rows), std::move(key));
    }
    if (kind == "wantMedia")
        return SyncMessage::wantMedia(paths.value_or(std::vector<std::string>{}));
    if (kind == "done")
        return SyncMessage::done();
    throw FramingError::malformed("unknown message '" + kind + "'");
}

// The path of a media payload whose first bytes are buffered; checks what the Part-wide rules
// ask of it.
std::string mediaPath(const std::uint8_t* p, std::size_t available, std::size_t& pathLength)
{
    if (available < 2)
        throw FramingError::malformed("short media frame");
    pathLength = (std::size_t(p[0]) << 8) | p[1];
    if (available < 2 + pathLength)
        throw FramingError::malformed("media frame shorter than its path");
    if (!isUtf8(p + 2, pathLength))
        throw FramingError::malformed("media path is not UTF-8");
    return std::string(reinterpret_cast<const char*>(p + 2), pathLength);
}

} // namespace

FramingError FramingError::frameTooLarge(std::uint64_t length)
{
    return FramingError(Case::frameTooLarge, length, {},
                        "A sync frame announced " + std::to_string(length) +
                            " bytes, more than the largest accepted.");
}

// The bare text is kept beside the full sentence because equality compares the kind, length and
// text, not `what()`.
FramingError FramingError::malformed(std::string text)
{
    auto what = "A sync frame could not be read: " + text + ".";
    return FramingError(Case::malformed, 0, std::move(text), what);
}

Bytes mediaFrameHead(const std::string& path, std::uint64_t dataSize)
{
    if (path.size() >= 65536)
        throw FramingError::malformed("path too long");
    Bytes out;
    out.reserve(headerSize + 2 + path.size());
    // The announced length counts the body that is not in the result: a 10-byte path and 1000
    // bytes of data give 1012. Exactly `dataSize` bytes must follow, or the receiver looks for the
    // next header in the wrong place.
    putHeader(out, mediaKind, 2 + path.size() + dataSize);
    out.push_back(static_cast<std::uint8_t>(path.size() >> 8));
    out.push_back(static_cast<std::uint8_t>(path.size()));
    out.insert(out.end(), path.begin(), path.end());
    return out;
}

Bytes encode(const SyncMessage& message)
{
    // Only `data` is written, so a message whose body went to a sink would encode as a frame with
    // an empty body.
    if (const auto* media = message.as<SyncMessage::Media>()) {
        Bytes out = mediaFrameHead(media->path, media->data.size());
        out.insert(out.end(), media->data.begin(), media->data.end());
        return out;
    }
    SwingModel::ObjectEncoder control;
    if (const auto* offer = message.as<SyncMessage::Offer>())
        control.field("kind", std::string("offer"))
            .field("payload", offer->payload)
            .optional("coachingKey", offer->coachingKey);
    else if (const auto* want = message.as<SyncMessage::WantMedia>())
        control.field("kind", std::string("wantMedia")).field("paths", want->paths);
    else
        control.field("kind", std::string("done"));
    // The text is produced first because its size has to stand in the header before it.
    const std::string text = control.done().dump();
    Bytes out;
    out.reserve(headerSize + text.size());
    putHeader(out, controlKind, text.size());
    out.insert(out.end(), text.begin(), text.end());
    return out;
}

SyncMessage Decoder::decodeBufferedPayload()
{
    if (kind_ == controlKind)
        return decodeControl(buffer_);
    std::size_t pathLength = 0;
    auto path = mediaPath(buffer_.data(), buffer_.size(), pathLength);
    return SyncMessage::media(
        std::move(path),
        Bytes(buffer_.begin() + 2 + static_cast<std::ptrdiff_t>(pathLength), buffer_.end()));
}

std::vector<SyncMessage> Decoder::append(ByteView chunk)
{
    // `chunk` is this call's own view, which `next` shortens until no complete frame is left. If a
    // later frame throws, the messages gathered before it are discarded too.
    std::vector<SyncMessage> out;
    while (auto message = next(chunk))
        out.push_back(std::move(*message));
    return out;
}

std::optional<SyncMessage> Decoder::next(ByteView& chunk)
{
    std::size_t at = 0;
    // Moves the caller's view past the bytes used; it must run before each return, or the same
    // bytes would be read again on the next call.
    auto consumed = [&] { chunk = chunk.subspan(at); };
    // Buffers up to `wanted` bytes, fewer if the chunk runs out. With size and capacity both 100
    // and 50 bytes at hand, wanting 1000 reserves 200, while wanting 60 reserves only 160, the
    // frame's end.
    auto take = [&](std::size_t wanted) {
        std::size_t n = std::min(wanted, chunk.size() - at);
        // Grows by doubling but never past the frame's end, so a large frame is held once.
        if (buffer_.size() + n > buffer_.capacity())
            buffer_.reserve(std::min(buffer_.size() + wanted,
                                     std::max(buffer_.size() + n, 2 * buffer_.capacity())));
        buffer_.insert(buffer_.end(), chunk.begin() + at, chunk.begin() + at + n);
        at += n;
        pending_ += n;
    };
    // Must run after the message is built, since it empties the buffer and lets go of the sink the
    // message is made from.
    auto frameDone = [&] {
        stage_ = Stage::header;
        buffer_.clear();
        if (buffer_.capacity() > receiveChunk)
            Bytes().swap(buffer_); // a large offer's room is not kept for the rest of the sync
        sink_.reset();
        mediaPath_.clear();
        pending_ = 0;
    };
    for (;;) {
        switch (stage_) {
        case Stage::header: {
            take(headerSize - buffer_.size());
            if (buffer_.size() < headerSize)
                return consumed(), std::nullopt;
            kind_ = buffer_[0];
            length_ = (std::uint64_t(buffer_[1]) << 24) | (std::uint64_t(buffer_[2]) << 16) |
                      (std::uint64_t(buffer_[3]) << 8) | buffer_[4];
            // Checked before any of the body is buffered. A length of 200,000,000 is refused for a
            // control frame but accepted for a media frame.
            if (length_ > (kind_ == controlKind ? controlLimit : limit))
                throw FramingError::frameTooLarge(length_);
            // Refused at once: a frame of an unknown kind can never become valid, so its body
            // is not waited for (nor held).
            if (kind_ != controlKind && kind_ != mediaKind)
                throw FramingError::malformed("unknown frame kind " + std::to_string(kind_));
            buffer_.clear();
            // A media payload under 2 bytes cannot hold a path length, so it takes the buffered
            // route, where `mediaPath` rejects it.
            stage_ = (kind_ == mediaKind && mediaSinks_ && length_ >= 2) ? Stage::mediaPath
                                                                         : Stage::payload;
            break;
        }
        case Stage::payload: {
            take(length_ - buffer_.size());
            if (buffer_.size() < length_)
                return consumed(), std::nullopt;
            consumed();
            auto message = decodeBufferedPayload();
            frameDone();
            return message;
        }
        case Stage::mediaPath: {
            // Even the two length bytes can be split between chunks, so `wanted` is worked out
            // only when both are in. Bytes 00 05 give 7; in a payload of 20 that leaves a body of
            // 13.
            if (buffer_.size() < 2) {
                take(2 - buffer_.size());
                if (buffer_.size() < 2)
                    return consumed(), std::nullopt;
            }
            const std::size_t wanted = 2 + ((std::size_t(buffer_[0]) << 8) | buffer_[1]);
            if (wanted > length_) // the frame ends inside its path
                throw FramingError::malformed("media frame shorter than its path");
            take(wanted - buffer_.size());
            if (buffer_.size() < wanted)
                return consumed(), std::nullopt;
            std::size_t pathLength = 0;
            mediaPath_ = mediaPath(buffer_.data(), buffer_.size(), pathLength);
            bodyLeft_ = length_ - wanted;
            sink_ = mediaSinks_(mediaPath_, bodyLeft_);
            // The loop goes on even when the chunk is used up, so a file of zero bytes completes
            // in this same call.
            stage_ = Stage::mediaBody;
            break;
        }
        case Stage::mediaBody: {
            // Capped at what is left of the body, so that bytes of the following frame stay in the
            // chunk.
            std::size_t n =
                static_cast<std::size_t>(std::min<std::uint64_t>(bodyLeft_, chunk.size() - at));
            // Without a sink the bytes are dropped but still counted below, which keeps the stream
            // in step with the next header.
            if (n > 0 && sink_)
                sink_->write(chunk.subspan(at, n));
            at += n;
            pending_ += n;
            bodyLeft_ -= n;
            if (bodyLeft_ > 0)
                return consumed(), std::nullopt;
            consumed();
            // The sink is shared with the message, so it outlives the reset in `frameDone` and its
            // owner can still ask it how the writing went.
            SyncMessage message{SyncMessage::Media{std::move(mediaPath_), {}, sink_}};
            frameDone();
            return message;
        }
        }
    }
}

} // namespace SyncFraming

} // namespace Sync
