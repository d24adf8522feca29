#pragma once

#include "SwingModel/FrameDuration.h"
#include "ZuruvEri/Ffmpeg.h"
#include "ZuruvEri/FfmpegError.h"
#include "ZuruvEri/FfmpegHandles.h"
#include "ZuruvEri/FrameOrientation.h"
#include "ZuruvEri/MediaInput.h"
#include "ZuruvEri/PictureTimes.h"
#include "ZuruvEri/StreamDecoder.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <utility>
#include <vector>

namespace ZuruvEri {

/// An exact time in seconds: value / timescale.
using MediaTime = SwingModel::FrameDuration::RationalTime;

/// One decoded picture, upright, converted to the reader's pixel format and size.
struct VideoFrame {
    FramePtr image;
    /// Presentation time in the stream's time base, counted from the stream's start.
    std::int64_t timestamp = 0;
    int timeBaseNumerator = 1;
    int timeBaseDenominator = 1;
    /// A black picture standing for one missing from the recording: `blackPicture()`, or a
    /// movie's picture that its maker marked so (a proxy of a recording cut short).
    bool missing = false;
};

/// A picture the file's index promises but the file does not hold: the file was cut short, and
/// the picture is missing from the recording. Its neighbour is never handed in its place.
class MissingPictureError : public FfmpegError {
public:
    using FfmpegError::FfmpegError;
};

/// Reads the first video stream of a file as upright pictures (display matrix applied),
/// converted with swscale, in presentation order.
///
/// A picture belongs to the frame of the camera's grid nearest its stamp (the stamp being its
/// time rounded to a tick; where two are nearest one frame beside a frame nearest none, the one
/// farther from its point takes that frame), and a frame with no picture of its own shows the
/// one before: "the frame at time t" is the last picture stamped before the midpoint from the
/// camera's frame holding t to the next, give or take the stamp's tick (and never before the
/// tick t falls on with a quarter of a frame to spare, as every grid was read before); so frame
/// n of a recording is `frameAt(frameDuration.presentationTime(n))`, and `firstFrameShowing` turns
/// a picture back into the first frame that shows it. Every path that maps frames to pictures
/// (`frameAt`, `readFrames`, and through them the player, stills, proxies, clip export and the
/// panel reader) follows this one rule.
///
///     VideoFrameReader reader(path, {.pixelFormat = AV_PIX_FMT_BGR24});
///     reader.readFrames(first, count, frameDuration, [&](std::int64_t index, const VideoFrame& f)
///     {
///         cv::Mat bgr(f.image->height, f.image->width, CV_8UC3, f.image->data[0],
///                     f.image->linesize[0]);
///         return !cancelled; // false stops the walk
///     });
///
/// Throws FfmpegError when the file cannot be opened or has no video stream.
class VideoFrameReader {
public:
    struct Options {
        /// e.g. AV_PIX_FMT_BGR24, AV_PIX_FMT_RGB24, AV_PIX_FMT_GRAY8, AV_PIX_FMT_YUV420P.
        AVPixelFormat pixelFormat = AV_PIX_FMT_BGR24;
        /// Upright output size; 0 keeps the upright size of the stream.
        int width = 0;
        int height = 0;
        /// Decoder threads; 0 lets FFmpeg choose.
        int threads = 0;
        /// For readers that mostly call `frameAt`: no frame threads (see StreamDecoder).
        bool lowDelay = false;
        /// For pictures that are only looked at: swscale's fast paths without exact rounding,
        /// split over up to `conversionThreads` threads. A level or two apart from the exact
        /// conversion, which whatever measures pictures keeps.
        bool fastConversion = false;
        int conversionThreads = 1;
        /// Ends opening and reading a slow file early (see MediaInput).
        std::stop_token stop = {};
    };

    VideoFrameReader(const std::filesystem::path& path, Options options);
    /// Reads the first video stream of a file already open (`input` not read from yet).
    VideoFrameReader(MediaInput input, Options options);

    /// Upright output size.
    int width() const { return width_; }
    int height() const { return height_; }
    /// Upright size of the stream itself.
    int uprightWidth() const;
    int uprightHeight() const;

    MediaInput& input() { return input_; }
    const AVStream& stream() const { return *stream_; }
    const FrameOrientation& orientation() const { return orientation_; }

    /// The next picture in presentation order, or nothing at the end. After `frameAt` or a walk,
    /// the picture after the one they handed last: none the file holds is passed over.
    std::optional<VideoFrame> next();

    /// The picture shown at `time` (the first picture when `time` is before the stream's start,
    /// the last one when after the end); nothing only when the stream has no picture at all.
    /// Throws FfmpegError when the picture shown at `time` cannot be decoded, and
    /// MissingPictureError when the file was cut short before it: another picture is never
    /// handed for it.
    std::optional<VideoFrame> frameAt(MediaTime time);

