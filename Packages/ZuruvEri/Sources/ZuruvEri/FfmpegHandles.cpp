/*
 * Frees FFmpeg objects through the deleters of their unique_ptr types, and makes packets and
 * frames already held by such owners. An allocation that returns null becomes an FfmpegError, so a
 * pointer handed back from here is not null.
 */
#include "ZuruvEri/FfmpegHandles.h"

#include "ZuruvEri/Ffmpeg.h"
#include "ZuruvEri/FfmpegError.h"

#include <mutex>

namespace ZuruvEri {

void InputFormatDeleter::operator()(AVFormatContext* context) const
{
    // FFmpeg's closing call also nulls the pointer it is given; here that is only the parameter's
    // copy.
    avformat_close_input(&context);
}

void CodecContextDeleter::operator()(AVCodecContext* context) const
{
    avcodec_free_context(&context);
}

void PacketDeleter::operator()(AVPacket* packet) const
{
    av_packet_free(&packet);
}

void FrameDeleter::operator()(AVFrame* frame) const
{
    av_frame_free(&frame);
}

void SwsContextDeleter::operator()(SwsContext* context) const
{
    sws_freeContext(context);
}

void SwrContextDeleter::operator()(SwrContext* context) const
{
    swr_free(&context);
}

void FilterGraphDeleter::operator()(AVFilterGraph* graph) const
{
    avfilter_graph_free(&graph);
}

PacketPtr makePacket()
{
    PacketPtr packet(av_packet_alloc());
    if (!packet)
        throw FfmpegError("allocating a packet", AVERROR(ENOMEM));
    return packet;
}

FramePtr makeFrame()
{
    FramePtr frame(av_frame_alloc());
    if (!frame)
        throw FfmpegError("allocating a frame", AVERROR(ENOMEM));
    return frame;
}

FramePtr makeFrame(int pixelFormat, int width, int height)
{
    FramePtr frame = makeFrame();
    frame->format = pixelFormat;
    frame->width = width;
    frame->height = height;
    // Reads format, width and height to size the buffers, so those fields must be set first.
    checkFfmpeg(av_frame_get_buffer(frame.get(), 32), "allocating frame buffers");
    return frame;
}

FramePtr cloneFrame(const AVFrame& frame)
{
    FramePtr copy(av_frame_clone(&frame));
    if (!copy)
        throw FfmpegError("copying a frame", AVERROR(ENOMEM));
    return copy;
}

void quietFfmpegLogging()
{
    static std::once_flag once;
    // Fatal messages still get through at this level.
    std::call_once(once, [] { av_log_set_level(AV_LOG_FATAL); });
}

} // namespace ZuruvEri
