// A recording cut short whose index, written at the front, still lists every picture: every
// reader hands each frame the file holds its own picture and says that the others are missing,
// never showing a neighbour in their place.

#include "FfprobeFixture.h"
#include "MediaFixtures.h"
#include "NumberedPictures.h"

#include "ZuruvEri/ClipExporter.h"
#include "ZuruvEri/FrameAccuratePlayer.h"
#include "ZuruvEri/IngestError.h"
#include "ZuruvEri/KeyFrameExtractor.h"
#include "ZuruvEri/PanelReader.h"
#include "ZuruvEri/ProxyGenerator.h"
#include "ZuruvEri/VideoFrameReader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <numeric>
#include <set>

using namespace ZuruvEri;
using namespace MediaFixtures;
using SwingModel::FrameDuration;

namespace {

const FrameDuration thirtieth = *FrameDuration::make(1, 30);

constexpr int frameCount = 48;
/// Pictures the tests ask for: the three groups of pictures before the cut and the frames after it.
constexpr std::int64_t firstAsked = 12;
constexpr std::int64_t lastAsked = 40;
/// What a reader hands for a frame: the number its picture shows, or `missing`.
constexpr int missing = -1;

struct Coding {
    std::string codec;
    std::string extension;
};
const Coding codings[] = {{"libx265", "mov"}, {"libx264", "mp4"}};

/// A numbered movie with open groups (a key frame every 8 frames: 0, 8, … 40) and its index at
/// the front, and a copy cut inside the packet decoded two after key frame 32: in decoding order
/// that is key frame 32, its first leading picture (held) and its second (cut), so frames 29
/// and 31 are lost while 30 and 32 are held, and nothing from 33 on.
struct CutMovie {
    std::filesystem::path whole;
    std::filesystem::path cut;
    std::set<int> held; // the frames whose packets lie wholly before the cut
};

CutMovie cutMovie(const Coding& coding)
{
    CutMovie movie;
    const std::string arguments = openGroups(coding.codec, 8) + " -movflags +faststart";
    movie.whole = sharedFixture(
        "numbered 48 " + arguments, coding.extension,
        [&](const std::filesystem::path& path) { makeNumberedMovie(path, frameCount, arguments); });
    auto copy = cutAfterKeyFrame(movie.whole, 32);
    movie.cut = std::move(copy.cut);
    movie.held = std::move(copy.held);
    return movie;
}

/// What the recording shows at each frame: its own number where the file holds it.
int expected(const CutMovie& movie, std::int64_t frame)
{
    return movie.held.contains(static_cast<int>(frame)) ? static_cast<int>(frame) : missing;
}

std::vector<std::int64_t> startsAroundThreeKeyFrames()
{
    std::vector<std::int64_t> starts;
    for (std::int64_t start = 14; start <= 34; ++start)
        starts.push_back(start);
    return starts;
}

bool saysMissing(const std::string& text)
{
    return text.find("is missing from the recording") != std::string::npos;
}

/// What a player tells, frame by frame, in order: the number of the picture it shows, or
/// `missing` where it says the recording is missing it (-2 for any other failure).
class PlayerLog {
public:
    FrameAccuratePlayer::FrameCallback onFrame()
    {
        return [this](std::int64_t frame, const VideoFrame& picture) {
            std::lock_guard lock(mutex_);
            told_.emplace_back(frame, numberOf(picture, 4));
        };
    }
    FrameAccuratePlayer::NoPictureCallback onNoPicture()
    {
        return [this](std::int64_t frame, const FfmpegError& reason) {
            std::lock_guard lock(mutex_);
            told_.emplace_back(frame, dynamic_cast<const MissingPictureError*>(&reason) &&
                                              saysMissing(reason.what())
                                          ? missing
                                          : -2);
        };
    }
    std::vector<std::pair<std::int64_t, int>> told() const
    {
        std::lock_guard lock(mutex_);
        return told_;
    }
    void clear()
    {
        std::lock_guard lock(mutex_);
        told_.clear();
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::pair<std::int64_t, int>> told_;
};

/// What each reader of a run of frames must do from `start` on for `count` frames: hand the
/// frames up to the first one missing, then say that one is missing.
struct Walk {
    std::vector<int> handed;
    bool endsMissing = false;
};
Walk expectedWalk(const CutMovie& movie, std::int64_t start, std::int64_t count)
{
    Walk walk;
    for (std::int64_t frame = start; frame < start + count; ++frame) {
        if (expected(movie, frame) == missing) {
            walk.endsMissing = true;
            break;
        }
        walk.handed.push_back(static_cast<int>(frame));
    }
    return walk;
}

} // namespace

// The cut is where it makes the tests hard: the index still lists every picture, and past the
// first missing frame the file holds a picture again.
TEST(CutShortRecording, TheFixtureLosesPicturesBetweenHeldOnesAndKeepsItsIndex)
{
    for (const auto& coding : codings) {
        SCOPED_TRACE(coding.codec);
        const auto movie = cutMovie(coding);
        const auto listed = probe(movie.cut, "stream=nb_frames", "-select_streams v");
        EXPECT_EQ(listed["streams"][0]["nb_frames"].get<std::string>(), std::to_string(frameCount));
        std::set<int> held;
        for (int frame = 0; frame <= 32; ++frame)
            if (frame != 29 && frame != 31)
                held.insert(frame);
        EXPECT_EQ(movie.held, held);
        std::vector<int> numbers(frameCount);
        std::iota(numbers.begin(), numbers.end(), 0);
        EXPECT_EQ(numbersIn(movie.whole), numbers);
    }
}

TEST(CutShortRecording, TheFrameAtATimeAndStillsAreItsOwnPictureOrMissing)
{
    for (const auto& coding : codings) {
        SCOPED_TRACE(coding.codec);
        const auto movie = cutMovie(coding);
        VideoFrameReader reader(movie.cut,
                                {.pixelFormat = AV_PIX_FMT_RGBA, .threads = 1, .lowDelay = true});
        std::vector<std::int64_t> frames;
        std::vector<std::pair<std::int64_t, int>> seen, wanted, stillsWanted;
        for (std::int64_t frame = firstAsked; frame <= lastAsked; ++frame) {
            frames.push_back(frame);
            wanted.emplace_back(frame, expected(movie, frame));
            if (expected(movie, frame) != missing)
                stillsWanted.emplace_back(frame, static_cast<int>(frame));
            try {
                const auto picture = reader.frameAt(thirtieth.presentationTime(frame));
                seen.emplace_back(frame, picture ? numberOf(*picture, 4) : -2);
            } catch (const MissingPictureError& error) {
                EXPECT_TRUE(saysMissing(error.what())) << error.what();
                seen.emplace_back(frame, missing);
            }
        }
        EXPECT_EQ(seen, wanted);
        // Stills leave out what they cannot show.
        std::vector<std::pair<std::int64_t, int>> stills;
        for (const auto& still : KeyFrameExtractor::extract(movie.cut, frames, thirtieth, 0))
            stills.emplace_back(still.frame, numberOf(still.image));
        EXPECT_EQ(stills, stillsWanted);
    }
}

TEST(CutShortRecording, ReadingFramesHandsThoseHeldThenSaysTheNextIsMissing)
{
    for (const auto& coding : codings) {
        SCOPED_TRACE(coding.codec);
        const auto movie = cutMovie(coding);
        VideoFrameReader reader(movie.cut, {.pixelFormat = AV_PIX_FMT_BGR24, .threads = 1});
        const auto read = [&](const auto& frames, auto... count) {
            Walk walk;
            try {
                reader.readFrames(frames, count..., thirtieth,
                                  [&](std::int64_t index, const VideoFrame& picture) {
                                      EXPECT_EQ(numberOf(picture, 3), index);
                                      walk.handed.push_back(static_cast<int>(index));
                                      return true;
                                  });
            } catch (const MissingPictureError& error) {
                EXPECT_TRUE(saysMissing(error.what())) << error.what();
                walk.endsMissing = true;
            }
            return walk;
        };
        for (const std::int64_t start : startsAroundThreeKeyFrames()) {
            const auto walk = read(start, lastAsked - start + 1);
            const auto wanted = expectedWalk(movie, start, lastAsked - start + 1);
            EXPECT_EQ(walk.handed, wanted.handed) << "from " << start;
            EXPECT_EQ(walk.endsMissing, wanted.endsMissing) << "from " << start;
            // Filling what was lost, every frame the index lists is handed, black if lost; a
            // run the file holds no picture of is missing all the same.
            std::vector<std::pair<std::int64_t, int>> filled, whole;
            for (std::int64_t frame = start; frame <= lastAsked; ++frame)
                whole.emplace_back(frame, expected(movie, frame));
            const auto heldCount = std::count_if(whole.begin(), whole.end(), [](const auto& frame) {
                return frame.second != missing;
            });
            try {
                const auto held = reader.readFramesFillingLost(
                    start, lastAsked - start + 1, thirtieth,
                    [&](std::int64_t index, const VideoFrame& picture) {
                        const AVFrame& image = *picture.image;
                        const int shown =
                            pictureIn(cv::Mat(image.height, image.width, CV_8UC3, image.data[0],
                                              static_cast<std::size_t>(image.linesize[0])));
                        filled.emplace_back(index, shown == blackPicture ? missing : shown);
                        return true;
                    });
                EXPECT_EQ(filled, whole) << "from " << start;
                EXPECT_EQ(held, heldCount) << "from " << start;
            } catch (const MissingPictureError& error) {
                EXPECT_EQ(heldCount, 0) << "from " << start;
                EXPECT_TRUE(saysMissing(error.what())) << error.what();
            }
        }
        // Frames asked for one by one: those held past a missing one are handed.
        const struct {
            std::vector<std::int64_t> frames;
            std::vector<int> handed;
            bool endsMissing;
        } lists[] = {
            {{30, 32}, {30, 32}, false},
            {{27, 28, 29, 30}, {27, 28}, true},
            {{32, 33}, {32}, true},
            {{40}, {}, true},
        };
        for (const auto& list : lists) {
            const auto walk = read(list.frames);
            EXPECT_EQ(walk.handed, list.handed) << list.frames.front();
            EXPECT_EQ(walk.endsMissing, list.endsMissing) << list.frames.front();
        }
    }
}

TEST(CutShortRecording, ThePlayerShowsEachFrameOrSaysItIsMissing)
{
    for (const auto& coding : codings) {
        SCOPED_TRACE(coding.codec);
        const auto movie = cutMovie(coding);
        PlayerLog log;
        FrameAccuratePlayer player(movie.cut, thirtieth, log.onFrame(), log.onNoPicture());
        ASSERT_TRUE(player.waitUntilReady(std::chrono::seconds(120)));
        const auto last = [&] { return log.told().back(); };
        for (const std::int64_t start : startsAroundThreeKeyFrames()) {
            // A jump from the far end, which the file lost, then steps on past the cut.
            player.seek(frameCount - 1).wait();
            EXPECT_EQ(last(), (std::pair<std::int64_t, int>{frameCount - 1, missing}));
            for (std::int64_t frame = start; frame <= lastAsked; ++frame) {
                player.seek(frame).wait();
                EXPECT_EQ(last(), (std::pair{frame, expected(movie, frame)})) << "from " << start;
            }
        }
    }
}

// A proxy or clip keeps every frame of its range at its own time: the pictures the file holds,
// also those past a picture it lost, and black for each lost one, as the player shows it; the
// proxy names those, so its player says they are missing. A range the file holds no picture of
// makes none.
TEST(CutShortRecording, ProxiesAndClipsKeepThePicturesHeldAndShowThoseLostBlack)
{
    const ProxyGenerator generator({.threads = 1});
    ClipExporter::Options lightly;
    lightly.threads = 1;
    const ClipExporter exporter(lightly);
    for (const auto& coding : codings) {
        SCOPED_TRACE(coding.codec);
        const auto movie = cutMovie(coding);
        TempFolder folder;
        for (const std::int64_t start : startsAroundThreeKeyFrames()) {
            std::vector<int> wanted;
            bool anyHeld = false;
            for (std::int64_t frame = start; frame < start + 4; ++frame) {
                anyHeld = anyHeld || expected(movie, frame) != missing;
                wanted.push_back(expected(movie, frame) == missing ? blackPicture
                                                                   : static_cast<int>(frame));
            }
            const auto proxy = folder / ("proxy" + std::to_string(start) + ".mov");
            const auto clip = folder / ("clip" + std::to_string(start) + ".mp4");
            // The clip's range counts from the swing's first frame, 4 frames into the source.
            const ExportOptions options{
                {start - 4, start - 1}, 1,    1, ExportCodec::h264, ExportContainer::mp4,
                std::nullopt,           false};
            if (anyHeld) {
                EXPECT_EQ(generator.generate(movie.cut, {start, start + 3}, proxy).frameCount, 4);
                EXPECT_EQ(picturesIn(proxy), wanted) << "from " << start;
                // Over the proxy, the player says of each black frame what it says over the
                // recording, and its stills leave them out.
                std::vector<std::pair<std::int64_t, int>> toPlay, stills, held;
                for (std::int64_t k = 0; k < 4; ++k) {
                    toPlay.emplace_back(k, expected(movie, start + k));
                    if (expected(movie, start + k) != missing)
                        held.emplace_back(k, static_cast<int>(start + k));
                }
                PlayerLog log;
                FrameAccuratePlayer player(proxy, thirtieth, log.onFrame(), log.onNoPicture());
                ASSERT_TRUE(player.waitUntilReady(std::chrono::seconds(120)));
                for (std::int64_t k = 0; k < 4; ++k)
                    player.seek(k).wait();
                for (const std::int64_t k : {3, 1, 2, 0}) // jumps as well as steps
                    player.seek(k).wait();
                auto played = log.told();
                // The first picture is shown as soon as the movie opens.
                ASSERT_GE(played.size(), 8u);
                played.erase(played.begin(), played.end() - 8);
                auto jumped = toPlay;
                jumped.insert(jumped.end(), {toPlay[3], toPlay[1], toPlay[2], toPlay[0]});
                EXPECT_EQ(played, jumped) << "from " << start;
                for (const auto& still :
                     KeyFrameExtractor::extract(proxy, {0, 1, 2, 3}, thirtieth, 0))
                    stills.emplace_back(still.frame, numberOf(still.image));
                EXPECT_EQ(stills, held) << "from " << start;
                EXPECT_EQ(exporter.exportClip(movie.cut, 4, clip, options, {}).frameCount, 4);
                EXPECT_EQ(picturesIn(clip), wanted) << "from " << start;
                continue;
            }
            for (const auto& make : std::vector<std::function<void()>>{
                     [&] {
                         generator.generate(movie.cut, {start, start + 3}, proxy);
                     },
                     [&] { exporter.exportClip(movie.cut, 4, clip, options, {}); }}) {
                try {
                    make();
                    ADD_FAILURE() << "made from " << start;
                } catch (const IngestError& error) {
                    EXPECT_EQ(error.kind(), IngestError::Kind::readerFailed);
                    EXPECT_TRUE(saysMissing(error.what())) << error.what();
                }
            }
            EXPECT_FALSE(std::filesystem::exists(proxy));
            EXPECT_FALSE(std::filesystem::exists(clip));
        }
    }
}

TEST(CutShortRecording, ThePanelReaderSaysAWantedFrameIsMissing)
{
    for (const auto& coding : codings) {
        SCOPED_TRACE(coding.codec);
        const auto movie = cutMovie(coding);
        for (const std::int64_t start : startsAroundThreeKeyFrames()) {
            const std::vector<std::int64_t> wanted = {start + 2, start};
            std::vector<std::pair<std::int64_t, int>> read, held;
            for (const std::int64_t frame : {start, start + 2})
                if (expected(movie, frame) != missing)
                    held.emplace_back(frame, static_cast<int>(frame));
            const bool lost = held.size() < wanted.size();
            try {
                EXPECT_TRUE(PanelReader::eachFrame(movie.cut, wanted, thirtieth, {},
                                                   [&](std::int64_t index, const cv::Mat& frame) {
                                                       read.emplace_back(index, numberOf(frame));
                                                   }));
                EXPECT_FALSE(lost) << "from " << start;
                EXPECT_EQ(read, held) << "from " << start;
            } catch (const PanelReader::ReadError& error) {
                EXPECT_TRUE(lost) << "from " << start << ": " << error.what();
                EXPECT_EQ(error.kind(), PanelReader::ReadError::Kind::readFailed);
                EXPECT_TRUE(saysMissing(error.what())) << error.what();
                // What was read before the missing frame was its own picture.
                if (!read.empty()) {
                    EXPECT_EQ(read.front(), held.front());
                }
            }
        }
    }
}

// A proxy's list of the frames standing for lost pictures comes from whoever made the file (a
// proxy can arrive inside an imported archive): however often it names a frame, and whatever
// else it holds, the reader keeps one mark for each of the proxy's frames it names, and the
// player and stills still say of those frames what they say over the recording.
TEST(CutShortRecording, AProxysMissingFramesAreMarkedOnceEachHoweverOftenItsTagNamesThem)
{
    const auto movie = cutMovie(codings[1]);
    TempFolder folder;
    // Frames 29 … 32 of the recording: 29 and 31 lost, so the proxy names its frames 0 and 2.
    const std::int64_t start = 29;
    ASSERT_FALSE(movie.held.contains(29));
    ASSERT_FALSE(movie.held.contains(31));
    ASSERT_TRUE(movie.held.contains(30));
    ASSERT_TRUE(movie.held.contains(32));
    const auto proxy = folder / "proxy.mov";
    ASSERT_EQ(
        ProxyGenerator({.threads = 1}).generate(movie.cut, {start, start + 3}, proxy).frameCount,
        4);
    ASSERT_EQ(VideoFrameReader(proxy, {}).markedMissing().size(), 2u);

    // The same proxy whose tag names frame 2 two hundred thousand times, frame 0 once, and
    // frames it does not have or no frame at all.
    std::string names = "0";
    for (int k = 0; k < 200'000; ++k)
        names += ",2";
    names += ",4,-1,99999999999999999999,x,,1.5";
    const auto metadata = folder / "metadata.txt";
    std::ofstream(metadata) << ";FFMETADATA1\n"
                            << VideoFrameReader::missingFramesTag << "=" << names << "\n";
    const auto copy = ffmpeg("-i " + quoted(proxy) + " -f ffmetadata -i " + quoted(metadata) +
                                 " -map 0 -map_metadata 1 -c copy -movflags use_metadata_tags",
                             folder / "copy.mov");
    ASSERT_EQ(probe(copy, "format_tags")["format"]["tags"][VideoFrameReader::missingFramesTag]
                  .get<std::string>()
                  .size(),
              names.size());

    VideoFrameReader reader(copy, {.pixelFormat = AV_PIX_FMT_GRAY8, .threads = 1});
    EXPECT_EQ(reader.markedMissing().size(), 2u);
    std::vector<std::pair<std::int64_t, int>> stills;
    for (const auto& still : KeyFrameExtractor::extract(copy, {0, 1, 2, 3}, thirtieth, 0))
        stills.emplace_back(still.frame, numberOf(still.image));
    EXPECT_EQ(stills, (std::vector<std::pair<std::int64_t, int>>{{1, 30}, {3, 32}}));
    for (std::int64_t k = 0; k < 4; ++k) {
        const auto time = thirtieth.presentationTime(k);
        const auto picture = reader.frameAt(time);
        ASSERT_TRUE(picture);
        if (k % 2 == 0)
            EXPECT_THROW(reader.requireHeld(time, picture), MissingPictureError) << k;
        else
            EXPECT_NO_THROW(reader.requireHeld(time, picture)) << k;
    }
}

// A 29.97 fps phone clip (a time scale of 600, B-pictures) whose camera dropped picture 21,
// cut inside picture 22, the first it does not hold, which is decoded before picture 20 is
// shown: frame 21 shows picture 20, which the file holds, in every reader; only the frames whose
// last picture is one the file lost are missing.
TEST(CutShortRecording, AFrameWhosePictureTheCameraDroppedShowsTheOneBeforeBesideTheCut)
{
    constexpr int pictures = 40;
    constexpr int dropped = 21;
    const auto stampOf = [](std::int64_t n) { return (n * 2002 + 50) / 100; }; // 20.02 ticks
    const std::string retiming = "settb=1/600,setpts='floor(N*20.02+0.5)',select='not(eq(n\\," +
                                 std::to_string(dropped) + "))'";
    const std::string arguments = "-c:v libx264 -preset ultrafast -bf 3 -g 8 -pix_fmt yuv420p"
                                  " -fps_mode passthrough -enc_time_base 1/600"
                                  " -video_track_timescale 600 -movflags +faststart";
    const auto whole = sharedFixture("dropped before a cut " + retiming + arguments, "mp4",
                                     [&](const std::filesystem::path& path) {
                                         makeNumberedMovie(path, pictures, arguments, retiming);
                                     });
    const auto packets = probe(whole, "packet=pts,dts,pos,size", "-select_streams v")["packets"];
    const auto numberOfStamp = [&](std::int64_t stamp) {
        for (std::int64_t n = 0; n < pictures; ++n)
            if (stampOf(n) == stamp)
                return static_cast<int>(n);
        return -2;
    };
    std::int64_t cutAt = -1;
    for (const auto& packet : packets)
        if (packet["pts"].get<std::int64_t>() == stampOf(dropped + 1))
            cutAt = std::stoll(packet["pos"].get<std::string>()) +
                    std::stoll(packet["size"].get<std::string>()) / 2;
    ASSERT_GT(cutAt, 0);
    std::set<int> held;
    for (const auto& packet : packets)
        if (std::stoll(packet["pos"].get<std::string>()) +
                std::stoll(packet["size"].get<std::string>()) <=
            cutAt)
            held.insert(numberOfStamp(packet["pts"].get<std::int64_t>()));
    ASSERT_TRUE(held.contains(dropped - 1));
    ASSERT_FALSE(held.contains(dropped + 1));
    TempFolder folder;
    const auto cut = folder / "cut.mp4";
    run("head -c " + std::to_string(cutAt) + " " + quoted(whole) + " > " + quoted(cut));

    const FrameDuration ntsc = *FrameDuration::make(1001, 30000);
    // What frame n shows: the last picture recorded by then, or `missing` where the file lost it.
    const auto expectedAt = [&](std::int64_t frame) {
        std::int64_t n = frame;
        while (n == dropped)
            --n;
        return held.contains(static_cast<int>(n)) ? static_cast<int>(n) : missing;
    };
    const std::int64_t first = 16;
    const std::int64_t last = 24;
    std::vector<std::pair<std::int64_t, int>> wanted;
    for (std::int64_t frame = first; frame <= last; ++frame)
        wanted.emplace_back(frame, expectedAt(frame));
    ASSERT_EQ(expectedAt(dropped), dropped - 1);

    VideoFrameReader reader(cut, {.pixelFormat = AV_PIX_FMT_GRAY8, .threads = 1});
    std::vector<std::pair<std::int64_t, int>> shown;
    for (std::int64_t frame = first; frame <= last; ++frame) {
        const auto time = ntsc.presentationTime(frame);
        try {
            const auto picture = reader.frameAt(time);
            reader.requireHeld(time, picture);
            shown.emplace_back(frame, picture ? numberOf(*picture, 1) : -2);
        } catch (const MissingPictureError&) {
            shown.emplace_back(frame, missing);
        }
    }
    EXPECT_EQ(shown, wanted);

    // The player, stepping on and jumping back.
    PlayerLog log;
    FrameAccuratePlayer player(cut, ntsc, log.onFrame(), log.onNoPicture());
    ASSERT_TRUE(player.waitUntilReady(std::chrono::seconds(120)));
    player.seek(first).wait();
    log.clear();
    for (std::int64_t frame = first; frame <= last; ++frame)
        player.seek(frame).wait();
    for (std::int64_t frame = last; frame >= first; frame -= 2)
        player.seek(frame).wait();
    auto toPlay = wanted;
    for (std::int64_t frame = last; frame >= first; frame -= 2)
        toPlay.emplace_back(frame, expectedAt(frame));
    EXPECT_EQ(log.told(), toPlay);

    std::vector<std::pair<std::int64_t, int>> filled;
    reader.readFramesFillingLost(
        first, last - first + 1, ntsc, [&](std::int64_t frame, const VideoFrame& f) {
            filled.emplace_back(frame, f.missing ? missing : numberOf(f, 1));
            return true;
        });
    EXPECT_EQ(filled, wanted);

    std::vector<int> black;
    std::vector<std::int64_t> frames;
    std::vector<std::pair<std::int64_t, int>> heldFrames;
    for (const auto& [frame, number] : wanted) {
        black.push_back(number == missing ? blackPicture : number);
        frames.push_back(frame);
        if (number != missing)
            heldFrames.emplace_back(frame, number);
    }
    const auto proxy = folder / "proxy.mov";
    EXPECT_EQ(
        ProxyGenerator({.threads = 1}).generate(cut, {first, last}, proxy, {}, {}, ntsc).frameCount,
        last - first + 1);
    EXPECT_EQ(picturesIn(proxy), black);
    ClipExporter::Options lightly;
    lightly.threads = 1;
    const ExportOptions options{{0, last - first}, 1,    1, ExportCodec::h264, ExportContainer::mp4,
                                std::nullopt,      false};
    const auto clip = folder / "clip.mp4";
    EXPECT_EQ(
        ClipExporter(lightly).exportClip(cut, first, clip, options, {}, {}, {}, ntsc).frameCount,
        last - first + 1);
    EXPECT_EQ(picturesIn(clip), black);

    std::vector<std::pair<std::int64_t, int>> stills;
    for (const auto& still : KeyFrameExtractor::extract(cut, frames, ntsc, 0))
        stills.emplace_back(still.frame, numberOf(still.image));
    EXPECT_EQ(stills, heldFrames);

    std::vector<std::pair<std::int64_t, int>> read;
    try {
        PanelReader::eachFrame(cut, {dropped - 1, dropped}, ntsc, {},
                               [&](std::int64_t frame, const cv::Mat& image) {
                                   read.emplace_back(frame, numberOf(image));
                               });
    } catch (const PanelReader::ReadError& error) {
        ADD_FAILURE() << error.what();
    }
    EXPECT_EQ(read, (std::vector<std::pair<std::int64_t, int>>{{dropped - 1, dropped - 1},
                                                               {dropped, dropped - 1}}));
}
