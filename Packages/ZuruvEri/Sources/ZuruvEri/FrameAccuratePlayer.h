#pragma once

#include "ZuruvEri/CompressedSample.h"
#include "ZuruvEri/PlaybackClock.h"
#include "ZuruvEri/VideoFrameReader.h"

#include "AnalysisCore/PlaybackSpeed.h"
#include "SwingModel/FrameDuration.h"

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
    ~FrameAccuratePlayer();
    FrameAccuratePlayer(const FrameAccuratePlayer&) = delete;
    FrameAccuratePlayer& operator=(const FrameAccuratePlayer&) = delete;

    const SwingModel::FrameDuration& frameDuration() const { return frameDuration_; }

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

    std::int64_t positionLocked() const; // ns of movie time now; stops at the end
    std::int64_t frameAtLocked(std::int64_t positionNs) const;
    std::int64_t startOfLocked(std::int64_t frame) const;
    void postLocked(std::int64_t frame);
    void completeSeeksLocked(std::vector<std::pair<std::int64_t, std::promise<void>>>& seeks);
    void run(std::stop_token stop, std::filesystem::path url);

    SwingModel::FrameDuration frameDuration_;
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

    std::jthread worker_; // last: started once everything above is set
};

} // namespace ZuruvEri
