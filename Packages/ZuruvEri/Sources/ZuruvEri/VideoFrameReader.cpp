#include "ZuruvEri/VideoFrameReader.h"

#include "ZuruvEri/Ffmpeg.h"
#include "ZuruvEri/FfmpegError.h"
#include "ZuruvEri/NominalFrameDuration.h"

#include "SwingModel/Cancellation.h"
#include "SwingModel/Saturating.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <limits>
#include <string_view>

#include <fcntl.h>
#include <unistd.h>

namespace ZuruvEri {

namespace {

/// a / b rounded down, for b > 0.
std::int64_t floorDiv(__int128 a, __int128 b)
{
    __int128 q = a / b;
    if (a % b != 0 && a < 0)
        --q;
    return static_cast<std::int64_t>(q);
}

/// a / b rounded up, for b > 0.
__int128 ceilDiv(__int128 a, __int128 b)
{
    const __int128 q = a / b;
    return (a % b != 0 && a > 0) ? q + 1 : q;
}

bool everyFrameIsKey(const AVStream& stream)
{
    const int count = avformat_index_get_entries_count(&stream);
    if (count <= 0)
        return false;
    for (int i = 0; i < count; ++i) {
        const AVIndexEntry* entry = avformat_index_get_entry(const_cast<AVStream*>(&stream), i);
        if (!entry || !(entry->flags & AVINDEX_KEYFRAME))
            return false;
    }
    return true;
}

/// Where a Matroska file's segment ends by its own header (in bytes from the file's start);
/// nothing when the header does not say (a segment of unknown size, written live) or cannot be
/// read. A segment running past the file's end is a file cut short, whose cues, written last, are
/// gone with the pictures it lost.
std::optional<std::int64_t> matroskaSegmentEnd(const std::filesystem::path& path)
{
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (descriptor < 0)
        return std::nullopt;
    std::array<std::uint8_t, 256> head{};
    const ssize_t got = ::pread(descriptor, head.data(), head.size(), 0);
    ::close(descriptor);
    if (got <= 0)
        return std::nullopt;
    const auto size = static_cast<std::size_t>(got);
    std::size_t at = 0;
    // An element's identifier keeps its length marker; its size drops it. Nothing for a number
    // longer than eight bytes or running past what was read.
    const auto number = [&](bool keepMarker, bool& unknown) -> std::optional<std::uint64_t> {
        if (at >= size || head[at] == 0)
            return std::nullopt;
        const int length = std::countl_zero(head[at]) + 1;
        if (at + static_cast<std::size_t>(length) > size)
            return std::nullopt;
        const std::uint8_t marker = static_cast<std::uint8_t>(0x80 >> (length - 1));
        std::uint64_t value = keepMarker ? head[at] : head[at] & (marker - 1);
        bool allOnes = (head[at] & (marker - 1)) == marker - 1;
        for (int k = 1; k < length; ++k) {
            value = value << 8 | head[at + static_cast<std::size_t>(k)];
            allOnes = allOnes && head[at + static_cast<std::size_t>(k)] == 0xff;
        }
        at += static_cast<std::size_t>(length);
        unknown = allOnes;
        return value;
    };
    bool unknown = false;
    const auto header = number(true, unknown);
    const auto headerSize = number(false, unknown);
    if (header != 0x1a45dfa3 || !headerSize || unknown || *headerSize > size - at)
        return std::nullopt;
    at += static_cast<std::size_t>(*headerSize);
    const auto segment = number(true, unknown);
    const auto segmentSize = number(false, unknown);
    if (segment != 0x18538067 || !segmentSize || unknown ||
        *segmentSize > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max() / 2))
        return std::nullopt;
    return static_cast<std::int64_t>(at) + static_cast<std::int64_t>(*segmentSize);
}

} // namespace

VideoFrameReader::VideoFrameReader(const std::filesystem::path& path, Options options)
    : VideoFrameReader(MediaInput(path, options.stop), options)
{
}

