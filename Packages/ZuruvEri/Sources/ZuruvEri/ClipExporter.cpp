/*
 * Turns a range of source frames into a new movie, slowed, looped, scaled and drawn over, with its
 * sound kept beside the picture. The public entry checks the range's start and takes the job gate,
 * then the private encode plans everything (tick, size, colours, timeline) before it creates the
 * writer. Each pass reads the range again and pushes its pictures through tone mapping, overlay
 * and encoder in turn, while a sound pump follows the picture's clock. Streams are added before
 * the writer begins, and the sound is drained before it finishes. Two small wrappers decide
 * whether an FFmpeg failure is reported as a read or a write failure.
 */
#include "ZuruvEri/ClipExporter.h"

#include "SwingModel/Cancellation.h"
#include "ZuruvEri/AudioTimeline.h"
#include "ZuruvEri/AudioTimelineReader.h"
#include "ZuruvEri/ClipWriter.h"
#include "ZuruvEri/Ffmpeg.h"
#include "ZuruvEri/FfmpegError.h"
#include "ZuruvEri/IngestError.h"
#include "ZuruvEri/MediaInput.h"
#include "ZuruvEri/MediaJobGate.h"
#include "ZuruvEri/MediaWriter.h"
#include "ZuruvEri/NominalFrameDuration.h"
#include "ZuruvEri/PreparedOverlay.h"
#include "ZuruvEri/StandardDynamicRange.h"
#include "ZuruvEri/VideoFrameReader.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <thread>

namespace ZuruvEri {

namespace {

using SwingModel::DisplaySize;

// Shared by the timeline reader and the AAC encoder, so a sound frame's pts divided by this is its
// time in seconds.
constexpr int soundRate = 48000;
constexpr std::chrono::milliseconds waitStep{5};

/// The clip's own failure to be written: the words of the import's proxy would name a file
/// that is not being made.
ClipWriter::WriteError notWritten(const std::string& reason)
{
    return ClipWriter::WriteError::writerFailed(reason);
}

/// Runs a writer step, reporting FFmpeg's failure as the export's write failure.
template <class F> void writing(F&& step)
{
    // Only FfmpegError is translated; a cancellation thrown inside the step passes through
    // unchanged.
    try {
        step();
    } catch (const FfmpegError& error) {
        throw ClipWriter::WriteError::writerFailed(error);
    }
}

// The counterpart for the source side. The two nest: encoder steps run inside a read callback, and
// their own wrapper has already turned an FFmpeg failure into a write failure before it reaches
// this one.
template <class F> void reading(F&& step)
{
    try {
        step();
    } catch (const FfmpegError& error) {
        throw IngestError::readerFailed(error.what());
    }
}

// All three tags must be named for the set to count as usable. An RGB matrix is refused too,
// because the output is YUV 4:2:0.
bool isKnown(int primaries, int transfer, int matrix)
{
    return primaries != AVCOL_PRI_UNSPECIFIED && primaries != AVCOL_PRI_RESERVED &&
           primaries != AVCOL_PRI_RESERVED0 && transfer != AVCOL_TRC_UNSPECIFIED &&
           transfer != AVCOL_TRC_RESERVED && transfer != AVCOL_TRC_RESERVED0 &&
           matrix != AVCOL_SPC_UNSPECIFIED && matrix != AVCOL_SPC_RESERVED &&
           matrix != AVCOL_SPC_RGB;
}

/// Carries the timeline's sound into the writer, a little at a time beside the picture, so the
/// file stays interleaved.
class SoundPump {
public:
    // The audio stream must already have been added, since the encoder's frame size sets how many
    // samples each read returns. The reader is optional only so that it can be built inside the
    // wrapper. The writer is held by reference and must outlive the pump.
    SoundPump(const AudioTimeline& timeline, MediaWriter& writer, int stream,
              const std::stop_token& stop)
        : writer_(writer), stream_(stream), frame_(makeFrame())
    {
        reading([&] {
            reader_.emplace(timeline, soundRate, writer.encoder(stream)->frame_size, stop);
        });
    }

    /// Encodes the sound that starts before `seconds`.
    void until(double seconds)
    {
        // Reads one frame ahead: a frame that starts at or after the limit stays in frame_ and is
        // encoded by a later call, so no sound is lost between calls. With a pts of 1024 (about
        // 0.0213 s), a limit of 0.02 keeps the frame waiting and a limit of 0.04 lets it go.
        while (!exhausted_) {
            if (!pending_) {
                reading([&] { pending_ = reader_->next(*frame_); });
                if (!pending_) {
                    exhausted_ = true;
                    return;
                }
            }
            if (static_cast<double>(frame_->pts) / soundRate >= seconds)
                return;
            writing([&] { writer_.encode(stream_, *frame_); });
            pending_ = false;
        }
    }

