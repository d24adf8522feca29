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
#include <set>

using namespace ZuruvEri;
using namespace MediaFixtures;
using SwingModel::FrameDuration;

namespace {

constexpr int pictures = 600;

/// 600 numbered pictures at 33.3 fps on 90000 ticks (2702.7 a frame: 2703 and 2702 apart), three
/// B-pictures between references with the middle one a reference itself, in open groups (a key
/// picture every 33 that is no fresh start: the pictures after it may name pictures before it; the
/// last at 594, decoded 594, 598, 596, 595, 597, 599), starting `startTicks` late; in MPEG-4, or
/// copied into Matroska (stamps in milliseconds).
std::filesystem::path lastGroupMovie(const std::string& container, int startTicks)
{
    const std::string retiming = "trim=end_frame=" + std::to_string(pictures) +
                                 ",settb=1/90000,setpts='floor(N*900000/333+0.5)+" +
                                 std::to_string(startTicks) + "'";
    const std::string arguments = "-c:v libx264 -pix_fmt yuv420p -x264-params "
                                  "keyint=33:min-keyint=33:scenecut=0:bframes=3:b-adapt=0:"
                                  "b-pyramid=normal:open-gop=1 "
                                  "-fps_mode passthrough -enc_time_base 1/90000 "
                                  "-video_track_timescale 90000";
    const auto mp4 = sharedFixture("last group " + retiming + arguments, "mp4",
                                   [&](const std::filesystem::path& path) {
                                       makeNumberedMovie(path, pictures, arguments, retiming);
                                   });
    if (container == "mp4")
        return mp4;
    return sharedFixture("last group matroska copy keeping its stamps of " + mp4.string(), "mkv",
                         [&](const std::filesystem::path& path) {
                             ffmpeg("-copyts -i " + quoted(mp4) + " -c copy", path);
                         });
}

struct LastGroup {
    std::string name;
    std::string container;
    int startTicks;
};
const LastGroup lastGroups[] = {
    {"MPEG-4", "mp4", 0}, {"Matroska copy", "mkv", 0}, {"Matroska starting late", "mkv", 135000}};

/// The stream's packets in the order they are decoded: the picture each holds (its number, from
/// its stamp), whether it is a key picture, and where its bytes lie.
struct Packet {
    int picture;
    bool key;
    std::int64_t position;
    std::int64_t size;
};
std::vector<Packet> packetsOf(const std::filesystem::path& movie, int startTicks)
{
    const auto json =
        probe(movie, "packet=pts,flags,pos,size:stream=time_base", "-select_streams v");
    const auto base = json["streams"][0]["time_base"].get<std::string>(); // "1/90000"
    const std::int64_t ticksPerSecond = std::stoll(base.substr(base.find('/') + 1));
    const std::int64_t start = startTicks * ticksPerSecond / 90000;
    std::vector<Packet> packets;
    for (const auto& p : json["packets"])
        packets.push_back(
            {static_cast<int>(
                 std::llround(static_cast<double>(p["pts"].get<std::int64_t>() - start) * 33.3 /
                              static_cast<double>(ticksPerSecond))),
             p["flags"].get<std::string>().front() == 'K', std::stoll(p["pos"].get<std::string>()),
             std::stoll(p["size"].get<std::string>())});
    return packets;
}

} // namespace

// The fixtures are what the tests need: the last key picture is 594, and the pictures after it
// are decoded before pictures shown earlier, the middle B-picture a reference of the outer ones.
TEST(RecordingEnd, TheLastGroupIsAKeyPictureAndBPictures)
{
    for (const auto& g : lastGroups) {
        SCOPED_TRACE(g.name);
        const auto movie = lastGroupMovie(g.container, g.startTicks);
        const auto packets = packetsOf(movie, g.startTicks);
        ASSERT_EQ(packets.size(), std::size_t{pictures});
        std::vector<int> lastGroup;
        for (std::size_t k = pictures - 6; k < packets.size(); ++k)
            lastGroup.push_back(packets[k].picture);
        EXPECT_EQ(lastGroup, (std::vector<int>{594, 598, 596, 595, 597, 599}));
        EXPECT_TRUE(packets[pictures - 6].key);
        const auto properties = MediaProbe::probe(movie);
        EXPECT_EQ(properties.frameCount, pictures);
    }
}

