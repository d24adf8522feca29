#include "LaunchMonitorScreen.h"

#include "ZuruvEri/FfmpegError.h"
#include "ZuruvEri/MediaJobGate.h"
#include "ZuruvEri/PanelReader.h"

#include "AnalysisCore/PanelFieldDetector.h"
#include "SwingModel/Cancellation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <sstream>

using namespace ZuruvEri;
using namespace ZuruvEriTest;
using SwingModel::FrameDuration;
using SwingModel::NormalizedRect;

namespace {

const FrameDuration thirtyPerSecond = *FrameDuration::make(20, 600);

class PanelReaderOnMovies : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        folder_ = new MediaFixtures::TempFolder;
        movie_ = screenMovie();
        // Frame n has the grey level 16 + 2n, exactly (lossless), at NTSC's 30000/1001.
        counting_ = MediaFixtures::ffmpeg(
            "-f lavfi -i color=black:s=32x16:r=30000/1001 -frames:v 120 "
            "-vf format=gray,geq=lum='16+N*2' -c:v libx264 -qp 0 -pix_fmt yuv444p -g 7",
            *folder_ / "counting.mp4");
    }
    static void TearDownTestSuite() { delete folder_; }

    static MediaFixtures::TempFolder* folder_;
    static std::filesystem::path movie_;
    static std::filesystem::path counting_;
};
MediaFixtures::TempFolder* PanelReaderOnMovies::folder_ = nullptr;
std::filesystem::path PanelReaderOnMovies::movie_;
std::filesystem::path PanelReaderOnMovies::counting_;

TEST_F(PanelReaderOnMovies, ReadsEachShotsNumbersOnItsFrames)
{
    // Out of order and with a repeat: frames come back once each, in ascending order.
    const auto readings =
        PanelReader::read(movie_, {75, 5, 45, 45}, screenReadFields(), thirtyPerSecond);
    ASSERT_EQ(readings.size(), 6u);
    for (std::size_t i = 0; i < readings.size(); ++i) {
        SCOPED_TRACE(screenFields()[i].caption);
        EXPECT_EQ(readings[i].fieldID, screenFields()[i].caption);
        const std::vector<std::string> expected = {screenShots()[0][i], screenShots()[1][i],
                                                   screenShots()[2][i]};
        EXPECT_EQ(readings[i].rawStrings, expected);
        ASSERT_EQ(readings[i].confidences.size(), 3u);
        for (const double c : readings[i].confidences)
            EXPECT_GT(c, 0.5);
    }
}

TEST_F(PanelReaderOnMovies, ReadsARecordingStoredOnItsSideUpright)
{
    // Stored turned a quarter to the right, with a display matrix that turns it back, as a
    // phone held upright records.
    const auto stored = MediaFixtures::ffmpeg("-i " + MediaFixtures::quoted(movie_) +
                                                  " -vf transpose=1 -c:v libx264 -crf 18 -g 15",
                                              *folder_ / "stored.mp4");
    const auto turned = MediaFixtures::ffmpeg("-i " + MediaFixtures::quoted(stored) +
                                                  " -c copy -metadata:s:v:0 rotate=90",
                                              *folder_ / "turned.mp4");
    const auto readings = PanelReader::read(turned, {50}, screenReadFields(), thirtyPerSecond);
    ASSERT_EQ(readings.size(), 6u);
    for (std::size_t i = 0; i < readings.size(); ++i)
        EXPECT_EQ(readings[i].rawStrings, std::vector<std::string>{screenShots()[1][i]})
            << screenFields()[i].caption;
}

