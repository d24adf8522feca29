/*
 * Runs the whole review screen, and the filmstrip by itself, against generated movies in which
 * each frame has a colour of its own, so a pixel read from the screen tells which frame was really
 * painted. The ReviewScreen fixture builds a PlayerView with a clock and a follow timer moved by
 * hand: a test presses keys, calls tick(), and then checks the playhead, the painted frame and the
 * reported callbacks. Playback is thereby free of real time, while decoding and painting still
 * happen in their own time and are waited for. A test opens the screen before using most of the
 * helpers, because they act on the current view.
 */
#include "ReviewScreenFixtures.h"
#include "ScreenTestSupport.h"
#include "WidgetTestEnvironment.h"

#include "ReviewUI/AnnotationShapeSection.h"
#include "ReviewUI/FilmstripScrubber.h"
#include "ReviewUI/KeyboardShortcutsOverlay.h"
#include "ReviewUI/PanelColumn.h"
#include "ReviewUI/PanelSection.h"
#include "ReviewUI/PlayerView.h"
#include "ReviewUI/ReusedRows.h"
#include "ReviewUI/ScrollScrubber.h"
#include "ReviewUI/TransportBar.h"
#include "ReviewUI/VideoSurface.h"

#include "OverlayKit/SystemColors.h"
#include "Persistence/GuidePreferences.h"
#include "Persistence/UserDefaults.h"
#include "ZuruvEri/FilmstripGenerator.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>
#include <sstream>

using namespace ReviewUI;
using namespace ReviewScreenFixtures;
using AnalysisCore::GuideLayer;
using AnalysisCore::PlaybackSpeed;

namespace {

// Frames are numbered from 0, so the last one is 129; that number returns in many expectations
// below.
constexpr int proxyFrames = 130;

// Holds everything the screen is given from outside, so that it outlives the screen and can be
// inspected or moved on by a test. The same clock, timer state and guide settings serve every view
// that one test opens.
class ReviewScreen : public testing::Test {
protected:
    // The movie is made once for the whole suite, as the tests only read it.
    static void SetUpTestSuite() { proxy_ = makeColourProxy(proxyFrames, 60, "64x36"); }

    /// Opens the screen on the colour proxy, shown, active and with its first picture painted.
    PlayerView& open(SwingModel::SwingRecord swing = ReviewScreenFixtures::swing(proxyFrames, 60,
                                                                                 64, 36),
                     std::vector<SwingModel::MarkerRecord> markers = {},
                     const std::filesystem::path& proxy = {})
    {
        // The empty third field means that this swing has no filmstrip picture.
        PlayerInputs inputs{std::move(swing),
                            proxy.empty() ? proxy_ : proxy,
                            std::nullopt,
                            std::move(markers),
                            {},
                            {},
                            {}};
        // The callbacks only record. They capture the fixture, whose vectors outlive the view.
        PlayerCallbacks callbacks;
        callbacks.onAnnotationsChanged = [this](const std::vector<SwingModel::Annotation>& list) {
            commits.push_back(list);
        };
        callbacks.onExport = [this] { ++exports; };
        callbacks.onAddMarker = [this](std::int64_t frame) { markersAdded.push_back(frame); };
        callbacks.onNotSaved = [this](const std::string& text) { notSaved.push_back(text); };
        PlaybackEnvironment environment;
        environment.clock = clock;
        // The timer shares its state with the fixture, so a test can see whether the screen has it
        // running and can fire it by hand.
        environment.followTimer = std::make_unique<HandTimer>(ticks);
        environment.guides = guides;
        // Opening again replaces the view: the new one is built first and the old one is destroyed
        // on assignment. What the callbacks recorded is kept across both.
        view = std::make_unique<PlayerView>(std::move(inputs), std::move(callbacks),
                                            std::move(environment));
        view->resize(900, 560);
        view->show();
        view->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(view.get()));
        // As after a click on the video: the screen's own keys act while it has the focus.
        view->setFocus();
        // Readiness and the first painted picture are two separate waits. Without both, a test
        // could read the screen before it holds any frame.
        EXPECT_TRUE(view->player().waitUntilReady(std::chrono::seconds(120)));
        EXPECT_TRUE(painted(0));
        return *view;
    }

    /// Waits until the surface has painted the picture of `frame`.
    bool painted(std::int64_t frame)
    {
        // Runs the event loop while it polls, so decoded pictures can arrive and be painted. It
        // gives up and returns false after the limit.
        return QTest::qWaitFor([&] { return view->videoSurface()->paintedFrame() == frame; },
                               ScreenTest::hangMilliseconds);
    }

    // Reads the frame from the pixels and so does not depend on what the playhead or the surface
    // claims to show.
    std::int64_t frameOnScreen() { return frameOfColour(colourOnScreen(*view)); }

    /// Waits until the screen shows the picture of `pinned` as a ghost at 40% over `under`'s.
    bool ghostShows(std::int64_t pinned, std::int64_t under)
    {
        const QColor below = colourOfFrame(under);
        const QColor ghost = colourOfFrame(pinned);
        const auto near = [](int shown, int a, int b) {
            // Mixes 60% of the frame below with 40% of the ghost and allows for rounding and
            // colour conversion. With 200 below and 50 in the ghost the mix is 140, and whole
            // values from 135 to 145 pass.
            return std::abs(shown - (0.6 * a + 0.4 * b)) < 6;
        };
        // Polls, because the ghost's picture may come later than the frame beneath it.
        return QTest::qWaitFor(
            [&] {
                const QColor c = colourOnScreen(*view);
                return near(c.red(), below.red(), ghost.red()) &&
                       near(c.green(), below.green(), ghost.green()) &&
                       near(c.blue(), below.blue(), ghost.blue());
            },
            ScreenTest::hangMilliseconds);
    }

    // Sends the key to the view itself, wherever the focus happens to be.
    void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyClick(view.get(), key, modifiers);
    }

    /// One follow tick 1/60 s later on the player's clock.
    void tick()
    {
        // Whole-number division gives 16,666,666 ns, a trace less than one frame at 60 per second.
        clock->advance(std::chrono::nanoseconds(1'000'000'000 / 60));
        // A screen that has stopped its timer gets no ticks, so firing one anyway would test
        // something that cannot happen.
        ASSERT_TRUE(ticks->running);
        ticks->tick();
    }

    // Sets the start, sets the end and turns looping on, all through the keys. It leaves the
    // playhead on the loop's end, so a test that wants to play from elsewhere must seek first.
    void loopOver(std::int64_t from, std::int64_t to)
    {
        view->seek(from);
        press(Qt::Key_I);
        view->seek(to);
        press(Qt::Key_O);
        press(Qt::Key_L);
        ASSERT_TRUE(view->playhead().isLooping());
    }

    QLabel* readout() { return view->findChild<QLabel*>("readout"); }
    QToolButton* playButton() { return view->findChild<QToolButton*>("playPauseButton"); }

    inline static std::filesystem::path proxy_;
    // Declared before the guide settings, whose initialiser already needs this folder.
    MediaFixtures::TempFolder settings;
    std::shared_ptr<Persistence::GuidePreferences> guides =
        std::make_shared<Persistence::GuidePreferences>(
            std::make_shared<Persistence::UserDefaults>(settings / "defaults.json"));
    std::shared_ptr<HandClock> clock = std::make_shared<HandClock>();
    std::shared_ptr<HandTimer::State> ticks = std::make_shared<HandTimer::State>();
    std::vector<std::vector<SwingModel::Annotation>> commits;
    std::vector<std::int64_t> markersAdded;
    std::vector<std::string> notSaved;
    int exports = 0;
    // Declared last so that it is destroyed first, while the clock and the vectors its callbacks
    // use still exist.
    std::unique_ptr<PlayerView> view;
};

// Builds the id from the frame number, so markers on different frames get different ids.
SwingModel::MarkerRecord marker(std::int64_t frame)
{
    return SwingModel::MarkerRecord("M" + std::to_string(frame), "S", frame, "Marker",
                                    "2026-05-01T10:00:00.000Z", "2026-05-01T10:00:00.000Z",
                                    std::nullopt);
}

} // namespace