// Each frame of the last group, read afresh by every reader, shows its own picture.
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
        for (std::int64_t frame = 594; frame < pictures; ++frame) {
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

// A 25 fps Matroska recording of 202 numbered pictures, coded as a camera codes them (a B-picture
// pyramid, a key picture every second, open groups): it too ends in B-pictures after its last key
// picture.
std::filesystem::path matroskaAt25()
{
    const std::string arguments = "-c:v libx264 -pix_fmt yuv420p -x264-params "
                                  "keyint=25:min-keyint=25:scenecut=0:bframes=3:b-adapt=0:"
                                  "b-pyramid=normal:open-gop=1 -r 25";
    return sharedFixture("numbered 202 " + arguments, "mkv",
                         [&](const std::filesystem::path& path) {
                             makeNumberedMovie(path, 202, arguments, "setpts=N/25/TB");
                         });
}

// Stepping forward into the last frames from a jump a few frames before them, in the player and
// in the reader decoding on after `frameAt`: each frame shows its own picture, as a jump to it
// does. (A decoder started at the last key picture passes over the pictures decoded after it that
// name the group before.)
TEST(RecordingEnd, SteppingIntoTheLastFramesShowsEachOwnPicture)
{
    struct Recording {
        std::string name;
        std::filesystem::path movie;
        std::int64_t pictures;
    };
    std::vector<Recording> recordings;
    for (const auto& g : lastGroups)
        recordings.push_back({g.name, lastGroupMovie(g.container, g.startTicks), pictures});
    recordings.push_back({"Matroska starting at 5.3 s", lastGroupMovie("mkv", 477000), pictures});
    recordings.push_back({"25 fps Matroska", matroskaAt25(), 202});
    for (const auto& r : recordings) {
        SCOPED_TRACE(r.name);
        const auto properties = MediaProbe::probe(r.movie);
        ASSERT_EQ(properties.frameCount, r.pictures);
        const auto own = [](std::int64_t first, std::int64_t end) {
            std::vector<int> numbers;
            for (std::int64_t n = first; n < end; ++n)
                numbers.push_back(static_cast<int>(n % 256));
            return numbers;
        };
        std::mutex mutex;
        std::pair<std::int64_t, int> last{-1, -1}; // the frame handed out last, and its picture
        FrameAccuratePlayer player(r.movie, properties.frameDuration,
                                   [&](std::int64_t frame, const VideoFrame& p) {
                                       std::lock_guard lock(mutex);
                                       last = {frame, numberOf(p, 4)};
                                   });
        ASSERT_TRUE(player.waitUntilReady(std::chrono::seconds(120)));
        for (std::int64_t first = r.pictures - 9; first < r.pictures; ++first) {
            SCOPED_TRACE(first);
            std::vector<int> shown;
            for (std::int64_t frame = first; frame < r.pictures; ++frame) {
                player.seek(frame).wait();
                std::lock_guard lock(mutex);
                shown.push_back(last.first == frame ? last.second : -2);
            }
            EXPECT_EQ(shown, own(first, r.pictures));

            VideoFrameReader reader(r.movie, {.pixelFormat = AV_PIX_FMT_GRAY8, .threads = 1});
            std::vector<int> decoded;
            for (auto picture = reader.frameAt(properties.frameDuration.presentationTime(first));
                 picture; picture = reader.next())
                decoded.push_back(numberOf(*picture, 1));
            EXPECT_EQ(decoded, own(first, r.pictures));

            std::vector<int> walked;
            reader.readFrames(first, r.pictures, properties.frameDuration,
                              [&](std::int64_t, const VideoFrame& picture) {
                                  walked.push_back(numberOf(picture, 1));
                                  return true;
                              });
            EXPECT_EQ(walked, own(first, r.pictures));
        }
    }
}

// The Matroska copy cut short inside the packets decoded after key picture 264 (264, 268, 266, 265,
// 267 in decoding order), its cues gone with its end: each frame up to the latest picture it holds
// shows its own picture or says that it is missing, never the picture before, read afresh, walked,
// read by the panel reader and made into a proxy; the frames stop at the latest picture held.
TEST(RecordingEnd, AMatroskaFileCutShortSaysWhichOfItsLastPicturesItLost)
{
    const auto whole = lastGroupMovie("mkv", 0);
    const auto packets = packetsOf(whole, 0);
    const auto key = static_cast<std::size_t>(
        std::find_if(packets.begin(), packets.end(),
                     [](const Packet& p) { return p.key && p.picture == 264; }) -
        packets.begin());
    ASSERT_LT(key + 3, packets.size());
    struct Cut {
        std::size_t inPacket; // decoded this many after the key picture
        std::set<int> lost;   // of 255 … 268
    };
    const Cut cuts[] = {{2, {265, 266, 267}}, {3, {265, 267}}};
    for (const auto& c : cuts) {
        const Packet& broken = packets[key + c.inPacket];
        SCOPED_TRACE("cut inside picture " + std::to_string(broken.picture));
        const std::int64_t at = broken.position + broken.size / 2;
        const auto movie = sharedFixture("cut " + std::to_string(at) + " of " + whole.string(),
                                         "mkv", [&](const std::filesystem::path& path) {
                                             run("head -c " + std::to_string(at) + " " +
                                                 quoted(whole) + " > " + quoted(path));
                                         });
        const auto expected = [&](std::int64_t frame) {
            return c.lost.contains(static_cast<int>(frame)) ? blackPicture
                                                            : static_cast<int>(frame % 256);
        };
        const auto properties = MediaProbe::probe(movie);
        EXPECT_EQ(properties.frameCount, 269);
        for (std::int64_t frame = 255; frame <= 268; ++frame) {
            SCOPED_TRACE(frame);
            VideoFrameReader reader(movie, {.pixelFormat = AV_PIX_FMT_GRAY8, .threads = 1});
            const auto time = properties.frameDuration.presentationTime(frame);
            if (expected(frame) == blackPicture) {
                EXPECT_THROW(reader.frameAt(time), MissingPictureError);
            } else {
                const auto picture = reader.frameAt(time);
                ASSERT_TRUE(picture);
                EXPECT_EQ(numberOf(*picture, 1), expected(frame));
            }
        }
        for (std::int64_t frame = 263; frame <= 268; ++frame) {
            SCOPED_TRACE(frame);
            std::vector<int> read;
            const auto panel = [&] {
                return PanelReader::eachFrame(
                    movie, {frame}, properties.frameDuration, {},
                    [&](std::int64_t, const cv::Mat& image) { read.push_back(numberOf(image)); });
            };
            if (expected(frame) == blackPicture) {
                try {
                    panel();
                    ADD_FAILURE() << "no word of the picture lost";
                } catch (const PanelReader::ReadError& error) {
                    EXPECT_NE(std::string(error.what()).find("is missing from the recording"),
                              std::string::npos)
                        << error.what();
                }
                EXPECT_TRUE(read.empty());
            } else {
                EXPECT_TRUE(panel());
                EXPECT_EQ(read, std::vector<int>{expected(frame)});
            }
        }
        VideoFrameReader walker(movie, {.pixelFormat = AV_PIX_FMT_GRAY8, .threads = 1});
        std::vector<int> walked;
        EXPECT_THROW(walker.readFrames(255, 20, properties.frameDuration,
                                       [&](std::int64_t, const VideoFrame& picture) {
                                           walked.push_back(numberOf(picture, 1));
                                           return true;
                                       }),
                     MissingPictureError);
        EXPECT_EQ(walked, (std::vector<int>{255, 0, 1, 2, 3, 4, 5, 6, 7, 8}));

        TempFolder folder;
        const auto proxy = folder / "proxy.mov";
        EXPECT_EQ(ProxyGenerator({.threads = 1}).generate(movie, {255, 280}, proxy).frameCount, 14);
        std::vector<int> shown;
        for (std::int64_t frame = 255; frame <= 268; ++frame)
            shown.push_back(frame == 256 ? blackPicture : expected(frame));
        EXPECT_EQ(picturesIn(proxy), shown);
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

// Recordings joined end to end whose stamps go back once: 120 numbered pictures at 30 fps in
// MPEG-TS, 0 … 59 stamped at their frames, then picture 60 alone stamped at frame 58 and the rest
// at their own frames, or all the rest stamped two frames early. The probe counts exactly the
// frames a walk from frame 0 hands, and no frame shows a picture decoded before the previous
// frame's.
TEST(RecordingEnd, StampsGoingBackOnceCountWhatTheWalkHands)
{
    const std::string numbered = "-f lavfi -i color=black:s=64x32:r=30 -vf \"format=gray,geq=lum="
                                 "'255*mod(floor(N/pow(2\\,floor(X/8)))\\,2)',";
    const std::string coded = "\" -c:v libx264 -preset ultrafast -pix_fmt yuv420p -g 30 "
                              "-muxdelay 0 -muxpreload 0";
    // Pictures first … first + count − 1, stamped `early` frames before their own.
    const auto piece = [&](int first, int count, int early) {
        const std::string filters = "trim=start_frame=" + std::to_string(first) + ",setpts=PTS-" +
                                    std::to_string(early) + "/30/TB";
        return sharedFixture(
            "joined piece " + numbered + filters + coded + std::to_string(count), "ts",
            [&](const std::filesystem::path& path) {
                ffmpeg(numbered + filters + coded + " -frames:v " + std::to_string(count), path);
            });
    };
    const auto joined = [&](const std::vector<std::filesystem::path>& pieces) {
        std::string files;
        for (const auto& p : pieces) {
            files += ' ';
            files += quoted(p);
        }
        return sharedFixture("joined" + files, "ts", [&](const std::filesystem::path& path) {
            run("cat" + files + " > " + quoted(path));
        });
    };
    const struct {
        std::string name;
        std::filesystem::path movie;
    } joins[] = {
        {"one picture stamped back", joined({piece(0, 60, 0), piece(60, 1, 2), piece(61, 59, 0)})},
        {"the rest stamped back", joined({piece(0, 60, 0), piece(60, 60, 2)})},
    };
    for (const auto& j : joins) {
        SCOPED_TRACE(j.name);
        const auto properties = MediaProbe::probe(j.movie);
        EXPECT_EQ(properties.frameDuration, *FrameDuration::make(3000, 90000));
        VideoFrameReader reader(j.movie, {.pixelFormat = AV_PIX_FMT_GRAY8, .threads = 1});
        std::vector<int> shown;
        const auto handed = reader.readFrames(0, 1000, properties.frameDuration,
                                              [&](std::int64_t, const VideoFrame& picture) {
                                                  shown.push_back(numberOf(picture, 1));
                                                  return true;
                                              });
        EXPECT_EQ(handed, properties.frameCount);
        EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end()));
        EXPECT_EQ(shown.back(), 119);
    }
}
