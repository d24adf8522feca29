#include "ZuruvEri/FrameAccuratePlayer.h"

#include "ZuruvEri/Ffmpeg.h"
#include "ZuruvEri/FfmpegError.h"

#include "SwingModel/Cancellation.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>

namespace ZuruvEri {

namespace {

constexpr std::int64_t nanosecondsPerSecond = 1'000'000'000;
/// A microsecond of slack, so a position rounded to nanoseconds still lands in its frame.
constexpr std::int64_t slack = 1'000;
/// The latest playing position, in ns: centuries, yet far from the end of the range.
constexpr std::int64_t farthest = std::numeric_limits<std::int64_t>::max() / 4;
/// Frames ahead of the last one shown that are reached by decoding on rather than seeking.
constexpr std::int64_t decodeOnReach = 8;
/// The same for a movie of key frames only (every proxy): a seek decodes just the frame asked
/// for, so decoding on pays only for the very next frame. Decoding the frames in between would
/// make a player that falls behind fall further behind, and a held arrow key queue up work.
constexpr std::int64_t decodeOnReachOfKeyFrames = 1;
/// Pictures decoded ahead of the one shown while playing: enough to hand out the next frame
/// the moment it is due even when a picture takes a little longer than a frame; no more, as
/// each is a whole RGBA picture.
constexpr std::size_t decodeAheadWhilePlaying = 2;
/// Threads converting a 1080p picture to RGBA: the work is a few milliseconds at most.
constexpr int conversionThreads = 4;

} // namespace

struct FrameAccuratePlayer::Playback {
    Playback(SwingModel::FrameDuration frameDuration, FrameCallback onFrame,
             NoPictureCallback onNoPicture, std::shared_ptr<PlaybackClock> clock)
        : frameDuration_(frameDuration), onFrame_(std::move(onFrame)),
          onNoPicture_(std::move(onNoPicture)), clock_(std::move(clock))
    {
    }

    std::future<void> seek(std::int64_t frame);
    std::int64_t currentFrame() const;
    void play(AnalysisCore::PlaybackSpeed speed);
    void pause();
    double rate() const;
    std::int64_t observedFrame() const;
    void tick();
    bool waitUntilReady(std::chrono::milliseconds timeout, std::stop_token stop);
    void run(std::stop_token stop, std::filesystem::path url);

    /// Neither callback is called from here on; one under way ends first.
    void cutCallbacks()
    {
        std::lock_guard lock(deliveryMutex_);
        onFrame_ = nullptr;
        onNoPicture_ = nullptr;
    }
    void deliver(std::int64_t frame, const VideoFrame& picture)
    {
        std::lock_guard lock(deliveryMutex_);
        if (onFrame_)
            onFrame_(frame, picture);
    }
    void deliverNoPicture(std::int64_t frame, const FfmpegError& reason)
    {
        std::lock_guard lock(deliveryMutex_);
        if (onNoPicture_)
            onNoPicture_(frame, reason);
    }

    std::int64_t positionLocked() const; // ns of movie time now; stops at the end
    std::int64_t frameAtLocked(std::int64_t positionNs) const;
    std::int64_t startOfLocked(std::int64_t frame) const;
    void postLocked(std::int64_t frame);
    void completeSeeksLocked(std::vector<std::pair<std::int64_t, std::promise<void>>>& seeks);

    const SwingModel::FrameDuration frameDuration_;
    // Held only while a callback runs: cutting them waits for no more than that call.
    std::mutex deliveryMutex_;
    FrameCallback onFrame_;
    NoPictureCallback onNoPicture_;
    std::shared_ptr<PlaybackClock> clock_;