TEST_F(ReviewScreen, StartsOnTheFirstFrameAtFullSpeedWithNothingChosen)
{
    open();
    EXPECT_EQ(frameOnScreen(), 0);
    EXPECT_EQ(view->playhead().frame(), 0);
    EXPECT_EQ(view->playhead().speed(), PlaybackSpeed::full);
    EXPECT_FALSE(view->playhead().loop());
    EXPECT_EQ(view->tool(), AnnotationTool::select);
    EXPECT_TRUE(view->showsInspector());
    EXPECT_TRUE(view->showsPose());
    EXPECT_TRUE(view->showsShaft());
    EXPECT_FALSE(view->isPlacingShaft());
    EXPECT_FALSE(view->showsShortcuts());
    EXPECT_EQ(view->videoSurface()->accessibleDescription(), "Frame 0 of 129");
    EXPECT_EQ(readout()->text(), "0  ·  0.000 s");
}

// Source frames arrive from the phone and from archives: a damaged record can put them at the
// ends of the 64-bit range, and its count stops there instead of wrapping to a single frame.
TEST_F(ReviewScreen, ItsFramesAreCountedAsTheRecordCountsThem)
{
    // The count is end - start + 1, so 1000 to 1129 gives 130. The last two rows would both give
    // 2^63 + 1, which does not fit in 64 bits with a sign, and stop at INT64_MAX.
    const struct {
        std::int64_t start, end, frames;
    } cases[] = {
        {1000, 1129, 130},
        {7, 3, 1}, // ends before it starts: one frame all the same
        {INT64_MIN, 0, INT64_MAX},
        {-1, INT64_MAX, INT64_MAX},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.start) + " to " + std::to_string(c.end));
        auto record = ReviewScreenFixtures::swing(proxyFrames, 60, 64, 36);
        record.sourceStartFrame = c.start;
        record.sourceEndFrame = c.end;
        // The movie is the same 130 frames in every case, so the count can only come from the
        // record.
        open(record);
        EXPECT_EQ(view->playhead().frameCount(), c.frames);
    }
}

TEST_F(ReviewScreen, ArrowKeysStepAndTheNewFrameIsPainted)
{
    open();
    struct Press {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        std::int64_t expected;
    };
    // Plain arrows move by 1 and Shift by 10. The seventh press is made on frame 0 and has to stay
    // there.
    const std::vector<Press> presses = {
        {Qt::Key_Right, Qt::NoModifier, 1},    {Qt::Key_Right, Qt::ShiftModifier, 11},
        {Qt::Key_Left, Qt::NoModifier, 10},    {Qt::Key_Right, Qt::ShiftModifier, 20},
        {Qt::Key_Left, Qt::ShiftModifier, 10}, {Qt::Key_Left, Qt::ShiftModifier, 0},
        {Qt::Key_Left, Qt::NoModifier, 0},     {Qt::Key_Right, Qt::ShiftModifier, 10},
    };
    for (const auto& p : presses) {
        press(p.key, p.modifiers);
        EXPECT_EQ(view->playhead().frame(), p.expected);
        EXPECT_TRUE(painted(p.expected));
        EXPECT_EQ(frameOnScreen(), p.expected);
    }
    // Fewer than ten frames remain to the left, so the step stops at 0 and does not go to -7.
    view->seek(3);
    press(Qt::Key_Left, Qt::ShiftModifier);
    EXPECT_EQ(view->playhead().frame(), 0);
    // Seeking past the end is clamped as well, to frame 129.
    view->seek(500);
    EXPECT_EQ(view->playhead().frame(), proxyFrames - 1);
    EXPECT_TRUE(painted(proxyFrames - 1));
    EXPECT_EQ(frameOnScreen(), proxyFrames - 1);
}

// A proxy cut short while its index, at the front, still lists every frame: the frames it lost
// are a black picture that says so, never the last picture held.
TEST_F(ReviewScreen, AFrameMissingFromAProxyCutShortIsSaidToBeMissing)
{
    // Frames 0 to 19 stay whole, frame 20 is cut through, and 21 to 23 are gone altogether.
    constexpr int frames = 24;
    constexpr int firstLost = 20;
    const auto proxy = MediaFixtures::sharedFixture(
        "review-colour-proxy-cut-v1", "mov", [&](const std::filesystem::path& out) {
            MediaFixtures::TempFolder work;
            // Copying keeps the encoded packets as they are. The faststart flag puts the index
            // ahead of the pictures; at the back of the file it would be lost together with the
            // tail.
            const auto whole = MediaFixtures::ffmpeg(
                "-i " + MediaFixtures::quoted(makeColourProxy(frames, 60, "64x36")) +
                    " -c copy -movflags +faststart",
                work / "whole.mov");
            // Every frame is a packet of its own, in order: the cut falls inside frame 20's.
            std::istringstream starts(
                MediaFixtures::run("ffprobe -v error -select_streams v -show_entries packet=pos "
                                   "-of csv=p=0 " +
                                   MediaFixtures::quoted(whole)));
            std::vector<std::int64_t> at(std::istream_iterator<std::int64_t>(starts), {});
            ASSERT_EQ(at.size(), std::size_t{frames});
            // Cuts halfway between the starts of frames 20 and 21: with offsets of 9000 and 9400
            // the first 9200 bytes are kept.
            MediaFixtures::run("head -c " +
                               std::to_string((at[firstLost] + at[firstLost + 1]) / 2) + " " +
                               MediaFixtures::quoted(whole) + " > " + MediaFixtures::quoted(out));
        });
    open(ReviewScreenFixtures::swing(frames, 60, 64, 36), {}, proxy);
    const auto said = [&] { return view->videoSurface()->noPictureText(); };
    // Above the middle, clear of the words: the picture's colour, or black without one.
    const auto colourAbove = [&] {
        const QImage shot = view->videoSurface()->grab().toImage();
        return shot.pixelColor(shot.width() / 2, shot.height() / 4);
    };
    // Starts at 1 because opening the screen has already painted frame 0.
    for (std::int64_t frame = 1; frame < frames; ++frame) {
        press(Qt::Key_Right);
        // The surface counts a missing frame as painted too, which is why the colour and the words
        // have to be checked as well.
        ASSERT_TRUE(painted(frame)) << frame;
        if (frame < firstLost) {
            EXPECT_EQ(frameOfColour(colourAbove()), frame);
            EXPECT_EQ(said(), QString());
        } else {
            EXPECT_EQ(colourAbove(), QColor(Qt::black)) << frame;
            EXPECT_EQ(said(), "This picture is missing from the recording.") << frame;
        }
    }
    // Back to a frame held, and a jump from there past the cut.
    view->seek(firstLost - 1);
    ASSERT_TRUE(painted(firstLost - 1));
    EXPECT_EQ(frameOfColour(colourAbove()), firstLost - 1);
    EXPECT_EQ(said(), QString());
    view->seek(5);
    ASSERT_TRUE(painted(5));
    view->seek(frames - 2);
    ASSERT_TRUE(painted(frames - 2));
    EXPECT_EQ(colourAbove(), QColor(Qt::black));
    EXPECT_EQ(said(), "This picture is missing from the recording.");
}

