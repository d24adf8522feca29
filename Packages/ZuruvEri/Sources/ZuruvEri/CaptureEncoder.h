#pragma once

#include "ZuruvEri/CompressedSample.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

struct AVFrame;

namespace ZuruvEri {

/// Compresses live camera frames into H.264 samples with low latency (no reordering, so decode
/// order is presentation order, and a key frame at least every second) and hands each sample,
/// carrying its session's format description, to `onEncoded`. Safe from any thread.
///
/// One encoder session serves one picture size; a frame of another size delivers the pending
/// samples of the old session, then starts a new one (whose first sample is a key frame).
/// `onEncoded` runs on the thread that submitted the frame, or that called `finish` or
/// `invalidate`; it must not call back into the same encoder.
class CaptureEncoder {
public:
    using Callback = std::function<void(const CompressedSample&)>;

    /// At most this long between key frames.
    static constexpr double keyframeSeconds = 1.0;

    explicit CaptureEncoder(Callback onEncoded);
    /// Drops an open session without delivering what it still holds: call `finish()` first.
    ~CaptureEncoder();
    CaptureEncoder(const CaptureEncoder&) = delete;
    CaptureEncoder& operator=(const CaptureEncoder&) = delete;

    /// Submits one upright picture (any pixel format FFmpeg can convert) shown at
    /// `presentationTime` for `duration` (when absent or not positive: one tick of the rounded
    /// frame rate). Never throws: a picture that cannot be encoded (no session could be made
    /// for its size, a frame rate that is not a positive finite number) is dropped, and the
    /// next picture tries again.
    void encode(const AVFrame& picture, const MediaTime& presentationTime,
                const std::optional<MediaTime>& duration, double framesPerSecond);

    /// Delivers every sample of the pictures submitted so far. The encoder stays usable: the
    /// next picture starts a new session with a key frame.
    void finish();

    /// Delivers what is pending and ends the session.
    void invalidate();

    /// The length given to a picture: `duration` when it is a positive time, else 1 /
    /// round(framesPerSecond) s. Nothing when neither gives a length.
    static std::optional<MediaTime> frameDuration(const std::optional<MediaTime>& duration,
                                                  double framesPerSecond);

private:
    struct Session;
    static std::shared_ptr<Session> makeSession(int width, int height, double framesPerSecond,
                                                const MediaTime& firstTime,
                                                const MediaTime& firstDuration);
    void closeLocked();

    Callback onEncoded_;
    std::mutex mutex_; // guards session_ and dimensions_
    std::shared_ptr<Session> session_;
    std::optional<std::pair<int, int>> dimensions_;
};

} // namespace ZuruvEri
