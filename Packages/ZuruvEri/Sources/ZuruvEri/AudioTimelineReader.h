#pragma once

#include "ZuruvEri/AudioTimeline.h"
#include "ZuruvEri/FfmpegHandles.h"
#include "ZuruvEri/FilterChain.h"
#include "ZuruvEri/MediaInput.h"
#include "ZuruvEri/StreamDecoder.h"

#include <cstdint>
#include <optional>
#include <stop_token>

namespace ZuruvEri {

/// Reads an AudioTimeline as mono float sound (planar) at one sample rate, in frames of a
/// fixed size ready for an encoder, timestamps counted in samples from 0.
///
/// Each copy is decoded afresh from the source (nothing of the movie is held in memory), cut
/// to the sample, and padded with silence where the source's sound ends early, so every copy
/// starts where the previous one ended. The slowing keeps the pitch (libavfilter's atempo), and
/// the whole is cut or padded to exactly `AudioTimeline::sampleCount` samples.
///
///     AudioTimelineReader reader(*timeline, 48000, encoder->frame_size);
///     FramePtr frame = makeFrame();
///     while (reader.next(*frame)) { /* encode */ }
///
/// Throws FfmpegError when the source cannot be read, and SwingModel::CancellationError once
/// `stop` is asked (seen at the next read of the source).
class AudioTimelineReader {
public:
    /// `frameSize` 0 lets frames have any length.
    AudioTimelineReader(const AudioTimeline& timeline, int sampleRate, int frameSize,
                        std::stop_token stop = {});

    int sampleRate() const { return sampleRate_; }
    /// Samples the reader delivers in all.
    std::int64_t sampleCount() const { return target_; }

    /// The next frame into `frame` (unreferenced first); false at the end.
    bool next(AVFrame& frame);

private:
    void buildGraph(int frameSize);
    void feed(); // one more piece of input into the graph
    void push(const AVFrame& frame, int offset, int count);
    void pushSilence(std::int64_t count);
    void beginCopy();

    AudioTimeline timeline_;
    int sampleRate_;
    MediaInput input_;
    StreamDecoder decoder_;
    FramePtr decoded_;
    std::optional<FilterChain> chain_;

    int sourceRate_ = 0;
    std::int64_t copyStart_ = 0;   // source samples from the stream start
    std::int64_t copySamples_ = 0; // source samples in one copy
    std::int64_t loop_ = 0;        // the copy being fed
    std::int64_t fedInCopy_ = 0;   // source samples of it already fed
    bool copyBegun_ = false;
    std::int64_t fed_ = 0; // source samples fed in all (the input timestamps)
    bool inputClosed_ = false;
    std::int64_t target_ = 0;
    std::int64_t delivered_ = 0;
};

} // namespace ZuruvEri