    /// Throws MissingPictureError unless `picture` (the last one decoded at or before `time`,
    /// nothing when there was none) is what the recording shows at `time`: in a file cut short,
    /// a time past the cut needs a picture of its own, and a picture standing for a missing one
    /// (`VideoFrame::missing`) is no picture of the recording. For whoever shows pictures.
    void requireHeld(MediaTime time, const std::optional<VideoFrame>& picture) const;

    /// Calls `body` for frames first … first + count − 1 of a recording whose frames last
    /// `frameDuration`, each with the picture shown at its time, in order; stops early when
    /// `body` returns false or the stream ends (after the first frame showing the last picture
    /// its edit shows). Returns the number of frames handed over.
    /// Throws FfmpegError when the picture of frame `first` cannot be decoded, and
    /// MissingPictureError at the first frame the file cut short does not hold (after handing
    /// the frames before it).
    std::int64_t readFrames(std::int64_t first, std::int64_t count,
                            const SwingModel::FrameDuration& frameDuration,
                            const std::function<bool(std::int64_t, const VideoFrame&)>& body);

    /// The same for the given frames only (in ascending order, each once): the pictures between
    /// them are decoded but not converted.
    std::int64_t readFrames(const std::vector<std::int64_t>& frames,
                            const SwingModel::FrameDuration& frameDuration,
                            const std::function<bool(std::int64_t, const VideoFrame&)>& body);

    /// For whoever makes a movie of frames first … first + count − 1 (a proxy, a clip): the same
    /// walk, but a frame the file cut short lost is handed as `blackPicture()`, as the player
    /// shows it black, so every frame after it keeps its own time and the pictures held after it
    /// are kept. Returns the number of pictures held that were handed. Throws the first lost
    /// frame's MissingPictureError when the range holds no picture at all.
    std::int64_t
    readFramesFillingLost(std::int64_t first, std::int64_t count,
                          const SwingModel::FrameDuration& frameDuration,
                          const std::function<bool(std::int64_t, const VideoFrame&)>& body);

    /// The presentation times (from the stream start), sorted and each once, of the pictures
    /// the movie's maker marked as standing for missing ones (`missingFramesTag`).
    const std::vector<std::int64_t>& markedMissing() const { return markedMissing_; }

    /// A black picture in this reader's format and upright size, `missing`.
    VideoFrame blackPicture() const;

    /// The tag by which a movie made of frames (a proxy) names those of its frames that stand
    /// for pictures missing from the recording: their indexes, counted from 0, separated by
    /// commas.
    static constexpr const char* missingFramesTag = "app.velloran.missing-frames";

    /// The first frame of a recording whose frames last `frameDuration` that shows `picture`
    /// (one this reader handed out): the inverse of the rule above, so a picture belongs to
    /// frames firstFrameShowing(it) … firstFrameShowing(the next picture) − 1.
    std::int64_t firstFrameShowing(const VideoFrame& picture,
                                   const SwingModel::FrameDuration& frameDuration) const;

    /// How many frames of `frameDuration` the recording has, exactly as many as `readFrames`
    /// hands from frame 0: every frame up to the first one showing the video's latest-stamped
    /// picture (of those its edit keeps, read on from the last picture the container indexes,
    /// also where the video's length ends before that picture starts),
    /// never the file's length (sound running on past the last picture, a movie header longer
    /// than the video's edit). In a file cut short, the frames of the video's own length, which
    /// its index promises. Reads the file without decoding; the reading position stays.
    std::int64_t frameCount(const SwingModel::FrameDuration& frameDuration);

    /// How many frames of `frameDuration` a version that found it as the camera's grid counted,
    /// which fingerprints stored then hold: each frame's picture nearest its own point with a
    /// quarter of its own frame to spare, up to the first frame showing the video's last
    /// picture, or (`withinLength`) the last one stamped before the video's length ends, as the
    /// count ran for a while. A writer that times the video by its decoding order ends it
    /// before the last pictures where a dropped one came before them. Reads the file without
    /// decoding; the reading position stays.
    std::int64_t frameCountAsFound(const SwingModel::FrameDuration& frameDuration,
                                   bool withinLength);

    /// In a file cut short: the frames up to the first one showing the latest picture the file
    /// holds whole and that decodes (0 when none does), so every picture held is offered, also
    /// past pictures the file lost. Nothing when the file is whole. Moves the reading position.
    std::optional<std::int64_t> heldFrameCount(const SwingModel::FrameDuration& frameDuration);

    /// Whether the container lists every picture as a key frame (as in every proxy): then the
    /// pictures are decoded in the order they are shown.
    bool everyPictureIsKey() const { return everyPictureIsKey_; }

