#pragma once

#include "AnalysisCore/PlaybackSpeed.h"
#include "SwingModel/CodingDeclarations.h"

#include <cstdint>
#include <optional>

namespace AnalysisCore {

/// The playback position over a swing's frames, with its loop and speed. The frame always lies
/// in 0...lastFrame, and the loop is present exactly when both loop ends are set.
class Playhead {
public:
    using FrameRange = SwingModel::ClosedRange<std::int64_t>;

    /// Nothing for fewer than 1 frame; otherwise at frame 0, no loop, full speed, not looping.
    static std::optional<Playhead> make(std::int64_t frameCount);

    std::int64_t frameCount() const { return frameCount_; }
    std::int64_t frame() const { return frame_; }
    std::int64_t lastFrame() const { return frameCount_ - 1; }
    const std::optional<FrameRange>& loop() const { return loop_; }
    std::optional<std::int64_t> loopIn() const { return loopIn_; }
    std::optional<std::int64_t> loopOut() const { return loopOut_; }

    PlaybackSpeed speed() const { return speed_; }
    void setSpeed(PlaybackSpeed speed) { speed_ = speed; }
    bool isLooping() const { return isLooping_; }
    void setLooping(bool looping) { isLooping_ = looping; }

    /// The loop while looping over a loop, otherwise every frame.
    FrameRange activeRange() const;

    /// Moves to the frame (clamped); leaving the loop while looping stops looping.
    void seek(std::int64_t to);
    /// Moves by a signed number of frames, as `seek`.
    void step(std::int64_t by);
    /// Sets one end of the loop (clamped); the ends may be set in either order.
    void setLoopIn(std::int64_t frame);
    void setLoopOut(std::int64_t frame);
    void clearLoop();
    /// The next frame of playback: back to the loop's start at or past its end while looping,
    /// otherwise one on, holding at the last frame.
    void advance();

    bool operator==(const Playhead&) const = default;

private:
    explicit Playhead(std::int64_t frameCount) : frameCount_(frameCount) {}
    std::int64_t clamped(std::int64_t frame) const;
    void updateLoop();

    std::int64_t frameCount_;
    std::int64_t frame_ = 0;
    std::optional<FrameRange> loop_;
    PlaybackSpeed speed_ = PlaybackSpeed::full;
    bool isLooping_ = false;
    std::optional<std::int64_t> loopIn_;
    std::optional<std::int64_t> loopOut_;
};

} // namespace AnalysisCore
