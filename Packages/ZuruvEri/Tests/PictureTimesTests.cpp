// The times pictures are shown at, read from a file's packets a stretch at a time: every picture
// shown within a stretch asked for, however the stretches asked before lay, in a recording whose
// pictures are decoded out of the order they are shown and in Matroska, whose index lists key
// frames only.

#include "FfprobeFixture.h"
#include "MediaFixtures.h"

#include "ZuruvEri/PictureTimes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

using namespace ZuruvEri;
using namespace MediaFixtures;

TEST(PictureTimes, EveryPictureShownWithinAStretchWhateverWasAskedBefore)
{
    // 600 pictures at 30 fps on 600 ticks, B-pictures, a key frame every 48; and a copy.
    const std::string arguments = "-c:v libx264 -preset ultrafast -bf 3 -pix_fmt yuv420p -g 48 "
                                  "-fps_mode passthrough -enc_time_base 1/600 "
                                  "-video_track_timescale 600";
    const std::string retiming = "settb=1/600,setpts='N*20'";
    const auto mp4 = sharedFixture("picture times " + retiming + arguments, "mp4",
                                   [&](const std::filesystem::path& path) {
                                       makeNumberedMovie(path, 600, arguments, retiming);
                                   });
    const auto mkv = sharedFixture(
        "picture times copy of " + mp4.string(), "mkv",
        [&](const std::filesystem::path& path) { ffmpeg("-i " + quoted(mp4) + " -c copy", path); });
    for (const auto& movie : {mp4, mkv}) {
        SCOPED_TRACE(movie.extension().string());
        const auto stream =
            probe(movie, "stream=index,start_pts", "-select_streams v")["streams"][0];
        const std::int64_t start = stream["start_pts"].get<std::int64_t>();
        std::vector<std::int64_t> all;
        const auto packets = probe(movie, "packet=pts", "-select_streams v")["packets"];
        for (const auto& packet : packets)
            all.push_back(packet["pts"].get<std::int64_t>() - start);
        std::sort(all.begin(), all.end());
        ASSERT_EQ(all.size(), 600u);
        const std::int64_t frame = all[1] - all[0];
        // Stretches at the start, in the middle across key frames, at the end and past it, one
        // frame long and many, asked in an order that jumps back and forth.
        std::vector<std::pair<std::int64_t, std::int64_t>> stretches = {
            {0, 0},
            {-50, 3 * frame},
            {frame * 47, frame * 49},
            {frame * 300, frame * 420},
            {frame * 599, frame * 599},
            {frame * 590, frame * 700},
            {frame * 800, frame * 900},
            {frame * 100 + 1, frame * 101 - 1},
            {frame * 48, frame * 48}};
        std::mt19937 shuffle(7);
        for (int round = 0; round < 3; ++round) {
            PictureTimes times(movie, stream["index"].get<int>(), start, frame, {});
            for (const auto& [from, to] : stretches) {
                SCOPED_TRACE(std::to_string(from) + " to " + std::to_string(to));
                std::vector<std::int64_t> expected(std::lower_bound(all.begin(), all.end(), from),
                                                   std::upper_bound(all.begin(), all.end(), to));
                EXPECT_EQ(times.within(from, to), expected);
            }
            std::shuffle(stretches.begin(), stretches.end(), shuffle);
        }
    }
}

// A walk over the frames asks for the pictures around each frame in turn: each packet is read
// about once, however long the group of pictures, so a recording with a single key frame costs
// no more to walk than one with a key frame every 240 pictures.
TEST(PictureTimes, AWalkReadsEachPacketAboutOnceHoweverLongTheGroupOfPictures)
{
    constexpr int pictures = 1200;
    for (const int keyInterval : {pictures, 240}) {
        SCOPED_TRACE(keyInterval);
        const std::string arguments = "-c:v libx264 -preset ultrafast -bf 3 -pix_fmt yuv420p -g " +
                                      std::to_string(keyInterval) +
                                      " -x264-params scenecut=0 -fps_mode passthrough " +
                                      "-enc_time_base 1/600 -video_track_timescale 600";
        const std::string retiming = "settb=1/600,setpts='N*20'";
        const auto movie = sharedFixture("picture times walk " + retiming + arguments, "mp4",
                                         [&](const std::filesystem::path& path) {
                                             makeNumberedMovie(path, pictures, arguments, retiming);
                                         });
        const auto keys = probe(movie, "packet=flags", "-select_streams v")["packets"];
        ASSERT_EQ(keys.size(), std::size_t{pictures});
        EXPECT_EQ(std::count_if(keys.begin(), keys.end(),
                                [](const auto& p) {
                                    return p["flags"].template get<std::string>().front() == 'K';
                                }),
                  pictures / keyInterval);
        PictureTimes times(movie, 0, 0, 20, {});
        for (std::int64_t frame = 0; frame < pictures; ++frame) {
            // The stretch the reader asks for: the frames either side of this one.
            const auto within = times.within(20 * frame - 50, 20 * frame + 50);
            std::vector<std::int64_t> expected;
            for (std::int64_t n = std::max<std::int64_t>(frame - 2, 0);
                 n <= std::min<std::int64_t>(frame + 2, pictures - 1); ++n)
                expected.push_back(20 * n);
            ASSERT_EQ(within, expected) << frame;
        }
        EXPECT_LE(times.packetsRead(), pictures + pictures / 10);
    }
}