VideoFrameReader::VideoFrameReader(MediaInput input, Options options)
    : input_(std::move(input)), options_(options)
{
    const std::filesystem::path& path = input_.path();
    const int index = input_.firstVideoStream();
    if (index < 0)
        throw FfmpegError("no video stream in " + path.filename().string());
    stream_ = input_.stream(index);
    decoder_.emplace(input_, index, options.threads, options.lowDelay);
    orientation_ = FrameOrientation::of(*stream_);
    width_ = options.width > 0 ? options.width : uprightWidth();
    height_ = options.height > 0 ? options.height : uprightHeight();
    if (width_ < 1 || height_ < 1)
        throw FfmpegError("the video stream of " + path.filename().string() + " has no size");
    startTimestamp_ = stream_->start_time == AV_NOPTS_VALUE ? 0 : stream_->start_time;
    // The camera's own interval (not the average rate, which dropped pictures slow down), its
    // packets read, where the index does not list every picture, through this reader's own input
    // before it decodes anything, rather than through a second opening of the file.
    std::optional<std::int64_t> judgedOrigin;
    cameraGrid_ =
        NominalFrameDuration::ofStream(input_, index, &truncated_, &split_, &judgedOrigin);
    if (cameraGrid_) {
        const __int128 top = static_cast<__int128>(cameraGrid_->value()) * stream_->time_base.den;
        const __int128 bottom =
            static_cast<__int128>(cameraGrid_->timescale()) * stream_->time_base.num;
        interval_ = static_cast<std::int64_t>((2 * top + bottom) / (2 * bottom));
        tolerance_ = static_cast<std::int64_t>(top / (4 * bottom));
        // Where the grid was judged from the pictures' stamps, frames count from where that
        // judgement counted them, and the stamps are cut down or rounded as it took them there.
        const std::int64_t fromStart = NominalFrameDuration::origin(startTimestamp_, interval_);
        startTimestamp_ = judgedOrigin.value_or(fromStart);
    }
    // Frames of the grid found before grids were exact went to the tick at or before their
    // time, with a quarter of the average interval to spare. Where that grid is not whole ticks
    // (FFmpeg's base rate stood in for it), what was stored on it was read so, and still is.
    earlierGrid_ = NominalFrameDuration::earlierRule(*stream_);
    if (earlierGrid_ &&
        (static_cast<__int128>(earlierGrid_->value()) * stream_->time_base.den) %
                (static_cast<__int128>(earlierGrid_->timescale()) * stream_->time_base.num) ==
            0)
        earlierGrid_.reset();
    AVRational average = stream_->avg_frame_rate;
    if (average.num <= 0 || average.den <= 0)
        average = stream_->r_frame_rate;
    if (average.num > 0 && average.den > 0)
        earlierTolerance_ = av_rescale_q(1, av_inv_q(average), stream_->time_base) / 4;
    everyPictureIsKey_ = everyFrameIsKey(*stream_);
    // A container may index its key frames only, so the decoder's own word that it holds no
    // picture back is needed too.
    shownInDecodingOrder_ = everyPictureIsKey_ && stream_->codecpar->video_delay == 0;
    pending_ = makeFrame();
    // A file cut short (a recording whose writing stopped, a copy broken off) can keep an index
    // at its front that lists pictures past its end.
    const AVIOContext* io = input_.context()->pb;
    const std::int64_t size = io ? avio_size(const_cast<AVIOContext*>(io)) : -1;
    std::int64_t listedEnd = 0; // where the last packet the index lists ends, in bytes
    if (size > 0) {
        const int entries = avformat_index_get_entries_count(stream_);
        for (int i = 0; i < entries; ++i) {
            const AVIndexEntry* entry = avformat_index_get_entry(stream_, i);
            if (entry) {
                indexEnd_ = std::max(indexEnd_, entry->timestamp - startTimestamp_);
                listedEnd = std::max(listedEnd, entry->pos + entry->size);
            }
            if (entry && entry->pos + entry->size > size &&
                (!cut_ || entry->timestamp - startTimestamp_ < *cut_))
                cut_ = entry->timestamp - startTimestamp_;
        }
    }
    if (cut_)
        lostShown_ = lostPictureTimes(size, listedEnd);
    // A Matroska file lists its pictures in cues written after them, so one cut short lists
    // nothing past the cut: its own header tells that it was cut.
    if (!cut_ && size > 0 &&
        std::string_view(input_.context()->iformat->name).find("matroska") !=
            std::string_view::npos)
        if (const auto end = matroskaSegmentEnd(path); end && *end > size)
            heldTail_ = heldTail();
    // A movie of ours made of frames, each picture a frame of its own and listed in order.
    if (const AVDictionaryEntry* tag =
            av_dict_get(input_.context()->metadata, missingFramesTag, nullptr, 0);
        tag && everyPictureIsKey_) {
        std::vector<std::int64_t> starts;
        const int entries = avformat_index_get_entries_count(stream_);
        for (int i = 0; i < entries; ++i)
            if (const AVIndexEntry* entry = avformat_index_get_entry(stream_, i))
                starts.push_back(entry->timestamp - startTimestamp_);
        std::sort(starts.begin(), starts.end());
        // The tag comes from whoever made the file (a proxy inside an imported archive): each
        // of the movie's frames is marked once however often the tag names it, and a frame the
        // movie does not have is no mark, so what is kept is bounded by the movie's frames.
        std::vector<bool> marked(starts.size());
        const std::string_view text(tag->value);
        for (std::size_t at = 0; at < text.size();) {
            const std::size_t end = std::min(text.find(',', at), text.size());
            std::int64_t frame = -1;
            const auto [ptr, error] = std::from_chars(text.data() + at, text.data() + end, frame);
            if (error == std::errc() && ptr == text.data() + end && frame >= 0 &&
                frame < static_cast<std::int64_t>(starts.size()))
                marked[static_cast<std::size_t>(frame)] = true;
            at = end + 1;
        }
        for (std::size_t frame = 0; frame < marked.size(); ++frame)
            if (marked[frame])
                markedMissing_.push_back(starts[frame]);
        // Stamps are sorted already; two frames of one stamp are one picture.
        markedMissing_.erase(std::unique(markedMissing_.begin(), markedMissing_.end()),
                             markedMissing_.end());
    }
    // The marks are what is kept of the tag; its text, as long as whoever wrote the file made
    // it, is let go rather than held while the movie is open.
    av_dict_set(&input_.context()->metadata, missingFramesTag, nullptr, 0);
}

int VideoFrameReader::uprightWidth() const
{
    return orientation_.swapsSides() ? stream_->codecpar->height : stream_->codecpar->width;
}

int VideoFrameReader::uprightHeight() const
{
    return orientation_.swapsSides() ? stream_->codecpar->width : stream_->codecpar->height;
}

std::int64_t VideoFrameReader::ticksAt(MediaTime time, bool roundDown) const
{
    // time.value / time.timescale seconds in units of num/den seconds, to the nearest tick
    // (halves up): a frame 2.5 ticks long starts at the tick a camera stamps its picture with,
    // rounded either way. A time of whole ticks is that tick.
    const __int128 bottom = static_cast<__int128>(time.timescale) * stream_->time_base.num;
    const __int128 top = static_cast<__int128>(time.value) * stream_->time_base.den;
    if (roundDown)
        return floorDiv(top, bottom);
    return floorDiv(2 * top + bottom, 2 * bottom);
}

VideoFrameReader::FrameTicks
VideoFrameReader::frameTicksOf(const SwingModel::FrameDuration& frameDuration) const
{
    if (earlierGrid_ && frameDuration.isSameDuration(*earlierGrid_) &&
        !(cameraGrid_ && frameDuration.isSameDuration(*cameraGrid_)))
        return {true, earlierTolerance_, std::nullopt, false};
    if (!cameraGrid_ || frameDuration.isSameDuration(*cameraGrid_))
        return {false, tolerance_, cameraGrid_, truncated_};
    // Where the camera's rate left a picture unshown and its grid was split into `split_` frames
    // each, a swing stored on the rate's own grid was read on it as the camera's: its frames
    // still are.
    if (split_ > 1 &&
        static_cast<__int128>(frameDuration.value()) * cameraGrid_->timescale() ==
            static_cast<__int128>(cameraGrid_->value()) * split_ * frameDuration.timescale()) {
        FrameTicks rule = ownRule(frameDuration);
        rule.truncated = truncated_;
        return rule;
    }
    // A grid two to four times as fine as the camera's, where the camera's frames count from a
    // late first picture as that grid's did, is one an earlier version took for the camera's own
    // (every stamp nearly half a frame late, or cut down from a late first picture, lies between
    // two of the camera's points): it read that grid's frames on their own points from that
    // picture, the stamps taken as rounded, and the review movies it made show those pictures.
    if (split_ == 1 && startTimestamp_ != 0 && stream_->start_time == startTimestamp_)
        for (std::int64_t k = 2; k <= 4; ++k)
            if (static_cast<__int128>(frameDuration.value()) * k * cameraGrid_->timescale() ==
                    static_cast<__int128>(cameraGrid_->value()) * frameDuration.timescale() &&
                NominalFrameDuration::origin(startTimestamp_, interval_ / k) == startTimestamp_)
                return ownRule(frameDuration);
    // Frames of any other grid show the picture shown at their time on the camera's, and so do
    // the frames of a grid of whole ticks near it (the camera's frame rounded to the ticks, as
    // grids were stored before they were exact: 7/1000 s for 144 fps in milliseconds): versions
    // since have read them so, and the review movies they made show those pictures. Only a grid
    // near the camera's that is not whole ticks (FFmpeg's base rate 82/3, taken for the camera's
    // 27.3 fps by the version that stored it) was read on its own points, its pictures nearest
    // them with a quarter of its own frame to spare, and still is.
    const double ratio = static_cast<double>(frameDuration.value()) *
                         static_cast<double>(cameraGrid_->timescale()) /
                         (static_cast<double>(cameraGrid_->value()) *
                          static_cast<double>(frameDuration.timescale()));
    const __int128 top = static_cast<__int128>(frameDuration.value()) * stream_->time_base.den;
    const __int128 bottom =
        static_cast<__int128>(frameDuration.timescale()) * stream_->time_base.num;
    if (!(std::fabs(ratio - 1) < 0.05) || (bottom > 0 && top % bottom == 0))
        return cameraRule();
    return ownRule(frameDuration);
}

