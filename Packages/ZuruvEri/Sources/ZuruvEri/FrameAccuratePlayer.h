#pragma once

#include "ZuruvEri/CompressedSample.h"
#include "ZuruvEri/PlaybackClock.h"
#include "ZuruvEri/VideoFrameReader.h"

#include "AnalysisCore/PlaybackSpeed.h"
#include "SwingModel/FrameDuration.h"
#include "SwingModel/LeftThreads.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>
#include <vector>

namespace ZuruvEri {

/// Plays one movie frame by frame, speaking in frame indexes of its frame duration: exact
/// seeks (the latest request wins), play and pause at the slow-motion speeds, and the frame
/// shown now. Pictures go out upright in RGBA through `onFrame`, called on the player's own
/// decoding thread; the view that shows them copies what it needs before returning, or keeps
/// a reference to the picture's buffer (`av_frame_clone`): the player never writes into a
/// picture it has handed out.
///
/// The file is opened on that thread as soon as the player is made; `waitUntilReady` tells
/// when it can play. While playing, whoever shows the pictures calls `tick()` on every
/// refresh of the screen, and the player hands out the frame due at that moment on its clock;
/// it decodes a picture or two ahead meanwhile, so that frame is usually ready.
/// Playing to the end stops on the last frame. Every operation is safe from any thread.
///
/// A frame with no picture to show (missing from a file cut short, or one that cannot be decoded)
/// goes out through `onNoPicture` instead, with the reason (a MissingPictureError for a missing
/// one): the view says so rather than keep the picture before it.
class FrameAccuratePlayer final {
public:
    using FrameCallback = std::function<void(std::int64_t frame, const VideoFrame& picture)>;
    using NoPictureCallback = std::function<void(std::int64_t frame, const FfmpegError& reason)>;

    /// An empty `url` makes a player without a movie, which is never ready.
    FrameAccuratePlayer(const std::filesystem::path& url, SwingModel::FrameDuration frameDuration,
                        FrameCallback onFrame,
                        std::shared_ptr<PlaybackClock> clock = PlaybackClock::steady());
    FrameAccuratePlayer(const std::filesystem::path& url, SwingModel::FrameDuration frameDuration,
                        FrameCallback onFrame, NoPictureCallback onNoPicture,
                        std::shared_ptr<PlaybackClock> clock = PlaybackClock::steady());
    /// Never waits for the decoding thread: neither callback is called once it returns, and the
    /// thread closes the movie on its own at the end of its current step, holding it
    /// (`SwingModel::MediaHolds`) until then.
    ~FrameAccuratePlayer();
    FrameAccuratePlayer(const FrameAccuratePlayer&) = delete;
    FrameAccuratePlayer& operator=(const FrameAccuratePlayer&) = delete;

    const SwingModel::FrameDuration& frameDuration() const;

    /// The start of a frame: frame × value over timescale.
    static MediaTime time(std::int64_t frame, const SwingModel::FrameDuration& frameDuration);

    /// True once the movie can play; false as soon as it failed to open, or when `timeout`
    /// passed or `stop` was requested first.
    bool waitUntilReady(std::chrono::milliseconds timeout, std::stop_token stop = {});

    /// Shows exactly `frame` (clamped to the movie) and moves the playing position to its
    /// start. Returns at once; the future is ready when the picture has been handed out, or
    /// when a later seek took this one's place. Either way `currentFrame()` is then `frame`.
    std::future<void> seek(std::int64_t frame);

    /// The last frame sought to (0 before any seek); playing does not change it.
    std::int64_t currentFrame() const;

    void play(AnalysisCore::PlaybackSpeed speed);
    void pause();
    /// The playing speed: 0 when paused.
    double rate() const;

    /// The frame shown at this moment: the one whose time span holds the playing position
    /// (`currentFrame()` while the movie is not open).
    std::int64_t observedFrame() const;

    /// While playing, hands out the frame due now on the clock (once per frame); at the end
    /// of the movie playing stops on the last frame.
    void tick();

private:
    enum class Status { opening, ready, failed };
    /// Everything the decoding thread shares with the player, kept by both: the thread goes on
    /// after the player is destroyed, until it has closed the movie.
    struct Playback;

    std::shared_ptr<Playback> playback_;
    SwingModel::UnwaitedThread worker_; // last: started once everything above is set
};

} // namespace ZuruvEri
