/*
 * Tests the screen that plays two swings against each other, side by side or with one laid over
 * the other as a ghost. Helpers build the sides from key positions, a made-up torso and, where
 * pixels matter, generated movies whose colours tell the frame number. The playhead counts frames
 * of the left swing, and the right frame is derived from it, either through the shared key
 * positions or frame for frame. Painting runs behind these numbers, so tests that look at pixels
 * first wait until the painted frames match the requested ones. The rest cover stepping,
 * registration at the hips, captions and closing.
 */
#include "ReviewScreenFixtures.h"
#include "ReviewUI/ComparisonView.h"
#include "ScreenTestSupport.h"
#include "WidgetTestEnvironment.h"

#include "MediaFixtures.h"

#include "OverlayKit/VideoMapping.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using AnalysisCore::PPosition;
using AnalysisCore::PPositionName;
using ReviewUI::ComparisonSide;
using ReviewUI::ComparisonView;
using SwingModel::PoseJointName;

// Returns all ten positions in order, with the ones not in the map marked as missing rather than
// left out. The cast needs the names to be numbered 0 to 9. A map of p4 at 60 gives one found
// entry and nine missing.
std::vector<PPosition> positions(const std::map<PPositionName, std::int64_t>& frames)
{
    std::vector<PPosition> out;
    for (int i = 0; i < 10; ++i) {
        const auto name = static_cast<PPositionName>(i);
        const auto found = frames.find(name);
        out.push_back(found != frames.end()
                          ? PPosition::found(name, found->second)
                          : PPosition::missing(name, PPosition::Reason::notFoundInThisSwing));
    }
    return out;
}

/// A torso standing with its hips at `hips` on every frame up to `frames`.
SwingModel::PoseTrack torso(std::int64_t frames, SwingModel::NormalizedPoint hips,
                            double hipConfidence = 0.9)
{
    SwingModel::PoseTrack track{"S", {}, "test", frames};
    for (std::int64_t f = 0; f < frames; ++f) {
        SwingModel::PoseFrame pose{f, {}};
        // The hips lie 0.05 either side of the given point, so their midpoint is that point, which
        // the registration tests rely on. The shoulders are 0.25 higher, as y grows downwards. The
        // confidence argument reaches the hips alone, so a test can weaken them and leave the
        // shoulders strong.
        pose.joints[PoseJointName::leftHip] = {{hips.x + 0.05, hips.y}, hipConfidence};
        pose.joints[PoseJointName::rightHip] = {{hips.x - 0.05, hips.y}, hipConfidence};
        pose.joints[PoseJointName::leftShoulder] = {{hips.x + 0.06, hips.y - 0.25}, 0.9};
        pose.joints[PoseJointName::rightShoulder] = {{hips.x - 0.06, hips.y - 0.25}, 0.9};
        track.frames.push_back(pose);
    }
    return track;
}

// The defaults make a side with no key positions, no movie and no pose, which is enough for tests
// that look just at frame numbers, labels and buttons.
ComparisonSide side(std::string id, std::int64_t frames, std::vector<PPosition> at = {},
                    std::filesystem::path url = {}, double aspect = 16.0 / 9.0,
                    std::optional<SwingModel::PoseTrack> pose = std::nullopt)
{
    return {std::move(id),  "Swing 1",       "Range · 7 iron",
            std::move(url), frames,          *SwingModel::FrameDuration::make(1, 60),
            aspect,         std::move(pose), std::move(at)};
}

/// A screen of two sides, its closing counted.
struct Screen {
    int closes = 0;
    // Destroyed before the counter above it, which its closing callback writes to.
    std::unique_ptr<ComparisonView> view;
    Screen(ComparisonSide left, ComparisonSide right)
    {
        view = std::make_unique<ComparisonView>(std::move(left), std::move(right),
                                                [this] { ++closes; });
        // A fixed size keeps the layout the same from test to test; the caption test checks that
        // the width is still 1000.
        view->resize(1000, 700);
        view->show();
    }
    // A wrong name is reported in the test's output here, which explains the crash that follows
    // when a caller uses the null pointer.
    template <class W> W* find(const QString& name) const
    {
        auto* w = view->findChild<W*>(name);
        EXPECT_NE(w, nullptr) << name.toStdString();
        return w;
    }
    QString text(const char* name) const { return find<QLabel>(name)->text(); }
    void press(Qt::Key key, int times = 1, Qt::KeyboardModifiers modifiers = {}) const
    {
        for (int i = 0; i < times; ++i)
            QTest::keyClick(view.get(), key, modifiers);
    }
};