VideoFrameReader::FrameTicks
VideoFrameReader::ownRule(const SwingModel::FrameDuration& frameDuration) const
{
    const __int128 top = static_cast<__int128>(frameDuration.value()) * stream_->time_base.den;
    const __int128 bottom =
        static_cast<__int128>(frameDuration.timescale()) * stream_->time_base.num;
    const __int128 quarter = bottom > 0 ? top / (4 * bottom) : 0;
    return {false,
            static_cast<std::int64_t>(
                std::min<__int128>(quarter, std::numeric_limits<std::int64_t>::max() / 4)),
            frameDuration, false};
}

VideoFrameReader::FrameTicks VideoFrameReader::cameraRule() const
{
    return {false, tolerance_, cameraGrid_, truncated_};
}

std::int64_t VideoFrameReader::frameTicks(std::int64_t frame,
                                          const SwingModel::FrameDuration& frameDuration,
                                          const FrameTicks& rule) const
{
    return ticksAt(frameDuration.presentationTime(frame), rule.roundDown);
}

std::int64_t VideoFrameReader::latestStartOf(std::int64_t frame,
                                             const SwingModel::FrameDuration& frameDuration,
                                             const FrameTicks& rule) const
{
    if (rule.roundDown)
        return frameTicks(frame, frameDuration, rule) + rule.tolerance;
    return latestStartAt(frameDuration.presentationTime(frame), rule);
}

namespace {

/// A time before the stream's start asks for its first picture.
MediaTime fromStart(MediaTime time)
{
    return time.value < 0 ? MediaTime{0, time.timescale} : time;
}

} // namespace

std::int64_t VideoFrameReader::latestStartAt(MediaTime time) const
{
    return latestStartAt(time, cameraRule());
}

std::int64_t VideoFrameReader::latestStartAt(MediaTime time, const FrameTicks& rule) const
{
    // Every grid was read so before: the tick the time falls on, with a quarter of the grid's
    // frame to spare. Clean stamps give the same picture by either reading, and a grid stored
    // then (not the camera's) shows what it showed.
    const std::int64_t spared = SwingModel::Saturating::add(ticksAt(time), rule.tolerance);
    if (!rule.grid || time.value < 0)
        return spared;
    const SwingModel::FrameDuration& grid = *rule.grid;
    const bool truncated = rule.truncated;
    // A picture belongs to the camera frame whose grid point is nearest its stamp, and a frame
    // with no picture of its own shows the one before. Stamps are whole ticks, so the grid is
    // taken as its points fall on ticks (2.5 ticks a frame: 0, 3, 5, 8, …), and the camera frame
    // m holding `time` shows the last picture stamped at or before the midpoint from its tick to
    // the next one's (a stamp of 4 between 3 and 5 is frame 1's, one of 2 between 0 and 3 frame
    // 1's too).
    const auto camera = grid.frameIndexAtSeconds(time.value, time.timescale);
    if (!camera)
        return spared;
    const __int128 frameTop = static_cast<__int128>(grid.value()) * stream_->time_base.den;
    const __int128 frameBottom = static_cast<__int128>(grid.timescale()) * stream_->time_base.num;
    if (frameBottom < 1 || *camera >= (__int128{1} << 120) / (2 * frameTop + 2))
        return std::numeric_limits<std::int64_t>::max();
    // The tick a picture at a grid point is stamped with: the nearest (halves up, as
    // `ticksAt`), or the one before where the camera cuts its stamps down.
    const auto gridTick = [&](__int128 frame) {
        return (2 * frame * frameTop + (truncated ? 0 : frameBottom)) / (2 * frameBottom);
    };
    const auto lastStamp = [&](__int128 frame) {
        return NominalFrameDuration::lastStampOf(frame, frameTop, frameBottom, truncated);
    };
    __int128 latest = lastStamp(*camera);
    if (latest >= std::numeric_limits<std::int64_t>::max() / 2)
        return std::numeric_limits<std::int64_t>::max();
    if (const auto parted = partedLatest(*camera, gridTick, lastStamp))
        latest = *parted;
    return std::max(spared, static_cast<std::int64_t>(latest));
}

template <typename GridTick, typename LastStamp>
std::optional<std::int64_t> VideoFrameReader::partedLatest(std::int64_t frame,
                                                           const GridTick& gridTick,
                                                           const LastStamp& lastStamp) const
{
    const std::int64_t from = static_cast<std::int64_t>(lastStamp(frame - 2)) + 1;
    const std::int64_t to = static_cast<std::int64_t>(lastStamp(frame + 2));
    auto stamps = pictureTimes().within(from, to);
    if (!stamps)
        return std::nullopt;
    // A picture the file lost is still the camera's.
    if (lostShown_) {
        stamps->insert(stamps->end(),
                       std::lower_bound(lostShown_->begin(), lostShown_->end(), from),
                       std::upper_bound(lostShown_->begin(), lostShown_->end(), to));
        std::sort(stamps->begin(), stamps->end());
        stamps->erase(std::unique(stamps->begin(), stamps->end()), stamps->end());
    }
    return NominalFrameDuration::partedLatest(frame, *stamps, gridTick, lastStamp);
}

