/*
 * Pulls finished frames out of a filter graph and feeds it source sound only when it runs dry. For
 * each loop the source is sought again and decoded, and exactly copySamples_ samples, sound or
 * silence, go into the graph, which resamples, mixes, slows and pads them. Positions on the input
 * side count source samples (copyStart_, fedInCopy_, fed_), while target_ and delivered_ count
 * output samples; the two must not be mixed.
 */
#include "ZuruvEri/AudioTimelineReader.h"

#include "ZuruvEri/Ffmpeg.h"
#include "ZuruvEri/FfmpegError.h"

#include <algorithm>
#include <string>

namespace ZuruvEri {

namespace {

/// Seconds decoded before a copy's start, so the decoder has settled by the first kept sample.
constexpr double preRollSeconds = 0.2;

// Rounds down to a whole sample: 1001/30000 s at 48000 Hz is 1601.6, giving 1601. The wide product
// keeps large time values from overflowing.
std::int64_t samplesAt(const MediaTime& time, int rate)
{
    return static_cast<std::int64_t>(static_cast<__int128>(time.value) * rate / time.timescale);
}

/// The atempo filters that slow sound down by `factor` while keeping its pitch; one filter
/// slows at most by half.
std::string tempoChain(std::int64_t factor)
{
    std::string chain;
    double tempo = 1.0 / static_cast<double>(factor);
    // Factor 8 starts at 0.125, adds two halvings and ends at 0.5, which the last step adds as a
    // third filter. Factor 3 gives 0.5 and then 0.666667. Factor 1 adds nothing.
    while (tempo < 0.5) {
        chain += ",atempo=0.5";
        tempo *= 2;
    }
    if (tempo < 1.0)
        chain += ",atempo=" + std::to_string(tempo);
    return chain;
}

} // namespace

AudioTimelineReader::AudioTimelineReader(const AudioTimeline& timeline, int sampleRate,
                                         int frameSize, std::stop_token stop)
    : timeline_(timeline), sampleRate_(sampleRate), input_(timeline.source, std::move(stop)),
      decoder_(input_, timeline.streamIndex, 1), decoded_(makeFrame())
{
    sourceRate_ = decoder_.context()->sample_rate;
    if (sourceRate_ < 1)
        throw FfmpegError("the sound of " + timeline.source.filename().string() +
                          " has no sample rate");
    copyStart_ = samplesAt(timeline.start, sourceRate_);
    copySamples_ = samplesAt(timeline.copyLength, sourceRate_);
    target_ = timeline.sampleCount(sampleRate);
    // buildGraph reads sourceRate_ and target_, so both are set before it.
    buildGraph(frameSize);
}

void AudioTimelineReader::buildGraph(int frameSize)
{
    const AVCodecContext& codec = *decoder_.context();
    AVChannelLayout layout{};
    if (codec.ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || codec.ch_layout.nb_channels < 1)
        av_channel_layout_default(&layout, std::max(codec.ch_layout.nb_channels, 1));
    else
        checkFfmpeg(av_channel_layout_copy(&layout, &codec.ch_layout), "reading channels");
    char layoutName[128] = {};
    av_channel_layout_describe(&layout, layoutName, sizeof layoutName);
    av_channel_layout_uninit(&layout);
    const char* formatName = av_get_sample_fmt_name(codec.sample_fmt);
    if (!formatName)
        throw FfmpegError("the sound of " + timeline_.source.filename().string() +
                          " has no sample format");
    // The graph's input is declared exactly as the decoder delivers it. A time base of one source
    // sample lets fed_ serve directly as the timestamp.
    const std::string sourceArguments = "time_base=1/" + std::to_string(sourceRate_) +
                                        ":sample_rate=" + std::to_string(sourceRate_) +
                                        ":sample_fmt=" + formatName +
                                        ":channel_layout=" + layoutName;
    // Resampled and mixed to mono first, so the tempo filters work on one channel; padded at
    // the end so a slowing that comes out a little short still fills the timeline.
    const std::string chain =
        "aformat=sample_fmts=fltp:sample_rates=" + std::to_string(sampleRate_) +
        ":channel_layouts=mono" + tempoChain(timeline_.speedDenominator) +
        ",apad=whole_len=" + std::to_string(target_);
    chain_.emplace("abuffer", sourceArguments, chain);
    chain_->setSoundFrameSize(frameSize);
}

void AudioTimelineReader::beginCopy()
{
    const AVStream& stream = *input_.stream(timeline_.streamIndex);
    const std::int64_t origin = stream.start_time == AV_NOPTS_VALUE ? 0 : stream.start_time;
    // The seek aims ahead of the copy but never before the stream's start: at 48000 Hz a copy
    // starting at sample 96000 is sought at 86400. feed drops the surplus.
    const std::int64_t preRoll = std::max<std::int64_t>(
        0, copyStart_ - static_cast<std::int64_t>(preRollSeconds * sourceRate_));
    input_.seekToKeyFrame(timeline_.streamIndex,
                          origin +
                              av_rescale_q(preRoll, AVRational{1, sourceRate_}, stream.time_base));
    // Flushed after the seek, so sound from the previous position does not run into this copy.
    decoder_.flush();
    fedInCopy_ = 0;
    copyBegun_ = true;
}

// Copies count samples, beginning at offset, into a frame of their own, since a decoded frame may
// straddle either edge of the copy. The timestamp comes from fed_, not from the source, so it
// keeps rising when a new loop jumps back.
void AudioTimelineReader::push(const AVFrame& frame, int offset, int count)
{
    FramePtr piece = makeFrame();
    piece->format = frame.format;
    piece->sample_rate = frame.sample_rate;
    piece->nb_samples = count;
    checkFfmpeg(av_channel_layout_copy(&piece->ch_layout, &frame.ch_layout), "copying sound");
    checkFfmpeg(av_frame_get_buffer(piece.get(), 0), "allocating sound");
    checkFfmpeg(av_samples_copy(piece->extended_data, frame.extended_data, 0, offset, count,
                                frame.ch_layout.nb_channels,
                                static_cast<AVSampleFormat>(frame.format)),
                "copying sound");
    piece->pts = fed_;
    chain_->push(*piece);
    fed_ += count;
    fedInCopy_ += count;
}

void AudioTimelineReader::pushSilence(std::int64_t count)
{
    const AVCodecContext& codec = *decoder_.context();
    while (count > 0) {
        // Silence goes in as pieces of at most 4096 samples, in the decoder's own format and
        // layout as the graph expects: 10000 samples become 4096, 4096 and 1808.
        const int piece = static_cast<int>(std::min<std::int64_t>(count, 4096));
        FramePtr silence = makeFrame();
        silence->format = codec.sample_fmt;
        silence->sample_rate = sourceRate_;
        silence->nb_samples = piece;
        if (codec.ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
            av_channel_layout_default(&silence->ch_layout,
                                      std::max(codec.ch_layout.nb_channels, 1));
        else
            checkFfmpeg(av_channel_layout_copy(&silence->ch_layout, &codec.ch_layout),
                        "copying sound");
        checkFfmpeg(av_frame_get_buffer(silence.get(), 0), "allocating sound");
        av_samples_set_silence(silence->extended_data, 0, piece, silence->ch_layout.nb_channels,
                               codec.sample_fmt);
        silence->pts = fed_;
        chain_->push(*silence);
        fed_ += piece;
        fedInCopy_ += piece;
        count -= piece;
    }
}

// Advances the input by one step: closes the graph once all loops are in, or else feeds the
// current copy until one decoded frame has contributed or the copy is full.
void AudioTimelineReader::feed()
{
    if (loop_ >= timeline_.loopCount) {
        if (!inputClosed_) {
            chain_->close();
            inputClosed_ = true;
        }
        return;
    }
    if (!copyBegun_)
        beginCopy();

    bool fedSomething = false;
    while (!fedSomething && fedInCopy_ < copySamples_) {
        if (!decoder_.next(*decoded_)) {
            // The sound ends before the copy does: silence keeps the next copy in its place.
            pushSilence(copySamples_ - fedInCopy_);
            break;
        }
        const AVStream& stream = *input_.stream(timeline_.streamIndex);
        const std::int64_t origin = stream.start_time == AV_NOPTS_VALUE ? 0 : stream.start_time;
        std::int64_t timestamp = decoded_->best_effort_timestamp;
        if (timestamp == AV_NOPTS_VALUE)
            timestamp = decoded_->pts;
        // Without a timestamp the frame cannot be placed, so it is skipped.
        if (timestamp == AV_NOPTS_VALUE)
            continue;
        const std::int64_t position =
            av_rescale_q(timestamp - origin, stream.time_base, AVRational{1, sourceRate_});
        const std::int64_t wanted = copyStart_ + fedInCopy_;
        // Counts the samples at the front of the frame that are not wanted. If sample 48000 is
        // wanted and a frame of 1024 begins at 47500, offset is 500 and 524 samples remain. If it
        // begins at 48200, offset is -200 and 200 samples of silence go in first.
        const std::int64_t offset = wanted - position;
        if (offset >= decoded_->nb_samples)
            continue; // still before the copy
        if (offset < 0) {
            // A gap in the source's timestamps: fill it so later sound keeps its place.
            pushSilence(std::min(-offset, copySamples_ - fedInCopy_));
            if (fedInCopy_ >= copySamples_)
                break;
        }
        const std::int64_t from = std::max<std::int64_t>(offset, 0);
        // Cut at the copy's end too, so that fedInCopy_ never passes copySamples_.
        const std::int64_t count =
            std::min<std::int64_t>(decoded_->nb_samples - from, copySamples_ - fedInCopy_);
        if (count > 0)
            push(*decoded_, static_cast<int>(from), static_cast<int>(count));
        fedSomething = true;
    }
    // The copy is full, by sound or by silence; the next call seeks again for the following loop.
    if (fedInCopy_ >= copySamples_) {
        ++loop_;
        copyBegun_ = false;
    }
}

bool AudioTimelineReader::next(AVFrame& frame)
{
    while (delivered_ < target_) {
        // An empty pull means either that the graph has ended or that it needs more input, so feed
        // and pull alternate until a frame comes out.
        if (!chain_->pull(frame)) {
            if (chain_->ended())
                return false;
            feed();
            continue;
        }
        // The last frame is trimmed to the target: with 100000 samples in frames of 1024, the 98th
        // keeps 672.
        frame.nb_samples =
            static_cast<int>(std::min<std::int64_t>(frame.nb_samples, target_ - delivered_));
        // Renumbered from the delivered count, so timestamps are contiguous whatever the filters
        // put there.
        frame.pts = delivered_;
        frame.time_base = AVRational{1, sampleRate_};
        delivered_ += frame.nb_samples;
        return true;
    }
    av_frame_unref(&frame);
    return false;
}

} // namespace ZuruvEri