// Left and right agree on p1, p4, p7 and p10. Up to p7 the right swing takes two thirds of the
// left one's frames, so left 150 goes with right 100 and left 300 with right 200; from p7 to p10,
// 50 left frames go with 30 right ones.
const auto leftKeys = positions({{PPositionName::p1, 0},
                                 {PPositionName::p4, 150},
                                 {PPositionName::p7, 300},
                                 {PPositionName::p10, 350}});
const auto rightKeys = positions({{PPositionName::p1, 0},
                                  {PPositionName::p4, 100},
                                  {PPositionName::p7, 200},
                                  {PPositionName::p10, 230}});

/// The colour ffmpeg decodes for frame `n` of a movie, at its centre.
QColor ffmpegColour(const std::filesystem::path& movie, int n)
{
    // Has ffmpeg pick one frame by its number and write it as bare RGB bytes, giving a reference
    // that does not pass through the app's own decoding. The backslash keeps the comma inside the
    // expression from ending the filter.
    const std::string pixels =
        MediaFixtures::run("ffmpeg -hide_banner -loglevel error -nostdin -i " +
                           MediaFixtures::quoted(movie) + " -vf \"select=eq(n\\," +
                           std::to_string(n) + ")\" -frames:v 1 -f rawvideo -pix_fmt rgb24 -");
    // That makes pixel 272, whose three bytes begin at 816.
    const std::size_t centre = (8 * 32 + 16) * 3; // row 8 of 16, column 16 of 32
    // A plain char may be signed, and a channel of 200 would then arrive as a negative number. The
    // checked access throws if ffmpeg wrote too little.
    return QColor(static_cast<unsigned char>(pixels.at(centre)),
                  static_cast<unsigned char>(pixels.at(centre + 1)),
                  static_cast<unsigned char>(pixels.at(centre + 2)));
}

// Two decoders may round the conversion to RGB differently, so a channel may be off by 4. That is
// less than the step of 8 in luma between neighbouring frames.
bool near(const QColor& a, const QColor& b)
{
    return std::abs(a.red() - b.red()) <= 4 && std::abs(a.green() - b.green()) <= 4 &&
           std::abs(a.blue() - b.blue()) <= 4;
}

/// Numbered frames: luma 8 × (n mod 32), blue difference by n div 32 (see the App's export tests).
std::filesystem::path numbered(int frames)
{
    // The frame count is part of the name, so movies of different lengths do not share a fixture.
    return MediaFixtures::sharedFixture(
        "comparison-numbered-" + std::to_string(frames), "mov", [frames](const auto& path) {
            // Lossless coding with full colour resolution keeps the numbers readable from the
            // pixels. Frame 200 has luma 200 mod 32 = 8, times 8 = 64, and blue difference 128 + 6
            // × 16 = 224. Key frames are at most 7 apart, so a frame between them has to be
            // decoded from an earlier one.
            MediaFixtures::ffmpeg("-f lavfi -i color=black:s=32x16:r=60 -frames:v " +
                                      std::to_string(frames) +
                                      " -vf \"format=yuv444p,geq=lum='mod(N,32)*8':cb='128+floor(N/"
                                      "32)*16':cr=128\" -c:v libx264 -qp 0 -pix_fmt yuv444p -g 7",
                                  path);
        });
}

