/*
 * Opens a recording, decodes its first audio stream buffer by buffer, converts each buffer to mono
 * float and passes it to an EnvelopeAccumulator, which appends levels to envelope.values. That
 * growing list also serves as the clock: the progress report, the untilSeconds cut-off and the
 * position given with a failure are computed from its size times the window length. Unless the
 * cut-off came first, the resampler is drained before the accumulator is finished, because the
 * drained samples still belong to the sound being measured.
 */
#include "ZuruvEri/AudioEnvelopeReader.h"

#include "ZuruvEri/EnvelopeAccumulator.h"
#include "ZuruvEri/Ffmpeg.h"
#include "ZuruvEri/FfmpegError.h"
#include "ZuruvEri/MediaInput.h"
#include "ZuruvEri/StreamDecoder.h"

#include "SwingModel/Cancellation.h"

#include <cmath>
#include <optional>
#include <vector>

namespace ZuruvEri {

AudioEnvelopeReader::AudioError
AudioEnvelopeReader::AudioError::readFailed(const std::string& reason, double secondsRead)
{
    // reason keeps the bare text while what() returns the full sentence. The constructor leaves
    // secondsRead_ at 0, so it is filled in afterwards.
    AudioError error(Kind::readFailed, reason, "The sound track could not be read: " + reason);
    error.secondsRead_ = secondsRead;
    return error;
}

AudioEnvelopeReader::AudioError AudioEnvelopeReader::AudioError::noAudioTrack()
{
    return AudioError(Kind::noAudioTrack, {}, "The recording has no sound track.");
}

namespace {

/// Converts the decoder's samples to 48 kHz mono float. The channels are averaged, so a sound
/// recorded the same on every channel keeps its level.
SwrContextPtr makeResampler(const AVCodecContext& decoder)
{
    AVChannelLayout in{};
    // A decoder may know only a channel count, or not even that; the default layout for that
    // count, at least one channel, then stands in.
    if (decoder.ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || decoder.ch_layout.nb_channels < 1)
        av_channel_layout_default(&in, std::max(1, decoder.ch_layout.nb_channels));
    else
        checkFfmpeg(av_channel_layout_copy(&in, &decoder.ch_layout), "reading the channel layout");
    AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
    SwrContext* raw = nullptr;
    const int made =
        swr_alloc_set_opts2(&raw, &mono, AV_SAMPLE_FMT_FLT, AudioEnvelopeReader::sampleRate, &in,
                            decoder.sample_fmt, decoder.sample_rate, 0, nullptr);
    // Ownership is settled before made is checked: swr holds the context and the input layout is
    // released, so the throw below leaks neither.
    SwrContextPtr swr(raw);
    const int channels = in.nb_channels;
    av_channel_layout_uninit(&in);
    checkFfmpeg(made, "setting up the sound conversion");
    // One weight per input channel for the single output channel. Stereo gets 0.5 and 0.5, so 0.8
    // on both sides stays 0.8. The matrix has to be set before swr_init, which fixes the mix.
    std::vector<double> matrix(static_cast<std::size_t>(channels), 1.0 / channels);
    checkFfmpeg(swr_set_matrix(swr.get(), matrix.data(), channels), "setting up the channel mix");
    checkFfmpeg(swr_init(swr.get()), "setting up the sound conversion");
    return swr;
}

} // namespace

AudioEnvelope AudioEnvelopeReader::read(const std::filesystem::path& url, double centreHz, double q,
                                        double windowMilliseconds, const Progress& progress,
                                        std::stop_token stop, double untilSeconds)
{
    MediaInput input(url, stop);
    const int streamIndex = input.firstAudioStream();
    if (streamIndex < 0)
        throw AudioError::noAudioTrack();
    const AVFormatContext* format = input.context();
    // An unknown duration becomes 0, which makes report stay silent.
    const double durationSeconds = format->duration == AV_NOPTS_VALUE
                                       ? 0
                                       : static_cast<double>(format->duration) / AV_TIME_BASE;
    // Only the sound is wanted: the demuxer skips the other streams' data instead of reading it.
    for (unsigned i = 0; i < format->nb_streams; ++i)
        if (static_cast<int>(i) != streamIndex)
            format->streams[i]->discard = AVDISCARD_ALL;

    std::optional<StreamDecoder> decoder;
    SwrContextPtr swr;
    // Only a failure to set up decoding is turned into AudioError here; an FfmpegError from
    // opening the input above passes through unchanged.
    try {
        decoder.emplace(input, streamIndex, 1);
        swr = makeResampler(*decoder->context());
    } catch (const FfmpegError& e) {
        throw AudioError::readFailed(e.what());
    }

    EnvelopeAccumulator accumulator(sampleRate, centreHz, q, windowMilliseconds);
    AudioEnvelope envelope;
    envelope.sampleRate = sampleRate;
    envelope.samplesPerWindow = accumulator.samplesPerWindow;
    std::vector<float> samples;
    FramePtr frame = makeFrame();
    int lastPercent = -1;

    // Writes the converted samples to the start of samples and returns how many there are. A null
    // frame asks the resampler for what it still holds. The buffer only grows, so its size says
    // nothing about the valid count.
    const auto convert = [&](const AVFrame* in) {
        const int room = swr_get_out_samples(swr.get(), in ? in->nb_samples : 0);
        if (room <= 0)
            return 0;
        if (samples.size() < static_cast<std::size_t>(room))
            samples.resize(static_cast<std::size_t>(room));
        auto* out = reinterpret_cast<std::uint8_t*>(samples.data());
        return checkFfmpeg(
            swr_convert(swr.get(), &out, room,
                        in ? const_cast<const std::uint8_t**>(in->extended_data) : nullptr,
                        in ? in->nb_samples : 0),
            "converting the sound");
    };
    const auto report = [&] {
        if (!progress || durationSeconds <= 0)
            return;
        // With 1 ms windows, 2500 levels of a 10 s track give 0.25, reported as percent 25.
        // Starting lastPercent at -1 lets 0 percent through, and the clamps cover a track that
        // outlasts its stated duration.
        const double fraction = windowMilliseconds * static_cast<double>(envelope.values.size()) /
                                1000 / durationSeconds;
        const double percent = std::floor(fraction * 100);
        if (percent > lastPercent) {
            progress(std::min(fraction, 1.0));
            lastPercent = static_cast<int>(std::min(percent, 1e9));
        }
    };

    const auto secondsRead = [&] {
        return windowMilliseconds * static_cast<double>(envelope.values.size()) / 1000;
    };
    try {
        // Decoded here rather than on the shared read pool: a sound buffer takes microseconds to
        // decode and filter, and handing each one to a pool thread cost several times that in
        // the envelope benchmark (three envelopes of ten minutes went from 1.3 s to 4.4 s).
        bool enough = false;
        while (!enough && decoder->next(*frame)) {
            SwingModel::throwIfCancelled(stop);
            const int converted = convert(frame.get());
            accumulator.appendTo(std::span(samples.data(), static_cast<std::size_t>(converted)),
                                 envelope.values);
            report();
            // Tested after a whole buffer has been added, so that buffer is kept in full. The
            // default of infinity is never reached.
            enough = secondsRead() >= untilSeconds;
        }
        // What the resampler still holds from the end of the track.
        for (int converted; !enough && (converted = convert(nullptr)) > 0;)
            accumulator.appendTo(std::span(samples.data(), static_cast<std::size_t>(converted)),
                                 envelope.values);
    } catch (const FfmpegError& e) {
        // The levels gathered so far tell the caller how far a shorter read could go.
        throw AudioError::readFailed(e.what(), secondsRead());
    }
    for (const double last : accumulator.finish())
        envelope.values.push_back(last);
    // Sent even when the duration is unknown, in which case it is the only call.
    if (progress)
        progress(1.0);
    return envelope;
}

} // namespace ZuruvEri
