/*
 * Moves a frame position between 0 and the last frame, with an optional loop between two marks.
 * `make` refuses counts below 1, and a change to either mark rebuilds the loop through
 * `updateLoop`.
 */
#include "AnalysisCore/Playhead.h"

#include <algorithm>

namespace AnalysisCore {

std::optional<Playhead> Playhead::make(std::int64_t frameCount)
{
    if (frameCount < 1)
        return std::nullopt;
    return Playhead(frameCount);
}

Playhead::FrameRange Playhead::activeRange() const
{
    if (isLooping_ && loop_)
        return *loop_;
    return {0, lastFrame()};
}

std::int64_t Playhead::clamped(std::int64_t frame) const
{
    return std::clamp<std::int64_t>(frame, 0, lastFrame());
}

void Playhead::seek(std::int64_t to)
{
    frame_ = clamped(to);
    // Seeking out of the loop stops the looping but keeps the marks.
    if (isLooping_ && loop_ && !loop_->contains(frame_))
        isLooping_ = false;
}

// From frame 95 with a last frame of 99, a step of 10 exceeds the 4 left and lands on 99.
void Playhead::step(std::int64_t by)
{
    // Any step past either end lands on that end, however large (no overflow).
    if (by >= 0)
        seek(by > lastFrame() - frame_ ? lastFrame() : frame_ + by);
    else
        seek(by < -frame_ ? 0 : frame_ + by);
}

void Playhead::setLoopIn(std::int64_t frame)
{
    loopIn_ = clamped(frame);
    updateLoop();
}

void Playhead::setLoopOut(std::int64_t frame)
{
    loopOut_ = clamped(frame);
    updateLoop();
}

void Playhead::updateLoop()
{
    // The marks may come in either order: in at 40 and out at 10 loops 10 to 40.
    if (loopIn_ && loopOut_)
        loop_ = FrameRange{std::min(*loopIn_, *loopOut_), std::max(*loopIn_, *loopOut_)};
    else
        loop_.reset();
}

void Playhead::clearLoop()
{
    loopIn_.reset();
    loopOut_.reset();
    loop_.reset();
    isLooping_ = false;
}

void Playhead::advance()
{
    if (isLooping_ && loop_ && frame_ >= loop_->upperBound)
        frame_ = loop_->lowerBound;
    else
        frame_ = std::min(frame_ + 1, lastFrame());
}

} // namespace AnalysisCore
