/*
 * Runs FFmpeg's send and receive loop for one stream. `next` asks the decoder for a picture first
 * and feeds it a packet only when it wants more, using a packet that `nextPictureTime` read ahead
 * before reading the input again. The times of packets sent whose pictures are not out yet are
 * kept in a list, which lets `nextPictureTime` answer without decoding. After a seek, `flush` must
 * run before either is called, or old packets and times would mix with the new position.
 */
#include "ZuruvEri/StreamDecoder.h"

#include "ZuruvEri/Ffmpeg.h"
#include "ZuruvEri/FfmpegError.h"
#include "ZuruvEri/MediaInput.h"

#include <algorithm>
#include <limits>

namespace ZuruvEri {

StreamDecoder::StreamDecoder(MediaInput& input, int streamIndex, int threads, bool lowDelay)
    : input_(input), streamIndex_(streamIndex), packet_(makePacket()), readAhead_(makePacket())
{
    const AVStream* stream = input.stream(streamIndex);
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!codec)
        throw FfmpegError::reading("finding a decoder", AVERROR_DECODER_NOT_FOUND);
    context_.reset(avcodec_alloc_context3(codec));
    if (!context_)
        throw FfmpegError("allocating a decoder", AVERROR(ENOMEM));
    checkFfmpegReading(avcodec_parameters_to_context(context_.get(), stream->codecpar),
                       "configuring the decoder");
    context_->pkt_timebase = stream->time_base;
    context_->thread_count = threads;
    if (lowDelay)
        context_->thread_type = FF_THREAD_SLICE;
    checkFfmpegReading(avcodec_open2(context_.get(), codec, nullptr), "opening the decoder");
}

bool StreamDecoder::next(AVFrame& frame)
{
    av_frame_unref(&frame);
    for (;;) {
        const int received = avcodec_receive_frame(context_.get(), &frame);
        if (received == 0) {
            // Pictures come out in the order they are shown: none sent before is still due.
            if (frame.pts != AV_NOPTS_VALUE) {
                // Everything up to this time goes, not just the equal one, so a packet that gave
                // no picture does not linger: {0, 512, 1024} with a picture at 512 leaves {1024}.
                std::erase_if(inDecoder_, [&](std::int64_t t) { return t <= frame.pts; });
            } else {
                inDecoder_.clear();
                untimed_ = true;
            }
            return true;
        }
        if (received == AVERROR_EOF)
            return false;
        if (received != AVERROR(EAGAIN))
            checkFfmpegReading(received, "decoding");
        if (inputEnded_) // drained and nothing more will come
            return false;
        bool sent = false;
        while (!sent) {
            bool read = false;
            if (readAheadState_ == ReadAhead::packet) {
                av_packet_unref(packet_.get());
                av_packet_move_ref(packet_.get(), readAhead_.get());
                readAheadState_ = ReadAhead::nothing;
                read = true;
            } else if (readAheadState_ == ReadAhead::nothing) {
                read = readOwnPacket(*packet_);
            }
            if (!read) {
                inputEnded_ = true;
                // A null packet starts draining: the outer loop then collects the pictures still
                // held until the decoder reports the end.
                avcodec_send_packet(context_.get(), nullptr);
                break;
            }
            if (!firstPacket_)
                firstPacket_ = PacketTimes{packet_->pts, packet_->dts};
            const int result = avcodec_send_packet(context_.get(), packet_.get());
            // The decoder refused the packet, so its time is not recorded and the inner loop moves
            // on to the next one.
            if (result == AVERROR_INVALIDDATA)
                continue;
            checkFfmpegReading(result, "decoding");
            if (packet_->pts == AV_NOPTS_VALUE)
                untimed_ = true;
            else
                inDecoder_.push_back(packet_->pts);
            sent = true;
        }
    }
}

bool StreamDecoder::readOwnPacket(AVPacket& packet)
{
    while (input_.readPacket(packet)) {
        if (packet.stream_index != streamIndex_)
            continue;
        // The file ends inside this packet: what is left of it would decode, if at all, to a
        // picture with a part missing.
        const AVIOContext* io = input_.context()->pb;
        // Both conditions are needed: a packet marked corrupt with more of the file behind it
        // still goes to the decoder.
        if ((packet.flags & AV_PKT_FLAG_CORRUPT) && io && io->eof_reached)
            continue;
        return true;
    }
    return false;
}

std::optional<std::int64_t> StreamDecoder::nextPictureTime()
{
    if (untimed_)
        return std::nullopt;
    if (!inDecoder_.empty())
        return *std::min_element(inDecoder_.begin(), inDecoder_.end());
    // Checked after the list, since pictures can still be due while the decoder drains.
    if (inputEnded_)
        return std::numeric_limits<std::int64_t>::max();
    // At most one packet is held, so repeated calls give the same time and read nothing more.
    if (readAheadState_ == ReadAhead::nothing)
        readAheadState_ = readOwnPacket(*readAhead_) ? ReadAhead::packet : ReadAhead::end;
    if (readAheadState_ == ReadAhead::end)
        return std::numeric_limits<std::int64_t>::max();
    if (readAhead_->pts == AV_NOPTS_VALUE)
        return std::nullopt;
    return readAhead_->pts;
}

void StreamDecoder::flush()
{
    // Also ends draining, so the decoder takes packets again after the end was reached.
    avcodec_flush_buffers(context_.get());
    inputEnded_ = false;
    firstPacket_.reset();
    av_packet_unref(readAhead_.get());
    readAheadState_ = ReadAhead::nothing;
    inDecoder_.clear();
    untimed_ = false;
}

} // namespace ZuruvEri
