/*
 * Runs frames through an FFmpeg filter graph built from a text description between one source and
 * one sink. After push, call pull until it returns false; after close, do so again to drain what
 * the filters still hold, until ended_ is set.
 */
#include "ZuruvEri/FilterChain.h"

#include "ZuruvEri/Ffmpeg.h"
#include "ZuruvEri/FfmpegError.h"

namespace ZuruvEri {

FilterChain::FilterChain(const char* source, const std::string& sourceArguments,
                         const std::string& chain)
{
    quietFfmpegLogging();
    graph_.reset(avfilter_graph_alloc());
    if (!graph_)
        throw FfmpegError("allocating a filter graph", AVERROR(ENOMEM));
    graph_->nb_threads = 1;
    // The sink must carry the same kind of media as the source.
    const bool sound = std::string(source) == "abuffer";
    checkFfmpeg(avfilter_graph_create_filter(&source_, avfilter_get_by_name(source), "in",
                                             sourceArguments.c_str(), nullptr, graph_.get()),
                "creating a filter input");
    checkFfmpeg(avfilter_graph_create_filter(
                    &sink_, avfilter_get_by_name(sound ? "abuffersink" : "buffersink"), "out",
                    nullptr, nullptr, graph_.get()),
                "creating a filter output");

    AVFilterInOut* outputs = avfilter_inout_alloc();
    AVFilterInOut* inputs = avfilter_inout_alloc();
    if (!outputs || !inputs) {
        avfilter_inout_free(&outputs);
        avfilter_inout_free(&inputs);
        throw FfmpegError("allocating a filter graph", AVERROR(ENOMEM));
    }
    // Names are seen from outside the chain: the source's open output feeds the label in, and the
    // chain's out feeds the sink. They are duplicated because avfilter_inout_free frees them.
    outputs->name = av_strdup("in");
    outputs->filter_ctx = source_;
    inputs->name = av_strdup("out");
    inputs->filter_ctx = sink_;
    const int parsed =
        avfilter_graph_parse_ptr(graph_.get(), chain.c_str(), &inputs, &outputs, nullptr);
    // Freed before the result is checked, so that a throw does not leak them.
    avfilter_inout_free(&outputs);
    avfilter_inout_free(&inputs);
    checkFfmpeg(parsed, "setting up the filters");
    checkFfmpeg(avfilter_graph_config(graph_.get(), nullptr), "setting up the filters");
}

void FilterChain::setSoundFrameSize(int samples)
{
    if (samples > 0)
        av_buffersink_set_frame_size(sink_, static_cast<unsigned>(samples));
}

void FilterChain::push(AVFrame& frame)
{
    // The graph takes over a reference-counted frame's reference and leaves the caller's frame
    // empty.
    checkFfmpeg(av_buffersrc_add_frame(source_, &frame), "filtering");
}

void FilterChain::close()
{
    checkFfmpeg(av_buffersrc_add_frame(source_, nullptr), "filtering");
}

bool FilterChain::pull(AVFrame& frame)
{
    av_frame_unref(&frame);
    const int result = av_buffersink_get_frame(sink_, &frame);
    // More input is needed before the next frame; unlike at the end of the stream, ended_ stays as
    // it was.
    if (result == AVERROR(EAGAIN))
        return false;
    if (result == AVERROR_EOF) {
        ended_ = true;
        return false;
    }
    checkFfmpeg(result, "filtering");
    return true;
}

} // namespace ZuruvEri
