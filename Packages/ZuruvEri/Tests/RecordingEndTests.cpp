// The last frames of a recording whose last group of pictures is a key picture followed by
// B-pictures, read afresh (a jump there, a still, a proxy or clip starting there, the panel
// reader): each frame shows its own picture, as the walk from frame 0 does. And a recording whose
// stamps start near the end of their range has as many frames as pictures, each its own.

#include "FfprobeFixture.h"
#include "MediaFixtures.h"
#include "NumberedPictures.h"

#include "ZuruvEri/ClipExporter.h"
#include "ZuruvEri/FrameAccuratePlayer.h"
#include "ZuruvEri/KeyFrameExtractor.h"
#include "ZuruvEri/MediaProbe.h"
#include "ZuruvEri/PanelReader.h"
#include "ZuruvEri/ProxyGenerator.h"
#include "ZuruvEri/VideoFrameReader.h"

#include <gtest/gtest.h>

#include <mutex>

using namespace ZuruvEri;
using namespace MediaFixtures;
using SwingModel::FrameDuration;

namespace {

constexpr int pictures = 600;

/// 600 numbered pictures at 33.3 fps on 90000 ticks (2702.7 a frame), B-pictures, a key picture
/// every 33 (the last at 594), starting `startTicks` late; in MPEG-4, or copied into Matroska.
std::filesystem::path lastGroupMovie(const std::string& container, int startTicks)
{
    const std::string retiming = "trim=end_frame=" + std::to_string(pictures) +
                                 ",settb=1/90000,setpts='floor(N*900000/333+0.5)+" +
                                 std::to_string(startTicks) + "'";
    const std::string arguments = "-c:v libx264 -preset ultrafast -bf 3 -pix_fmt yuv420p -g 33 "
                                  "-fps_mode passthrough -enc_time_base 1/90000 "
                                  "-video_track_timescale 90000";
    const auto mp4 = sharedFixture("last group " + retiming + arguments, "mp4",
                                   [&](const std::filesystem::path& path) {
                                       makeNumberedMovie(path, pictures, arguments, retiming);
                                   });
    if (container == "mp4")
        return mp4;
    return sharedFixture(
        "last group matroska copy of " + mp4.string(), "mkv",
        [&](const std::filesystem::path& path) { ffmpeg("-i " + quoted(mp4) + " -c copy", path); });
}

struct LastGroup {
    std::string name;
    std::string container;
    int startTicks;
};
const LastGroup lastGroups[] = {
    {"MPEG-4", "mp4", 0}, {"Matroska copy", "mkv", 0}, {"Matroska starting late", "mkv", 45000}};

} // namespace

// The fixtures are what the tests need: the last key picture is 594, and pictures after it are
// decoded before pictures shown earlier.
TEST(RecordingEnd, TheLastGroupIsAKeyPictureAndBPictures)
{
    for (const auto& g : lastGroups) {
        SCOPED_TRACE(g.name);
        const auto movie = lastGroupMovie(g.container, g.startTicks);
        const auto packets = probe(movie, "packet=pts,flags", "-select_streams v")["packets"];
        ASSERT_EQ(packets.size(), std::size_t{pictures});
        std::vector<std::int64_t> shown;
        std::int64_t lastKey = 0;
        bool reordered = false;
        for (std::size_t k = 0; k < packets.size(); ++k) {
            const auto pts = packets[k]["pts"].get<std::int64_t>();
            if (packets[k]["flags"].get<std::string>().front() == 'K')
                lastKey = pts;
            if (!shown.empty() && pts < shown.back() && pts > lastKey)
                reordered = true;
            shown.push_back(pts);
        }
        std::sort(shown.begin(), shown.end());
        EXPECT_EQ(std::find(shown.begin(), shown.end(), lastKey) - shown.begin(), 594);
        EXPECT_TRUE(reordered);
        const auto properties = MediaProbe::probe(movie);
        EXPECT_EQ(properties.frameCount, pictures);
    }
}