TEST(ComparisonView, ThirtyShiftRightsShowTheSameKeyPositionOnBothSides)
{
    const auto leftMovie = numbered(360);
    const auto rightMovie = numbered(240);
    Screen s(side("L", 360, leftKeys, leftMovie, 2.0), side("R", 240, rightKeys, rightMovie, 2.0));
    ASSERT_TRUE(s.view->alignment());
    // A step with shift held is 10 frames, so 30 of them reach left frame 300, which is p7 there,
    // and the mapping must answer with p7 on the right, frame 200.
    s.press(Qt::Key_Right, 30, Qt::ShiftModifier);
    EXPECT_EQ(s.view->playheadFrame(), 300);
    EXPECT_EQ(s.view->rightFrame(), 200);
    EXPECT_EQ(s.text("leftPosition"), "Impact");
    EXPECT_EQ(s.text("rightPosition"), "Impact");
    EXPECT_EQ(s.text("leftFrame"), "300");
    EXPECT_EQ(s.text("rightFrame"), "200");

    // The frame numbers change at once, but the pictures arrive later. qWait keeps the event loop
    // running so that they can be painted, and the limit of two minutes turns a hang into a failed
    // assertion below.
    QElapsedTimer waited;
    waited.start();
    while (!(s.view->paintedLeftFrame() == 300 && s.view->paintedRightFrame() == 200) &&
           waited.elapsed() < 120000)
        QTest::qWait(5);
    ASSERT_EQ(s.view->paintedLeftFrame(), 300);
    ASSERT_EQ(s.view->paintedRightFrame(), 200);
    const auto centre = [&](const char* name) {
        auto* canvas = s.find<QWidget>(name);
        return canvas->grab().toImage().pixelColor(canvas->width() / 2, canvas->height() / 2);
    };
    EXPECT_TRUE(near(centre("leftVideo"), ffmpegColour(leftMovie, 300)))
        << centre("leftVideo").name().toStdString();
    EXPECT_TRUE(near(centre("rightVideo"), ffmpegColour(rightMovie, 200)))
        << centre("rightVideo").name().toStdString();
    // Guards the comparison itself: if frames 199 and 200 looked alike, the checks above could
    // pass with the wrong frame on screen.
    EXPECT_FALSE(near(ffmpegColour(rightMovie, 199), ffmpegColour(rightMovie, 200)))
        << "neighbouring frames tell apart";
}

// A right swing whose video was cut short, its index at the front still listing every frame: a
// frame it lost is a black picture, never the last one shown.
TEST(ComparisonView, AFrameMissingFromACutVideoIsNotItsNeighbour)
{
    const auto whole = numbered(60);
    const auto cut =
        MediaFixtures::sharedFixture("comparison-numbered-60-cut", "mov", [&](const auto& path) {
            MediaFixtures::TempFolder work;
            // The faststart flag moves the index ahead of the picture data. Without it the index
            // would sit at the end and be cut away, leaving a file that cannot be opened at all.
            const auto indexFirst = MediaFixtures::ffmpeg("-i " + MediaFixtures::quoted(whole) +
                                                              " -c copy -movflags +faststart",
                                                          work / "whole.mov");
            std::filesystem::copy_file(indexFirst, path);
            // Half the bytes go, so late frames lose their data while the index still lists all
            // 60.
            std::filesystem::resize_file(path, std::filesystem::file_size(indexFirst) / 2);
        });
    Screen s(side("L", 60, {}, whole, 2.0), side("R", 60, {}, cut, 2.0));
    auto* canvas = s.find<QWidget>("rightVideo");
    // Seeks, then waits for the right side to report that frame as painted. A lost frame must be
    // reported too, or the second check below would time out before any colour is read.
    const auto shows = [&](std::int64_t frame) {
        s.view->seek(frame);
        return QTest::qWaitFor([&] { return s.view->paintedRightFrame() == frame; }, 120000);
    };
    // Above the middle of the picture, clear of any words.
    const auto colourAbove = [&] {
        const QRectF video = OverlayKit::fittedVideoRect(2.0, canvas->rect());
        return canvas->grab().toImage().pixelColor(
            QPointF(video.center().x(), video.top() + video.height() / 4).toPoint());
    };
    // An early frame comes first, to show that the kept half still plays and that black is not
    // simply what this file gives.
    ASSERT_TRUE(shows(5));
    EXPECT_TRUE(near(colourAbove(), ffmpegColour(whole, 5))) << colourAbove().name().toStdString();
    // In the whole movie frame 55 has luma (55 mod 32) × 8 = 184, far from black, so neither that
    // picture nor a close neighbour could pass for the expected one.
    ASSERT_TRUE(shows(55));
    EXPECT_EQ(colourAbove(), QColor(Qt::black)) << colourAbove().name().toStdString();
}

