#pragma once

#include "ZuruvEri/FfmpegHandles.h"

#include <string>

struct AVFilterContext;
struct AVFrame;

namespace ZuruvEri {

/// A libavfilter chain with one input and one output, for the few jobs where a filter is the
/// honest tool (slowing sound with its pitch kept, tone mapping HDR pictures).
///
///     FilterChain chain("abuffer", "time_base=1/48000:sample_rate=48000:sample_fmt=fltp:"
///                       "channel_layout=mono", "atempo=0.5");
///     chain.push(frame);           // or chain.close() at the end
///     while (chain.pull(out)) …   // false: needs more input, or (ended()) the end
///
/// Every failure throws FfmpegError.
class FilterChain {
public:
    /// `source` is "buffer" (video) or "abuffer" (sound) with its arguments; `chain` the
    /// filters between it and the output, in FFmpeg's filter-graph syntax.
    FilterChain(const char* source, const std::string& sourceArguments, const std::string& chain);

    /// Sinks deliver sound in frames of exactly this many samples (the last may be shorter).
    void setSoundFrameSize(int samples);

    /// Hands a frame to the chain (it takes the frame's data; the frame is left blank).
    void push(AVFrame& frame);
    /// Tells the chain that no more input comes.
    void close();

    /// The next output frame into `frame` (unreferenced first); false when the chain needs
    /// more input or has ended.
    bool pull(AVFrame& frame);
    bool ended() const { return ended_; }

private:
    FilterGraphPtr graph_;
    AVFilterContext* source_ = nullptr;
    AVFilterContext* sink_ = nullptr;
    bool ended_ = false;
};

} // namespace ZuruvEri