// Each of the last frames, read afresh by every reader, shows its own picture.
TEST(RecordingEnd, EveryReaderShowsEachOfTheLastFramesOwnPicture)
{
    const ProxyGenerator generator({.threads = 1});
    ClipExporter::Options lightly;
    lightly.threads = 1;
    const ClipExporter exporter(lightly);
    for (const auto& g : lastGroups) {
        SCOPED_TRACE(g.name);
        const auto movie = lastGroupMovie(g.container, g.startTicks);
        const auto frameDuration = MediaProbe::probe(movie).frameDuration;
        TempFolder folder;
        for (const std::int64_t frame : {595, 597, 598, 599}) {
            SCOPED_TRACE(frame);
            const int own = static_cast<int>(frame % 256);
            VideoFrameReader reader(movie, {.pixelFormat = AV_PIX_FMT_GRAY8, .threads = 1});
            const auto picture = reader.frameAt(frameDuration.presentationTime(frame));
            ASSERT_TRUE(picture);
            EXPECT_EQ(numberOf(*picture, 1), own);

            const auto stills = KeyFrameExtractor::extract(movie, {frame}, frameDuration, 0);
            ASSERT_EQ(stills.size(), 1u);
            EXPECT_EQ(numberOf(stills[0].image), own);

            std::vector<int> read;
            EXPECT_TRUE(PanelReader::eachFrame(
                movie, {frame}, frameDuration, {},
                [&](std::int64_t, const cv::Mat& image) { read.push_back(numberOf(image)); }));
            EXPECT_EQ(read, std::vector<int>{own});

            std::vector<int> ownToTheEnd;
            for (std::int64_t n = frame; n < pictures; ++n)
                ownToTheEnd.push_back(static_cast<int>(n % 256));
            const auto proxy = folder / ("proxy" + std::to_string(frame) + ".mov");
            EXPECT_EQ(generator.generate(movie, {frame, pictures - 1}, proxy).frameCount,
                      pictures - frame);
            EXPECT_EQ(numbersIn(proxy), ownToTheEnd);
            const auto clip = folder / ("clip" + std::to_string(frame) + ".mp4");
            const ExportOptions toTheEnd{{0, pictures - 1 - frame},
                                         1,
                                         1,
                                         ExportCodec::h264,
                                         ExportContainer::mp4,
                                         std::nullopt,
                                         false};
            EXPECT_EQ(exporter.exportClip(movie, frame, clip, toTheEnd, {}).frameCount,
                      pictures - frame);
            EXPECT_EQ(numbersIn(clip), ownToTheEnd);

            std::mutex mutex;
            int shown = -1;
            FrameAccuratePlayer player(movie, frameDuration,
                                       [&](std::int64_t, const VideoFrame& p) {
                                           std::lock_guard lock(mutex);
                                           shown = numberOf(p, 4);
                                       });
            ASSERT_TRUE(player.waitUntilReady(std::chrono::seconds(120)));
            player.seek(frame).wait();
            std::lock_guard lock(mutex);
            EXPECT_EQ(shown, own);
        }
    }
}

// 120 pictures at 30 fps in ticks of 1/64000 s, the first stamped at 2^62: its frames are counted
// from its first picture, not from time zero, and each shows its own picture.
TEST(RecordingEnd, StampsStartingNearTheirLimitCountFromTheFirstPicture)
{
    const auto source =
        sharedFixture("numbered 120 intra", "mkv", [](const std::filesystem::path& path) {
            makeNumberedMovie(path, 120, "-c:v libx264 -preset ultrafast -pix_fmt yuv420p -g 30");
        });
    const auto movie = sharedFixture(
        "stamps from 2^62 of " + source.string(), "nut", [&](const std::filesystem::path& path) {
            ffmpeg("-i " + quoted(source) +
                       " -c copy -bsf:v setts=time_base=1/64000:ts=TS+4611686018427387904",
                   path);
        });
    const auto properties = MediaProbe::probe(movie);
    EXPECT_EQ(properties.frameDuration, *FrameDuration::make(6400, 192000));
    EXPECT_EQ(properties.frameCount, 120);
    VideoFrameReader reader(movie, {.pixelFormat = AV_PIX_FMT_GRAY8, .threads = 1});
    std::int64_t wrong = 0;
    const auto handed = reader.readFrames(0, 1000, properties.frameDuration,
                                          [&](std::int64_t n, const VideoFrame& f) {
                                              wrong += numberOf(f, 1) != n;
                                              return true;
                                          });
    EXPECT_EQ(handed, 120);
    EXPECT_EQ(wrong, 0);
    const auto last = reader.frameAt(properties.frameDuration.presentationTime(119));
    ASSERT_TRUE(last);
    EXPECT_EQ(numberOf(*last, 1), 119);
}