TEST_F(ReviewScreen, ReadoutNamesTheFrameAndItsTime)
{
    // The record says 240 frames per second while the movie has 60, so the time shown must come
    // from the record: 120 / 240 = 0.500 s. No picture is checked here, as frame 120 stands for
    // another moment in the movie.
    open(swing(240, 240, 64, 36));
    view->seek(120);
    EXPECT_EQ(readout()->text(), "120  ·  0.500 s");
    EXPECT_EQ(readout()->accessibleName(), "Frame 120 of 239");
    EXPECT_EQ(view->videoSurface()->accessibleDescription(), "Frame 120 of 239");
    // 7 × 1001 / 30000 is 0.23357 s, which rounds to 0.234.
    EXPECT_EQ(TransportBar::readoutText(7, *SwingModel::FrameDuration::make(1001, 30000)),
              "7  ·  0.234 s");
}

TEST_F(ReviewScreen, ALoopWrapsToItsStartAndKeepsPlaying)
{
    open();
    loopOver(20, 40);
    // The loop was set with the playhead left on its end, so it is moved to the start before
    // playing.
    view->seek(20);
    press(Qt::Key_Space);
    ASSERT_TRUE(view->isPlaying());
    std::vector<std::int64_t> seen;
    // From 20, tick number n shows 20 + n up to 39 at index 18. 25 ticks are enough to pass the
    // wrap and run on.
    for (int i = 0; i < 25; ++i) {
        tick();
        seen.push_back(view->playhead().frame());
    }
    // 21 … 39, then the tick that reaches 40 goes back to 20, and on from there.
    EXPECT_EQ(seen[18], 39);
    EXPECT_EQ(seen[19], 20);
    EXPECT_EQ(seen[20], 21);
    EXPECT_TRUE(view->isPlaying());
    EXPECT_TRUE(view->playhead().isLooping());
}

TEST_F(ReviewScreen, PlayingALoopFromBeforeItStartsBeginsAtTheLoopStart)
{
    open();
    loopOver(20, 40);
    view->seek(5); // outside the loop: looping stops, the loop stays
    EXPECT_FALSE(view->playhead().isLooping());
    // Looping went off when the playhead left the loop, so it is switched on again while still
    // outside.
    press(Qt::Key_L);
    press(Qt::Key_Space);
    // Play itself makes the jump to 20, before any tick. The first tick then moves on to 21.
    EXPECT_EQ(view->playhead().frame(), 20);
    tick();
    EXPECT_EQ(view->playhead().frame(), 21);
    EXPECT_TRUE(view->playhead().isLooping());
    EXPECT_TRUE(painted(21));
}

