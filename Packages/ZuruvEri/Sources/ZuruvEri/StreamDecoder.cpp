#include "ZuruvEri/StreamDecoder.h"

#include "ZuruvEri/Ffmpeg.h"
#include "ZuruvEri/FfmpegError.h"
#include "ZuruvEri/MediaInput.h"

namespace ZuruvEri {

StreamDecoder::StreamDecoder(MediaInput& input, int streamIndex, int threads, bool lowDelay)
    : input_(input), streamIndex_(streamIndex), packet_(makePacket())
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
        if (received == 0)
            return true;
        if (received == AVERROR_EOF)
            return false;
        if (received != AVERROR(EAGAIN))
            checkFfmpegReading(received, "decoding");
        if (inputEnded_) // drained and nothing more will come
            return false;
        bool sent = false;
        while (!sent) {
            if (!input_.readPacket(*packet_)) {
                inputEnded_ = true;
                avcodec_send_packet(context_.get(), nullptr);
                break;
            }
            if (packet_->stream_index != streamIndex_)
                continue;
            // The file ends inside this packet: what is left of it would decode, if at all, to a
            // picture with a part missing.
            const AVIOContext* io = input_.context()->pb;
            if ((packet_->flags & AV_PKT_FLAG_CORRUPT) && io && io->eof_reached)
                continue;
            if (!firstPacket_)
                firstPacket_ = PacketTimes{packet_->pts, packet_->dts};
            const int result = avcodec_send_packet(context_.get(), packet_.get());
            if (result == AVERROR_INVALIDDATA)
                continue;
            checkFfmpegReading(result, "decoding");
            sent = true;
        }
    }
}

void StreamDecoder::flush()
{
    avcodec_flush_buffers(context_.get());
    inputEnded_ = false;
    firstPacket_.reset();
}

} // namespace ZuruvEri