PictureTimes& VideoFrameReader::pictureTimes() const
{
    if (!pictureTimes_)
        pictureTimes_.emplace(input_.path(), stream_->index, startTimestamp_, interval_,
                              options_.stop);
    return *pictureTimes_;
}

std::int64_t
VideoFrameReader::firstFrameShowing(const VideoFrame& picture,
                                    const SwingModel::FrameDuration& frameDuration) const
{
    return firstFrameShowingTicks(picture.timestamp, frameDuration);
}

std::int64_t
VideoFrameReader::firstFrameShowingTicks(std::int64_t t,
                                         const SwingModel::FrameDuration& frameDuration) const
{
    return firstFrameShowingTicks(t, frameDuration, frameTicksOf(frameDuration));
}

std::int64_t VideoFrameReader::firstFrameShowingTicks(
    std::int64_t t, const SwingModel::FrameDuration& frameDuration, const FrameTicks& rule) const
{
    // The first frame n whose picture may start as late as this one: latestStartOf(n) ≥ t.
    // Estimated as ⌈(t − tolerance)·timescale·num / (value·den)⌉, a frame or so off, then settled
    // by the rule itself, so the two directions can never drift apart.
    const auto latestStart = [&](std::int64_t frame) {
        return latestStartOf(frame, frameDuration, rule);
    };
    auto frame = static_cast<std::int64_t>(
        ceilDiv((static_cast<__int128>(t) - rule.tolerance) * frameDuration.timescale() *
                    stream_->time_base.num,
                static_cast<__int128>(frameDuration.value()) * stream_->time_base.den));
    while (latestStart(frame) < t)
        ++frame;
    while (latestStart(frame - 1) >= t)
        --frame;
    return frame;
}

std::optional<std::int64_t> VideoFrameReader::editEnd() const
{
    if (stream_->duration != AV_NOPTS_VALUE && stream_->duration > 0)
        return stream_->duration;
    return std::nullopt;
}

std::optional<std::int64_t> VideoFrameReader::lastPictureTicks(bool withinLength)
{
    // The latest-stamped picture, wherever the video's length says it ends: a writer that times
    // the video by its decoding order ends it where the last picture starts when a dropped one
    // came before it, decoded ahead of the pictures shown before it. Pictures an edit leaves out
    // are marked so by the demuxer, and never decoded.
    const auto edit = editEnd();
    const bool bounded = edit.has_value();
    const std::int64_t end = edit.value_or(0);
    bool found = false;
    std::int64_t last = 0;
    const auto take = [&](std::int64_t ticks) {
        if (withinLength && bounded && ticks >= end)
            return;
        if (!found || ticks > last) {
            last = ticks;
            found = true;
        }
    };
    const int entries = avformat_index_get_entries_count(stream_);
    for (int i = 0; i < entries; ++i) {
        const AVIndexEntry* entry = avformat_index_get_entry(stream_, i);
        if (entry && !(entry->flags & AVINDEX_DISCARD_FRAME))
            take(entry->timestamp - startTimestamp_);
    }
    // A container may index its key frames only, or the fragments read so far: the pictures
    // after the last one indexed are found by reading on from it (without decoding). Before this
    // reader has decoded anything, its own input is read (as the probe counts the frames,
    // without opening the file again; `frameCount` seeks it back); else a separate input leaves
    // its position alone.
    const bool fresh = readsOwnInput();
    std::optional<MediaInput> separate;
    try {
        if (!fresh)
            separate.emplace(input_.path(), options_.stop);
        MediaInput& scan = fresh ? input_ : *separate;
        const int index = stream_->index;
        std::int64_t from = startTimestamp_;
        if (found)
            from += last;
        else if (bounded)
            from += end;
        else if (const double seconds = scan.durationSeconds(index); seconds > 0)
            from += static_cast<std::int64_t>(seconds / av_q2d(stream_->time_base));
        if (from > startTimestamp_)
            scan.seekToKeyFrame(index, from);
        // Every picture shown from the first key frame read on is read from it: the times of the
        // last pictures, which the count then asks for, are known without reading them again.
        std::optional<std::int64_t> readFrom;
        std::vector<std::int64_t> read;
        PacketPtr packet = makePacket();
        while (scan.readPacket(*packet))
            if (packet->stream_index == index && packet->pts != AV_NOPTS_VALUE &&
                !(packet->flags & AV_PKT_FLAG_DISCARD)) {
                const std::int64_t shown = packet->pts - startTimestamp_;
                if (!readFrom && (packet->flags & AV_PKT_FLAG_KEY))
                    readFrom = shown;
                read.push_back(shown);
                take(shown);
            }
        if (readFrom)
            pictureTimes().learn(*readFrom, std::move(read));
    } catch (const FfmpegError&) {
        // A file cut short ends before what its index lists: the index tells.
    }
    if (!found)
        return std::nullopt;
    return last;
}

std::int64_t VideoFrameReader::frameCount(const SwingModel::FrameDuration& frameDuration)
{
    return countFrames(frameDuration, frameTicksOf(frameDuration), false);
}

std::int64_t VideoFrameReader::frameCountAsFound(const SwingModel::FrameDuration& frameDuration,
                                                 bool withinLength)
{
    return countFrames(frameDuration, ownRule(frameDuration), withinLength);
}

std::int64_t VideoFrameReader::countFrames(const SwingModel::FrameDuration& frameDuration,
                                           const FrameTicks& rule, bool withinLength)
{
    const double frame = frameDuration.seconds(1);
    const auto wholeFrames = [&](double seconds) -> std::int64_t {
        if (!(seconds > 0) || !(frame > 0) || seconds / frame >= 9.2e18)
            return 0;
        return std::llround(seconds / frame);
    };
    // A file cut short promises the frames of the video's length, its pictures' times being
    // lost with them (its index lists when pictures are decoded, not when they are shown).
    if (const auto edit = editEnd(); edit && cut_)
        return wholeFrames(static_cast<double>(*edit) * av_q2d(stream_->time_base));
    // Before anything is decoded (the probe), the picture times around the last frames are read
    // through this reader's own input too, and it is sought back to the start afterwards: the
    // file is opened once, and the stream-information search of a second opening, which
    // decodes, is not paid again.
    struct OwnInputLent {
        VideoFrameReader& reader;
        bool lent;
        ~OwnInputLent()
        {
            if (!lent)
                return;
            reader.pictureTimes().giveBack();
            try {
                reader.input_.seekToKeyFrame(reader.stream_->index, reader.stream_->start_time);
            } catch (const FfmpegError&) {
            }
            reader.decoder_->flush();
        }
    } lentInput{*this, readsOwnInput()};
    if (lentInput.lent)
        pictureTimes().borrow(input_);
    // Every frame up to the first one showing the video's last picture, as `readFrames` hands
    // them: not the video's length over the frame, which a last picture stamped late or lasting
    // a tick cuts short, and a length running a tick or two past a frame's start makes longer.
    if (const auto last = lastPictureTicks(withinLength))
        return std::max<std::int64_t>(firstFrameShowingTicks(*last, frameDuration, rule) + 1, 0);
    // No picture listed or read: the file's length.
    return wholeFrames(input_.durationSeconds(stream_->index));
}