// Wherever the playhead stands when play starts, a loop that is on plays: from the last
// frame, where the movie has ended, it goes back to the loop's start and runs from there; a
// loop that ends on the last frame wraps when playing reaches the movie's end, however late the
// screen's refresh comes. The picture moves on with the playhead, not just the symbol.
TEST_F(ReviewScreen, ALoopPlaysFromWhereverPlayStartsEvenAtTheMoviesEnd)
{
    using std::chrono::nanoseconds;
    const nanoseconds frame(1'000'000'000 / 60);
    // In the last case a refresh of 17 ms is a little longer than a frame of 16.67 ms. From 127
    // the first tick is 1.02 frames on and shows 128; the second is 2.04 frames on, which reaches
    // the loop's end at 129, and so the playhead shows 100.
    const struct {
        const char* name;
        std::int64_t loopFrom, loopTo, start;
        nanoseconds refresh;                // between two ticks on the player's clock
        std::vector<std::int64_t> expected; // the playhead after each tick
    } cases[] = {
        {"from the last frame, after the loop",
         60,
         120,
         proxyFrames - 1,
         frame,
         {60, 61, 62, 63, 64}},
        {"from the last frame, the loop's end",
         100,
         proxyFrames - 1,
         proxyFrames - 1,
         frame,
         {100, 101, 102, 103}},
        {"through the end with refreshes a little late",
         100,
         proxyFrames - 1,
         proxyFrames - 3,
         nanoseconds(17'000'000),
         {proxyFrames - 2, 100, 101, 102, 103}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        open();
        loopOver(c.loopFrom, c.loopTo);
        view->seek(c.start);
        ASSERT_TRUE(painted(c.start));
        // Seeking outside the loop has switched looping off, and L is a toggle: pressing it while
        // looping is still on would turn it off.
        if (!view->playhead().isLooping())
            press(Qt::Key_L);
        ASSERT_TRUE(view->playhead().isLooping());
        press(Qt::Key_Space);
        ASSERT_TRUE(view->isPlaying());
        // From the last frame the first tick shows the loop's start itself, 60 or 100, and the
        // frames count up from there.
        std::vector<std::int64_t> seen;
        for (std::size_t i = 0; i < c.expected.size(); ++i) {
            clock->advance(c.refresh);
            // The timer has to survive the wrap. If reaching the movie's end stopped it, the
            // playhead would stay put while the button still said Pause.
            ASSERT_TRUE(ticks->running);
            ticks->tick();
            seen.push_back(view->playhead().frame());
        }
        EXPECT_EQ(seen, c.expected);
        EXPECT_TRUE(view->isPlaying());
        EXPECT_EQ(playButton()->accessibleName(), "Pause");
        // The playhead can move without the picture, so the last frame is checked on the surface
        // and in the pixels too.
        EXPECT_TRUE(painted(c.expected.back()));
        EXPECT_EQ(frameOnScreen(), c.expected.back());
    }
}

TEST_F(ReviewScreen, QuarterSpeedPlaysEveryFrameInOrderAndStopsOnTheLast)
{
    open();
    view->seek(120);
    // Two steps down the speed ladder: full to half, then half to quarter.
    press(Qt::Key_BracketLeft);
    press(Qt::Key_BracketLeft);
    EXPECT_EQ(view->playhead().speed(), PlaybackSpeed::quarter);
    press(Qt::Key_Space);
    std::vector<std::int64_t> frames = {view->playhead().frame()};
    // At quarter speed a frame lasts about four ticks, so the nine steps from 120 to 129 need some
    // 36. The limit of 60 ends the loop even if playback does not stop.
    for (int i = 0; i < 60 && view->isPlaying(); ++i) {
        tick();
        // Repeated frames are dropped, so the list shows a skipped or backward frame but not how
        // long each one stayed.
        if (frames.back() != view->playhead().frame())
            frames.push_back(view->playhead().frame());
    }
    EXPECT_EQ(frames,
              (std::vector<std::int64_t>{120, 121, 122, 123, 124, 125, 126, 127, 128, 129}));
    EXPECT_FALSE(view->isPlaying());
    // Reaching the end must stop the timer as well as the playing state, or the screen would go on
    // refreshing for nothing.
    EXPECT_FALSE(ticks->running);
    EXPECT_EQ(playButton()->accessibleName(), "Play");
    EXPECT_TRUE(painted(129));
    EXPECT_EQ(frameOnScreen(), 129);
}

TEST_F(ReviewScreen, HidingTheScreenStopsPlaybackForGood)
{
    open();
    press(Qt::Key_Space);
    EXPECT_EQ(playButton()->accessibleName(), "Pause");
    // The stop is checked while the view is hidden and again once it is back, since showing it
    // must not resume playback.
    view->hide();
    EXPECT_FALSE(view->isPlaying());
    EXPECT_FALSE(ticks->running);
    view->show();
    EXPECT_FALSE(view->isPlaying());
    EXPECT_FALSE(ticks->running);
    EXPECT_EQ(playButton()->accessibleName(), "Play");
    EXPECT_EQ(playButton()->toolTip(), "Play (Space)");

    // Minimising the window does the same.
    press(Qt::Key_Space);
    ASSERT_TRUE(view->isPlaying());
    view->setWindowState(Qt::WindowMinimized);
    EXPECT_FALSE(view->isPlaying());
    EXPECT_FALSE(ticks->running);
    view->setWindowState(Qt::WindowNoState);
    EXPECT_EQ(playButton()->accessibleName(), "Play");
}

TEST_F(ReviewScreen, APinnedFrameShowsAsAGhostOverTheOthers)
{
    open();
    // The pinned frame and the one shown later are far apart, so their mixed colour differs from
    // either of them alone.
    view->seek(57);
    press(Qt::Key_K);
    view->seek(0);
    ASSERT_TRUE(painted(0));
    EXPECT_TRUE(ghostShows(57, 0)) << colourOnScreen(*view).name().toStdString();
}

TEST_F(ReviewScreen, ThePictureStaysFittedAndCentredWithBlackBars)
{
    open();
    view->seek(9);
    ASSERT_TRUE(painted(9));
    // Without the inspector the video's shape follows the window's, which gives one tall and one
    // wide case.
    view->setShowsInspector(false);
    for (QSize size : {QSize(500, 700), QSize(1400, 500)}) {
        view->resize(size);
        QApplication::processEvents();
        const QImage shot = view->videoSurface()->grab().toImage();
        // Compares the surface with 16:9 without dividing. A surface of 500 by 600 gives 9600
        // against 4500 and is tall, so the bars lie above and below; otherwise they lie left and
        // right. The edge pixel is taken from the matching side.
        const bool tall = shot.height() * 16 > shot.width() * 9;
        const QPoint edge = tall ? QPoint(shot.width() / 2, 2) : QPoint(2, shot.height() / 2);
        EXPECT_EQ(shot.pixelColor(edge), QColor(Qt::black)) << size.width();
        EXPECT_EQ(frameOfColour(shot.pixelColor(shot.width() / 2, shot.height() / 2)), 9);
    }
}

// A swing of pictures large enough for Qt to split their scaling over its shared threads, opened,
// stepped, played and resized while every one of those threads is held by other work: each
// picture is painted, whole and fitted, without the window's thread waiting for them.
TEST_F(ReviewScreen, PaintsItsPicturesWhileQtsSharedThreadsAreAllBusy)
{
    constexpr int frames = 12;
    const auto large = makeColourProxy(frames, 60, "640x360");
    // Taken before the screen opens, so that the very first picture already has to be painted with
    // the threads busy.
    ScreenTest::HeldImageThreads held(std::chrono::seconds(60));
    open(ReviewScreenFixtures::swing(frames, 60, 640, 360), {}, large);
    const auto wholeScreenShows = [&](std::int64_t frame) {
        EXPECT_TRUE(painted(frame)) << frame;
        // The whole screen, as the window paints it, and the video's own pixels.
        const QImage screen = view->grab().toImage();
        EXPECT_FALSE(screen.isNull());
        EXPECT_EQ(frameOnScreen(), frame);
    };
    wholeScreenShows(0);
    press(Qt::Key_Right);
    wholeScreenShows(1);
    // From frame 1, ten frames on is 11, the last of the twelve.
    press(Qt::Key_Right, Qt::ShiftModifier);
    wholeScreenShows(frames - 1);
    view->seek(2);
    press(Qt::Key_Space);
    ASSERT_TRUE(view->isPlaying());
    tick();
    tick();
    press(Qt::Key_Space);
    // Takes the frame from the playhead, because what matters here is that the picture matches it
    // and not how far two ticks went.
    wholeScreenShows(view->playhead().frame());
    // A new size means the picture has to be scaled again and cannot be reused from the last
    // paint.
    view->resize(1300, 700);
    QApplication::processEvents();
    wholeScreenShows(view->playhead().frame());
    // Comes last so that it covers every paint above, the one after the resize included.
    EXPECT_TRUE(held.release()) << "a paint waited for Qt's shared threads";
}

// A pinned frame of a swing whose pictures are large, shown as a ghost while every one of Qt's
// shared threads is held by other work, and again after the screen is resized: the ghost is
// painted without the window's thread waiting for them.
TEST_F(ReviewScreen, PaintsAPinnedGhostWhileQtsSharedThreadsAreAllBusy)
{
    constexpr int frames = 12;
    const auto large = makeColourProxy(frames, 60, "640x360");
    ScreenTest::HeldImageThreads held(std::chrono::seconds(60));
    open(ReviewScreenFixtures::swing(frames, 60, 640, 360), {}, large);
    view->seek(7);
    press(Qt::Key_K);
    view->seek(0);
    ASSERT_TRUE(painted(0));
    EXPECT_TRUE(ghostShows(7, 0)) << colourOnScreen(*view).name().toStdString();
    // Resizing needs both the frame and the ghost at a new scale, so the mix is checked a second
    // time.
    view->resize(1300, 700);
    QApplication::processEvents();
    EXPECT_TRUE(ghostShows(7, 0)) << colourOnScreen(*view).name().toStdString();
    EXPECT_TRUE(held.release()) << "a paint waited for Qt's shared threads";
}

TEST_F(ReviewScreen, ClicksOnTheVideoReachTheLayersAndTheLastLayerAddedIsOnTop)
{
    open();
    // Counts its presses and does not pass them to QWidget, whose handler would ignore the event
    // and let it travel on to the parent.
    struct Layer : QWidget {
        int presses = 0;
        void mousePressEvent(QMouseEvent*) override { ++presses; }
    };
    auto* editing = new Layer;
    auto* placing = new Layer;
    view->addVideoLayer(editing);
    view->addVideoLayer(placing);
    QWidget* surface = view->videoSurface();
    // Looks up the topmost visible child at the centre, as Qt does for a real click, and so tests
    // the stacking order as well as the delivery.
    QTest::mouseClick(surface->childAt(surface->rect().center()), Qt::LeftButton);
    EXPECT_EQ(placing->presses, 1);
    // Hiding the top layer uncovers the one below, which must then take the click.
    placing->hide();
    QTest::mouseClick(surface->childAt(surface->rect().center()), Qt::LeftButton);
    EXPECT_EQ(editing->presses, 1);
    EXPECT_EQ(editing->geometry(), surface->rect());
}

TEST_F(ReviewScreen, ScrollingOverTheVideoStepsByTrackpadPointsAndWheelLines)
{
    open();
    view->seek(50);
    QWidget* surface = view->videoSurface();
    const QPointF middle(surface->width() / 2.0, surface->height() / 2.0);
    // Builds the wheel event by hand so that pixels, angle and phase can be set apart from one
    // another, as trackpads and wheels send them differently.
    const auto scroll = [&](QWidget* target, QPointF at, QPoint pixels, QPoint angle,
                            Qt::ScrollPhase phase = Qt::ScrollUpdate) {
        QWheelEvent event(at, target->mapToGlobal(at), pixels, angle, Qt::NoButton, Qt::NoModifier,
                          phase, false);
        QApplication::sendEvent(target, &event);
    };
    struct Scroll {
        QPoint pixels;
        QPoint angle;
        Qt::ScrollPhase phase;
        std::int64_t frame;
        double remainder;
    };
    // Eight trackpad points make one frame. Three events of 3 points add up to 9 / 8 = 1.125, so
    // the third steps back one frame and leaves -0.125 over. When points are given the angle is
    // not used: 360 would be three wheel lines. The end of a gesture clears what is left over,
    // while an empty update keeps it. For the diagonal, -12 points make +1.5 frames: one step and
    // 0.5 left.
    const std::vector<Scroll> steps = {
        {{0, 3}, {0, 360}, Qt::ScrollUpdate, 50, -0.375},
        {{0, 3}, {0, 360}, Qt::ScrollUpdate, 50, -0.75},
        {{0, 3}, {0, 360}, Qt::ScrollUpdate, 49, -0.125},
        {{0, 0}, {0, 0}, Qt::ScrollEnd, 49, 0},
        {{0, 0}, {0, -240}, Qt::NoScrollPhase, 51, 0},       // a wheel, two lines
        {{-12, 4}, {-1440, 480}, Qt::ScrollUpdate, 52, 0.5}, // diagonal: x wins
        {{0, 0}, {0, 0}, Qt::ScrollUpdate, 52, 0.5},         // nothing to step
    };
    for (const auto& s : steps) {
        scroll(surface, middle, s.pixels, s.angle, s.phase);
        EXPECT_EQ(view->playhead().frame(), s.frame);
        // The remainders are eighths, which a double holds exactly, so an error in adding them up
        // would show.
        EXPECT_DOUBLE_EQ(view->scrollScrubber()->remainder(), s.remainder);
    }
    EXPECT_TRUE(painted(52));

    // Over the inspector the wheel is the inspector's.
    QWidget* inspector = view->inspector()->viewport();
    const QPointF inside(inspector->width() / 2.0, inspector->height() / 2.0);
    QWheelEvent over(inside, inspector->mapToGlobal(inside), QPoint(), QPoint(0, -240),
                     Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    // False means that the event was not taken, which leaves it to the inspector for its own
    // scrolling.
    EXPECT_FALSE(view->scrollScrubber()->handle(over, inspector));
    scroll(inspector, inside, {}, {0, -240});
    EXPECT_EQ(view->playhead().frame(), 52);
}

TEST_F(ReviewScreen, PressingTheFilmstripShowsTheFrameUnderThePointer)
{
    open();
    auto* strip = view->findChild<FilmstripScrubber*>("filmstrip");
    const int x = strip->width() / 4;
    const std::int64_t expected = strip->frameAt(x);
    // A quarter of the way along 0 to 129 is 32.25. The margin of one frame allows for rounding to
    // whole pixels.
    EXPECT_NEAR(static_cast<double>(expected), 129 / 4.0, 1);
    QTest::mouseClick(strip, Qt::LeftButton, {}, QPoint(x, 36));
    EXPECT_EQ(view->playhead().frame(), expected);
    EXPECT_TRUE(painted(expected));
    EXPECT_EQ(frameOnScreen(), expected);

    loopOver(20, 40);
    // While looping, the strip spans just the loop, so its last column stands for frame 40 and not
    // 129.
    EXPECT_EQ(strip->range(), (FilmstripScrubber::FrameRange{20, 40}));
    QTest::mouseClick(strip, Qt::LeftButton, {}, QPoint(strip->width() - 1, 36));
    EXPECT_EQ(view->playhead().frame(), 40);
    // Switching looping off keeps the loop but gives the strip its full range back.
    press(Qt::Key_L);
    EXPECT_EQ(strip->range(), (FilmstripScrubber::FrameRange{0, 129}));
}

// 101 frames share 500 columns, just under 5 for each: columns 250 and 251 belong to frame 50 and
// 253 to frame 51. Drags beyond either side are held at 0 and 100.
TEST(FilmstripScrubber, MapsPressesAndDragsOntoTheRange)
{
    std::vector<std::int64_t> asked;
    FilmstripScrubber strip([&](std::int64_t f) { asked.push_back(f); });
    strip.resize(500, 72);
    strip.show(FilmstripScrubber::FrameRange{0, 100}, 0, {}, {});
    for (int x : {250, 251, 253})
        QTest::mousePress(&strip, Qt::LeftButton, {}, QPoint(x, 30));
    QTest::mouseMove(&strip, QPoint(-40, 30));
    QTest::mouseMove(&strip, QPoint(640, 30));
    QTest::mouseRelease(&strip, Qt::LeftButton, {}, QPoint(640, 30));
    // Three presses and two moves give five reports. Asking for the same frame twice is not
    // filtered out, and the release adds nothing.
    EXPECT_EQ(asked, (std::vector<std::int64_t>{50, 50, 51, 0, 100}));

    asked.clear();
    // A range of a single frame has no length to divide by, yet a press anywhere must still give
    // that frame.
    strip.show(FilmstripScrubber::FrameRange{7, 7}, 7, {}, {});
    QTest::mouseClick(&strip, Qt::LeftButton, {}, QPoint(400, 30));
    EXPECT_EQ(asked, (std::vector<std::int64_t>{7}));
}

// Both actions count from the frame shown last, not from the one just asked for: at 40, increase
// is held at 40 and decrease then asks for 39. At 12 the limits work the other way round.
TEST(FilmstripScrubber, StepsAsAnAdjustableElementWithinItsRange)
{
    std::vector<std::int64_t> asked;
    FilmstripScrubber strip([&](std::int64_t f) { asked.push_back(f); });
    QAccessibleInterface* element = QAccessible::queryAccessibleInterface(&strip);
    ASSERT_NE(element, nullptr);
    ASSERT_NE(element->actionInterface(), nullptr);
    const auto increase = QAccessibleActionInterface::increaseAction();
    const auto decrease = QAccessibleActionInterface::decreaseAction();
    strip.show(FilmstripScrubber::FrameRange{12, 40}, 40, {}, {});
    element->actionInterface()->doAction(increase);
    element->actionInterface()->doAction(decrease);
    strip.show(FilmstripScrubber::FrameRange{12, 40}, 12, {}, {});
    element->actionInterface()->doAction(decrease);
    element->actionInterface()->doAction(increase);
    EXPECT_EQ(asked, (std::vector<std::int64_t>{40, 39, 12, 13}));
    EXPECT_EQ(element->text(QAccessible::Name), "Filmstrip scrubber");
    // The number after "of" is the upper end of the range and not the count of its frames.
    EXPECT_EQ(element->text(QAccessible::Description), "Frame 12 of 40");
}

TEST_F(ReviewScreen, TheFilmstripShowsTheSwingsStripAndWithoutOneAPlainBand)
{
    const auto strip = settings / "filmstrip.heic";
    // Ten tiles for 130 frames, so one tile stands for thirteen frames.
    ZuruvEri::FilmstripGenerator().generate(proxy_, 10, strip);
    auto swing = ReviewScreenFixtures::swing(proxyFrames, 60, 64, 36);
    PlayerInputs inputs{swing, proxy_, strip, {}, {}, {}, {}};
    // Built directly and never shown, since loading the strip does not need the window. The inputs
    // are passed as a copy and can be changed for the second view.
    PlayerView withStrip(
        inputs, {},
        {.clock = clock, .followTimer = std::make_unique<HandTimer>(ticks), .guides = guides});
    auto* scrubber = withStrip.findChild<FilmstripScrubber*>("filmstrip");
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return scrubber->hasPicture(); }, ScreenTest::hangMilliseconds));
    // Ten tiles over 400 pixels are 40 each, so x = 20 is the middle of the first tile. A frame's
    // own share is about 3 pixels, which keeps the playhead clear of it.
    scrubber->resize(400, 72);
    const QImage shot = scrubber->grab().toImage();
    // The first tile is the first frame; the playhead stands in the first frame's share.
    EXPECT_EQ(frameOfColour(shot.pixelColor(20, 36)), 0);
    EXPECT_GT(frameOfColour(shot.pixelColor(398, 36)), 60); // the last of ten tiles

    inputs.filmstripURL = settings / "missing.heic";
    PlayerView without(
        inputs, {},
        {.clock = clock, .followTimer = std::make_unique<HandTimer>(ticks), .guides = guides});
    auto* plain = without.findChild<FilmstripScrubber*>("filmstrip");
    QSignalSpy loaded(plain, &FilmstripScrubber::filmstripLoaded);
    // The signal comes even when there is no file to read, which lets the test tell a strip that
    // failed to load from one still loading.
    ASSERT_TRUE(loaded.wait(ScreenTest::hangMilliseconds) || loaded.count() == 1);
    EXPECT_FALSE(plain->hasPicture());
}

