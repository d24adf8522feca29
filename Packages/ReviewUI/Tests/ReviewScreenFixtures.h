#pragma once

// Swings for the review screen: proxies made on the spot whose every frame is filled with a
// colour that spells its number, a hand-driven clock and follow tick, and swing records.

#include "MediaFixtures.h"

#include "ReviewUI/FollowTimer.h"
#include "ReviewUI/PlayerView.h"
#include "ReviewUI/VideoSurface.h"

#include "SwingModel/Records.h"
#include "ZuruvEri/PlaybackClock.h"

#include <QColor>
#include <QImage>

#include <atomic>
#include <cmath>
#include <string>

namespace ReviewScreenFixtures {

/// Frame n is filled with red, green and blue levels 16 + 32·digit for the three base-8 digits
/// of n (lowest in red), so 512 frames have distinct colours a lossy step cannot confuse.
inline QColor colourOfFrame(std::int64_t n)
{
    const auto level = [](std::int64_t digit) { return static_cast<int>(16 + 32 * digit); };
    return QColor(level(n % 8), level((n / 8) % 8), level((n / 64) % 8));
}

/// The frame a colour spells, or -1 when it is no frame's colour.
inline std::int64_t frameOfColour(const QColor& c)
{
    const auto digit = [](int level) {
        const double d = (level - 16) / 32.0;
        const auto r = std::lround(d);
        return std::abs(d - static_cast<double>(r)) < 0.3 && r >= 0 && r < 8 ? r : -1L;
    };
    const long r = digit(c.red()), g = digit(c.green()), b = digit(c.blue());
    if (r < 0 || g < 0 || b < 0)
        return -1;
    return r + 8 * g + 64 * b;
}

/// An all-intra proxy of `frames` frames at `rate` frames per second, each a flat colour.
inline std::filesystem::path makeColourProxy(int frames, int rate, const std::string& size)
{
    const std::string key = "review-colour-proxy-v1 " + std::to_string(frames) + " " +
                            std::to_string(rate) + " " + size;
    return MediaFixtures::sharedFixture(key, "mov", [&](const std::filesystem::path& out) {
        MediaFixtures::ffmpeg(
            "-f lavfi -i color=black:s=" + size + ":r=" + std::to_string(rate) + " -frames:v " +
                std::to_string(frames) +
                " -vf format=gbrp,geq=r='16+32*mod(N\\,8)':g='16+32*mod(floor(N/8)\\,8)':"
                "b='16+32*mod(floor(N/64)\\,8)' -c:v libx264 -pix_fmt yuv444p -qp 0 -g 1",
            out);
    });
}

/// A swing of `frames` frames lasting 1/`rate` s each, shown at `width` × `height`.
inline SwingModel::SwingRecord swing(std::int64_t frames, std::int32_t rate, std::int64_t width,
                                     std::int64_t height,
                                     SwingModel::ViewAngle view = SwingModel::ViewAngle::unknown)
{
    return SwingModel::SwingRecord(
        "5B0C6F55-54AB-4C3B-9C79-0E0A5B0C6F55", "8F3E2A10-54AB-4C3B-9C79-0E0A5B0C6F55", 0, view,
        1000, 1000 + frames - 1, *SwingModel::FrameDuration::make(1, rate),
        *SwingModel::DisplaySize::make(width, height), {1, 0, 0, 1, 0, 0}, {}, false,
        "Media/5B0C6F55-54AB-4C3B-9C79-0E0A5B0C6F55/proxy.mov", std::nullopt, {}, std::nullopt,
        std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
        "2026-05-01T10:00:00.000Z", "2026-05-01T10:00:00.000Z", std::nullopt);
}

class HandClock : public ZuruvEri::PlaybackClock {
public:
    std::chrono::nanoseconds now() const override { return std::chrono::nanoseconds(now_.load()); }
    void advance(std::chrono::nanoseconds by) { now_ += by.count(); }

private:
    std::atomic<std::int64_t> now_{1'000'000'000};
};

/// A follow tick fired by hand; `running` tells whether the screen wants ticks.
class HandTimer : public ReviewUI::FollowTimer {
public:
    struct State {
        std::function<void()> tick;
        bool running = false;
    };
    explicit HandTimer(std::shared_ptr<State> state) : state_(std::move(state)) {}
    void start(std::function<void()> tick) override
    {
        state_->tick = std::move(tick);
        state_->running = true;
    }
    void stop() override { state_->running = false; }
    bool isRunning() const override { return state_->running; }

private:
    std::shared_ptr<State> state_;
};

/// The colour at the middle of the video as the surface paints it now.
inline QColor colourOnScreen(ReviewUI::PlayerView& view)
{
    const QImage shot = view.videoSurface()->grab().toImage();
    return shot.pixelColor(shot.width() / 2, shot.height() / 2);
}

} // namespace ReviewScreenFixtures