    /// Everything that is left; none of the sound is dropped.
    void drain() { until(INFINITY); }

private:
    MediaWriter& writer_;
    int stream_;
    std::optional<AudioTimelineReader> reader_;
    FramePtr frame_;
    // True while frame_ holds sound that was read but not yet encoded; frame_ must not be read
    // into again until then.
    bool pending_ = false;
    bool exhausted_ = false;
};

} // namespace

DisplaySize ClipExporter::outputSize(std::int64_t width, std::int64_t height,
                                     std::optional<std::int64_t> maxShortEdge)
{
    // Both sides must be at least 1, as the shorter one is a divisor. For 1080 × 1920 and a limit
    // of 720 the scale is 2/3, which gives 720 × 1280; a limit above the short edge leaves the
    // scale at 1.
    double scale = 1;
    if (maxShortEdge)
        scale = std::min(
            static_cast<double>(*maxShortEdge) / static_cast<double>(std::min(width, height)), 1.0);
    const auto even = [&](std::int64_t side) {
        // Halves, rounds, then doubles, so an odd side can grow by one even when nothing is
        // scaled: 1081 gives 540.5, then 541, then 1082. 4:2:0 chroma needs the even sides.
        return std::max<std::int64_t>(2, 2 * std::llround(static_cast<double>(side) * scale / 2));
    };
    return *DisplaySize::make(even(width), even(height));
}

ExportResult
ClipExporter::exportClip(const std::filesystem::path& source, std::int64_t sourceStartFrame,
                         const std::filesystem::path& destination, const ExportOptions& options,
                         const std::vector<OverlayLayer>& overlays,
                         const std::function<void(double)>& progress, std::stop_token stop,
                         std::optional<SwingModel::FrameDuration> frameDuration) const
{
    // Checked before the gate, so a bad range fails at once instead of waiting for its turn.
    const std::int64_t lower = options.frameRange().lowerBound;
    if (lower < 0)
        throw IngestError::invalidRange("swing frame " + std::to_string(lower) + " is negative");
    auto lease = MediaJobGate::shared().admit(stop, options_.waitingForTurn);
    // The clock is read after admission, and the lease lives until encode has returned.
    return encode(source, sourceStartFrame, destination, options, overlays, progress, stop,
                  std::chrono::steady_clock::now(), frameDuration);
}

ExportResult
ClipExporter::encode(const std::filesystem::path& source, std::int64_t sourceStartFrame,
                     const std::filesystem::path& destination, const ExportOptions& options,
                     const std::vector<OverlayLayer>& overlays,
                     const std::function<void(double)>& progress, const std::stop_token& stop,
                     std::chrono::steady_clock::time_point started,
                     std::optional<SwingModel::FrameDuration> given) const
{
    // Opened outside the read wrapper, so a source that cannot be opened surfaces as a plain
    // FfmpegError.
    MediaInput input(source, stop);
    const int videoIndex = input.firstVideoStream();
    if (videoIndex < 0)
        throw IngestError::noVideoTrack(source.filename().string());
    const AVStream& video = *input.stream(videoIndex);
    const auto frameDuration =
        given ? given : NominalFrameDuration::ofStream(video, source, nullptr, stop);
    // Output frames last speed × value / timescale: the encoder's tick.
    std::int64_t tickValue = 0;
    int tickNumerator = 0;
    int tickDenominator = 0;
    // The tick must be exact: av_reduce returns 0 when it had to approximate, and that is refused
    // like an overflow. A frame of 1001/30000 s slowed by 4 becomes 4004/30000, reduced to
    // 1001/7500.
    if (!frameDuration ||
        __builtin_mul_overflow(frameDuration->value(), options.speedDenominator(), &tickValue) ||
        !av_reduce(&tickNumerator, &tickDenominator, tickValue, frameDuration->timescale(),
                   INT_MAX))
        throw IngestError::readerFailed("unreadable frame duration");

    const FrameOrientation orientation = FrameOrientation::of(video);
    const AVCodecParameters& parameters = *video.codecpar;
    // Stored sides are swapped for a quarter turn: 1920 × 1080 stored on its side is 1080 × 1920
    // upright, and the short edge limit applies to that.
    const std::int64_t uprightWidth =
        orientation.swapsSides() ? parameters.height : parameters.width;
    const std::int64_t uprightHeight =
        orientation.swapsSides() ? parameters.width : parameters.height;
    if (uprightWidth < 1 || uprightHeight < 1)
        throw IngestError::readerFailed("the video has no picture size");
    const DisplaySize size = outputSize(uprightWidth, uprightHeight, options.maxShortEdge());
    const int width = static_cast<int>(size.width());
    const int height = static_cast<int>(size.height());

    const auto& range = options.frameRange();
    std::int64_t count = 0;
    std::int64_t startFrame = 0;
    // Both bounds are included, so 10 to 19 counts 10 frames. With a swing that starts at source
    // frame 100, reading then begins at source frame 110.
    if (__builtin_sub_overflow(range.upperBound, range.lowerBound, &count) ||
        __builtin_add_overflow(count, 1, &count) || count < 1 ||
        __builtin_add_overflow(sourceStartFrame, range.lowerBound, &startFrame))
        throw IngestError::invalidRange("the range covers no frames");
    const auto timeline = AudioTimeline::build(input, sourceStartFrame, *frameDuration, options);

    // HDR pictures are scaled as they are stored and then tone mapped, so the clip shows
    // like any other video wherever it is played.
    const bool hdr = StandardDynamicRange::isNeededFor(video) && parameters.format >= 0;
    // A stream whose pixel format is unknown (negative) cannot be read as stored, so it takes the
    // plain 4:2:0 path without tone mapping.
    std::optional<VideoFrameReader> reader;
    reading([&] {
        reader.emplace(source,
                       VideoFrameReader::Options{
                           .pixelFormat = hdr ? static_cast<AVPixelFormat>(parameters.format)
                                              : AV_PIX_FMT_YUV420P,
                           .width = width,
                           .height = height,
                           .threads = options_.threads,
                           .stop = stop});
    });
    // The video's own length: sound running on past its last picture makes no frames.
    std::int64_t videoFrames = 0;
    reading([&] { videoFrames = reader->frameCount(*frameDuration); });
    // Only the start is tested here; a range that merely runs past the last picture is not refused
    // by this check.
    if (startFrame >= videoFrames)
        throw IngestError::invalidRange("the range starts past the end of the clip");
    StandardDynamicRange toneMapping(AV_PIX_FMT_YUV420P);

    // Drawings are converted with the matrix the pictures are stored in, so they keep
    // their colours; a tagged source passes its tags on.
    const bool tagged =
        isKnown(parameters.color_primaries, parameters.color_trc, parameters.color_space);
    // An untagged source is judged by its stored height, not the output's: 720 rows or more means
    // BT.709, even when the clip is scaled down to 480.
    AVColorSpace matrix = parameters.height >= 720 ? AVCOL_SPC_BT709 : AVCOL_SPC_SMPTE170M;
    if (hdr)
        matrix = AVCOL_SPC_BT709;
    else if (tagged)
        matrix = parameters.color_space;

    std::optional<MediaWriter> writer;
    int videoOut = -1;
    int soundOut = -1;
    // Not wrapped either: a container that cannot be made is reported as FfmpegError.
    writer.emplace(destination, options.container() == ExportContainer::mov ? "mov" : "mp4");
    {
        VideoEncoderSettings settings;
        settings.codecName = options.codec() == ExportCodec::hevc ? "libx265" : "libx264";
        settings.width = width;
        settings.height = height;
        settings.pixelFormat = AV_PIX_FMT_YUV420P;
        // One tick lasts one output frame, so a picture's pts is simply its number in the clip.
        settings.timeBaseNumerator = tickNumerator;
        settings.timeBaseDenominator = tickDenominator;
        settings.threads = options_.threads;
        if (hdr) {
            settings.colorPrimaries = AVCOL_PRI_BT709;
            settings.colorTransfer = AVCOL_TRC_BT709;
            settings.colorSpace = AVCOL_SPC_BT709;
            settings.colorRange = AVCOL_RANGE_MPEG;
        } else if (tagged) {
            settings.colorPrimaries = parameters.color_primaries;
            settings.colorTransfer = parameters.color_trc;
            settings.colorSpace = parameters.color_space;
            settings.colorRange = AVCOL_RANGE_MPEG;
        }
        if (options.codec() == ExportCodec::hevc) {
            // Apple's players expect this tag for HEVC in MP4 and MOV files.
            settings.codecTag = "hvc1";
            std::string x265Parameters = "log-level=error";
            // x265 runs its own thread pool, so the limit is passed in its own parameters as well:
            // 6 threads give pools=6 and frame-threads=4. With 0 it chooses for itself.
            if (options_.threads > 0)
                x265Parameters += ":pools=" + std::to_string(options_.threads) +
                                  ":frame-threads=" + std::to_string(std::min(options_.threads, 4));
            settings.options = {{"x265-params", x265Parameters}};
        }
        try {
            videoOut = writer->addVideoEncoder(settings);
        } catch (const FfmpegError&) {
            throw notWritten("could not add a video input");
        }
    }
    if (timeline) {
        try {
            soundOut = writer->addAudioEncoder({.codecName = "aac",
                                                .sampleRate = soundRate,
                                                .channels = 1,
                                                .bitRate = 128000,
                                                .threads = 1});
        } catch (const FfmpegError&) {
            throw notWritten("could not add an audio input");
        }
    }
    writing([&] { writer->begin(); });
    std::optional<SoundPump> pump;
    if (timeline)
        pump.emplace(*timeline, *writer, soundOut, stop);

    const double tickSeconds = static_cast<double>(tickNumerator) / tickDenominator;
    // An upper bound, used for progress and for the stall message; the frames really written are
    // counted separately.
    const std::int64_t total = count * options.loopCount();
    std::int64_t written = 0;
    // Only the drawing in use stays prepared: layers come in runs of frames, and keeping every
    // one ready for the whole export would grow with the number of drawings.
    const OverlayLayer* preparedLayer = nullptr;
    std::optional<PreparedOverlay> prepared;

    const auto waitForEncoder = [&](double soundUntil) {
        if (!options_.encoderReady)
            return;
        // Counts the sleeps, not the wall clock: at 5 ms a step, the default limit of 20000 ms
        // allows 4000 of them. Sound before the waiting picture is still encoded meanwhile, and a
        // cancellation is noticed at each step.
        std::chrono::milliseconds waited{0};
        while (!options_.encoderReady()) {
            if (waited >= options_.stallLimit)
                throw notWritten("the video input stalled at frame " + std::to_string(written) +
                                 " of " + std::to_string(total));
            if (pump)
                pump->until(soundUntil);
            std::this_thread::sleep_for(waitStep);
            SwingModel::throwIfCancelled(stop);
            waited += waitStep;
        }
    };

    // Sums what the reader reports for each pass, so that a range with no real picture can be told
    // from one that was only filled with black.
    std::int64_t held = 0;
    for (std::int64_t pass = 0; pass < options.loopCount(); ++pass) {
        reading([&] {
            const auto write = [&](std::int64_t index, const VideoFrame& frame) {
                SwingModel::throwIfCancelled(stop);
                // The reader numbers pictures by source frame; i counts from the start of the
                // range. The overlay is looked up by swing frame, which is i plus the range's
                // lower bound.
                const std::int64_t i = index - startFrame;
                AVFrame* picture = frame.image.get();
                if (hdr)
                    reading([&] { picture = &toneMapping.convert(*picture); });
                // Declared out here because picture may point into it until the encode call below.
                FramePtr composed;
                if (const OverlayLayer* layer =
                        OverlayLayer::imageFor(i + range.lowerBound, overlays)) {
                    // Layers are compared by address. The pointer is cleared before preparing and
                    // set only afterwards, so it never names a layer whose preparation failed.
                    if (layer != preparedLayer) {
                        preparedLayer = nullptr;
                        prepared.reset();
                        writing([&] { prepared.emplace(*layer, width, height, matrix); });
                        preparedLayer = layer;
                    }
                    try {
                        // Drawing goes into a fresh copy, which leaves the picture handed out by
                        // the reader or the tone mapper unmarked.
                        composed = makeFrame(AV_PIX_FMT_YUV420P, width, height);
                    } catch (const FfmpegError&) {
                        throw notWritten("could not allocate a frame buffer");
                    }
                    writing([&] {
                        checkFfmpeg(av_frame_copy(composed.get(), picture), "copying a frame");
                        // av_frame_copy moves only the pixels; the colour tags and other
                        // properties need this second call.
                        checkFfmpeg(av_frame_copy_props(composed.get(), picture),
                                    "copying a frame");
                    });
                    prepared->drawOver(*composed);
                    picture = composed.get();
                }
                // Numbers run on across passes: with 10 frames in the range, frame 2 of the second
                // pass is picture 12.
                const std::int64_t n = i + pass * count;
                picture->pts = n;
                // A decoded picture still carries the source's frame type, which the encoder would
                // take as a request; clearing it leaves the choice to the encoder.
                picture->pict_type = AV_PICTURE_TYPE_NONE;
                waitForEncoder(static_cast<double>(n) * tickSeconds);
                writing([&] { writer->encode(videoOut, *picture); });
                ++written;
                if (progress)
                    progress(static_cast<double>(written) / static_cast<double>(total));
                // Brings the sound up to the start of the next picture, which keeps the two tracks
                // interleaved.
                if (pump)
                    pump->until(static_cast<double>(n + 1) * tickSeconds);
                return true;
            };
            // As in the swing's proxy, a picture the file cut short lost is black.
            held += reader->readFramesFillingLost(startFrame, count, *frameDuration, write);
        });
    }
    // Thrown before the writer finishes, so a file already at the destination is left as it was.
    if (held == 0)
        throw IngestError::readerFailed("the range decoded no frames");
    // Sound can outlast the last picture, and it must all be encoded before the writer finishes.
    if (pump)
        pump->drain();
    writing([&] { writer->finish(); });
    return ExportResult{destination, size, written, pump.has_value(),
                        std::chrono::steady_clock::now() - started};
}

} // namespace ZuruvEri