// Every column of the strip shows the frame that a press on it asks for, over the whole swing
// and over loops of 2, 5 and 40 frames: the strip's picture holds one tile per frame, filled with
// the frame's colour. The playhead stands in its own frame's share, at the last frame as well,
// and a marker is drawn in its frame's share, or not at all outside the range.
TEST(FilmstripScrubber, EveryColumnShowsTheFrameThatAPressThereAsksFor)
{
    MediaFixtures::TempFolder folder;
    const auto file = folder / "filmstrip.heic";
    // One tile per frame, so that any column of the strip can be traced back to a single frame by
    // its colour.
    ZuruvEri::FilmstripGenerator().generate(makeColourProxy(proxyFrames, 60, "64x36"), proxyFrames,
                                            file);
    std::vector<std::int64_t> asked;
    FilmstripScrubber strip([&](std::int64_t f) { asked.push_back(f); });
    strip.setFilmstrip(file, proxyFrames);
    ASSERT_TRUE(QTest::qWaitFor([&] { return strip.hasPicture(); }, ScreenTest::hangMilliseconds));

    const std::vector<std::int64_t> markers = {12, 90};
    // The widths cover shares that do not divide evenly, such as 5 frames over 398 columns, exact
    // ones such as 7 frames over 21, and 130 frames over 100 columns, where some frames get no
    // column at all.
    const struct {
        FilmstripScrubber::FrameRange range;
        int width;
    } cases[] = {{{0, proxyFrames - 1}, 400},
                 {{60, 61}, 400},
                 {{60, 64}, 398},
                 {{20, 59}, 400},
                 {{60, 66}, 21},
                 {{0, proxyFrames - 1}, 100}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.range.lowerBound << "..." << c.range.upperBound << " over " << c.width);
        strip.resize(c.width, 72);
        const auto shotAt = [&](std::int64_t frame, std::vector<std::int64_t> lines) {
            strip.show(c.range, frame, std::move(lines), {});
            return strip.grab().toImage();
        };
        // Two shots with the playhead at opposite ends, so that a column covered in one of them
        // can be read in the other.
        const QImage atFirst = shotAt(c.range.lowerBound, {});
        const QImage atLast = shotAt(c.range.upperBound, {});
        const QImage marked = shotAt(c.range.lowerBound, markers);
        // Confirms that one pixel of the shot is one column of the widget; the x values below are
        // used for both.
        ASSERT_EQ(atFirst.width(), c.width);

        std::vector<std::int64_t> pressed;
        // Builds the map from column to frame out of real presses. The drawing is then judged
        // against what the strip does, not against a formula repeated here.
        for (int x = 0; x < c.width; ++x) {
            asked.clear();
            QTest::mouseClick(&strip, Qt::LeftButton, {}, QPoint(x, 36));
            ASSERT_FALSE(asked.empty()) << x;
            pressed.push_back(asked.front());
            // Where the playhead covers the picture in one shot, it does not in the other.
            std::int64_t shown = frameOfColour(atFirst.pixelColor(x, 36));
            // A negative frame means that the colour belongs to no frame, as under the playhead.
            if (shown < 0)
                shown = frameOfColour(atLast.pixelColor(x, 36));
            EXPECT_EQ(shown, pressed.back()) << "column " << x;
        }

        // The playhead: white, and only in the columns of its own frame.
        const auto whiteColumns = [&](const QImage& shot) {
            // Turns the white columns into the frames they stand for, so the check works for any
            // width of the playhead.
            std::vector<std::int64_t> frames;
            for (int x = 0; x < c.width; ++x)
                if (shot.pixelColor(x, 36) == Qt::white)
                    frames.push_back(pressed[static_cast<std::size_t>(x)]);
            return frames;
        };
        for (const auto& [shot, frame] :
             {std::pair{&atFirst, c.range.lowerBound}, std::pair{&atLast, c.range.upperBound}}) {
            const auto white = whiteColumns(*shot);
            EXPECT_FALSE(white.empty()) << "no playhead at " << frame;
            for (const std::int64_t f : white)
                EXPECT_EQ(f, frame) << "the playhead at " << frame << " stands on " << f;
        }

        // Yellow only in the columns of a marker's frame inside the range, and there.
        std::set<std::int64_t> yellow;
        for (int x = 0; x < c.width; ++x)
            if (marked.pixelColor(x, 36) == OverlayKit::SystemColors::yellow())
                yellow.insert(pressed[static_cast<std::size_t>(x)]);
        // A marker is expected if it lies in the range and at least one column stands for its
        // frame. With 130 frames over 100 columns, at least 30 frames have no column and cannot be
        // drawn.
        std::set<std::int64_t> inRange;
        for (const std::int64_t m : markers)
            if (c.range.contains(m) &&
                std::find(pressed.begin(), pressed.end(), m) != pressed.end())
                inRange.insert(m);
        EXPECT_EQ(yellow, inRange);
    }
}

