/*
 * Encodes a range of a video's frames as a small HEVC movie in which every picture is a key frame,
 * with the matching sound copied beside it. generate waits for the media job gate and holds it
 * while encode works. encode checks the range, settles frame duration, size and colour, then opens
 * a picture reader, a separate sound input and the writer. The reader's callback drives the rest:
 * before each picture is encoded, the sound up to that picture's end is written, so both streams
 * advance together. FFmpeg failures leave as IngestError, split into reading and writing failures.
 */
#include "ZuruvEri/ProxyGenerator.h"

#include "ZuruvEri/Ffmpeg.h"
#include "ZuruvEri/FfmpegError.h"
#include "ZuruvEri/IngestError.h"
#include "ZuruvEri/MediaInput.h"
#include "ZuruvEri/MediaJobGate.h"
#include "ZuruvEri/MediaProbe.h"
#include "ZuruvEri/MediaWriter.h"
#include "ZuruvEri/NominalFrameDuration.h"
#include "ZuruvEri/VideoFrameReader.h"

#include "SwingModel/Cancellation.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <optional>

namespace ZuruvEri {

namespace {

using SwingModel::DisplaySize;
using SwingModel::FrameDuration;

// All three values must be known for the answer to be true; encode then tags the proxy with all of
// them or with none.
bool isKnown(int primaries, int transfer, int matrix)
{
    return primaries != AVCOL_PRI_UNSPECIFIED && primaries != AVCOL_PRI_RESERVED &&
           primaries != AVCOL_PRI_RESERVED0 && transfer != AVCOL_TRC_UNSPECIFIED &&
           transfer != AVCOL_TRC_RESERVED && transfer != AVCOL_TRC_RESERVED0 &&
           matrix != AVCOL_SPC_UNSPECIFIED && matrix != AVCOL_SPC_RESERVED;
}

/// Runs a writer step, reporting FFmpeg's failure as the proxy's write failure.
template <class F> void writing(F&& step)
{
    // Translating here matters inside the frame callback: an FfmpegError let through would reach
    // encode's own handler and be reported as a reading failure.
    try {
        step();
    } catch (const FfmpegError& error) {
        throw IngestError::writerFailed(error);
    }
}

} // namespace

std::int64_t ProxyGenerator::bitRate(const DisplaySize& size, const FrameDuration& frameDuration)
{
    // Pixels per second times 0.12, worked out in doubles so that rates such as 30000/1001 are not
    // cut to whole frames. 1920 × 1080 at 60 frames a second gives 14,929,920.
    const double rate = static_cast<double>(frameDuration.timescale()) /
                        static_cast<double>(frameDuration.value()) *
                        static_cast<double>(size.width()) * static_cast<double>(size.height()) *
                        0.12;
    return std::llround(rate);
}

std::optional<DisplaySize> ProxyGenerator::proxySize(double uprightWidth, double uprightHeight)
{
    // Written as negated comparisons so that NaN is refused along with zero and negative sides.
    if (!(uprightWidth > 0) || !(uprightHeight > 0) || !std::isfinite(uprightWidth) ||
        !std::isfinite(uprightHeight))
        return std::nullopt;
    // Capped at 1, so a picture whose short side is already within maxShortEdge is not enlarged.
    const double scale =
        std::min(static_cast<double>(maxShortEdge) / std::min(uprightWidth, uprightHeight), 1.0);
    const auto even = [&](double side) -> std::optional<std::int64_t> {
        // Halving, rounding and doubling gives the even sides that 4:2:0 chroma needs: 853 at
        // scale 1 becomes 426.5, then 427, then 854. The limit is tested before the cast, so a
        // huge double is never converted to an integer.
        const double half = std::round(side * scale / 2);
        if (half > 32767) // beyond what an encoder takes
            return std::nullopt;
        // A very thin picture can round to 0 here; 2 is the smallest even side.
        return std::max<std::int64_t>(2, 2 * static_cast<std::int64_t>(half));
    };
    const auto width = even(uprightWidth);
    const auto height = even(uprightHeight);
    if (!width || !height)
        return std::nullopt;
    return DisplaySize::make(*width, *height);
}

// The coding tree size is the largest of 64, 32 and 16 that fits the short side, with 16 as the
// floor: a short side of 48 gives 32.
std::string ProxyGenerator::x265Parameters(int threads, std::int64_t shortSide)
{
    // No lookahead or B-frames: every picture is an IDR frame, so neither can help. Larger
    // coding trees, deeper intra transforms and SAO win back most of what the fast preset
    // loses; psycho-visual tuning only costs fidelity at this rate.
    const int ctu = shortSide >= 64 ? 64 : shortSide >= 32 ? 32 : 16;
    std::string params =
        "keyint=1000:scenecut=0:bframes=0:rc-lookahead=0:ctu=" + std::to_string(ctu) +
        ":tu-intra-depth=3:sao=1:psy-rd=0:log-level=error";
    // With 0 threads neither setting is passed and x265 chooses for itself. 8 threads give pools=8
    // and frame-threads=4.
    if (threads > 0)
        params += ":pools=" + std::to_string(threads) +
                  ":frame-threads=" + std::to_string(std::min(threads, 4));
    return params;
}

ProxyResult ProxyGenerator::generate(const std::filesystem::path& source,
                                     const SwingModel::ClosedRange<std::int64_t>& frameRange,
                                     const std::filesystem::path& destination,
                                     const std::function<void(double)>& progress,
                                     std::stop_token stop,
                                     std::optional<SwingModel::FrameDuration> frameDuration) const
{
    // Asked to stop while a long job holds the gate, it leaves the queue at once.
    auto lease = MediaJobGate::shared().acquire(stop);
    // An empty lease means the stop came while waiting, so nothing has been opened or written yet.
    if (!lease.holds())
        throw IngestError::cancelled();
    // The lease lives until this function leaves, by return or by exception, so the gate is held
    // for the whole encode. Callers see one kind of cancellation, wherever the stop was noticed.
    try {
        return encode(source, frameRange, destination, progress, std::move(stop), frameDuration);
    } catch (const SwingModel::CancellationError&) {
        // A reader that saw the stop between two packets.
        throw IngestError::cancelled();
    }
}

ProxyResult ProxyGenerator::encode(const std::filesystem::path& source,
                                   const SwingModel::ClosedRange<std::int64_t>& frameRange,
                                   const std::filesystem::path& destination,
                                   const std::function<void(double)>& progress,
                                   std::stop_token stop,
                                   std::optional<SwingModel::FrameDuration> given) const
{
    // Taken after the gate was acquired, so the time reported in the result leaves out the wait in
    // the queue.
    const auto started = std::chrono::steady_clock::now();
    const std::int64_t lo = frameRange.lowerBound;
    const std::int64_t hi = frameRange.upperBound;
    if (lo < 0)
        throw IngestError::invalidRange("start frame " + std::to_string(lo) + " is negative");

    // Has to stay open until the end: video and par below refer to data it owns.
    MediaInput probeInput(source, stop);
    const int videoIndex = probeInput.firstVideoStream();
    if (videoIndex < 0)
        throw IngestError::noVideoTrack(source.filename().string());
    const AVStream& video = *probeInput.stream(videoIndex);
    // A duration given by the caller wins and spares the measurement. The INT_MAX check guards the
    // later cast to the encoder's int time base.
    const auto frameDuration =
        given ? given : NominalFrameDuration::ofStream(video, source, nullptr, stop);
    if (!frameDuration || frameDuration->value() > INT_MAX)
        throw IngestError::readerFailed("unreadable frame duration");

    const FrameOrientation orientation = FrameOrientation::of(video);
    const double storedWidth = video.codecpar->width;
    const double storedHeight = video.codecpar->height;
    // For a quarter-turned recording the sides are swapped first, so the proxy size describes the
    // upright picture: stored 1920 × 1080 is measured as 1080 × 1920.
    const auto size = proxySize(orientation.swapsSides() ? storedHeight : storedWidth,
                                orientation.swapsSides() ? storedWidth : storedHeight);
    if (!size)
        throw IngestError::readerFailed("the video has no usable picture size");

    const AVCodecParameters& par = *video.codecpar;
    // HLG and PQ recordings keep 10 bits per sample; the reader and the encoder must be given the
    // same pixel format.
    const bool highDynamicRange =
        par.color_trc == AVCOL_TRC_ARIB_STD_B67 || par.color_trc == AVCOL_TRC_SMPTE2084;
    const bool tagColour = isKnown(par.color_primaries, par.color_trc, par.color_space);

    // Both bounds are included, so frames 10 to 19 make 10. A reversed range ends below 1, and a
    // range too long for 64 bits is caught by the overflow checks.
    std::int64_t count = 0;
    if (__builtin_sub_overflow(hi, lo, &count) || __builtin_add_overflow(count, 1, &count) ||
        count < 1)
        throw IngestError::invalidRange("range covers no frames");

    // Optional so that it can be built inside the try block and still be used after it.
    std::optional<VideoFrameReader> reader;
    std::int64_t videoFrames = 0;
    try {
        reader.emplace(source, VideoFrameReader::Options{.pixelFormat = highDynamicRange
                                                                            ? AV_PIX_FMT_YUV420P10LE
                                                                            : AV_PIX_FMT_YUV420P,
                                                         .width = static_cast<int>(size->width()),
                                                         .height = static_cast<int>(size->height()),
                                                         .threads = options_.threads,
                                                         .stop = stop});
        videoFrames = reader->frameCount(*frameDuration);
    } catch (const FfmpegError& error) {
        throw IngestError::readerFailed(error.what());
    }

    // The video's own length: sound running on past its last picture makes no frames.
    const double frameSeconds =
        static_cast<double>(frameDuration->value()) / frameDuration->timescale();
    const double startSeconds = static_cast<double>(lo) * frameSeconds;
    const double durationSeconds = static_cast<double>(videoFrames) * frameSeconds;
    // Ends at the video's end or one frame past the range, whichever comes first. For 5 frames
    // from frame 10 at 50 a second, the span is 0.12 s, not 0.10. The spare frame keeps rounding
    // from shutting out the last picture, and sound starting within it is copied too.
    const double span =
        std::min(durationSeconds - startSeconds, (static_cast<double>(count) + 1) * frameSeconds);
    // A range that only begins inside the video is accepted and gives fewer frames than asked for.
    if (!(span > 0))
        throw IngestError::invalidRange("range starts at or past the end of a " +
                                        decimalText(durationSeconds) + "s asset");
    const double endSeconds = startSeconds + span;

    // The sound is copied packet by packet from an input of its own.
    std::optional<MediaInput> soundInput;
    int soundIndex = -1;
    if (probeInput.firstAudioStream() >= 0) {
        soundInput.emplace(source, stop);
        soundIndex = soundInput->firstAudioStream();
    }

    std::optional<MediaWriter> writer;
    int videoOut = -1;
    int soundOut = -1;
    writing([&] {
        writer.emplace(destination, "mov");
        VideoEncoderSettings settings;
        settings.codecName = "libx265";
        settings.width = static_cast<int>(size->width());
        settings.height = static_cast<int>(size->height());
        settings.pixelFormat = highDynamicRange ? AV_PIX_FMT_YUV420P10LE : AV_PIX_FMT_YUV420P;
        // One tick is one frame, so a picture's timestamp is simply its number: at 1001/30000,
        // picture 3 is shown at 3003/30000 s.
        settings.timeBaseNumerator = static_cast<int>(frameDuration->value());
        settings.timeBaseDenominator = frameDuration->timescale();
        settings.bitRate = bitRate(*size, *frameDuration);
        settings.gopSize = 1;
        settings.threads = options_.threads;
        settings.codecTag = "hvc1";
        if (tagColour) {
            settings.colorPrimaries = par.color_primaries;
            settings.colorTransfer = par.color_trc;
            settings.colorSpace = par.color_space;
        }
        settings.colorRange = AVCOL_RANGE_MPEG;
        settings.options = {
            {"preset", x265Preset},
            {"forced-idr", "1"},
            {"x265-params",
             x265Parameters(options_.threads, std::min(size->width(), size->height()))}};
        // Both streams are added before begin, and packets follow only after it. soundOut stays -1
        // without sound, and is then never used.
        videoOut = writer->addVideoEncoder(settings);
        if (soundInput)
            soundOut = writer->addStreamCopy(*soundInput->stream(soundIndex));
        writer->begin();
    });

    // Sound packets whose start lies inside the read span, shifted so the span starts at 0.
    PacketPtr soundPacket = makePacket();
    // Marks a packet that was read but starts too late for the current call. It waits in
    // soundPacket, which must not be read into again until it is written.
    bool soundPending = false;
    bool soundEnded = !soundInput;
    const AVStream* soundStream = soundInput ? soundInput->stream(soundIndex) : nullptr;
    std::int64_t soundStart = 0;
    if (soundStream) {
        const std::int64_t origin =
            soundStream->start_time == AV_NOPTS_VALUE ? 0 : soundStream->start_time;
        // The range's start in the sound stream's own units, counted from where that stream
        // begins: 2 s at 1/48000 is 96000 plus the origin.
        soundStart = origin + static_cast<std::int64_t>(
                                  std::llround(startSeconds / av_q2d(soundStream->time_base)));
        try {
            soundInput->seekToKeyFrame(soundIndex, soundStart);
        } catch (const FfmpegError& error) {
            throw IngestError::readerFailed(error.what());
        }
    }
    // Writes the packets that start before untilSeconds, measured from the range's start. Calls
    // must come with rising times, since the input is only read forwards.
    const auto writeSoundUntil = [&](double untilSeconds) {
        while (!soundEnded) {
            if (!soundPending) {
                if (!soundInput->readPacket(*soundPacket)) {
                    soundEnded = true;
                    return;
                }
                // Skips other streams, packets without a time, and those before the range that the
                // seek may have landed on.
                if (soundPacket->stream_index != soundIndex || soundPacket->pts == AV_NOPTS_VALUE ||
                    soundPacket->pts < soundStart)
                    continue;
                soundPending = true;
            }
            const double at =
                static_cast<double>(soundPacket->pts - soundStart) * av_q2d(soundStream->time_base);
            // At the end of the span the sound is finished for good, and later calls return at
            // once.
            if (startSeconds + at >= endSeconds) {
                soundEnded = true;
                return;
            }
            if (at >= untilSeconds)
                return;
            // Shifted only now, when the packet is surely written: a waiting packet is compared
            // again on the next call and would otherwise be moved twice. Both timestamps move by
            // the same amount, which keeps their distance.
            soundPacket->pts -= soundStart;
            if (soundPacket->dts != AV_NOPTS_VALUE)
                soundPacket->dts -= soundStart;
            writing([&] {
                writer->writePacket(soundOut, *soundPacket, soundStream->time_base.num,
                                    soundStream->time_base.den);
            });
            soundPending = false;
        }
    };

    std::int64_t written = 0;
    std::int64_t held = 0;
    std::string missingFrames;
    try {
        // A picture the file cut short lost keeps its frame, black, as the player shows it.
        held = reader->readFramesFillingLost(
            lo, count, *frameDuration, [&](std::int64_t index, const VideoFrame& frame) {
                if (stop.stop_requested())
                    throw IngestError::cancelled();
                // Counted from the proxy's first frame; the timestamps and the list of missing
                // frames both use this number, not the recording's.
                const std::int64_t k = index - lo;
                if (startSeconds + static_cast<double>(k) * frameSeconds >= endSeconds)
                    return false;
                // Sound that starts before this picture ends goes in first: for picture 0 at 50
                // frames a second, everything starting before 0.02 s.
                writeSoundUntil(static_cast<double>(k + 1) * frameSeconds);
                if (frame.missing) {
                    if (!missingFrames.empty())
                        missingFrames += ',';
                    missingFrames += std::to_string(k);
                }
                frame.image->pts = k;
                // With forced-idr set, an I picture asked for is written as an IDR frame.
                frame.image->pict_type = AV_PICTURE_TYPE_I;
                writing([&] { writer->encode(videoOut, *frame.image); });
                ++written;
                // Measured against the frames asked for, so a range running past the video's end
                // stops short of 1 here.
                if (progress)
                    progress(
                        std::min(static_cast<double>(written) / static_cast<double>(count), 1.0));
                return true;
            });
        // Catches a stop that came after the last callback, before the remaining sound is written
        // and the file is completed.
        if (stop.stop_requested())
            throw IngestError::cancelled();
        // Copies the sound still left between the last picture and the end of the span.
        writeSoundUntil(span);
    } catch (const FfmpegError& error) {
        throw IngestError::readerFailed(error.what());
    }
    if (held == 0)
        throw IngestError::readerFailed("no frame of the range could be decoded");
    // So the player says of each that its picture is missing, as it does over the recording.
    if (!missingFrames.empty())
        writing([&] { writer->setMetadata(VideoFrameReader::missingFramesTag, missingFrames); });
    // Comes after the metadata and all packets. Any failure or stop above leaves by exception, so
    // this step is reached only when the encode ran through.
    writing([&] { writer->finish(); });

    // Brings the share to 1 even when fewer frames were written than asked for.
    if (progress)
        progress(1.0);
    return ProxyResult{destination, *size, written, soundInput.has_value(),
                       std::chrono::steady_clock::now() - started};
}

} // namespace ZuruvEri