// Two swings of pictures large enough for Qt to split their scaling, blending and transforming
// over its shared threads, compared side by side and laid over each other, stepped, realigned
// and resized while every one of those threads is held by other work: each paint shows the
// frames asked for without the window's thread waiting for them.
TEST(ComparisonView, PaintsItsPicturesWhileQtsSharedThreadsAreAllBusy)
{
    using ReviewScreenFixtures::colourOfFrame;
    using ReviewScreenFixtures::frameOfColour;
    constexpr int frames = 12;
    const auto large = ReviewScreenFixtures::makeColourProxy(frames, 60, "640x360");
    // Made before the screen, so that even its first paint happens while the threads are taken.
    ScreenTest::HeldImageThreads held(std::chrono::seconds(60));
    // Both sides play the same movie, but p1 and p4 lie at 0 and 8 on the left and at 2 and 6 on
    // the right. The right swing therefore starts 2 frames in and moves half a frame for each left
    // one, which lets the two pictures differ.
    Screen s(side("L", frames, positions({{PPositionName::p1, 0}, {PPositionName::p4, 8}}), large,
                  16.0 / 9.0, torso(frames, {0.5, 0.6})),
             side("R", frames, positions({{PPositionName::p1, 2}, {PPositionName::p4, 6}}), large,
                  16.0 / 9.0, torso(frames, {0.4, 0.5})));
    ASSERT_TRUE(s.view->alignment());
    ASSERT_TRUE(s.view->registration());
    // A point of the left picture clear of the skeleton, and where the ghost lies over it at
    // every registration below.
    const auto colourAt = [&](const char* name) {
        auto* canvas = s.find<QWidget>(name);
        const QRectF video = OverlayKit::fittedVideoRect(16.0 / 9.0, canvas->rect());
        return canvas->grab().toImage().pixelColor(
            QPointF(video.left() + 0.3 * video.width(), video.top() + 0.4 * video.height())
                .toPoint());
    };
    // Waits for three things together: both painted frames are the ones asked for, and the
    // pictures have been fitted to the present size. Without the last, a colour could be read from
    // a picture scaled for an earlier layout.
    const auto painted = [&] {
        return QTest::qWaitFor(
            [&] {
                return s.view->paintedLeftFrame() == s.view->playheadFrame() &&
                       s.view->paintedRightFrame() == s.view->rightFrame() &&
                       s.view->paintedAsFitted();
            },
            ScreenTest::hangMilliseconds);
    };
    // Turns the colour seen back into a frame number, so a failure names the frame that was shown.
    // A failed assertion here leaves the lambda, not the test.
    const auto sideBySideShows = [&] {
        ASSERT_TRUE(painted()) << s.view->playheadFrame();
        EXPECT_EQ(frameOfColour(colourAt("leftVideo")), s.view->playheadFrame());
        EXPECT_EQ(frameOfColour(colourAt("rightVideo")), s.view->rightFrame());
    };
    // The ghost at half strength over the left picture.
    const auto overlayShows = [&] {
        ASSERT_TRUE(painted()) << s.view->playheadFrame();
        const QColor below = colourOfFrame(s.view->playheadFrame());
        const QColor ghost = colourOfFrame(s.view->rightFrame());
        // At half strength a channel should be the mean of the two pictures: 40 below and 100 in
        // the ghost give 70, within 3. This hides the colour comparison of the same name for the
        // rest of the lambda.
        const auto near = [](int shown, int a, int b) {
            return std::abs(shown - (a + b) / 2.0) < 3;
        };
        const QColor shown = colourAt("overlayVideo");
        EXPECT_TRUE(near(shown.red(), below.red(), ghost.red()) &&
                    near(shown.green(), below.green(), ghost.green()) &&
                    near(shown.blue(), below.blue(), ghost.blue()))
            << shown.name().toStdString() << " for frames " << s.view->playheadFrame() << " and "
            << s.view->rightFrame();
    };

    sideBySideShows();
    s.press(Qt::Key_Right, 3);
    // Left frame 3 maps to 2 + 3 × 0.5 = 3.5 on the right. It must not come out as 3, or the next
    // check could not tell the two sides apart.
    ASSERT_NE(s.view->rightFrame(), s.view->playheadFrame());
    sideBySideShows();

    QTest::mouseClick(s.find<QPushButton>("overlayButton"), Qt::LeftButton);
    overlayShows();
    s.press(Qt::Key_Right, 2);
    overlayShows();
    // Scaling and the changes after it force new ghost pictures to be prepared, each while the
    // threads are still held.
    s.find<QSlider>("ghostScale")->setValue(80);
    overlayShows();
    // Without alignment the right side follows frame for frame, so both layers now show frame 5
    // and their mix is that frame's own colour.
    s.find<QCheckBox>("alignSwitch")->setChecked(false);
    overlayShows();
    s.view->resize(1300, 800);
    // Lets the resize reach the canvas before its rectangle is used to choose the sampled point.
    QApplication::processEvents();
    overlayShows();

    QTest::mouseClick(s.find<QPushButton>("sideBySideButton"), Qt::LeftButton);
    s.press(Qt::Key_Left);
    sideBySideShows();
    EXPECT_TRUE(held.release()) << "a paint waited for Qt's shared threads";
}