// The arrows step the screen only while the keys reach it: a focused slider (Width, Ghost
// opacity), picker or list keeps them and moves itself.
TEST_F(ReviewScreen, ArrowKeysStayWithTheFocusedSliderPickerOrList)
{
    open();
    view->seek(30);
    press(Qt::Key_K); // a pinned still, selected in the shape section below
    auto* shape = new AnnotationShapeSection({});
    view->inspector()->addSection(shape);
    // The still just pinned is the last live annotation, and selecting it brings up the controls
    // used below.
    shape->show(view->liveAnnotations(), view->liveAnnotations().back().id, 30);
    auto* list = new QListWidget;
    list->addItems({"First", "Second"});
    list->setCurrentRow(0);
    view->inspector()->addSection(list);

    auto* width = shape->findChild<QSlider*>("width");
    auto* opacity = shape->findChild<QSlider*>("ghostOpacity");
    auto* visibleOn = shape->findChild<QComboBox*>("visibleOn");
    // The same keys go to each control in turn, and the playhead must stay on 30 for all of them.
    for (QWidget* control : std::initializer_list<QWidget*>{width, opacity, visibleOn, list}) {
        SCOPED_TRACE(control->objectName().toStdString());
        control->setFocus();
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return control->hasFocus(); }, ScreenTest::hangMilliseconds));
        // The sum serves both sliders: only the focused one moves, and either of them raises the
        // total.
        const int before = width->value() + opacity->value();
        QTest::keyClick(control, Qt::Key_Right);
        QTest::keyClick(control, Qt::Key_Right, Qt::ShiftModifier);
        EXPECT_EQ(view->playhead().frame(), 30);
        if (control == width || control == opacity) {
            EXPECT_GT(width->value() + opacity->value(), before) << "the slider moved";
        }
    }

    // Gives the keys back to the screen to show that they were held by the focus and not switched
    // off: 30 to 31, then back ten to 21.
    view->setFocus();
    press(Qt::Key_Right);
    EXPECT_EQ(view->playhead().frame(), 31);
    press(Qt::Key_Left, Qt::ShiftModifier);
    EXPECT_EQ(view->playhead().frame(), 21);
}

