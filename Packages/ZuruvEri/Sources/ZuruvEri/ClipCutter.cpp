#include "ZuruvEri/ClipCutter.h"

#include "ZuruvEri/ClipWriter.h"
#include "ZuruvEri/Ffmpeg.h"
#include "ZuruvEri/FfmpegError.h"
#include "ZuruvEri/FrameOrientation.h"
#include "ZuruvEri/MediaInput.h"
#include "ZuruvEri/MediaJobGate.h"

#include "SwingModel/Cancellation.h"

#include <algorithm>
#include <cmath>

namespace ZuruvEri {

namespace {

MediaTime atTimescale600(double seconds)
{
    return {static_cast<std::int64_t>(std::llround(seconds * 600)), 600};
}

} // namespace

std::vector<CompressedSample>
ClipCutter::trimmedToEnclosingKeyframe(const std::vector<CompressedSample>& samples,
                                       const MediaTime& wanted)
{
    for (std::size_t i = samples.size(); i-- > 0;) {
        const auto& s = samples[i];
        if (!s.isKeyFrame())
            continue;
        const auto t = s.presentationTime();
        if (t && compareTimes(*t, wanted) <= 0)
            return {samples.begin() + static_cast<std::ptrdiff_t>(i), samples.end()};
    }
    return samples;
}

ClipCutter::Encoded ClipCutter::encoded(const std::filesystem::path& source, const MediaTime& start,
                                        const MediaTime& end, int mediaType, std::stop_token stop)
{
    MediaInput input(source, stop);
    const int index = input.firstStream(mediaType);
    if (index < 0)
        return {};
    const AVStream& stream = *input.stream(index);
    Encoded result;
    result.format = describeFormat(*stream.codecpar);
    if (mediaType == AVMEDIA_TYPE_VIDEO)
        result.transform = displayTransform(stream);

    const AVRational tb = stream.time_base;
    // Times count from the movie's start, the same zero for every track.
    const AVFormatContext& container = *input.context();
    const std::int64_t zero = container.start_time == AV_NOPTS_VALUE
                                  ? 0
                                  : av_rescale_q(container.start_time, AV_TIME_BASE_Q, tb);
    const std::int64_t first = av_rescale_q(start.value, {1, start.timescale}, tb);
    const std::int64_t last = av_rescale_q(end.value, {1, end.timescale}, tb);

    PacketPtr packet = makePacket();
    try {
        input.seekToKeyFrame(index, zero + first);
        while (input.readPacket(*packet)) {
            SwingModel::throwIfCancelled(stop);
            if (packet->stream_index != index)
                continue;
            if (packet->pts != AV_NOPTS_VALUE)
                packet->pts -= zero;
            if (packet->dts != AV_NOPTS_VALUE)
                packet->dts -= zero;
            // Later packets decode later still, so none of them is shown before `end`.
            const std::int64_t decodeTime =
                packet->dts != AV_NOPTS_VALUE ? packet->dts : packet->pts;
            if (decodeTime != AV_NOPTS_VALUE && decodeTime >= last)
                break;
            // A key frame shown after the span starts the next group, which nothing in the
            // span needs. (Other frames shown after the span can be references of frames in
            // it, so they are kept.)
            if ((packet->flags & AV_PKT_FLAG_KEY) && packet->pts != AV_NOPTS_VALUE &&
                packet->pts >= last)
                break;
            // Shown before the span: a run cut from the span starts at a key frame inside it.
            if (packet->pts != AV_NOPTS_VALUE &&
                packet->pts + std::max<std::int64_t>(packet->duration, 1) <= first)
                continue;
            result.samples.emplace_back(*packet, tb.num, tb.den, result.format);
        }
    } catch (const FfmpegError& error) {
        throw ClipWriter::WriteError::writerFailed(error.what());
    }
    return result;
}

double ClipCutter::cut(const std::filesystem::path& source, double from, double to,
                       const std::filesystem::path& destination, std::stop_token stop)
{
    double duration = 0;
    {
        MediaInput input(source, stop);
        int index = input.firstVideoStream();
        if (index < 0)
            index = input.firstAudioStream();
        if (index < 0)
            throw ClipWriter::WriteError::noVideoSamples();
        duration = input.durationSeconds(index);
    }
    // A span open at an end (an infinite bound) reaches that end of the source.
    if (std::isnan(from) || std::isnan(to) || to < from || !(duration > 0) || !(from < duration) ||
        !(to > 0))
        throw ClipWriter::WriteError::noVideoSamples();

    const MediaTime readStart = atTimescale600(std::max(from - 3, 0.0));
    const MediaTime readEnd = atTimescale600(std::min(to, duration));
    const MediaTime wanted = atTimescale600(std::max(from, 0.0));

    Encoded video;
    Encoded audio;
    {
        const auto lease = MediaJobGate::shared().admit(stop);
        video = encoded(source, readStart, readEnd, AVMEDIA_TYPE_VIDEO, stop);
        audio = encoded(source, readStart, readEnd, AVMEDIA_TYPE_AUDIO, stop);
    }
    if (!video.format)
        throw ClipWriter::WriteError::noVideoSamples();
    // Without a key frame at or before the wanted start, the run starts at its first one.
    const auto run =
        ClipWriter::fromFirstKeyFrame(trimmedToEnclosingKeyframe(video.samples, wanted));
    const auto start = ClipWriter::earliestTime(run);
    if (run.empty() || !start)
        throw ClipWriter::WriteError::noVideoSamples();

    std::vector<CompressedSample> sound;
    for (const auto& s : audio.samples) {
        const auto t = s.presentationTime();
        if (t && compareTimes(*t, *start) >= 0)
            sound.push_back(s);
    }

    const auto lease = MediaJobGate::shared().admit(stop);
    ClipWriter::perform(run, sound, video.format, audio.format, video.transform, destination);
    return secondsOf(*start);
}

} // namespace ZuruvEri
