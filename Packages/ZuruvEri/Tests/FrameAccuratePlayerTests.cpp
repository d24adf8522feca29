#include "MediaFixtures.h"
#include "SlowFile.h"

#include "ZuruvEri/FrameAccuratePlayer.h"

#include "SwingModel/MediaHolds.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <future>
#include <limits>
#include <optional>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace ZuruvEri;
using namespace MediaFixtures;
using AnalysisCore::PlaybackSpeed;
using SwingModel::FrameDuration;

namespace {

class HandClock : public PlaybackClock {
public:
    std::chrono::nanoseconds now() const override { return std::chrono::nanoseconds(now_.load()); }
    void advance(std::int64_t ns) { now_ += ns; }

private:
    std::atomic<std::int64_t> now_{5'000'000'000};
};

/// The frames a player handed out, with the frame number read off each picture.
class Screen {
public:
    FrameAccuratePlayer::FrameCallback callback()
    {
        return [this](std::int64_t frame, const VideoFrame& picture) {
            // The counting movie's frame n is grey 8·n; the RGBA picture keeps that level.
            const int grey = picture.image->data[0][picture.image->linesize[0] * 4 + 4 * 4];
            std::lock_guard lock(mutex_);
            shown_.push_back({frame, (grey + 4) / 8});
            sizes_ = {picture.image->width, picture.image->height};
            changed_.notify_all();
        };
    }
    /// Waits until the player has handed out `frame`; the limit only ends a wait that would hang.
    bool waitFor(std::int64_t frame)
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(120),
                                 [&] { return !shown_.empty() && shown_.back().first == frame; });
    }
    std::vector<std::pair<std::int64_t, int>> shown()
    {
        std::lock_guard lock(mutex_);
        return shown_;
    }
    std::pair<int, int> size()
    {
        std::lock_guard lock(mutex_);
        return sizes_;
    }
    void clear()
    {
        std::lock_guard lock(mutex_);
        shown_.clear();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::pair<std::int64_t, int>> shown_;
    std::pair<int, int> sizes_;
};

const FrameDuration ntsc = *FrameDuration::make(1001, 30000);

/// 24 frames at 30000/1001 with a key frame every 7: seeks must decode up from a key frame.
class PlayerTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        folder_ = new TempFolder;
        movie_ = makeCountingMovie(*folder_ / "count.mov", 24, "30000/1001");
    }
    static void TearDownTestSuite()
    {
        delete folder_;
        folder_ = nullptr;
    }
    static TempFolder* folder_;
    static std::filesystem::path movie_;
};
TempFolder* PlayerTest::folder_ = nullptr;
std::filesystem::path PlayerTest::movie_;

} // namespace

TEST(FrameAccuratePlayer, TheTimeOfAFrameIsItsExactStart)
{
    EXPECT_EQ(FrameAccuratePlayer::time(0, ntsc), (MediaTime{0, 30000}));
    EXPECT_EQ(FrameAccuratePlayer::time(30, ntsc), (MediaTime{30030, 30000}));
    EXPECT_EQ(FrameAccuratePlayer::time(7, *FrameDuration::make(1, 240)), (MediaTime{7, 240}));
}

TEST_F(PlayerTest, SeeksLandOnTheExactFrame)
{
    Screen screen;
    FrameAccuratePlayer player(movie_, ntsc, screen.callback());
    EXPECT_EQ(player.observedFrame(), 0);
    ASSERT_TRUE(player.waitUntilReady(std::chrono::seconds(120)));
    EXPECT_TRUE(screen.waitFor(0)); // the first picture as soon as it opened
    for (const std::int64_t frame : {13, 0, 23, 7, 6, 20, 21}) {
        player.seek(frame).wait();
        EXPECT_EQ(player.currentFrame(), frame);
        EXPECT_EQ(player.observedFrame(), frame);
        EXPECT_EQ(screen.shown().back(), (std::pair{frame, static_cast<int>(frame)})) << frame;
    }
    // Beyond the ends: the first and the last frame.
    player.seek(40).wait();
    EXPECT_EQ(player.currentFrame(), 23);
    EXPECT_EQ(screen.shown().back().second, 23);
    player.seek(-3).wait();
    EXPECT_EQ(player.currentFrame(), 0);
    EXPECT_EQ(screen.shown().back().second, 0);
}