std::optional<std::int64_t>
VideoFrameReader::heldFrameCount(const SwingModel::FrameDuration& frameDuration)
{
    if (!cut_)
        return std::nullopt;
    // The index lists decode times only, and a picture held past the cut (a key frame decoded
    // before leading pictures the file lost) is shown after them: the pictures held are read
    // from the group before the one the cut lies in, without decoding.
    std::vector<std::int64_t> keys; // decode times of the key frames before the cut
    const int entries = avformat_index_get_entries_count(stream_);
    for (int i = 0; i < entries; ++i) {
        const AVIndexEntry* entry = avformat_index_get_entry(stream_, i);
        if (entry && (entry->flags & AVINDEX_KEYFRAME) &&
            entry->timestamp - startTimestamp_ < *cut_)
            keys.push_back(entry->timestamp);
    }
    std::sort(keys.begin(), keys.end());
    std::vector<std::int64_t> held;
    try {
        MediaInput scan(input_.path(), options_.stop);
        if (!keys.empty())
            scan.seekToKeyFrame(stream_->index, keys[keys.size() > 1 ? keys.size() - 2 : 0]);
        PacketPtr packet = makePacket();
        while (scan.readPacket(*packet))
            if (packet->stream_index == stream_->index && packet->pts != AV_NOPTS_VALUE &&
                !(packet->flags & (AV_PKT_FLAG_CORRUPT | AV_PKT_FLAG_DISCARD)))
                held.push_back(packet->pts - startTimestamp_);
    } catch (const FfmpegError&) {
        // The file ends in a piece of a picture: the pictures before it are held.
    }
    std::sort(held.begin(), held.end(), std::greater<>());
    // The latest picture held may still not decode (damaged, or predicted from one lost): the
    // one before it is tried then. Which of them decode is found by decoding once from the same
    // key frame on, not by a seek and a decoding from its key frame for each one tried, which
    // costs the square of the pictures a file lists in pieces that do not decode.
    std::vector<std::int64_t> decoded;
    try {
        input_.seekToKeyFrame(stream_->index, keys.empty()
                                                  ? startTimestamp_
                                                  : keys[keys.size() > 1 ? keys.size() - 2 : 0]);
        decoder_->flush();
        while (decodeNext())
            decoded.push_back(relativeTimestamp(*pending_));
    } catch (const FfmpegError&) {
        // What decoded before the failure is all there is to go by.
    }
    pendingValid_ = false;
    std::sort(decoded.begin(), decoded.end());
    for (const std::int64_t ticks : held) {
        // As `frameAt` shows it: the last picture decoded by the time it is due, if that is
        // this one and no picture the file lost is due before it.
        const MediaTime time{ticks * stream_->time_base.num, stream_->time_base.den};
        const std::int64_t due = latestStartAt(fromStart(time));
        const auto after = std::upper_bound(decoded.begin(), decoded.end(), due);
        if (after == decoded.begin() || *std::prev(after) != ticks)
            continue;
        try {
            requireHeldTicks(std::max<std::int64_t>(ticksAt(time), 0), due, ticks);
        } catch (const MissingPictureError&) {
            continue;
        }
        return firstFrameShowingTicks(ticks, frameDuration) + 1;
    }
    return 0;
}

std::int64_t VideoFrameReader::relativeTimestamp(const AVFrame& frame) const
{
    std::int64_t ts = frame.best_effort_timestamp;
    if (ts == AV_NOPTS_VALUE)
        ts = frame.pts;
    if (ts == AV_NOPTS_VALUE)
        return 0;
    return ts - startTimestamp_;
}

bool VideoFrameReader::decodeNext()
{
    decoded_ = true;
    pendingValid_ = decoder_->next(*pending_);
    return pendingValid_;
}

SwsContextPtr VideoFrameReader::makeConversion(const AVFrame& decoded, int width, int height) const
{
    SwsContextPtr context(sws_alloc_context());
    if (!context)
        throw FfmpegError("setting up the picture conversion");
    const auto set = [&](const char* name, std::int64_t value) {
        checkFfmpeg(av_opt_set_int(context.get(), name, value, 0),
                    "setting up the picture conversion");
    };
    set("srcw", decoded.width);
    set("srch", decoded.height);
    set("src_format", decoded.format);
    set("dstw", width);
    set("dsth", height);
    set("dst_format", options_.pixelFormat);
    set("sws_flags", options_.fastConversion ? SWS_BICUBIC : SWS_BICUBIC | SWS_ACCURATE_RND);
    set("threads", std::max(options_.conversionThreads, 1));
    checkFfmpeg(sws_init_context(context.get(), nullptr, nullptr),
                "setting up the picture conversion");
    return context;
}