TEST(ComparisonView, StepsAndJumpsStayInsideTheLeftSwing)
{
    // The right swing is 232 frames long and its p10 is at 230, which leaves a single frame after
    // the last anchor for the mapping to run past.
    Screen s(side("L", 360, leftKeys), side("R", 232, rightKeys));
    s.press(Qt::Key_Left);
    EXPECT_EQ(s.view->playheadFrame(), 0) << "stepping back at 0 stays";
    // Ten frames on from 357 would be 367, so the step has to stop at 359, the last left frame.
    // That is 9 frames after the left p10, and the right side stops at 231.
    s.view->seek(357);
    s.press(Qt::Key_Right, 1, Qt::ShiftModifier);
    EXPECT_EQ(s.view->playheadFrame(), 359);
    EXPECT_EQ(s.view->rightFrame(), 231) << "a mapped frame past the right end shows its last";
    QTest::mouseClick(s.find<QPushButton>("backwardFrame"), Qt::LeftButton);
    EXPECT_EQ(s.view->playheadFrame(), 358);
    s.press(Qt::Key_Left, 1, Qt::ShiftModifier | Qt::ControlModifier);
    EXPECT_EQ(s.view->playheadFrame(), 348) << "only shift is looked at";

    // The slider holds the focus and the arrows still step the comparison.
    auto* slider = s.find<QSlider>("frameSlider");
    slider->setFocus();
    // The key goes to the slider itself, which would normally act on it. Moving from 348 to
    // exactly 349 shows that the step is taken once, not by both the slider and the screen.
    QTest::keyClick(slider, Qt::Key_Right);
    EXPECT_EQ(s.view->playheadFrame(), 349);
    slider->setValue(20);
    EXPECT_EQ(s.view->playheadFrame(), 20);

    // Buttons are offered for the positions found in both swings, in swing order.
    std::vector<std::string> buttons;
    for (const auto name : s.view->anchorButtons())
        buttons.emplace_back(SwingModel::rawValue(name));
    EXPECT_EQ(buttons, (std::vector<std::string>{"p1", "p4", "p7", "p10"}));
    QTest::mouseClick(s.find<QPushButton>("anchorP4"), Qt::LeftButton);
    EXPECT_EQ(s.view->playheadFrame(), 150);
    EXPECT_EQ(s.view->rightFrame(), 100);
    EXPECT_EQ(s.text("leftPosition"), "Top of backswing");

    // A swing of one frame still gets a slider maximum of 1, though frame 0 is all there is.
    // Neither the arrow key nor the slider's far end may move the playhead there.
    Screen one(side("L", 1), side("R", 10));
    EXPECT_EQ(one.find<QSlider>("frameSlider")->maximum(), 1);
    one.press(Qt::Key_Right);
    one.find<QSlider>("frameSlider")->setValue(1);
    EXPECT_EQ(one.view->playheadFrame(), 0);
}