TEST_F(PlayerTest, ASeekMadeWhileTheMovieOpensIsKeptInsideIt)
{
    // Asked at once, before the player can know where the movie ends; the largest frame
    // there is must not wrap the playing position round.
    constexpr auto largest = std::numeric_limits<std::int64_t>::max();
    const auto thirtieth = *FrameDuration::make(20, 600); // within a quarter frame of the movie's
    const std::pair<std::int64_t, FrameDuration> cases[] = {
        {40, ntsc}, {largest, ntsc}, {largest, thirtieth}};
    for (const auto& [frame, duration] : cases) {
        Screen screen;
        FrameAccuratePlayer player(movie_, duration, screen.callback());
        player.seek(frame).wait();
        EXPECT_EQ(player.currentFrame(), 23) << frame;
        EXPECT_EQ(player.observedFrame(), 23) << frame;
        EXPECT_EQ(screen.shown().back(), (std::pair<std::int64_t, int>{23, 23})) << frame;
    }
}

TEST_F(PlayerTest, TheLatestSeekWins)
{
    Screen screen;
    FrameAccuratePlayer player(movie_, ntsc, screen.callback());
    std::vector<std::future<void>> seeks;
    for (std::int64_t frame = 1; frame <= 20; ++frame)
        seeks.push_back(player.seek(frame));
    for (auto& s : seeks)
        EXPECT_EQ(s.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(player.currentFrame(), 20);
    EXPECT_EQ(screen.shown().back(), (std::pair<std::int64_t, int>{20, 20}));
    // Overtaken seeks were never decoded: far fewer pictures than requests.
    EXPECT_LT(screen.shown().size(), 20u);
}

TEST_F(PlayerTest, PlaysAQuarterSpeedThroughEveryFrameInOrderAndStopsOnTheLast)
{
    auto clock = std::make_shared<HandClock>();
    Screen screen;
    FrameAccuratePlayer player(movie_, ntsc, screen.callback(), clock);
    ASSERT_TRUE(player.waitUntilReady(std::chrono::seconds(120)));
    player.seek(10).wait();
    screen.clear();

    player.play(PlaybackSpeed::quarter);
    EXPECT_EQ(player.rate(), 0.25);
    EXPECT_EQ(player.currentFrame(), 10);
    // A screen refresh every 1/120 s: each frame is due for 16 refreshes at a quarter speed.
    for (int refresh = 0; refresh < 16 * 16; ++refresh) {
        clock->advance(1'000'000'000 / 120);
        player.tick();
        if (const auto due = player.observedFrame(); due != 10) {
            ASSERT_TRUE(screen.waitFor(due)) << refresh;
        }
    }
    const auto shown = screen.shown();
    ASSERT_EQ(shown.size(), 13u); // frames 11 to 23
    for (std::size_t i = 0; i < shown.size(); ++i)
        EXPECT_EQ(shown[i], (std::pair<std::int64_t, int>{11 + i, 11 + static_cast<int>(i)}));
    EXPECT_EQ(player.observedFrame(), 23);
    EXPECT_EQ(player.rate(), 0);          // paused at the end
    EXPECT_EQ(player.currentFrame(), 10); // playing moves no seek position

    player.pause();
    EXPECT_EQ(player.rate(), 0);
}

// Pictures decoded ahead must only ever be shown for their own frame: after a seek while
// playing, when the screen falls behind and skips frames, and on steps after playing.
TEST_F(PlayerTest, PicturesDecodedAheadAreShownOnlyForTheirOwnFrame)
{
    const auto keyFramesOnly =
        ffmpeg("-i " + quoted(movie_) + " -c:v libx264 -qp 0 -pix_fmt yuv444p -g 1",
               folder_->path() / "key-frames.mov");
    for (const auto& movie : {movie_, keyFramesOnly}) {
        SCOPED_TRACE(movie.filename().string());
        auto clock = std::make_shared<HandClock>();
        Screen screen;
        FrameAccuratePlayer player(movie, ntsc, screen.callback(), clock);
        ASSERT_TRUE(player.waitUntilReady(std::chrono::seconds(120)));
        const auto expectShown = [&](std::int64_t frame) {
            ASSERT_TRUE(screen.waitFor(frame)) << frame;
            EXPECT_EQ(screen.shown().back().second, frame);
            // Time for the decoder to run ahead before the next request.
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        };
        const auto playOn = [&](int frames) {
            clock->advance(frames * 33'366'667LL); // a frame is 1001/30000 s
            player.tick();
            expectShown(player.observedFrame());
        };

        player.seek(2).wait();
        expectShown(2);
        player.play(PlaybackSpeed::full);
        for (const int frames : {1, 1, 1, 3, 1, 2, 1})
            playOn(frames);
        player.seek(4).wait(); // back, while the pictures after frame 12 are ready
        expectShown(4);
        for (const int frames : {1, 1, 2})
            playOn(frames);
        player.pause();
        for (const std::int64_t step : {9, 10, 11, 10, 12, 13, 12})
            player.seek(step).wait(), expectShown(step);
    }
}

TEST_F(PlayerTest, TheObservedFrameIsTheOneWhoseSpanHoldsThePosition)
{
    auto clock = std::make_shared<HandClock>();
    Screen screen;
    FrameAccuratePlayer player(movie_, ntsc, screen.callback(), clock);
    ASSERT_TRUE(player.waitUntilReady(std::chrono::seconds(120)));
    player.play(PlaybackSpeed::full);
    struct Case {
        double frames;
        std::int64_t expected;
    };
    // One frame lasts 1001/30000 s; the position moves at full speed with the clock.
    double at = 0;
    for (const Case c : {Case{1.49, 1}, Case{1.5, 1}, Case{1.999, 1}, Case{2.0, 2}, Case{3.2, 3}}) {
        const double step = (c.frames - at) * 1001.0 / 30000.0 * 1e9;
        clock->advance(static_cast<std::int64_t>(std::llround(step)));
        at = c.frames;
        EXPECT_EQ(player.observedFrame(), c.expected) << c.frames;
    }
    player.pause();
    clock->advance(1'000'000'000);
    EXPECT_EQ(player.observedFrame(), 3); // paused: the clock no longer moves it
}

TEST_F(PlayerTest, ShowsTurnedMoviesUpright)
{
    const auto turnedMovie = turned(movie_, 90, folder_->path() / "turned.mov");
    Screen screen;
    FrameAccuratePlayer player(turnedMovie, ntsc, screen.callback());
    player.seek(5).wait();
    EXPECT_EQ(screen.size(), (std::pair{16, 32}));
    EXPECT_EQ(screen.shown().back().second, 5);
}

TEST(FrameAccuratePlayer, AMovieThatCannotBeOpenedIsNeverReady)
{
    TempFolder folder;
    std::ofstream(folder / "junk.mov") << "this is not a movie";
    Screen screen;
    FrameAccuratePlayer junk(folder / "junk.mov", ntsc, screen.callback());
    // The wait ends when opening fails, not when its hour runs out; past a generous guard
    // against hanging, the test stops it.
    std::stop_source guard;
    auto waiting = std::async(std::launch::async, [&] {
        return junk.waitUntilReady(std::chrono::hours(1), guard.get_token());
    });
    const bool ended = waiting.wait_for(std::chrono::minutes(2)) == std::future_status::ready;
    guard.request_stop();
    EXPECT_TRUE(ended);
    EXPECT_FALSE(waiting.get());

    FrameAccuratePlayer none({}, ntsc, screen.callback());
    EXPECT_FALSE(none.waitUntilReady(std::chrono::seconds(60)));
    // Seeks end at once and only move the frame sought to.
    EXPECT_EQ(none.seek(12).wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(none.currentFrame(), 12);
    EXPECT_EQ(none.observedFrame(), 12);
    none.play(PlaybackSpeed::half);
    none.tick();
    EXPECT_TRUE(screen.shown().empty());
}

TEST(FrameAccuratePlayer, WaitingForASlowFileEndsOnAStopAndClosingDoesNotWaitForIt)
{
    TempFolder folder;
    const auto movie = makeMovie(folder / "source.mov", 10, "64x48", "30", "libx264", true);
    // The movie would take well over a minute to arrive; the file ends after two, which bounds
    // a test that fails.
    TricklingFile slow(folder / "slow.mov", movie, 16, std::chrono::milliseconds(20),
                       std::chrono::minutes(2));
    Screen screen;
    auto player = std::make_unique<FrameAccuratePlayer>(slow.path(), ntsc, screen.callback());
    std::stop_source stop;
    std::jthread stopper([&] {
        while (slow.handedOut() == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        stop.request_stop();
    });
    EXPECT_FALSE(player->waitUntilReady(std::chrono::hours(1), stop.get_token()));
    // The wait ended on the stop, while the movie was still arriving.
    EXPECT_FALSE(slow.ranOut());
    player.reset();
    // Nor did closing wait for the rest of it.
    EXPECT_FALSE(slow.ranOut());
    EXPECT_TRUE(screen.shown().empty());
}

// Destroying a player never waits for its thread, even in an opening that a slow file (a pipe
// nobody writes to yet) holds up for as long as it likes: no picture reaches the screen after,
// and whoever needs the movie let go hears of it once the thread has closed it, not before.
TEST(FrameAccuratePlayer, DestroyingItNeverWaitsForItsThreadAndTellsWhenTheMovieIsClosed)
{
    TempFolder folder;
    const auto pipe = folder / "slow.mov";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0) << std::strerror(errno);
    Screen screen;
    auto player = std::make_unique<FrameAccuratePlayer>(pipe, ntsc, screen.callback());
    // Until its thread waits in the opening for the pipe's other end.
    const auto waitsForThePipe = [] {
        std::optional<bool> waits;
        std::error_code ignored;
        for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ignored)) {
            std::string where;
            std::ifstream(task.path() / "wchan") >> where;
            if (where == "wait_for_partner")
                return std::optional<bool>(true);
            if (!where.empty() && where != "0")
                waits = false;
        }
        return waits;
    };
    for (int tries = 0; waitsForThePipe() != true && tries < 10000; ++tries)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (waitsForThePipe() != true) {
        const int end = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
        ::close(end);
        GTEST_SKIP() << "the system does not say where its threads wait";
    }
    std::atomic<bool> letGo = false;
    std::promise<void> destroyed;
    // Lets the opening go long after the player is destroyed, or on its own, so that a
    // destruction that waits for it returns to tell.
    std::jthread writer([&, destroyed = destroyed.get_future()] {
        destroyed.wait_for(std::chrono::seconds(30));
        letGo = true;
        const int end = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
        ::close(end);
    });
    player.reset();
    EXPECT_FALSE(letGo) << "the destruction waited for the player's thread";
    std::promise<void> closed;
    auto told = closed.get_future();
    SwingModel::MediaHolds::shared().whenLetGo({pipe}, [&] { closed.set_value(); });
    EXPECT_EQ(told.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout)
        << "told before the movie was closed";
    destroyed.set_value();
    EXPECT_EQ(told.wait_for(std::chrono::seconds(120)), std::future_status::ready);
    EXPECT_TRUE(screen.shown().empty());
}