VideoFrame VideoFrameReader::convert(const AVFrame& decoded)
{
    const bool swap = orientation_.swapsSides();
    const int storedWidth = swap ? height_ : width_;
    const int storedHeight = swap ? width_ : height_;
    FramePtr converted;
    if (decoded.format == options_.pixelFormat && decoded.width == storedWidth &&
        decoded.height == storedHeight) {
        converted = cloneFrame(decoded);
    } else {
        if (!sws_ || swsFormat_ != decoded.format || swsWidth_ != decoded.width ||
            swsHeight_ != decoded.height) {
            sws_ = makeConversion(decoded, storedWidth, storedHeight);
            int space = decoded.colorspace;
            if (space == AVCOL_SPC_UNSPECIFIED || space == AVCOL_SPC_RGB)
                space = decoded.height >= 720 ? AVCOL_SPC_BT709 : AVCOL_SPC_SMPTE170M;
            const int* coefficients = sws_getCoefficients(space);
            const int fullRange = decoded.color_range == AVCOL_RANGE_JPEG ? 1 : 0;
            sws_setColorspaceDetails(sws_.get(), coefficients, fullRange, coefficients, 0, 0,
                                     1 << 16, 1 << 16);
            swsFormat_ = decoded.format;
            swsWidth_ = decoded.width;
            swsHeight_ = decoded.height;
        }
        converted = makeFrame(options_.pixelFormat, storedWidth, storedHeight);
        checkFfmpeg(av_frame_copy_props(converted.get(), &decoded), "copying frame properties");
        // Only the frame call spreads the work over the context's threads.
        if (options_.conversionThreads > 1)
            checkFfmpeg(sws_scale_frame(sws_.get(), converted.get(), &decoded),
                        "converting a picture");
        else
            checkFfmpeg(sws_scale(sws_.get(), decoded.data, decoded.linesize, 0, decoded.height,
                                  converted->data, converted->linesize),
                        "converting a picture");
    }
    VideoFrame out;
    out.image = orientFrame(*converted, orientation_);
    out.timestamp = relativeTimestamp(decoded);
    out.timeBaseNumerator = stream_->time_base.num;
    out.timeBaseDenominator = stream_->time_base.den;
    out.missing = std::binary_search(markedMissing_.begin(), markedMissing_.end(), out.timestamp);
    return out;
}

std::optional<VideoFrame> VideoFrameReader::next()
{
    if (!pendingValid_)
        decodeNext();
    // Decoding on from a picture sought (a step forward from a jump) meets the pictures the
    // decoder passed over after the key picture it started at (see `frameAt`), also where the
    // stream ends: the next picture the packets hold is read from a key frame further back.
    if (handed_) {
        const auto skipped = firstPassedOver(
            handed_, pendingValid_
                         ? SwingModel::Saturating::subtract(relativeTimestamp(*pending_), 1)
                         : std::numeric_limits<std::int64_t>::max());
        if (skipped) {
            FramePtr chosen;
            if (decodeShownBy(*skipped, *skipped, chosen) && chosen &&
                relativeTimestamp(*chosen) > *handed_) {
                handed_ = relativeTimestamp(*chosen);
                return convert(*chosen);
            }
            // Not even from there: on from the first picture after the one handed last.
            while ((pendingValid_ || decodeNext()) && relativeTimestamp(*pending_) <= *handed_)
                pendingValid_ = false;
        }
    }
    if (!pendingValid_)
        return std::nullopt;
    pendingValid_ = false;
    handed_ = relativeTimestamp(*pending_);
    return convert(*pending_);
}

bool VideoFrameReader::seekForDue(std::int64_t ticks, std::int64_t due, int keyFramesBack)
{
    // A key frame is found by its decode time, but pictures shown before it can follow it in
    // decoding (an open group's leading pictures), and those need the group before: after a
    // seek a decoder drops them. So the seek steps back one key frame at a time until the key
    // frame landed on is shown at or before the asked time, and so is the first picture.
    std::int64_t seekAt = SwingModel::Saturating::add(startTimestamp_, ticks);
    std::optional<std::int64_t> landedAt; // decode time of the key frame landed on last
    bool further = false;                 // stepping back past a key frame that would do
    for (;;) {
        input_.seekToKeyFrame(stream_->index, seekAt);
        decoder_->flush();
        pendingValid_ = false;
        // A stream that ends soon after the key frame (a file cut short) may give no picture
        // from it at all: the pictures that do decode are then found from the key frame before.
        const bool decoded = decodeNext();
        const auto& key = decoder_->firstPacket();
        if (!decoded && !key)
            return false;
        const std::int64_t keyDecoded = !key                         ? AV_NOPTS_VALUE
                                        : key->dts != AV_NOPTS_VALUE ? key->dts
                                                                     : key->pts;
        const bool first = keyDecoded == AV_NOPTS_VALUE || (landedAt && keyDecoded >= *landedAt);
        // Asked to start further back than the stream's first key frame: it does.
        if (further && first)
            return decoded;
        if (decoded) {
            const std::int64_t keyShown = key && key->pts != AV_NOPTS_VALUE
                                              ? key->pts - startTimestamp_
                                              : relativeTimestamp(*pending_);
            if (keyShown <= due && relativeTimestamp(*pending_) <= due) {
                if (keyFramesBack-- <= 0)
                    return true;
                further = true;
            }
        }
        if (first)
            return false; // no key frame before this one
        landedAt = keyDecoded;
        seekAt = keyDecoded - 1;
    }
}

bool VideoFrameReader::passedOver(std::optional<std::int64_t> at, std::int64_t due) const
{
    return firstPassedOver(at, due).has_value();
}

std::optional<std::int64_t> VideoFrameReader::firstPassedOver(std::optional<std::int64_t> at,
                                                              std::int64_t due) const
{
    // Only where the packets' times are read anyway (to part pictures nearest one frame).
    if (!cameraGrid_ || shownInDecodingOrder_ || (at && *at >= due))
        return std::nullopt;
    const auto stamps = pictureTimes().within(at ? *at + 1 : 0, due);
    if (!stamps || stamps->empty())
        return std::nullopt;
    return stamps->front();
}

std::string VideoFrameReader::pictureAt(std::int64_t ticks) const
{
    const double seconds = static_cast<double>(ticks) * av_q2d(stream_->time_base);
    std::array<char, 32> text{};
    const auto written =
        std::to_chars(text.data(), text.data() + text.size(), seconds, std::chars_format::fixed, 3);
    return "the picture at " + std::string(text.data(), written.ptr) + " s of " +
           input_.path().filename().string();
}

FfmpegError VideoFrameReader::undecodable(std::int64_t ticks) const
{
    return FfmpegError(pictureAt(ticks) + " cannot be decoded");
}

MissingPictureError VideoFrameReader::missing(std::int64_t ticks) const
{
    return MissingPictureError(pictureAt(ticks) +
                               " is missing from the recording: the file ends before it");
}