TEST_F(PanelReaderOnMovies, SurveyFindsTheSixFieldsOnEveryFrame)
{
    const auto frames = PanelReader::survey(movie_, {40, 10}, thirtyPerSecond, {{0, 0, 1, 1}});
    ASSERT_EQ(frames.size(), 2u);
    for (std::size_t k = 0; k < 2; ++k) {
        SCOPED_TRACE(k);
        for (std::size_t i = 0; i < screenFields().size(); ++i) {
            const auto area = valueRect(screenFields()[i]);
            const auto found =
                std::find_if(frames[k].begin(), frames[k].end(), [&](const auto& item) {
                    return item.rect.x >= area.x && item.rect.maxX() <= area.maxX() &&
                           item.rect.y >= area.y && item.rect.maxY() <= area.maxY();
                });
            ASSERT_NE(found, frames[k].end()) << screenFields()[i].caption;
            EXPECT_EQ(found->text, screenShots()[k][i]);
        }
    }
}

TEST_F(PanelReaderOnMovies, SurveyedTextNamesTheFieldsFromTheirCaptions)
{
    // The discovery road: five frames across the shots, surveyed whole, then field detection
    // with the settings its callers use.
    const auto frames =
        PanelReader::survey(movie_, {5, 25, 45, 65, 85}, thirtyPerSecond, {{0, 0, 1, 1}});
    ASSERT_EQ(frames.size(), 5u);
    const auto fields = AnalysisCore::PanelFieldDetector::fields(frames, {0.6, 0.5, 0.35, 2});
    ASSERT_EQ(fields.size(), 6u);
    const std::vector<std::string> labels = {"Ball speed", "Carry",      "Launch",
                                             "Spin",       "Club speed", "Offline"};
    const std::vector<std::string> units = {"Mph", "Yds", "Deg", "Rpm", "Mph", "Yds"};
    for (std::size_t i = 0; i < fields.size(); ++i) {
        SCOPED_TRACE(labels[i]);
        EXPECT_EQ(fields[i].label, labels[i]);
        EXPECT_EQ(fields[i].unit, units[i]);
        EXPECT_EQ(fields[i].seenInFrames, 5);
        // The detected box holds the drawn value.
        const auto& f = screenFields()[i];
        EXPECT_LE(fields[i].rect.x * screenWidth, f.x);
        EXPECT_LE(fields[i].rect.y * screenHeight, f.y);
        EXPECT_GE(fields[i].rect.maxY() * screenHeight, f.y + valueFontSize * 0.7);
    }
}

// Values a value's width apart on one row and small units beneath them, in HEVC at 29.97 and
// 240 frames per second and stored sideways: each value is its own text, and every field is
// found with its name, unit and value.
TEST(PanelSurveyOfACrowdedScreen, FindsEveryFieldWithItsNameUnitAndValue)
{
    struct Case {
        const char* what;
        std::filesystem::path movie;
        FrameDuration frameDuration;
        std::vector<std::int64_t> frames;
    };
    const Case cases[] = {
        {"29.97 fps",
         CrowdedScreen::movie("30000/1001", 1),
         *FrameDuration::make(1001, 30000),
         {3, 20}},
        {"240 fps", CrowdedScreen::movie("240", 0.25), *FrameDuration::make(1, 240), {10, 50}},
        {"29.97 fps stored sideways",
         CrowdedScreen::movie("30000/1001", 1, true),
         *FrameDuration::make(1001, 30000),
         {3, 20}},
    };
    const std::vector<std::string> names = {"Ball speed", "Carry",      "Launch",
                                            "Spin",       "Club speed", "Height"};
    const std::vector<std::string> units = {"Mph", "Yds", "Deg", "Rpm", "Mph", "Ft"};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto frames = PanelReader::survey(c.movie, c.frames, c.frameDuration, {{0, 0, 1, 1}});
        ASSERT_EQ(frames.size(), 2u);
        for (const auto& value : CrowdedScreen::values())
            EXPECT_EQ(std::count_if(frames[0].begin(), frames[0].end(),
                                    [&](const auto& item) { return item.text == value; }),
                      1)
                << value << " is not a text of its own";
        const auto fields = AnalysisCore::PanelFieldDetector::fields(frames, {0.6, 0.5, 0.35, 2});
        ASSERT_EQ(fields.size(), 6u);
        for (std::size_t i = 0; i < fields.size(); ++i) {
            SCOPED_TRACE(names[i]);
            EXPECT_EQ(fields[i].label, names[i]);
            EXPECT_EQ(fields[i].unit, units[i]);
            EXPECT_EQ(fields[i].sample, CrowdedScreen::values()[i]);
            EXPECT_EQ(fields[i].seenInFrames, 2);
        }
    }
}

