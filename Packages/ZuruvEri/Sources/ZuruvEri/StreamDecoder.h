#pragma once

#include "ZuruvEri/FfmpegHandles.h"

#include <cstdint>
#include <deque>
#include <optional>

namespace ZuruvEri {

class MediaInput;

/// Decodes one stream of a MediaInput, frame by frame, in presentation order.
///
/// It pulls packets from the input itself and drops those of other streams, so give each
/// decoder an input of its own. Damaged packets are skipped, as a player would; a read
/// failure throws FfmpegError.
///
///     MediaInput input(path);
///     StreamDecoder audio(input, input.firstAudioStream());
///     FramePtr frame = makeFrame();
///     while (audio.next(*frame)) { /* frame->nb_samples, frame->pts … */ }
class StreamDecoder {
public:
    /// `threads` 0 lets FFmpeg choose; tests pass 1 or 2 to stay light. `lowDelay` keeps to
    /// threads within a frame, so a frame comes out as soon as its packet went in: for readers
    /// that seek often, which frame threads would make decode several frames per seek.
    StreamDecoder(MediaInput& input, int streamIndex, int threads = 0, bool lowDelay = false);

    AVCodecContext* context() const { return context_.get(); }
    int streamIndex() const { return streamIndex_; }
    MediaInput& input() const { return input_; }

    /// Decodes the next frame into `frame` (unreferenced first); false at the end of the stream.
    bool next(AVFrame& frame);

    /// Forgets buffered packets and frames; call after seeking the input.
    void flush();

    /// The times (stream ticks, AV_NOPTS_VALUE when unknown) of the first packet of the stream
    /// sent to the decoder since it was opened or flushed: after a seek, the key frame the seek
    /// landed on. Nothing before a packet was sent.
    struct PacketTimes {
        std::int64_t pts = 0;
        std::int64_t dts = 0;
    };
    const std::optional<PacketTimes>& firstPacket() const { return firstPacket_; }

    /// For a stream whose pictures are decoded in the order they are shown (every one a key
    /// frame): the presentation time (stream ticks) of the picture `next` gives next, found
    /// without decoding it: the first packet sent and not given back yet, else the next packet
    /// of the stream, read ahead and kept for `next`. INT64_MAX when no picture follows; nothing
    /// when a packet has no time.
    std::optional<std::int64_t> nextPictureTime();

private:
    bool readOwnPacket(AVPacket& packet); // false at the end of the input

    MediaInput& input_;
    int streamIndex_;
    CodecContextPtr context_;
    PacketPtr packet_;
    bool inputEnded_ = false;
    std::optional<PacketTimes> firstPacket_;
    PacketPtr readAhead_;
    enum class ReadAhead { nothing, packet, end } readAheadState_ = ReadAhead::nothing;
    std::deque<std::int64_t> inDecoder_; // times of the packets sent whose pictures are not out
    bool untimed_ = false;               // a packet without a time was sent
};

} // namespace ZuruvEri