std::optional<std::pair<std::int64_t, std::int64_t>> VideoFrameReader::heldTail()
{
    // Every packet's time is read (never decoded), through this reader's own input before it
    // decodes anything, then sought back: the latest pictures held, in the order they are
    // decoded, and how far the stream shows pictures before pictures decoded ahead of them.
    constexpr std::size_t window = 64;
    std::vector<std::int64_t> recent; // the last pictures decoded, in that order
    std::vector<std::int64_t> latest; // the latest shown, ascending
    std::int64_t reorder = std::max(stream_->codecpar->video_delay, 0);
    try {
        PacketPtr packet = makePacket();
        while (input_.readPacket(*packet)) {
            if (packet->stream_index != stream_->index || packet->pts == AV_NOPTS_VALUE ||
                (packet->flags & (AV_PKT_FLAG_CORRUPT | AV_PKT_FLAG_DISCARD)))
                continue;
            const std::int64_t shown = packet->pts - startTimestamp_;
            reorder = std::max<std::int64_t>(
                reorder, std::count_if(recent.begin(), recent.end(),
                                       [&](std::int64_t t) { return t > shown; }));
            recent.push_back(shown);
            if (recent.size() > window)
                recent.erase(recent.begin());
            latest.insert(std::upper_bound(latest.begin(), latest.end(), shown), shown);
            if (latest.size() > window)
                latest.erase(latest.begin());
        }
    } catch (const FfmpegError&) {
        // What was read before the end is what the file holds.
    }
    try {
        input_.seekToKeyFrame(stream_->index, stream_->start_time != AV_NOPTS_VALUE
                                                  ? stream_->start_time
                                                  : std::numeric_limits<std::int64_t>::min());
    } catch (const FfmpegError&) {
    }
    if (latest.empty())
        return std::nullopt;
    // A picture the file lost was decoded after every one it holds, so it is shown after all but
    // the latest few: as many as a picture can be shown before pictures decoded ahead of it.
    const auto kept = std::min<std::size_t>(static_cast<std::size_t>(reorder) + 1, latest.size());
    const std::int64_t from =
        kept < latest.size() ? latest[latest.size() - 1 - kept] + 1 : latest.front();
    return std::pair{from, latest.back()};
}

void VideoFrameReader::requireHeldTicks(std::int64_t ticks, std::int64_t due,
                                        std::optional<std::int64_t> at) const
{
    // Among the last pictures a file cut short without an index holds, a picture it lost may be
    // due: only a picture within the frame's own span will do. After the latest one held, the
    // recording ends, as any recording does.
    if (heldTail_ && due >= heldTail_->first && due < heldTail_->second &&
        (!at || *at + std::max<std::int64_t>(interval_, 1) <= due))
        throw missing(ticks);
    // Before the cut every picture is held, so the last one due is the right one.
    if (!cut_ || due < *cut_)
        return;
    // Where the times of the pictures lost are known, the frame is held unless the last picture
    // due by then is one of them: a frame whose own picture the camera dropped shows the one
    // before, held, however near the cut.
    if (lostShown_) {
        const auto after = std::upper_bound(lostShown_->begin(), lostShown_->end(), due);
        if (at && (after == lostShown_->begin() || *at > *std::prev(after)))
            return;
        throw missing(ticks);
    }
    // Else a picture the file lost could be due, so only a picture within the frame's own span
    // will do.
    if (!at || *at + std::max<std::int64_t>(interval_, 1) <= due)
        throw missing(ticks);
}

std::optional<std::vector<std::int64_t>>
VideoFrameReader::lostPictureTimes(std::int64_t size, std::int64_t listedEnd) const
{
    // The packets the file lost are read as the index lists them, their bytes zeros: only their
    // times are wanted, from the key frame decoded last before the cut on.
    try {
        MediaInput padded(input_.path(), options_.stop, listedEnd);
        const int index = stream_->index;
        std::optional<std::int64_t> key;
        const int entries = avformat_index_get_entries_count(stream_);
        for (int i = 0; i < entries; ++i) {
            const AVIndexEntry* entry = avformat_index_get_entry(stream_, i);
            if (entry && (entry->flags & AVINDEX_KEYFRAME) &&
                entry->timestamp - startTimestamp_ < *cut_ && (!key || entry->timestamp > *key))
                key = entry->timestamp;
        }
        if (key)
            padded.seekToKeyFrame(index, *key);
        std::vector<std::int64_t> lost;
        PacketPtr packet = makePacket();
        while (padded.readPacket(*packet))
            if (packet->stream_index == index && packet->pos >= 0 &&
                packet->pos + packet->size > size) {
                if (packet->pts == AV_NOPTS_VALUE)
                    return std::nullopt;
                lost.push_back(packet->pts - startTimestamp_);
            }
        std::sort(lost.begin(), lost.end());
        return lost;
    } catch (const FfmpegError&) {
        return std::nullopt;
    }
}

void VideoFrameReader::requireHeld(MediaTime time, const std::optional<VideoFrame>& picture) const
{
    if (picture && picture->missing)
        throw MissingPictureError(pictureAt(picture->timestamp) +
                                  " is missing from the recording: it was cut short before it");
    const std::int64_t target = std::max<std::int64_t>(ticksAt(time), 0);
    requireHeldTicks(target, latestStartAt(fromStart(time)),
                     picture ? std::optional(picture->timestamp) : std::nullopt);
}

std::optional<VideoFrame> VideoFrameReader::frameAt(MediaTime time)
{
    // A time before the stream's start asks for its first picture.
    const std::int64_t target = std::max<std::int64_t>(ticksAt(time), 0);
    const std::int64_t due = latestStartAt(fromStart(time));
    FramePtr chosen;
    if (!decodeShownBy(target, due, chosen))
        return std::nullopt;
    requireHeldTicks(target, due,
                     chosen ? std::optional(relativeTimestamp(*chosen)) : std::nullopt);
    if (!chosen)
        return std::nullopt;
    handed_ = relativeTimestamp(*chosen);
    return convert(*chosen);
}

bool VideoFrameReader::decodeShownBy(std::int64_t target, std::int64_t due, FramePtr& chosen)
{
    for (int back = 0;; ++back) {
        if (!seekForDue(target, due, back)) {
            requireHeldTicks(target, due, std::nullopt);
            if (!pendingValid_)
                return false;
            throw undecodable(target);
        }
        chosen = decodeUntil(due);
        // A decoder started at an open group's key picture can pass over pictures after it
        // that refer to the group before (their reference lists name pictures it never saw):
        // from a key frame earlier, every picture due is decoded.
        if (back >= keyFramesBackAtMost ||
            !passedOver(chosen ? std::optional(relativeTimestamp(*chosen)) : std::nullopt, due))
            return true;
    }
}