/// The screen in a dim bay at 1280 × 720: cut off 40 px after its right column of values and
/// framed by a dark bezel 10 px wide (x 190–1010), and on the turf just beyond it a light stripe
/// `stripe` (x, y, width, height in the frame), such as the edge of a mat catching the light.
/// The values of the right column end 48 px (launch) and 57 px (offline) before x 1015.
std::filesystem::path screenInABay(const cv::Rect& stripe)
{
    std::ostringstream graph, input;
    graph << screenFilter({screenShots()[0]}, 1)
          << ",crop=800:540:0:0,pad=1280:720:200:90:color=0x24281f"
          << ",drawbox=x=190:y=80:w=820:h=560:t=10:color=0x080808"
          << ",drawbox=x=" << stripe.x << ":y=" << stripe.y << ":w=" << stripe.width
          << ":h=" << stripe.height << ":t=fill:color=0xe0e4d8";
    input << "color=c=black:s=" << screenWidth << "x" << screenHeight << ":r=30:d=1";
    return drawnFixture(input.str(), graph.str(), "-c:v libx264 -crf 18 -g 15 -pix_fmt yuv420p",
                        "mp4");
}

// A value ends closer to the stripe than the stripe is tall: a stripe taken for a glyph joined
// the value, whose box then grew over its caption, and the value was read with a "|".
TEST(PanelSurveyInABay, AStripeBesideTheScreenJoinsNoText)
{
    struct Case {
        const char* what;
        cv::Rect stripe;
    };
    const Case cases[] = {
        {"a one-pixel line 80 px tall at the value's height", {1017, 380, 1, 80}},
        {"a one-pixel line 65 px tall", {1017, 395, 1, 65}},
        {"a two-pixel line 87 px tall", {1016, 372, 2, 87}},
        // Wide enough for a character, but it hangs down only to the middle of the launch
        // value's digits (y 200–230), short of the baseline they stand on.
        {"a post beside the launch value, above its baseline", {1015, 168, 5, 50}},
    };
    const std::vector<std::string> labels = {"Ball speed", "Carry",      "Launch",
                                             "Spin",       "Club speed", "Offline"};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto frames = PanelReader::survey(screenInABay(c.stripe), {5, 15, 25},
                                                *FrameDuration::make(1, 30), {{0, 0, 1, 1}});
        ASSERT_EQ(frames.size(), 3u);
        const auto fields = AnalysisCore::PanelFieldDetector::fields(frames, {0.6, 0.5, 0.35, 2});
        ASSERT_EQ(fields.size(), 6u);
        for (std::size_t i = 0; i < fields.size(); ++i) {
            SCOPED_TRACE(labels[i]);
            EXPECT_EQ(fields[i].label, labels[i]);
            EXPECT_EQ(fields[i].sample, screenShots()[0][i]);
            // The box stays between the caption and the unit, and short of the stripe.
            const auto& f = screenFields()[i];
            const double top = 90 + f.y - 32 + captionFontSize;
            const double bottom = 90 + f.y + valueFontSize + 12;
            EXPECT_GE(fields[i].rect.y * 720, top - 2);
            EXPECT_LE(fields[i].rect.maxY() * 720, bottom + 2);
            EXPECT_LT(fields[i].rect.maxX() * 1280, c.stripe.x);
        }
    }
}