    mutable std::mutex mutex_;
    std::condition_variable_any changed_;
    Status status_ = Status::opening;
    std::int64_t lastFrame_ = 0;
    std::int64_t currentFrame_ = 0;
    // The playing position: anchorPosition_ ns of movie time at anchorClock_ on the clock,
    // moving at rate_. Reaching the end while playing pauses there.
    mutable double rate_ = 0;
    mutable std::int64_t anchorPosition_ = 0;
    mutable std::chrono::nanoseconds anchorClock_{0};
    std::optional<std::int64_t> requestedFrame_; // the last frame asked of the decoder
    std::optional<std::int64_t> pending_;        // the frame to decode next; the latest wins
    std::vector<std::pair<std::int64_t, std::promise<void>>> pendingSeeks_;
};

FrameAccuratePlayer::FrameAccuratePlayer(const std::filesystem::path& url,
                                         SwingModel::FrameDuration frameDuration,
                                         FrameCallback onFrame,
                                         std::shared_ptr<PlaybackClock> clock)
    : FrameAccuratePlayer(url, frameDuration, std::move(onFrame), {}, std::move(clock))
{
}

FrameAccuratePlayer::FrameAccuratePlayer(const std::filesystem::path& url,
                                         SwingModel::FrameDuration frameDuration,
                                         FrameCallback onFrame, NoPictureCallback onNoPicture,
                                         std::shared_ptr<PlaybackClock> clock)
    : playback_(std::make_shared<Playback>(frameDuration, std::move(onFrame),
                                           std::move(onNoPicture), std::move(clock)))
{
    worker_ = SwingModel::UnwaitedThread(
        [playback = playback_, url](std::stop_token stop) { playback->run(std::move(stop), url); });
}

FrameAccuratePlayer::~FrameAccuratePlayer()
{
    playback_->cutCallbacks();
    // Wakes the thread from its wait; a step under way (an opening a slow file holds up, a
    // picture being decoded) ends first, on that thread, never on the caller's.
    // Its reader holds the movie until it is closed, so whoever removes it waits for that.
    worker_.leave();
}

const SwingModel::FrameDuration& FrameAccuratePlayer::frameDuration() const
{
    return playback_->frameDuration_;
}

std::future<void> FrameAccuratePlayer::seek(std::int64_t frame)
{
    return playback_->seek(frame);
}
std::int64_t FrameAccuratePlayer::currentFrame() const
{
    return playback_->currentFrame();
}
void FrameAccuratePlayer::play(AnalysisCore::PlaybackSpeed speed)
{
    playback_->play(speed);
}
void FrameAccuratePlayer::pause()
{
    playback_->pause();
}
double FrameAccuratePlayer::rate() const
{
    return playback_->rate();
}
std::int64_t FrameAccuratePlayer::observedFrame() const
{
    return playback_->observedFrame();
}
void FrameAccuratePlayer::tick()
{
    playback_->tick();
}
bool FrameAccuratePlayer::waitUntilReady(std::chrono::milliseconds timeout, std::stop_token stop)
{
    return playback_->waitUntilReady(timeout, std::move(stop));
}

MediaTime FrameAccuratePlayer::time(std::int64_t frame,
                                    const SwingModel::FrameDuration& frameDuration)
{
    return frameDuration.presentationTime(frame);
}

bool FrameAccuratePlayer::Playback::waitUntilReady(std::chrono::milliseconds timeout,
                                                   std::stop_token stop)
{
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, stop, timeout, [&] { return status_ != Status::opening; });
    return status_ == Status::ready;
}

std::int64_t FrameAccuratePlayer::Playback::startOfLocked(std::int64_t frame) const
{
    // Rounded up, so the start of a frame never reads as the end of the one before.
    const __int128 ticks = static_cast<__int128>(frame) * frameDuration_.value();
    const __int128 bottom = frameDuration_.timescale();
    // A frame far past any movie (asked before the movie's end is known) stops at a
    // position that still leaves room to move, rather than wrapping round.
    if (ticks > farthest / nanosecondsPerSecond * bottom)
        return farthest;
    return static_cast<std::int64_t>((ticks * nanosecondsPerSecond + bottom - 1) / bottom);
}

std::int64_t FrameAccuratePlayer::Playback::frameAtLocked(std::int64_t position) const
{
    const __int128 top = static_cast<__int128>(position + slack) * frameDuration_.timescale();
    const __int128 bottom = static_cast<__int128>(frameDuration_.value()) * nanosecondsPerSecond;
    const auto frame = static_cast<std::int64_t>(top / bottom);
    return std::clamp<std::int64_t>(frame, 0, status_ == Status::ready ? lastFrame_ : frame);
}

std::int64_t FrameAccuratePlayer::Playback::positionLocked() const
{
    if (rate_ == 0)
        return anchorPosition_;
    const auto now = clock_->now();
    const double moved = static_cast<double>((now - anchorClock_).count()) * rate_;
    std::int64_t position = anchorPosition_ + static_cast<std::int64_t>(std::floor(moved));
    position = std::max<std::int64_t>(position, 0);
    if (status_ == Status::ready) {
        const std::int64_t end = startOfLocked(lastFrame_);
        if (position >= end) { // the end of the movie: stay on its last frame
            position = end;
            rate_ = 0;
            anchorPosition_ = end;
            anchorClock_ = now;
        }
    }
    return position;
}

