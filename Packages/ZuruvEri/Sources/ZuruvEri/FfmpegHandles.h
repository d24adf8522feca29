#pragma once

#include <memory>

struct AVFormatContext;
struct AVCodecContext;
struct AVPacket;
struct AVFrame;
struct SwsContext;
struct SwrContext;
struct AVFilterGraph;

namespace ZuruvEri {

/// Owners of FFmpeg objects: each frees its object the way FFmpeg requires, on every way out.
struct InputFormatDeleter {
    void operator()(AVFormatContext* context) const;
};
struct CodecContextDeleter {
    void operator()(AVCodecContext* context) const;
};
struct PacketDeleter {
    void operator()(AVPacket* packet) const;
};
struct FrameDeleter {
    void operator()(AVFrame* frame) const;
};
struct SwsContextDeleter {
    void operator()(SwsContext* context) const;
};
struct SwrContextDeleter {
    void operator()(SwrContext* context) const;
};
struct FilterGraphDeleter {
    void operator()(AVFilterGraph* graph) const;
};

/// An input opened with avformat_open_input (closed with avformat_close_input).
using InputFormatPtr = std::unique_ptr<AVFormatContext, InputFormatDeleter>;
using CodecContextPtr = std::unique_ptr<AVCodecContext, CodecContextDeleter>;
using PacketPtr = std::unique_ptr<AVPacket, PacketDeleter>;
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;
using SwsContextPtr = std::unique_ptr<SwsContext, SwsContextDeleter>;
using SwrContextPtr = std::unique_ptr<SwrContext, SwrContextDeleter>;
/// A libavfilter graph with every filter in it.
using FilterGraphPtr = std::unique_ptr<AVFilterGraph, FilterGraphDeleter>;

/// A new empty packet or frame; throws FfmpegError when FFmpeg is out of memory.
PacketPtr makePacket();
FramePtr makeFrame();

/// A frame with its own buffers of the given format and size (32-byte aligned rows).
FramePtr makeFrame(int pixelFormat, int width, int height);

/// A new reference to the same buffers (cheap; no pixel copy).
FramePtr cloneFrame(const AVFrame& frame);

/// Silences FFmpeg's own logging (failures reach callers as FfmpegError), once per process;
/// every opener calls it.
void quietFfmpegLogging();

} // namespace ZuruvEri