TEST_F(PanelReaderOnMovies, SearchTilesFindADistantScreen)
{
    // A screen of a third of the picture's width in its upper right corner: its captions are
    // about 6 pixels tall, too small to read on the whole frame, readable in the enlarged tiles.
    const auto distant = distantScreenMovie(0.45, 800, 40);
    const auto tiles = AnalysisCore::PanelFieldDetector::searchGrid(3, 0.25);
    const auto frames = PanelReader::survey(distant, {5, 25, 45, 65, 85}, thirtyPerSecond, tiles);
    ASSERT_EQ(frames.size(), 5u);
    const auto fields = AnalysisCore::PanelFieldDetector::fields(frames, {0.6, 0.5, 0.35, 2});
    ASSERT_EQ(fields.size(), 6u);
    const std::vector<std::string> labels = {"Ball speed", "Carry",      "Launch",
                                             "Spin",       "Club speed", "Offline"};
    std::vector<PanelReader::Field> found;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        EXPECT_EQ(fields[i].label, labels[i]);
        // The box holds the value where it is drawn in the larger picture.
        const double x = (800 + screenFields()[i].x * 0.45) / 1280;
        const double y = (40 + screenFields()[i].y * 0.45) / 720;
        EXPECT_LE(fields[i].rect.x, x) << labels[i];
        EXPECT_LE(fields[i].rect.y, y) << labels[i];
        EXPECT_GE(fields[i].rect.maxY(), y + valueFontSize * 0.45 * 0.7 / 720) << labels[i];
        found.push_back({labels[i], fields[i].rect, fields[i].kind});
    }
    // And the fields found read each shot's numbers.
    const auto readings = PanelReader::read(distant, {15, 45, 75}, found, thirtyPerSecond);
    for (std::size_t i = 0; i < readings.size(); ++i)
        EXPECT_EQ(readings[i].rawStrings,
                  (std::vector<std::string>{screenShots()[0][i], screenShots()[1][i],
                                            screenShots()[2][i]}))
            << labels[i];
}

TEST_F(PanelReaderOnMovies, FramesBeyondTheEndAndFieldsOutsideTheFrameGiveNothing)
{
    auto fields = screenReadFields();
    fields.push_back({"outside", {1.1, 0.2, 0.3, 0.1}, std::nullopt});
    // Frame 85 exists, 200 does not.
    auto readings = PanelReader::read(movie_, {200, 85}, fields, thirtyPerSecond);
    ASSERT_EQ(readings.size(), 7u);
    EXPECT_EQ(readings[0].rawStrings, std::vector<std::string>{screenShots()[2][0]});
    EXPECT_EQ(readings[6].rawStrings, std::vector<std::string>{""});
    EXPECT_EQ(readings[6].confidences, std::vector<double>{0});

    // No wanted frame within the recording (the last is 89): a reason, not empty readings that
    // would pass for a screen nobody could read; also when the pre-roll still lies inside it.
    for (const std::vector<std::int64_t>& past :
         {std::vector<std::int64_t>{500}, std::vector<std::int64_t>{90, 95}}) {
        try {
            PanelReader::read(movie_, past, fields, thirtyPerSecond);
            ADD_FAILURE() << "read frames past the end";
        } catch (const PanelReader::ReadError& e) {
            EXPECT_EQ(e, PanelReader::ReadError::framesPastEnd());
        }
    }
    EXPECT_TRUE(PanelReader::survey(movie_, {500}, thirtyPerSecond, {{0, 0, 1, 1}}).empty());
}

TEST_F(PanelReaderOnMovies, TwoFieldsWithOneIdentifierEachKeepOneEntryPerFrame)
{
    const auto rect = valueRect(screenFields()[0]);
    const auto readings = PanelReader::read(
        movie_, {5, 35}, {{"speed", rect, std::nullopt}, {"speed", rect, std::nullopt}},
        thirtyPerSecond);
    ASSERT_EQ(readings.size(), 2u);
    EXPECT_EQ(readings[0], readings[1]);
    EXPECT_EQ(readings[0].rawStrings,
              (std::vector<std::string>{screenShots()[0][0], screenShots()[1][0]}));
}