void FrameAccuratePlayer::Playback::postLocked(std::int64_t frame)
{
    pending_ = frame;
    requestedFrame_ = frame;
    changed_.notify_all();
}

void FrameAccuratePlayer::Playback::completeSeeksLocked(
    std::vector<std::pair<std::int64_t, std::promise<void>>>& seeks)
{
    for (auto& [frame, promise] : seeks) {
        currentFrame_ = frame;
        promise.set_value();
    }
    seeks.clear();
}

std::future<void> FrameAccuratePlayer::Playback::seek(std::int64_t frame)
{
    std::lock_guard lock(mutex_);
    frame = std::max<std::int64_t>(frame, 0);
    if (status_ == Status::ready)
        frame = std::min(frame, lastFrame_);
    anchorPosition_ = startOfLocked(frame);
    anchorClock_ = clock_->now();
    // An earlier seek whose picture was not begun yet is overtaken: it ends now.
    completeSeeksLocked(pendingSeeks_);
    std::promise<void> done;
    auto future = done.get_future();
    pendingSeeks_.emplace_back(frame, std::move(done));
    if (status_ == Status::failed)
        completeSeeksLocked(pendingSeeks_);
    else
        postLocked(frame);
    return future;
}

std::int64_t FrameAccuratePlayer::Playback::currentFrame() const
{
    std::lock_guard lock(mutex_);
    return currentFrame_;
}

void FrameAccuratePlayer::Playback::play(AnalysisCore::PlaybackSpeed speed)
{
    std::lock_guard lock(mutex_);
    anchorPosition_ = positionLocked();
    anchorClock_ = clock_->now();
    rate_ = speed.rate();
    changed_.notify_all(); // the decoder starts on the pictures ahead
}

void FrameAccuratePlayer::Playback::pause()
{
    std::lock_guard lock(mutex_);
    anchorPosition_ = positionLocked();
    anchorClock_ = clock_->now();
    rate_ = 0;
}

double FrameAccuratePlayer::Playback::rate() const
{
    std::lock_guard lock(mutex_);
    positionLocked(); // notices the end
    return rate_;
}

std::int64_t FrameAccuratePlayer::Playback::observedFrame() const
{
    std::lock_guard lock(mutex_);
    if (status_ != Status::ready)
        return currentFrame_;
    return frameAtLocked(positionLocked());
}

void FrameAccuratePlayer::Playback::tick()
{
    std::lock_guard lock(mutex_);
    if (status_ != Status::ready || rate_ == 0)
        return;
    const std::int64_t frame = frameAtLocked(positionLocked());
    if (requestedFrame_ != frame)
        postLocked(frame);
}

