#include "ZuruvEri/ClipWriter.h"

#include "ZuruvEri/DiskRefusal.h"
#include "ZuruvEri/Ffmpeg.h"
#include "ZuruvEri/FfmpegError.h"
#include "ZuruvEri/FrameOrientation.h"
#include "ZuruvEri/MediaJobGate.h"
#include "ZuruvEri/MediaWriter.h"

#include <memory>
#include <optional>

namespace ZuruvEri {

namespace {

/// `time` in ticks of `numerator` / `denominator` seconds, rounded to the nearest.
std::int64_t ticksOf(const MediaTime& time, int numerator, int denominator)
{
    return av_rescale_q(time.value, {1, time.timescale}, {numerator, denominator});
}

MediaTime sum(const MediaTime& a, const MediaTime& b)
{
    // Over the finer timescale when one divides the other, as they usually do.
    if (a.timescale == b.timescale)
        return {a.value + b.value, a.timescale};
    const std::int64_t scale = std::int64_t{a.timescale} * b.timescale;
    if (scale <= INT32_MAX)
        return {a.value * b.timescale + b.value * a.timescale, static_cast<std::int32_t>(scale)};
    // Too fine to be exact: microseconds are plenty for a frame's end.
    return {av_rescale(a.value, 1000000, a.timescale) + av_rescale(b.value, 1000000, b.timescale),
            1000000};
}

/// One input's samples on their way into the movie.
struct Track {
    const std::vector<CompressedSample>* samples = nullptr;
    int stream = -1;
    std::size_t next = 0;