TEST(ComparisonView, WithoutAlignmentTheRightSwingFollowsFrameForFrameToItsEnd)
{
    // The swings share p4 alone, and one common position is not enough to align them.
    Screen s(side("L", 360, leftKeys), side("R", 100, positions({{PPositionName::p4, 60}})));
    EXPECT_FALSE(s.view->alignment());
    EXPECT_TRUE(s.find<QWidget>("notAligned")->isVisible());
    EXPECT_FALSE(s.find<QCheckBox>("alignSwitch")->isVisible());
    EXPECT_EQ(s.text("notAlignedText"), "Not enough swing positions in common to align these");
    EXPECT_EQ(s.view->anchorButtons().size(), 4u) << "the left swing's positions";
    s.view->seek(40);
    EXPECT_EQ(s.view->rightFrame(), 40);
    // Frame 300 has no partner among the right swing's 100 frames, so it is held at 99.
    s.view->seek(300);
    EXPECT_EQ(s.view->rightFrame(), 99) << "never past the right swing's last frame";
    EXPECT_EQ(s.text("rightFrame"), "99");

    // Aligned swings follow the mapping until the switch is turned off.
    Screen a(side("L", 360, leftKeys), side("R", 240, rightKeys));
    // Left 225 is halfway from p4 at 150 to p7 at 300, so the right side is halfway from 100 to
    // 200.
    a.view->seek(225);
    EXPECT_EQ(a.view->rightFrame(), 150);
    // Turning the switch off takes effect at once, without another seek. The right swing has 240
    // frames, so 225 is reached without being held back.
    a.find<QCheckBox>("alignSwitch")->setChecked(false);
    EXPECT_EQ(a.view->rightFrame(), 225);
    EXPECT_EQ(a.text("rightFrame"), "225");
}

TEST(ComparisonView, TheGhostIsRegisteredAtTheHipsOfTheFirstSharedAnchor)
{
    const auto sharedP1 = [](std::map<PPositionName, std::int64_t> f) { return positions(f); };
    Screen s(side("L", 100, sharedP1({{PPositionName::p1, 10}, {PPositionName::p4, 50}}), {},
                  16.0 / 9.0, torso(100, {0.5, 0.6})),
             side("R", 100, sharedP1({{PPositionName::p1, 20}, {PPositionName::p4, 70}}), {},
                  16.0 / 9.0, torso(100, {0.4, 0.5})));
    auto registration = s.view->registration();
    ASSERT_TRUE(registration);
    EXPECT_DOUBLE_EQ(registration->scale, 1.0);
    // The offset is the left hips minus the right hips, as fractions of the picture: 0.5 − 0.4
    // across and 0.6 − 0.5 down. These differences are not exact in binary, hence the tolerance.
    EXPECT_NEAR(registration->dx, 0.1, 1e-9);
    EXPECT_NEAR(registration->dy, 0.1, 1e-9);

    // The slider counts in percent, and its value takes the place of the scale of 1.0 seen before.
    s.find<QSlider>("ghostScale")->setValue(75);
    EXPECT_EQ(s.view->registration()->scale, 0.75);
    EXPECT_EQ(s.text("ghostScaleText"), "75%");
    EXPECT_NE(s.find<QSlider>("ghostScale")->toolTip().indexOf("same place. 75%"), -1);
    const auto before = s.view->registration();
    s.view->seek(80);
    EXPECT_EQ(s.view->registration(), before) << "the playhead does not move the registration";

    // With registration off there is nothing to line up, so the transform just moves the ghost to
    // the video rectangle's corner at (10, 20).
    s.find<QCheckBox>("registerSwitch")->setChecked(false);
    EXPECT_FALSE(s.view->registration());
    EXPECT_EQ(s.view->ghostTransform(QRectF(10, 20, 160, 90)), QTransform::fromTranslate(10, 20))
        << "unregistered, the ghost is drawn unscaled in its own place";

    // Weak hips give no registration.
    Screen weak(side("L", 100, sharedP1({{PPositionName::p1, 10}, {PPositionName::p4, 50}}), {},
                     16.0 / 9.0, torso(100, {0.5, 0.6}, 0.4)),
                side("R", 100, sharedP1({{PPositionName::p1, 20}, {PPositionName::p4, 70}}), {},
                     16.0 / 9.0, torso(100, {0.4, 0.5})));
    EXPECT_FALSE(weak.view->registration());

    // The slider runs from 15 to 85, so neither the ghost nor the picture under it can be faded
    // out completely.
    auto* opacity = s.find<QSlider>("ghostOpacity");
    opacity->setValue(0);
    EXPECT_EQ(opacity->value(), 15);
    opacity->setValue(100);
    EXPECT_EQ(opacity->value(), 85);
}