    /// Converts a decoded (stored-orientation) frame the way this reader delivers pictures.
    VideoFrame convert(const AVFrame& decoded);

private:
    /// Told of a frame a file cut short does not hold, with the reason; false stops the walk.
    using LostFrame = std::function<bool(std::int64_t, const MissingPictureError&)>;

    /// Stream ticks from the stream start, to the nearest tick or (`roundDown`) the one before.
    std::int64_t ticksAt(MediaTime time, bool roundDown = false) const;
    /// How the frames of a grid fall on the stream's ticks: each frame's time to the nearest
    /// tick with a quarter of the camera's frame to spare, or, for the grid found before grids
    /// were exact where it is not whole ticks, as it was read then (see the constructor).
    struct FrameTicks {
        bool roundDown = false;
        std::int64_t tolerance = 0;
        /// The grid whose points the frames' pictures are nearest: the camera's, or a grid a
        /// swing was stored on before, as it was read then; nothing when neither is known.
        std::optional<SwingModel::FrameDuration> grid;
        bool truncated = false;
    };
    FrameTicks frameTicksOf(const SwingModel::FrameDuration& frameDuration) const;
    /// A grid's frames on its own points, with a quarter of its own frame to spare.
    FrameTicks ownRule(const SwingModel::FrameDuration& frameDuration) const;
    /// The camera's grid as found now.
    FrameTicks cameraRule() const;
    /// The tick (from the stream start) frame `frame` of `frameDuration` falls on.
    std::int64_t frameTicks(std::int64_t frame, const SwingModel::FrameDuration& frameDuration,
                            const FrameTicks& rule) const;
    /// The latest presentation time (stream ticks from the stream start) of a picture shown at
    /// frame `frame` of `frameDuration`.
    std::int64_t latestStartOf(std::int64_t frame, const SwingModel::FrameDuration& frameDuration,
                               const FrameTicks& rule) const;
    /// The latest presentation time (stream ticks from the stream start) of a picture shown at
    /// `time`: the rule above, in one place.
    std::int64_t latestStartAt(MediaTime time) const;
    /// The same on the grid of `rule`.
    std::int64_t latestStartAt(MediaTime time, const FrameTicks& rule) const;
    /// Where two pictures are nearest one camera frame beside a frame nearest none: the latest
    /// presentation time of a picture shown at camera frame `frame`, one of the two taking the
    /// empty frame (`gridTick`: the tick a camera frame falls on); nothing where no picture
    /// moves past the midpoint.
    template <typename GridTick, typename LastStamp>
    std::optional<std::int64_t> partedLatest(std::int64_t frame, const GridTick& gridTick,
                                             const LastStamp& lastStamp) const;
    std::int64_t relativeTimestamp(const AVFrame& frame) const;
    /// firstFrameShowing for a picture at `ticks` from the stream start.
    std::int64_t firstFrameShowingTicks(std::int64_t ticks,
                                        const SwingModel::FrameDuration& frameDuration) const;
    /// The same by `rule`.
    std::int64_t firstFrameShowingTicks(std::int64_t ticks,
                                        const SwingModel::FrameDuration& frameDuration,
                                        const FrameTicks& rule) const;
    /// The presentation time (from the stream start) of the video's last picture, or
    /// (`withinLength`) of the last one stamped before the video's length ends; nothing when
    /// neither the index nor the stream tells.
    std::optional<std::int64_t> lastPictureTicks(bool withinLength = false);
    /// `frameCount` by `rule`, to the last picture stamped within the video's length with
    /// `withinLength`.
    std::int64_t countFrames(const SwingModel::FrameDuration& frameDuration, const FrameTicks& rule,
                             bool withinLength);
    /// Whether nothing has been decoded yet, so the reading position of this reader's own input
    /// may be moved by a read of picture times (and is then sought back to the stream's start).
    bool readsOwnInput() const { return !decoded_ && stream_->start_time != AV_NOPTS_VALUE; }
    /// The picture times, read as needed (through an opening of their own unless lent one).
    PictureTimes& pictureTimes() const;
    /// Where the video's edit ends (from the stream start), where the container says.
    std::optional<std::int64_t> editEnd() const;
    bool decodeNext(); // into pending_, false at the end
    /// Seeks so that decoding starts from a key frame from which the picture due by `due` (the
    /// one shown at `ticks`, from the stream start) decodes, and decodes the first picture into
    /// pending_. False when no picture decodes, or when even from the stream's first key frame
    /// the first one comes later.
    /// `keyFramesBack`: that many key frames further back still.
    bool seekForDue(std::int64_t ticks, std::int64_t due, int keyFramesBack = 0);
    /// Decodes on from the picture seekForDue left pending: the last picture shown by `due`.
    FramePtr decodeUntil(std::int64_t due);
    /// Seeks for and decodes into `chosen` the last picture shown by `due` (the one shown at
    /// `ticks`), from a key frame further back where the decoder passed over a picture due.
    /// False when the stream has no picture at all; throws as `frameAt`.
    bool decodeShownBy(std::int64_t ticks, std::int64_t due, FramePtr& chosen);
    /// Whether the packets hold a picture shown after `at` (nothing: before any) and by `due`
    /// that the decoder did not hand: it passed over a picture after a seek.
    bool passedOver(std::optional<std::int64_t> at, std::int64_t due) const;
    /// The first picture so passed over; nothing when none was.
    std::optional<std::int64_t> firstPassedOver(std::optional<std::int64_t> at,
                                                std::int64_t due) const;
    /// How many key frames further back a read starts, at most, for pictures passed over.
    static constexpr int keyFramesBackAtMost = 2;
    std::string pictureAt(std::int64_t ticks) const; // "the picture at 1.200 s of name.mov"
    FfmpegError undecodable(std::int64_t ticks) const;
    MissingPictureError missing(std::int64_t ticks) const;
    /// Throws `missing` unless the picture at `at` (nothing: none) is the one shown at the tick
    /// `ticks`, due by `due` (`latestStartAt`), wherever the cut may hide a picture.
    void requireHeldTicks(std::int64_t ticks, std::int64_t due,
                          std::optional<std::int64_t> at) const;
    /// `heldTail_`, read from the packets of a file cut short; moves the reading position back
    /// to the stream's start.
    std::optional<std::pair<std::int64_t, std::int64_t>> heldTail();
    /// The presentation times (from the stream start), sorted, of the packets the index lists
    /// past `size` bytes (the file's), read from a copy padded to `listedEnd` bytes.
    std::optional<std::vector<std::int64_t>> lostPictureTimes(std::int64_t size,
                                                              std::int64_t listedEnd) const;
    /// Without `lost`, a frame the file cut short does not hold throws; with it, the frame goes
    /// to `lost` and the walk goes on to the frames after it, which the file may hold again.
    std::int64_t walk(std::int64_t first, std::int64_t count,
                      const SwingModel::FrameDuration& frameDuration,
                      const std::function<bool(std::int64_t)>& wanted,
                      const std::function<bool(std::int64_t, const VideoFrame&)>& body,
                      const LostFrame& lost);
    SwsContextPtr makeConversion(const AVFrame& decoded, int width, int height) const;