    bool done() const { return !samples || next >= samples->size(); }
    const CompressedSample& current() const { return (*samples)[next]; }
};

/// The decode time of a sample, its presentation time when it has none.
std::optional<MediaTime> decodeTimeOf(const CompressedSample& s)
{
    const AVPacket& p = s.packet();
    const std::int64_t ticks = p.dts != AV_NOPTS_VALUE ? p.dts : p.pts;
    if (ticks == AV_NOPTS_VALUE)
        return std::nullopt;
    return MediaTime{ticks * s.timeBaseNumerator(), s.timeBaseDenominator()};
}

/// Whether a QuickTime movie can hold a stream coded as `format`: its header is written to
/// memory, as the movie's own would be.
bool movieTakes(const AVCodecParameters& format)
{
    AVFormatContext* context = nullptr;
    if (avformat_alloc_output_context2(&context, nullptr, "mov", nullptr) < 0 || !context)
        return false;
    bool takes = false;
    AVStream* stream = avformat_new_stream(context, nullptr);
    if (stream && avcodec_parameters_copy(stream->codecpar, &format) >= 0 &&
        avio_open_dyn_buf(&context->pb) >= 0) {
        stream->codecpar->codec_tag = 0; // the movie's own tag is chosen, as when writing
        stream->time_base = {1, 90000};
        takes = avformat_write_header(context, nullptr) >= 0;
        std::uint8_t* bytes = nullptr;
        avio_close_dyn_buf(context->pb, &bytes);
        av_free(bytes);
        context->pb = nullptr;
    }
    avformat_free_context(context);
    return takes;
}

} // namespace

ClipWriter::WriteError ClipWriter::WriteError::writerFailed(const std::string& message)
{
    return WriteError(Kind::writerFailed, message, "The clip could not be written: " + message);
}

ClipWriter::WriteError ClipWriter::WriteError::writerFailed(const FfmpegError& error,
                                                            const std::string& otherwise)
{
    if (auto refusal = DiskRefusal::sentence(error))
        return WriteError(Kind::writerFailed, *refusal, *refusal, true);
    return writerFailed(otherwise.empty() ? std::string(error.what()) : otherwise);
}

ClipWriter::WriteError ClipWriter::WriteError::noVideoSamples()
{
    return WriteError(Kind::noVideoSamples, {}, "There are no video frames to write.");
}

std::vector<CompressedSample>
ClipWriter::fromFirstKeyFrame(const std::vector<CompressedSample>& run)
{
    for (std::size_t i = 0; i < run.size(); ++i)
        if (run[i].isKeyFrame())
            return {run.begin() + static_cast<std::ptrdiff_t>(i), run.end()};
    return {};
}

std::optional<MediaTime> ClipWriter::earliestTime(const std::vector<CompressedSample>& samples)
{
    std::optional<MediaTime> earliest;
    for (const auto& s : samples) {
        const auto t = s.presentationTime();
        if (t && (!earliest || compareTimes(*t, *earliest) < 0))
            earliest = t;
    }
    return earliest;
}

MediaTime ClipWriter::endOfLastFrame(const std::vector<CompressedSample>& samples,
                                     const MediaTime& from)
{
    MediaTime result = from;
    for (const auto& s : samples) {
        const auto t = s.presentationTime();
        if (!t)
            continue;
        const auto length = s.duration();
        const MediaTime end = length ? sum(*t, *length) : *t;
        if (compareTimes(end, result) > 0)
            result = end;
    }
    return result;
}

void ClipWriter::write(const std::vector<CompressedSample>& video,
                       const std::vector<CompressedSample>& audio,
                       const FormatDescription& videoFormat, const FormatDescription& audioFormat,
                       const std::array<double, 6>& transform,
                       const std::filesystem::path& destination)
{
    if (video.empty())
        throw WriteError::noVideoSamples();
    const auto lease = MediaJobGate::shared().acquire();
    perform(video, audio, videoFormat, audioFormat, transform, destination);
}

void ClipWriter::perform(const std::vector<CompressedSample>& video,
                         const std::vector<CompressedSample>& audio,
                         const FormatDescription& videoFormat, const FormatDescription& audioFormat,
                         const std::array<double, 6>& transform,
                         const std::filesystem::path& destination)
{
    // A decoder cannot start anywhere but at a key frame.
    const std::vector<CompressedSample> run = fromFirstKeyFrame(video);
    const auto start = earliestTime(run);
    if (run.empty() || !start || !videoFormat)
        throw WriteError::noVideoSamples();
    const MediaTime end = endOfLastFrame(run, *start);

    // The sound inside the picture's span: the movie begins with its first frame and ends
    // with the end of its last.
    std::vector<CompressedSample> sound;
    if (audioFormat) {
        for (const auto& s : audio) {
            const auto t = s.presentationTime();
            if (t && compareTimes(*t, *start) >= 0 && compareTimes(*t, end) < 0)
                sound.push_back(s);
        }
    }

    std::unique_ptr<MediaWriter> writer;
    Track tracks[2];
    // Sets up the movie and writes its header; false when only the sound kept it from starting.
    const auto open = [&](bool withSound) {
        writer.reset(); // an earlier attempt's temporary file goes first
        tracks[0] = tracks[1] = {};
        writer = std::make_unique<MediaWriter>(destination, "mov");
        try {
            const auto& first = run.front();
            tracks[0] = {&run, writer->addStreamCopy(*videoFormat, first.timeBaseNumerator(),
                                                     first.timeBaseDenominator(),
                                                     displayMatrix(transform))};
            // HEVC with its parameter sets out of band, the form QuickTime players open.
            if (videoFormat->codec_id == AV_CODEC_ID_HEVC)
                writer->stream(tracks[0].stream)->codecpar->codec_tag = MKTAG('h', 'v', 'c', '1');
            if (withSound)
                tracks[1] = {&sound,
                             writer->addStreamCopy(*audioFormat, sound.front().timeBaseNumerator(),
                                                   sound.front().timeBaseDenominator())};
            writer->begin();
        } catch (const FfmpegError& error) {
            if (!movieTakes(*videoFormat))
                throw WriteError::writerFailed("the writer refused a video input");
            // Sound the movie cannot hold is left out; the pictures are what a clip is for.
            if (withSound && !movieTakes(*audioFormat))
                return false;
            throw WriteError::writerFailed(error);
        }
        return true;
    };
    if (!open(!sound.empty()))
        open(false);

    PacketPtr packet = makePacket();
    for (;;) {
        // The input whose next sample decodes first, so the muxer interleaves as it goes.
        Track* chosen = nullptr;
        for (Track& t : tracks) {
            if (t.done())
                continue;
            if (!chosen)
                chosen = &t;
            else {
                const auto a = decodeTimeOf(t.current());
                const auto b = decodeTimeOf(chosen->current());
                if (a && b && compareTimes(*a, *b) < 0)
                    chosen = &t;
            }
        }
        if (!chosen)
            break;
        const CompressedSample& s = chosen->current();
        const int num = s.timeBaseNumerator();
        const int den = s.timeBaseDenominator();
        const std::int64_t shift = ticksOf(*start, num, den);
        checkFfmpeg(av_packet_ref(packet.get(), &s.packet()), "copying a sample");
        if (packet->pts != AV_NOPTS_VALUE)
            packet->pts -= shift;
        if (packet->dts != AV_NOPTS_VALUE)
            packet->dts -= shift;
        try {
            writer->writePacket(chosen->stream, *packet, num, den);
        } catch (const FfmpegError& error) {
            throw WriteError::writerFailed(error, "an input refused a sample at index " +
                                                      std::to_string(chosen->next));
        }
        av_packet_unref(packet.get());
        ++chosen->next;
    }
    try {
        writer->finish();
    } catch (const FfmpegError& error) {
        throw WriteError::writerFailed(error);
    }
}

} // namespace ZuruvEri