TEST(ComparisonView, HipsMeetWhenTheTwoSwingsWereFilmedAtDifferentAspectRatios)
{
    const auto keys = positions({{PPositionName::p1, 10}, {PPositionName::p4, 50}});
    // A portrait right swing letterboxed inside a landscape left one.
    Screen s(side("L", 100, keys, {}, 16.0 / 9.0, torso(100, {0.5, 0.6})),
             side("R", 100, keys, {}, 9.0 / 16.0, torso(100, {0.4, 0.5})));
    // At a scale other than 1 the hips meet just when the offset allows for the scaling, so a
    // transform that merely added the distance between them would miss.
    s.find<QSlider>("ghostScale")->setValue(120);
    const QRectF video(0, 0, 1600, 900);
    // The portrait picture is 900 × 9/16 = 506.25 wide and starts at 546.875. Its hips at 0.4 are
    // therefore at x = 749.375, y = 450, and must land on the left swing's at (800, 540).
    const QRectF portrait((1600 - 900 * 9.0 / 16.0) / 2, 0, 900 * 9.0 / 16.0, 900);
    const QPointF ghostHip(portrait.left() + 0.4 * portrait.width(), 0.5 * portrait.height());
    const QPointF referenceHip(0.5 * video.width(), 0.6 * video.height());
    const QPointF mapped = s.view->ghostTransform(video).map(ghostHip);
    EXPECT_NEAR(mapped.x(), referenceHip.x(), 1e-6);
    EXPECT_NEAR(mapped.y(), referenceHip.y(), 1e-6);
}

TEST(ComparisonView, TheSkeletonSwitchAndTheLayoutChangeOnlyWhatIsDrawn)
{
    Screen s(side("L", 100, {}, {}, 16.0 / 9.0, torso(100, {0.5, 0.6})), side("R", 100));
    QCoreApplication::processEvents();
    auto* canvas = s.find<QWidget>("leftVideo");
    // Counts pixels strong in green and blue but weak in red, the colour the skeleton is drawn in.
    // Looking at every second row and column is enough, since the test asks just whether there are
    // any. Neither side has a movie, so no video colour can be mistaken for it.
    const auto cyanPixels = [&] {
        const QImage picture = canvas->grab().toImage();
        int count = 0;
        for (int y = 0; y < picture.height(); y += 2)
            for (int x = 0; x < picture.width(); x += 2) {
                const QColor c = picture.pixelColor(x, y);
                count += c.blue() > 120 && c.green() > 120 && c.red() < 80;
            }
        return count;
    };
    EXPECT_GT(cyanPixels(), 0);
    s.find<QCheckBox>("skeletonSwitch")->setChecked(false);
    EXPECT_EQ(cyanPixels(), 0);

    EXPECT_TRUE(s.find<QLabel>("leftTitle")->isVisible());
    // This switch belongs to the overlay and stays hidden until that layout is chosen.
    EXPECT_FALSE(s.find<QWidget>("registerSwitch")->isVisible());
    QTest::mouseClick(s.find<QPushButton>("overlayButton"), Qt::LeftButton);
    EXPECT_EQ(s.view->layout(), ComparisonView::Layout::overlay);
    EXPECT_FALSE(s.find<QLabel>("leftTitle")->isVisible()) << "no captions in the overlay";
    EXPECT_TRUE(s.find<QWidget>("registerSwitch")->isVisible());
    EXPECT_TRUE(s.find<QWidget>("overlayVideo")->isVisible());
}