void FrameAccuratePlayer::Playback::run(std::stop_token stop, std::filesystem::path url)
{
    std::optional<VideoFrameReader> reader;
    std::int64_t lastFrame = 0;
    std::int64_t reach = decodeOnReach;
    try {
        if (url.empty())
            throw FfmpegError("no movie");
        // Scrubbing seeks far more than it plays: without frame threads a seek in a proxy of
        // key frames decodes just the frame asked for.
        // The pictures are only shown: converting them exactly took as long as decoding.
        reader.emplace(url, VideoFrameReader::Options{.pixelFormat = AV_PIX_FMT_RGBA,
                                                      .lowDelay = true,
                                                      .fastConversion = true,
                                                      .conversionThreads = conversionThreads,
                                                      // Closing the player ends an opening that
                                                      // a slow file holds up.
                                                      .stop = stop});
        if (reader->everyPictureIsKey())
            reach = decodeOnReachOfKeyFrames;
        lastFrame = std::max<std::int64_t>(reader->frameCount(frameDuration_) - 1, 0);
    } catch (const FfmpegError&) {
        reader.reset();
    } catch (const SwingModel::CancellationError&) {
        // Closed while the movie opened: it never will.
        reader.reset();
    }
    {
        std::lock_guard lock(mutex_);
        if (!reader) {
            status_ = Status::failed;
            completeSeeksLocked(pendingSeeks_);
            pending_.reset();
            changed_.notify_all();
            return;
        }
        status_ = Status::ready;
        lastFrame_ = lastFrame;
        // Seeks made while the movie opened could not know where it ends.
        for (auto& [frame, promise] : pendingSeeks_)
            frame = std::min(frame, lastFrame_);
        anchorPosition_ = std::min(anchorPosition_, startOfLocked(lastFrame_));
        // The first picture is shown as soon as the movie is open.
        postLocked(std::min(pending_.value_or(0), lastFrame_));
    }

    std::optional<VideoFrame> shown; // the picture handed out last
    std::int64_t shownFrame = -1;    // the frame that picture belongs to
    std::deque<VideoFrame> ahead;    // decoded past `shown` in order, not yet due
    bool aheadEnded = false;         // the stream has no picture after `ahead`
    bool forward = true;             // the last picture shown came after the one before
    // The frame a picture is first shown for, by the reader's own rule: so stepping onto a frame
    // shows the picture a jump to it shows.
    const auto frameOfPicture = [&](const VideoFrame& picture) {
        return reader->firstFrameShowing(picture, frameDuration_);
    };
    const auto decodeNext = [&] {
        if (auto next = reader->next())
            ahead.push_back(std::move(*next));
        else
            aheadEnded = true;
    };
    const auto dropAhead = [&] {
        ahead.clear();
        aheadEnded = false;
    };
    // Pictures worth decoding before they are asked for: the next ones while playing, so a
    // frame that falls due is handed out at once; the very next one after a step forward.
    const auto wantedAheadLocked = [&]() -> std::size_t {
        if (!shown || aheadEnded)
            return 0;
        if (rate_ != 0)
            return decodeAheadWhilePlaying;
        return forward ? 1 : 0;
    };
    for (;;) {
        std::int64_t frame = 0;
        std::vector<std::pair<std::int64_t, std::promise<void>>> seeks;
        {
            std::unique_lock lock(mutex_);
            const bool asked = changed_.wait(lock, stop, [&] {
                return pending_.has_value() || ahead.size() < wantedAheadLocked();
            });
            if (!asked)
                return;
            if (!pending_) {
                lock.unlock();
                try {
                    decodeNext();
                } catch (const FfmpegError&) {
                    // As when a shown picture fails: the next request seeks to its frame.
                    shown.reset();
                    dropAhead();
                } catch (const SwingModel::CancellationError&) {
                    return; // the player is closing
                }
                continue;
            }
            frame = *pending_;
            pending_.reset();
            seeks = std::move(pendingSeeks_);
            pendingSeeks_.clear();
        }
        bool jumped = false;
        try {
            const bool decodedAlready = !ahead.empty() && frameOfPicture(ahead.back()) >= frame;
            if (shown && frame > shownFrame && (frame - shownFrame <= reach || decodedAlready)) {
                // Just ahead: decode on to the last picture at or before the frame.
                for (;;) {
                    if (ahead.empty() && !aheadEnded)
                        decodeNext();
                    if (ahead.empty() || frameOfPicture(ahead.front()) > frame)
                        break;
                    shownFrame = frameOfPicture(ahead.front());
                    shown = std::move(ahead.front());
                    ahead.pop_front();
                }
                forward = true;
                // Where the file was cut short the stream may end, or skip the pictures it
                // lost, before this frame: the picture decoded last is then not this frame's.
                reader->requireHeld(time(frame, frameDuration_), shown);
            } else {
                jumped = true;
                shown = reader->frameAt(time(frame, frameDuration_));
                dropAhead();
                const std::int64_t before = shownFrame;
                shownFrame = shown ? frameOfPicture(*shown) : -1;
                forward = shownFrame > before;
                // A black picture a proxy holds for a missing one is no picture to show.
                reader->requireHeld(time(frame, frameDuration_), shown);
            }
            if (shown)
                deliver(frame, *shown);
        } catch (const FfmpegError& error) {
            // A missing picture found by decoding on leaves the decoder where it was, ready
            // for the next step; any other failure makes the next request seek to its frame.
            if (jumped || !dynamic_cast<const MissingPictureError*>(&error)) {
                shown.reset();
                dropAhead();
            }
            deliverNoPicture(frame, error);
        } catch (const SwingModel::CancellationError&) {
            return; // the player is closing
        }
        std::lock_guard lock(mutex_);
        completeSeeksLocked(seeks);
    }
}

} // namespace ZuruvEri