TEST_F(PanelReaderOnMovies, DeliversExactlyTheWantedFramesOnce)
{
    struct Case {
        std::vector<std::int64_t> frames;
        std::vector<std::int64_t> delivered;
    };
    const Case cases[] = {
        {{5, 5, 3}, {3, 5}}, {{105, 100}, {100, 105}},      // starts a second early, at frame 70
        {{0}, {0}},          {{119, 118, 140}, {118, 119}}, // 140 lies past the last frame
        {{-3, 2}, {2}},
    };
    const auto ntsc = *FrameDuration::make(1001, 30000);
    for (const auto& c : cases) {
        std::vector<std::int64_t> got;
        PanelReader::eachFrame(counting_, c.frames, ntsc, {},
                               [&](std::int64_t index, const cv::Mat& frame) {
                                   got.push_back(index);
                                   ASSERT_EQ(frame.type(), CV_8UC4);
                                   // The picture of that very frame.
                                   EXPECT_NEAR(frame.at<cv::Vec4b>(8, 16)[0], 16 + 2 * index, 1.5)
                                       << "frame " << index;
                               });
        EXPECT_EQ(got, c.delivered) << c.frames.front();
    }
}

TEST_F(PanelReaderOnMovies, NothingToDoReturnsAtOnceWithoutTheGate)
{
    // Holding the gate here would block any call that waited for it.
    auto lease = MediaJobGate::shared().acquire();
    auto quick = std::async(std::launch::async, [&] {
        const bool noFrames =
            PanelReader::read(movie_, {}, screenReadFields(), thirtyPerSecond).empty() &&
            PanelReader::survey(movie_, {}, thirtyPerSecond, {{0, 0, 1, 1}}).empty();
        return noFrames && PanelReader::read(movie_, {3}, {}, thirtyPerSecond).empty();
    });
    const bool finished = quick.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    lease.release();
    ASSERT_TRUE(finished) << "waited for the media job gate";
    EXPECT_TRUE(quick.get());
}

TEST_F(PanelReaderOnMovies, FailuresAreTyped)
{
    const auto sound =
        MediaFixtures::ffmpeg("-f lavfi -i sine=d=0.5 -c:a aac", *folder_ / "sound.m4a");
    try {
        PanelReader::read(sound, {1}, screenReadFields(), thirtyPerSecond);
        FAIL() << "read text off a sound file";
    } catch (const PanelReader::ReadError& e) {
        EXPECT_EQ(e, PanelReader::ReadError::noVideoTrack());
    }
    // A bare stream without a container knows no duration.
    const auto bare = MediaFixtures::ffmpeg("-f lavfi -i testsrc=s=64x48:d=1 -c:v libx264",
                                            *folder_ / "bare.h264");
    try {
        PanelReader::survey(bare, {1}, thirtyPerSecond, {{0, 0, 1, 1}});
        FAIL() << "read a recording without a duration";
    } catch (const PanelReader::ReadError& e) {
        EXPECT_EQ(e, PanelReader::ReadError::readFailed("the recording reports no duration"));
    }
    EXPECT_THROW(PanelReader::survey(*folder_ / "absent.mp4", {1}, thirtyPerSecond, {{0, 0, 1, 1}}),
                 FfmpegError);

    std::stop_source stop;
    stop.request_stop();
    EXPECT_THROW(
        PanelReader::read(movie_, {10}, screenReadFields(), thirtyPerSecond, stop.get_token()),
        SwingModel::CancellationError);
    // The gate was given back on the way out.
    auto lease = MediaJobGate::shared().acquire();
    EXPECT_TRUE(lease.holds());
}

} // namespace