    MediaInput input_;
    AVStream* stream_ = nullptr;
    std::optional<StreamDecoder> decoder_;
    Options options_;
    FrameOrientation orientation_;
    int width_ = 0;
    int height_ = 0;
    std::int64_t startTimestamp_ = 0;
    std::int64_t interval_ = 0; // nominal frame interval in stream ticks, 0 when unknown
    std::int64_t tolerance_ = 0;
    std::optional<SwingModel::FrameDuration> cameraGrid_;
    /// Whether the camera cut its stamps down to their tick rather than rounding them.
    bool truncated_ = false;
    /// How many frames of `cameraGrid_` make one of the camera's rate (see
    /// `NominalFrameDuration::Grid::split`).
    std::int64_t split_ = 1;
    std::optional<SwingModel::FrameDuration> earlierGrid_; // only where not whole ticks
    std::int64_t earlierTolerance_ = 0;
    /// In a file cut short: the decode time (from the stream start) of the first picture the
    /// index lists but the file does not hold. Every picture shown before it is held.
    std::optional<std::int64_t> cut_;
    /// The decode time (from the stream start) of the last picture the index lists.
    std::int64_t indexEnd_ = 0;
    /// In a file cut short: the presentation times (from the stream start), sorted, of the
    /// pictures the index lists but the file does not hold; nothing when they cannot be read.
    std::optional<std::vector<std::int64_t>> lostShown_;
    /// In a Matroska file cut short (its index gone with its end): the times (from the stream
    /// start) from which a picture the file lost may be due, up to the latest picture it holds.
    std::optional<std::pair<std::int64_t, std::int64_t>> heldTail_;
    std::vector<std::int64_t> markedMissing_;
    /// The presentation times of the pictures around the frames asked for, read as needed.
    mutable std::optional<PictureTimes> pictureTimes_;
    /// How many frame intervals a picture can be shown after its decode time, at most.
    static constexpr std::int64_t reorderSlack = 16;
    bool everyPictureIsKey_ = false;
    bool shownInDecodingOrder_ = false; // every picture a key frame, none held back to reorder
    SwsContextPtr sws_;
    int swsFormat_ = -1;
    int swsWidth_ = 0;
    int swsHeight_ = 0;
    FramePtr pending_;
    bool pendingValid_ = false;
    bool decoded_ = false; // anything decoded (or tried) since the reader was made
    /// The presentation time (from the stream start) of the picture handed out last by `next`,
    /// `frameAt` or a walk: where decoding on from it must go on.
    std::optional<std::int64_t> handed_;
};

} // namespace ZuruvEri