// A swing whose video has not arrived says so in its picture; the other side shows its own.
TEST(ComparisonView, ASideWaitingForItsVideoSaysSoInItsPicture)
{
    auto waiting = side("L", 100);
    waiting.isWaitingForVideo = true;
    Screen s(waiting, side("R", 100));
    QCoreApplication::processEvents();
    // Light pixels stand for the message. The right side has no movie either but is not marked as
    // waiting, so its count of 0 shows that the words come from the waiting flag and not from the
    // lack of a video.
    const auto lightPixels = [&](const char* canvas) {
        const QImage picture = s.find<QWidget>(canvas)->grab().toImage();
        int count = 0;
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x)
                count += picture.pixelColor(x, y).lightness() > 200;
        return count;
    };
    EXPECT_GT(lightPixels("leftVideo"), 0);
    EXPECT_EQ(lightPixels("rightVideo"), 0);
}

// Long session titles on both sides leave the captions less room than their texts take at the
// smallest size: the titles give way, never the position or the frame.
TEST(ComparisonView, APositionNameShowsWholeBesideALongSessionTitle)
{
    // p3 lies on the frame sought below, so both captions have a position name to show.
    auto left = side("L", 100, positions({{PPositionName::p3, 40}}));
    auto right = side("R", 100, positions({{PPositionName::p3, 40}}));
    left.subtitle = right.subtitle = "Saturday morning range session with the new driver · 7 iron";
    Screen s(left, right);
    s.view->seek(40);
    QApplication::processEvents();
    // If the long titles had pushed the window wider, everything would fit and the checks below
    // would prove nothing.
    ASSERT_EQ(s.view->width(), 1000);
    for (const char* name : {"leftPosition", "rightPosition", "leftFrame", "rightFrame"}) {
        auto* label = s.find<QLabel>(name);
        const QRect place(label->mapTo(s.view.get(), QPoint(0, 0)), label->size());
        EXPECT_TRUE(s.view->rect().contains(place)) << name;
        // A label at least as wide as its text in its own font shows it uncut.
        EXPECT_GE(label->width(), label->fontMetrics().horizontalAdvance(label->text())) << name;
    }
    EXPECT_EQ(s.text("leftPosition"), "Lead arm parallel, back");
    // The right edge of a title may touch the left edge of the position beside it but not pass it.
    for (const char* name : {"leftSubtitle", "rightSubtitle"})
        EXPECT_LE(
            s.find<QLabel>(name)->mapTo(s.view.get(), QPoint(0, 0)).x() +
                s.find<QLabel>(name)->width(),
            s.find<QLabel>(name == std::string("leftSubtitle") ? "leftPosition" : "rightPosition")
                ->mapTo(s.view.get(), QPoint(0, 0))
                .x())
            << name;
}

TEST(ComparisonView, DoneAndEscapeCloseOnce)
{
    for (const bool escape : {false, true}) {
        Screen s(side("L", 10), side("R", 10));
        if (escape)
            QTest::keyClick(s.view.get(), Qt::Key_Escape);
        else
            QTest::mouseClick(s.find<QPushButton>("doneButton"), Qt::LeftButton);
        EXPECT_EQ(s.closes, 1);
        // The screen has already told its owner, so a second close must leave the count at 1.
        s.view->close();
        EXPECT_EQ(s.closes, 1);
    }
}

} // namespace