TEST_F(ReviewScreen, KeysTypedIntoATextFieldFireNoShortcut)
{
    open();
    auto* field = new QLineEdit;
    field->setObjectName("markerLabel");
    view->inspector()->addSection(field);
    view->seek(30);
    field->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return field->hasFocus(); }, ScreenTest::hangMilliseconds));
    // Each of these characters is also a key of the screen: loop start, loop end, play, pin, jump
    // to marker and the shortcuts sheet.
    QTest::keyClicks(field, "io k1?");
    for (Qt::Key key : {Qt::Key_Left, Qt::Key_Right, Qt::Key_Escape, Qt::Key_BracketRight})
        QTest::keyClick(field, key);
    QTest::keyClick(field, Qt::Key_Left, Qt::ShiftModifier);
    QTest::keyClick(field, Qt::Key_E, Qt::ControlModifier);
    // Only the first six characters are compared, because the bracket key is ordinary text to the
    // field and is added after them.
    EXPECT_EQ(field->text().left(6), "io k1?");
    EXPECT_EQ(view->playhead().frame(), 30);
    // One check per shortcut that could have slipped through: loop start, pinning, the sheet,
    // playing and exporting.
    EXPECT_FALSE(view->playhead().loopIn());
    EXPECT_TRUE(commits.empty());
    EXPECT_FALSE(view->showsShortcuts());
    EXPECT_FALSE(view->isPlaying());
    EXPECT_EQ(exports, 0);

    // With the focus back on the screen the same keys act.
    view->setFocus();
    press(Qt::Key_I);
    EXPECT_EQ(view->playhead().loopIn(), 30);
}

namespace {

/// An inspector section with a button in a row of its own and, next in the tab order, a text
/// field holding a value.
class ButtonThenFieldSection : public PanelSection {
public:
    ButtonThenFieldSection() : PanelSection("Section")
    {
        // The button sits in a row widget of its own, so the row can be retired while the field
        // stays in place.
        row = new QWidget(this);
        auto* line = new QHBoxLayout(row);
        button = new QPushButton("Read again", row);
        line->addWidget(button);
        body()->addWidget(row);
        field = new QLineEdit("152.3", this);
        body()->addWidget(field);
    }
    QWidget* row = nullptr;
    QPushButton* button = nullptr;
    QLineEdit* field = nullptr;
};

} // namespace

// A focused control that goes away (hidden, its row retired, disabled, or its whole panel
// hidden) hands the focus to its panel, or to the screen when the panel goes too: never on to
// the next field, which would take the screen's Space and hold it as its value.
TEST_F(ReviewScreen, AFocusedControlThatGoesAwayLeavesTheFocusOutOfTextFields)
{
    const struct {
        const char* name;
        std::function<void(ButtonThenFieldSection&)> goAway;
        // Tells where the focus should end: on the section if it is still there, otherwise on the
        // screen.
        bool panelStays;
    } cases[] = {
        {"hidden", [](ButtonThenFieldSection& s) { s.button->hide(); }, true},
        {"its row retired", [](ButtonThenFieldSection& s) { retireRow(s.row); }, true},
        {"disabled", [](ButtonThenFieldSection& s) { s.button->setEnabled(false); }, true},
        {"its panel hidden", [](ButtonThenFieldSection& s) { s.hide(); }, false},
    };
    open();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto* section = new ButtonThenFieldSection;
        view->inspector()->insertSection(0, section);
        // Lets the new section be laid out and shown, as a widget that is not yet visible cannot
        // take the focus at once.
        QApplication::processEvents();
        section->button->setFocus();
        ASSERT_TRUE(section->button->hasFocus());
        // Lists every widget the focus visits on the way, since looking at the final one would
        // miss a field it merely passed through.
        std::vector<QWidget*> focused;
        auto watch = QObject::connect(qApp, &QApplication::focusChanged,
                                      [&](QWidget*, QWidget* now) { focused.push_back(now); });

        c.goAway(*section);
        QWidget* shelter = c.panelStays ? static_cast<QWidget*>(section) : view.get();
        EXPECT_EQ(QApplication::focusWidget(), shelter);
        // A field the focus only passed through would select its text, ready to be typed over.
        EXPECT_EQ(std::count(focused.begin(), focused.end(), section->field), 0);
        // Sent to whatever has the focus. A plain section does not use Space, so the key travels
        // up through its parents to the screen.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        EXPECT_TRUE(view->isPlaying()) << "Space reached the screen";
        EXPECT_EQ(section->field->text(), "152.3");
        // Pauses again, so that the next case starts from a stopped player and its Space means
        // play.
        press(Qt::Key_Space);
        // The handler refers to a vector that ends with this pass of the loop, and deleting the
        // section could move the focus once more, so it is disconnected first.
        QObject::disconnect(watch);
        delete section;
    }
}

TEST_F(ReviewScreen, TheQuestionMarkOpensTheShortcutsWhichCloseOnReturnAndEscape)
{
    open();
    // Gives Escape something to clear, so that the last check can notice a key which went through
    // the sheet to the screen.
    loopOver(10, 20);
    // The question mark must open the sheet whether or not Shift is reported with it.
    for (auto [modifiers, closeKey] : {std::pair{Qt::ShiftModifier, Qt::Key_Return},
                                       std::pair{Qt::NoModifier, Qt::Key_Escape}}) {
        press(Qt::Key_Question, modifiers);
        ASSERT_TRUE(view->showsShortcuts());
        KeyboardShortcutsOverlay* sheet = view->shortcutsSheet();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
        QTest::keyClick(sheet, closeKey);
        EXPECT_FALSE(view->showsShortcuts());
        // The window under the sheet is active again, as a window manager makes it.
        view->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    }
    // Escape closed the sheet only; the loop under it stays.
    EXPECT_TRUE(view->playhead().loop());
}

TEST_F(ReviewScreen, EscapeLeavesTheToolFirstAndThenClearsTheLoop)
{
    open();
    loopOver(10, 20);
    view->setTool(AnnotationTool::line);
    // One press undoes one thing. The tool goes back to select and the loop has to wait for the
    // second press.
    press(Qt::Key_Escape);
    EXPECT_EQ(view->tool(), AnnotationTool::select);
    EXPECT_TRUE(view->playhead().loop());
    press(Qt::Key_Escape);
    EXPECT_FALSE(view->playhead().loop());
    // The marked start goes along with the loop, so a later end mark cannot join up with a
    // forgotten start.
    EXPECT_FALSE(view->playhead().loopIn());
    EXPECT_FALSE(view->playhead().isLooping());
}

TEST_F(ReviewScreen, PinningTheFrameReportsTheListWithAGhostOfIt)
{
    open();
    view->seek(57);
    press(Qt::Key_K);
    ASSERT_EQ(commits.size(), 1U);
    ASSERT_EQ(commits[0].size(), 1U);
    const auto& still = commits[0][0];
    EXPECT_EQ(still.kind, SwingModel::Annotation::Kind::pinnedStill);
    EXPECT_EQ(still.sourceFrame, 57);
    // The same 40% that ghostShows() expects in the painted mix.
    EXPECT_DOUBLE_EQ(still.opacity, 0.4);
    EXPECT_EQ(still.binding, SwingModel::Annotation::Binding::all());
    // A pinned still covers the picture and has no points. It must pass validation without them.
    EXPECT_TRUE(still.points.empty());
    EXPECT_NO_THROW(still.validate());
    // What the screen shows and what it reported are the same list.
    EXPECT_EQ(view->liveAnnotations(), commits[0]);
}