FramePtr VideoFrameReader::decodeUntil(std::int64_t due)
{
    FramePtr chosen;
    while (pendingValid_ || decodeNext()) {
        const std::int64_t at = relativeTimestamp(*pending_);
        if (chosen && at > due)
            break;
        chosen = cloneFrame(*pending_);
        pendingValid_ = false;
        if (at > due) // the stream's first picture, shown from before its time
            break;
        // Where pictures are decoded in the order they are shown, the next one's time is known
        // without decoding it. (A packet's duration tells nothing of it: with timestamps a few
        // ticks early or late, or a container's nominal duration, the next picture can come
        // sooner.)
        if (shownInDecodingOrder_) {
            const auto next = decoder_->nextPictureTime();
            if (next && *next > SwingModel::Saturating::add(startTimestamp_, due))
                break;
        }
    }
    return chosen;
}

std::int64_t
VideoFrameReader::readFrames(std::int64_t first, std::int64_t count,
                             const SwingModel::FrameDuration& frameDuration,
                             const std::function<bool(std::int64_t, const VideoFrame&)>& body)
{
    return walk(first, count, frameDuration, {}, body, {});
}

std::int64_t
VideoFrameReader::readFrames(const std::vector<std::int64_t>& frames,
                             const SwingModel::FrameDuration& frameDuration,
                             const std::function<bool(std::int64_t, const VideoFrame&)>& body)
{
    std::vector<std::int64_t> wanted = frames;
    std::sort(wanted.begin(), wanted.end());
    wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
    if (wanted.empty())
        return 0;
    return walk(
        wanted.front(), wanted.back() - wanted.front() + 1, frameDuration,
        [&](std::int64_t index) { return std::binary_search(wanted.begin(), wanted.end(), index); },
        body, {});
}

std::int64_t VideoFrameReader::readFramesFillingLost(
    std::int64_t first, std::int64_t count, const SwingModel::FrameDuration& frameDuration,
    const std::function<bool(std::int64_t, const VideoFrame&)>& body)
{
    std::optional<MissingPictureError> firstLost;
    const std::int64_t held = walk(first, count, frameDuration, {}, body,
                                   [&](std::int64_t index, const MissingPictureError& error) {
                                       if (!firstLost)
                                           firstLost = error;
                                       return body(index, blackPicture());
                                   });
    if (held == 0 && firstLost)
        throw *firstLost;
    return held;
}

VideoFrame VideoFrameReader::blackPicture() const
{
    FramePtr black = makeFrame(options_.pixelFormat, width_, height_);
    std::array<std::ptrdiff_t, 4> linesizes{};
    for (std::size_t plane = 0; plane < linesizes.size(); ++plane)
        linesizes[plane] = black->linesize[plane];
    checkFfmpeg(av_image_fill_black(black->data, linesizes.data(), options_.pixelFormat,
                                    AVCOL_RANGE_MPEG, width_, height_),
                "drawing a black picture");
    VideoFrame out;
    out.image = std::move(black);
    out.timeBaseNumerator = stream_->time_base.num;
    out.timeBaseDenominator = stream_->time_base.den;
    out.missing = true;
    return out;
}

std::int64_t VideoFrameReader::walk(
    std::int64_t first, std::int64_t count, const SwingModel::FrameDuration& frameDuration,
    const std::function<bool(std::int64_t)>& wanted,
    const std::function<bool(std::int64_t, const VideoFrame&)>& body, const LostFrame& lost)
{
    if (count <= 0)
        return 0;
    const FrameTicks rule = frameTicksOf(frameDuration);
    const auto targetOf = [&](std::int64_t index) {
        return latestStartOf(index, frameDuration, rule);
    };
    const std::int64_t firstTicks = frameTicks(first, frameDuration, rule);
    if (!seekForDue(firstTicks, targetOf(first))) {
        requireHeldTicks(firstTicks, targetOf(first), std::nullopt);
        if (!pendingValid_)
            return 0;
        // Handing a later picture for this frame would shift every frame after it too.
        throw undecodable(firstTicks);
    }
    FramePtr current;
    std::optional<VideoFrame> shown; // the conversion of `current`, made once
    std::int64_t handed = 0;
    bool ended = false;
    int back = 0; // key frames decoded from before the one the walk's seek found
    for (std::int64_t index = first; index < first + count; ++index) {
        // Frames a file cut short lost, or frames not wanted, read no packet that would see it.
        SwingModel::throwIfCancelled(options_.stop);
        const std::int64_t target = targetOf(index);
        // Advance while the next picture is due by this frame's time.
        for (;;) {
            if (!pendingValid_ && !ended)
                decodeNext();
            if (!pendingValid_) {
                ended = true;
                break;
            }
            if (current && relativeTimestamp(*pending_) > target)
                break;
            current = cloneFrame(*pending_);
            pendingValid_ = false;
            shown.reset();
            handed_ = relativeTimestamp(*current);
        }
        // A picture due that the decoder passed over (see `frameAt`), or, where it ended, any
        // picture after the last it handed: this frame is read again from a key frame further
        // back, and the walk goes on from there.
        if (current && back < keyFramesBackAtMost &&
            passedOver(relativeTimestamp(*current),
                       ended ? std::numeric_limits<std::int64_t>::max() : target)) {
            const std::int64_t ticks = frameTicks(index, frameDuration, rule);
            if (seekForDue(ticks, target, ++back)) {
                current.reset();
                shown.reset();
                ended = false;
                --index;
                continue;
            }
            throw undecodable(ticks);
        }
        if (!current)
            return handed;
        // After the last picture has had its time, the stream has no more frames; a file cut
        // short still owes the frames its index lists, which are missing, but none after those.
        // Judged before the wanted frames, so a far wanted frame ends the walk at the stream's
        // end rather than after every frame up to it.
        const bool past =
            ended && index > firstFrameShowingTicks(relativeTimestamp(*current), frameDuration);
        if (past &&
            (!cut_ || target > indexEnd_ + reorderSlack * std::max<std::int64_t>(interval_, 1)))
            return handed;
        if (wanted && !wanted(index))
            continue;
        try {
            requireHeldTicks(frameTicks(index, frameDuration, rule), target,
                             relativeTimestamp(*current));
        } catch (const MissingPictureError& error) {
            // A lost picture takes no picture of the stream's: the next frame's may be held.
            if (!lost)
                throw;
            if (!lost(index, error))
                return handed;
            continue;
        }
        if (past)
            return handed;
        if (!shown)
            shown = convert(*current);
        ++handed;
        if (!body(index, *shown))
            return handed;
    }
    return handed;
}

} // namespace ZuruvEri