TEST_F(ReviewScreen, DigitsJumpToMarkersWithoutPausingAndCtrlEExports)
{
    open(swing(proxyFrames, 60, 64, 36), {marker(5), marker(17), marker(33)});
    // There are three markers, so 4 has no target and the playhead stays where it is.
    press(Qt::Key_4);
    EXPECT_EQ(view->playhead().frame(), 0);
    view->setMarkers({marker(5), marker(17), marker(33), marker(90)});
    press(Qt::Key_Space);
    // Jumping to a marker moves the playhead and leaves playback running, unlike requestSeek(),
    // which pauses.
    press(Qt::Key_4);
    EXPECT_EQ(view->playhead().frame(), 90);
    EXPECT_TRUE(view->isPlaying());
    press(Qt::Key_2);
    EXPECT_EQ(view->playhead().frame(), 17);

    // No tick has passed since the jump, so the marker lands exactly on 17 even though the screen
    // is playing.
    press(Qt::Key_M);
    EXPECT_EQ(markersAdded, (std::vector<std::int64_t>{17}));
    press(Qt::Key_E, Qt::ControlModifier);
    // The key and the menu action both lead to the same callback, one call each.
    view->findChild<QAction*>("exportAction")->trigger();
    EXPECT_EQ(exports, 2);
}

TEST_F(ReviewScreen, TheLoopControlsFollowTheLoop)
{
    open();
    auto* loop = view->findChild<QToolButton*>("loopButton");
    auto* clear = view->findChild<QPushButton*>("clearLoopButton");
    EXPECT_FALSE(loop->isEnabled());
    EXPECT_FALSE(clear->isEnabled());
    EXPECT_EQ(loop->accessibleDescription(), "No loop set");
    // Without a loop there is nothing to switch on, so the key does nothing.
    press(Qt::Key_L);
    EXPECT_FALSE(view->playhead().isLooping());

    // The end is set before the start here; the loop forms once both exist, in either order.
    view->seek(40);
    press(Qt::Key_O);
    view->seek(12);
    press(Qt::Key_I);
    EXPECT_TRUE(loop->isEnabled());
    EXPECT_EQ(loop->accessibleDescription(), "Loop 12 to 40, off");
    EXPECT_EQ(loop->property("symbol").toString(), "repeat.circle");
    // The button does what L does: it turns looping on and leaves the loop's ends alone.
    QTest::mouseClick(loop, Qt::LeftButton);
    EXPECT_EQ(loop->accessibleDescription(), "Loop 12 to 40, on");
    EXPECT_EQ(loop->property("symbol").toString(), "repeat.circle.fill");
    QTest::mouseClick(clear, Qt::LeftButton);
    EXPECT_FALSE(view->playhead().loop());
    EXPECT_FALSE(loop->isEnabled());
}

TEST_F(ReviewScreen, TheSpeedPickerAndTheBracketsMoveAlongTheLadder)
{
    open();
    auto* half = view->findChild<QPushButton*>("speed 1/2");
    QTest::mouseClick(half, Qt::LeftButton);
    EXPECT_EQ(view->playhead().speed(), PlaybackSpeed::half);
    // Half to sixteenth takes three steps. The two extra presses must stay on the lowest speed and
    // not wrap round.
    for (int i = 0; i < 5; ++i)
        press(Qt::Key_BracketLeft);
    EXPECT_EQ(view->playhead().speed(), PlaybackSpeed::sixteenth);
    EXPECT_TRUE(view->findChild<QPushButton*>("speed 1/16")->isChecked());
    press(Qt::Key_BracketRight);
    // The key moves the picker too, so the buttons follow the playhead's speed and not just their
    // own clicks.
    EXPECT_TRUE(view->findChild<QPushButton*>("speed 1/8")->isChecked());
}

TEST_F(ReviewScreen, ASeekRequestWhilePlayingPausesThere)
{
    open();
    press(Qt::Key_Space);
    // A seek asked for from outside the player stops playback, so the requested frame stays on the
    // screen.
    view->requestSeek(12);
    EXPECT_FALSE(view->isPlaying());
    EXPECT_EQ(view->playhead().frame(), 12);
    EXPECT_TRUE(painted(12));
}

TEST_F(ReviewScreen, HidingTheInspectorWidensTheVideo)
{
    open();
    const int before = view->videoSurface()->width();
    auto* toggle = view->findChild<QAction*>("inspectorAction");
    EXPECT_EQ(toggle->text(), "Hide inspector");
    toggle->trigger();
    // The new layout is applied when its events are handled, so the widths are compared after
    // this.
    QApplication::processEvents();
    EXPECT_FALSE(view->inspector()->isVisible());
    EXPECT_EQ(toggle->text(), "Show inspector");
    // The video gains at least the whole column; a gap between the two may add more.
    EXPECT_GE(view->videoSurface()->width(), before + PanelColumn::columnWidth);
}

TEST_F(ReviewScreen, GuidesStartFromTheViewsPresetAndRememberAnEmptyChoice)
{
    open();
    EXPECT_EQ(view->visibleGuides(),
              (std::set<GuideLayer>{GuideLayer::shoulders, GuideLayer::hips, GuideLayer::coreBox}));
    // An empty set is a choice of its own. It has to come back as empty on the next opening and
    // not be taken for "nothing stored", which would bring the preset back.
    view->setVisibleGuides({});
    EXPECT_TRUE(view->guideMarks().empty());
    // The new screen gets the same settings object, so what it starts with comes from there and
    // not from the old view.
    view.reset();
    open();
    EXPECT_TRUE(view->visibleGuides().empty());
}

// A guide choice the settings file does not take still holds on the screen, and is said to be
// unsaved rather than passed off as remembered.
TEST_F(ReviewScreen, AGuideChoiceThatCannotBeStoredIsSaidToBeUnsaved)
{
    // A plain file takes the folder's place, so defaults.json cannot be created beneath it. This
    // has to be set up before open(), which hands the settings to the screen.
    std::ofstream(settings / "config") << "a file where the settings folder belongs";
    guides = std::make_shared<Persistence::GuidePreferences>(
        std::make_shared<Persistence::UserDefaults>(settings / "config" / "defaults.json"));
    open();
    view->setVisibleGuides({GuideLayer::spine});
    EXPECT_EQ(view->visibleGuides(), std::set<GuideLayer>{GuideLayer::spine});
    // The failure is reported once, while the choice itself has already taken effect on the
    // screen.
    ASSERT_EQ(notSaved.size(), 1u);
    EXPECT_TRUE(notSaved[0].starts_with("Could not save that setting: ")) << notSaved[0];
    view->setVisibleGuides({GuideLayer::spine}); // no change, nothing written or said
    EXPECT_EQ(notSaved.size(), 1u);
}

TEST_F(ReviewScreen, ANarrowBarPutsTheReadoutOnASecondRow)
{
    open();
    auto* bar = view->findChild<TransportBar*>("transportBar");
    const auto readoutBelowControls = [&] {
        // Stands for the bottom of the row of controls. The button's position is mapped to the bar
        // because its geometry is relative to its direct parent.
        const int controlsBottom =
            bar->findChild<QToolButton*>("playPauseButton")->mapTo(bar, QPoint(0, 0)).y() +
            bar->findChild<QToolButton*>("playPauseButton")->height();
        return readout()->geometry().top() >= controlsBottom;
    };
    // The wide case comes first, so the test also sees the bar change from one row to two when the
    // window shrinks.
    view->resize(1400, 560);
    QApplication::processEvents();
    EXPECT_FALSE(bar->isTwoRows());
    EXPECT_FALSE(readoutBelowControls());
    view->resize(900, 560); // the inspector leaves the bar about 640 points
    QApplication::processEvents();
    EXPECT_TRUE(bar->isTwoRows());
    EXPECT_TRUE(readoutBelowControls());
    EXPECT_GT(readout()->geometry().right(), bar->width() - 20); // at the trailing edge
}
