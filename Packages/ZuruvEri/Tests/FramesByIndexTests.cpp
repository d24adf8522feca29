// Every reader that asks for a frame by its index gets that frame's own picture, also in
// recordings whose key frames have leading pictures (open groups of pictures): pictures shown
// before a key frame but decoded after it, from the group before, which a decoder drops after
// a seek to that key frame. Also in recordings made as phones make them, at a variable frame
// rate with pictures dropped and stamped a few ticks early or late: there a frame shows the
// picture on screen at its time, and every reader agrees on which one that is.

#include "FfprobeFixture.h"
#include "MediaFixtures.h"
#include "NumberedPictures.h"

#include "ZuruvEri/ClipExporter.h"
#include "ZuruvEri/FfmpegError.h"
#include "ZuruvEri/FrameAccuratePlayer.h"
#include "ZuruvEri/IngestError.h"
#include "ZuruvEri/KeyFrameExtractor.h"
#include "ZuruvEri/MediaInput.h"
#include "ZuruvEri/MediaProbe.h"
#include "ZuruvEri/NominalFrameDuration.h"
#include "ZuruvEri/PanelReader.h"
#include "ZuruvEri/ProxyGenerator.h"
#include "ZuruvEri/VideoFrameReader.h"

#include "SwingModel/Cancellation.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <numeric>

using namespace ZuruvEri;
using namespace MediaFixtures;
using SwingModel::FrameDuration;

namespace {

const FrameDuration thirtieth = *FrameDuration::make(1, 30);

/// See openGroupNumberedMovie.
constexpr int frameCount = 32;
constexpr int keyInterval = 8;

struct Coding {
    std::string codec;
    std::string extension;
};
const Coding codings[] = {{"libx265", "mov"}, {"libx264", "mp4"}};

std::filesystem::path numberedMovie(const Coding& coding)
{
    return openGroupNumberedMovie(coding.codec, coding.extension);
}

/// The start positions that matter: every frame of the two groups around key frame 16, the
/// leading pictures of key frames 16 and 24 among them.
std::vector<std::int64_t> startsAroundAKeyFrame()
{
    std::vector<std::int64_t> starts(2 * keyInterval);
    std::iota(starts.begin(), starts.end(), std::int64_t{keyInterval});
    return starts;
}

/// A recording the tests read, its frame duration, the frames to start from, and the number of
/// the picture each frame shows.
struct Recording {
    std::string name;
    std::function<std::filesystem::path()> movie;
    FrameDuration frameDuration;
    std::vector<std::int64_t> starts;
    std::function<int(std::int64_t)> numberShownAt;
};

/// The phone recordings: HEVC in QuickTime, H.264 in MPEG-4 (both at a time scale of 600), and a
/// Matroska copy of the latter (in milliseconds), with the frame duration of the rate the phone
/// recorded at, 30 fps, as it is found on import (not their average rate, which the dropped
/// pictures slow down): 20/600 s, and 100/3000 s in Matroska.
struct PhoneRecording {
    std::string codec;
    std::string extension;
    std::int64_t ticksPerSecond;
    FrameDuration frameDuration;
};
const PhoneRecording phoneRecordings[] = {
    {"libx265", "mov", 600, *FrameDuration::make(20, 600)},
    {"libx264", "mp4", 600, *FrameDuration::make(20, 600)},
    {"libx264", "mkv", 1000, *FrameDuration::make(100, 3000)}};

/// The number of the phone picture on screen at a frame of 1/30 s: the last one stamped (to the
/// nearest tick) at or before the midpoint between the ticks that frame and the next fall on, a
/// picture belonging to the frame nearest its stamp.
int phoneNumberShownAt(const PhoneRecording& recording, std::int64_t frame)
{
    const auto tickOf = [&](std::int64_t n) {
        return (2 * n * recording.ticksPerSecond + 30) / 60;
    };
    const std::int64_t latest = (tickOf(frame) + tickOf(frame + 1)) / 2;
    int shown = -1;
    for (const auto& picture : phonePictures())
        if ((picture.ticks * recording.ticksPerSecond + 300) / 600 <= latest)
            shown = picture.number;
    return shown;
}

/// Every start around the phone recordings' key pictures 9, 18 and 26 (frames 8, 16 and 23; the
/// 8th, 16th and 24th pictures in coding order).
std::vector<std::int64_t> startsAroundThreeKeyFrames()
{
    std::vector<std::int64_t> starts(24);
    std::iota(starts.begin(), starts.end(), std::int64_t{4});
    return starts;
}

/// Recordings whose frame is not a whole number of ticks, each picture n shown by frame n: slow
/// motion at 240 fps on 600 (where a 200 fps grid showed picture 54 at frame 45 and 180 at 150),
/// its pictures stamped on the tick before their time and on the tick after it (where a frame's
/// time taken to the tick below would show the picture before), and 59.94 fps on 90000 past the
/// 37.6 s from which a grid of 1502 ticks shows picture n + 1.
struct EvenRecording {
    std::string name;
    std::function<std::filesystem::path()> movie;
    FrameDuration frameDuration;
    std::int64_t pictures;
    std::vector<std::int64_t> starts;
};
const EvenRecording evenRecordings[] = {{"240 fps on 600",
                                         slowMotionNumberedMovie,
                                         *FrameDuration::make(5, 1200),
                                         200,
                                         {4, 5, 44, 45, 46, 148, 149, 150, 151}},
                                        {"240 fps on 600, stamped on the upper tick",
                                         slowMotionUpperTickNumberedMovie,
                                         *FrameDuration::make(5, 1200),
                                         200,
                                         {4, 5, 44, 45, 46, 148, 149, 150, 151}},
                                        {"59.94 fps on 90000",
                                         ntscNumberedMovie,
                                         *FrameDuration::make(3003, 180000),
                                         3700,
                                         {2252, 2253, 2254, 2255, 3000, 3690}}};

/// The frame duration a recording is imported with.
FrameDuration probedFrameDuration(const std::filesystem::path& movie)
{
    return MediaProbe::probe(movie).frameDuration;
}

std::vector<Recording> recordings()
{
    std::vector<Recording> all;
    for (const auto& coding : codings)
        all.push_back({coding.codec + " " + coding.extension, [=] { return numberedMovie(coding); },
                       thirtieth, startsAroundAKeyFrame(),
                       [](std::int64_t frame) { return static_cast<int>(frame); }});
    for (const auto& phone : phoneRecordings) {
        const auto movie = [=] { return phoneNumberedMovie(phone.codec, phone.extension); };
        all.push_back({"phone " + phone.codec + " " + phone.extension, movie,
                       probedFrameDuration(movie()), startsAroundThreeKeyFrames(),
                       [=](std::int64_t frame) { return phoneNumberShownAt(phone, frame); }});
    }
    for (const auto& even : evenRecordings)
        all.push_back({even.name, even.movie, probedFrameDuration(even.movie()), even.starts,
                       [](std::int64_t frame) { return static_cast<int>(frame % 256); }});
    return all;
}

std::vector<int> range(std::int64_t first, std::int64_t last)
{
    std::vector<int> numbers;
    for (std::int64_t n = first; n <= last; ++n)
        numbers.push_back(static_cast<int>(n));
    return numbers;
}

/// The numbers `recording` shows at frames first … last.
std::vector<int> shownAt(const Recording& recording, std::int64_t first, std::int64_t last)
{
    std::vector<int> numbers;
    for (std::int64_t n = first; n <= last; ++n)
        numbers.push_back(recording.numberShownAt(n));
    return numbers;
}

} // namespace

// The fixture is what the tests need: every key frame after the first has pictures decoded after
// it that are shown before it, and decoded from its start every picture shows its own number.
TEST(FramesByIndex, TheFixturesHaveLeadingPicturesAndShowTheirFrameNumbers)
{
    for (const auto& coding : codings) {
        SCOPED_TRACE(coding.codec);
        const auto movie = numberedMovie(coding);
        const auto packets = probe(movie, "packet=pts,flags", "-select_streams v")["packets"];
        ASSERT_EQ(packets.size(), std::size_t{frameCount});
        std::vector<int> keysWithLeadingPictures;
        for (std::size_t k = 1; k < packets.size(); ++k) {
            if (packets[k]["flags"].get<std::string>().front() != 'K')
                continue;
            const auto keyShown = packets[k]["pts"].get<std::int64_t>();
            if (k + 1 < packets.size() && packets[k + 1]["pts"].get<std::int64_t>() < keyShown)
                keysWithLeadingPictures.push_back(static_cast<int>(keyShown / 512));
        }
        EXPECT_EQ(keysWithLeadingPictures, (std::vector<int>{8, 16, 24}));
        EXPECT_EQ(numbersIn(movie), range(0, frameCount - 1));
    }
}

// The phone recordings are what the tests need: decoded by ffmpeg itself, their pictures show the
// numbers of the recipe at its times, key frames have leading pictures, the Matroska copy gives
// each picture one nominal duration (longer than some gaps), and their average rate gives a frame
// duration that is not their pictures' own, as a phone's dropped pictures make it.
TEST(FramesByIndex, ThePhoneRecordingsHoldTheirPicturesAtTheirTimes)
{
    const auto pictures = phonePictures();
    for (const auto& phone : phoneRecordings) {
        SCOPED_TRACE(phone.codec + " " + phone.extension);
        const auto movie = phoneNumberedMovie(phone.codec, phone.extension);
        EXPECT_EQ(NominalFrameDuration::ofStream(VideoFrameReader(movie, {}).stream(), movie),
                  phone.frameDuration);
        const std::string raw =
            run("ffmpeg -hide_banner -loglevel error -nostdin -threads 1 -i " + quoted(movie) +
                " -fps_mode passthrough -f rawvideo -pix_fmt gray -");
        ASSERT_EQ(raw.size(), pictures.size() * 64 * 32);
        const auto frames = probe(movie, "frame=pts,pkt_duration", "-select_streams v")["frames"];
        ASSERT_EQ(frames.size(), pictures.size());
        for (std::size_t k = 0; k < pictures.size(); ++k) {
            const auto* gray = reinterpret_cast<const std::uint8_t*>(raw.data()) + k * 64 * 32;
            EXPECT_EQ(drawnNumber(gray, 64, 64, 32, 1), pictures[k].number) << k;
            EXPECT_EQ(frames[k]["pts"].get<std::int64_t>(),
                      (pictures[k].ticks * phone.ticksPerSecond + 300) / 600)
                << k;
        }
        if (phone.extension == "mkv") {
            EXPECT_EQ(frames[3]["pkt_duration"].get<std::int64_t>(), 35);
        }
        const auto packets = probe(movie, "packet=pts,flags", "-select_streams v")["packets"];
        std::vector<std::int64_t> keysWithLeadingPictures;
        for (std::size_t k = 1; k + 1 < packets.size(); ++k) {
            if (packets[k]["flags"].get<std::string>().front() == 'K' &&
                packets[k + 1]["pts"].get<std::int64_t>() < packets[k]["pts"].get<std::int64_t>())
                keysWithLeadingPictures.push_back(packets[k]["pts"].get<std::int64_t>());
        }
        EXPECT_EQ(keysWithLeadingPictures.size(), 4u);
    }
}

// Where the grid is found from the stamps of the packets (the Matroska copy, whose index lists
// key frames only), a reading of them stopped midway ends the reader that asked, and is no
// answer kept for the file: the next reader finds the camera's grid.
TEST(FramesByIndex, AStoppedReadingOfTheStampsIsNoAnswerKeptForTheFile)
{
    const PhoneRecording& phone = phoneRecordings[2];
    ASSERT_EQ(phone.extension, "mkv");
    TempFolder folder;
    // A file of its own, which no reader has asked of yet.
    const auto movie = folder / "phone.mkv";
    std::filesystem::copy_file(phoneNumberedMovie(phone.codec, phone.extension), movie);
    MediaInput input(movie);
    const AVStream& stream = *input.stream(input.firstVideoStream());
    std::stop_source stop;
    stop.request_stop();
    EXPECT_THROW(NominalFrameDuration::ofStream(stream, movie, nullptr, stop.get_token()),
                 SwingModel::CancellationError);
    EXPECT_EQ(NominalFrameDuration::ofStream(stream, movie), phone.frameDuration);
}

// The import finds the grid of the rate the camera recorded at, exactly, over a finer time scale
// where one frame is not a whole number of ticks.
TEST(FramesByIndex, TheFrameGridIsTheCamerasOwn)
{
    for (const auto& even : evenRecordings) {
        SCOPED_TRACE(even.name);
        EXPECT_EQ(probedFrameDuration(even.movie()), even.frameDuration);
        EXPECT_EQ(NominalFrameDuration::ofStream(VideoFrameReader(even.movie(), {}).stream(),
                                                 even.movie()),
                  even.frameDuration);
    }
    for (const auto& phone : phoneRecordings) {
        SCOPED_TRACE(phone.codec + " " + phone.extension);
        EXPECT_EQ(probedFrameDuration(phoneNumberedMovie(phone.codec, phone.extension)),
                  phone.frameDuration);
    }
}

// Stepping through a whole recording on the grid it is imported with shows every picture it
// holds, in order, each for its own frames: frame n is picture n where none was dropped, and a
// dropped picture's frame holds the picture before it.
TEST(FramesByIndex, SteppingShowsEveryRecordedPicture)
{
    struct Case {
        std::string name;
        std::filesystem::path movie;
        std::vector<int> expected;
        bool phone;
    };
    std::vector<Case> cases;
    for (const auto& even : evenRecordings) {
        std::vector<int> numbers;
        for (std::int64_t n = 0; n < even.pictures; ++n)
            numbers.push_back(static_cast<int>(n % 256));
        cases.push_back({even.name, even.movie(), numbers, false});
    }
    for (const auto& phone : phoneRecordings) {
        std::vector<int> numbers;
        for (std::int64_t n = 0; n < 40; ++n)
            numbers.push_back(phoneNumberShownAt(phone, n));
        cases.push_back({phone.codec + " " + phone.extension,
                         phoneNumberedMovie(phone.codec, phone.extension), numbers, true});
    }
    for (const auto& [name, movie, expected, phone] : cases) {
        SCOPED_TRACE(name);
        VideoFrameReader reader(movie, {.pixelFormat = AV_PIX_FMT_GRAY8, .threads = 1});
        std::vector<int> numbers;
        reader.readFrames(0, static_cast<std::int64_t>(expected.size()), probedFrameDuration(movie),
                          [&](std::int64_t, const VideoFrame& f) {
                              numbers.push_back(numberOf(f, 1));
                              return true;
                          });
        EXPECT_EQ(numbers, expected);
        // Every picture the phone recorded is some frame's picture.
        for (const auto& picture : phone ? phonePictures() : std::vector<TimedPicture>{})
            EXPECT_NE(std::find(numbers.begin(), numbers.end(), picture.number), numbers.end())
                << picture.number;
    }
}

// A swing stored before frame durations were exact (slow motion at 240 fps on 600, imported on
// a grid of 3/600 s) keeps its frames: read, cut into a proxy or exported from the original on
// its own frames, frames 45 … 48 show the pictures they showed then.
TEST(FramesByIndex, AStoredSwingKeepsItsFrames)
{
    const auto earlier = *FrameDuration::make(3, 600);
    const std::vector<int> shownThen = {54, 55, 56, 57};
    const auto source = slowMotionNumberedMovie();
    VideoFrameReader reader(source, {.pixelFormat = AV_PIX_FMT_GRAY8, .threads = 1});
    std::vector<int> read;
    reader.readFrames(45, 4, earlier, [&](std::int64_t, const VideoFrame& f) {
        read.push_back(numberOf(f, 1));
        return true;
    });
    EXPECT_EQ(read, shownThen);

    TempFolder folder;
    const auto proxy = folder / "proxy.mov";
    EXPECT_EQ(ProxyGenerator({.threads = 1})
                  .generate(source, {45, 48}, proxy, {}, {}, earlier)
                  .frameCount,
              4);
    EXPECT_EQ(numbersIn(proxy), shownThen);

    ClipExporter::Options lightly;
    lightly.threads = 1;
    const ExportOptions options{{1, 4},       1,    1, ExportCodec::h264, ExportContainer::mp4,
                                std::nullopt, false};
    const auto clip = folder / "clip.mp4";
    ClipExporter(lightly).exportClip(source, 44, clip, options, {}, {}, {}, earlier);
    EXPECT_EQ(numbersIn(clip), shownThen);
}

TEST(FramesByIndex, ReadingFromAnyFrameStartsWithThatFrame)
{
    for (const auto& recording : recordings()) {
        SCOPED_TRACE(recording.name);
        VideoFrameReader reader(recording.movie(), {.pixelFormat = AV_PIX_FMT_BGR24, .threads = 1});
        for (const std::int64_t start : recording.starts) {
            std::vector<int> indices, numbers;
            const auto handed = reader.readFrames(start, 5, recording.frameDuration,
                                                  [&](std::int64_t index, const VideoFrame& f) {
                                                      indices.push_back(static_cast<int>(index));
                                                      numbers.push_back(numberOf(f, 3));
                                                      return true;
                                                  });
            EXPECT_EQ(handed, 5) << "from " << start;
            EXPECT_EQ(indices, range(start, start + 4)) << "from " << start;
            EXPECT_EQ(numbers, shownAt(recording, start, start + 4)) << "from " << start;
        }
        // Only the frames asked for, each with its own picture.
        std::vector<std::pair<std::int64_t, int>> read;
        reader.readFrames({23, 14, 15, 14, 31}, recording.frameDuration,
                          [&](std::int64_t index, const VideoFrame& f) {
                              read.emplace_back(index, numberOf(f, 3));
                              return true;
                          });
        std::vector<std::pair<std::int64_t, int>> expected;
        for (const std::int64_t frame : {14, 15, 23, 31})
            expected.emplace_back(frame, recording.numberShownAt(frame));
        EXPECT_EQ(read, expected);
    }
}

TEST(FramesByIndex, TheFrameAtATimeIsThatFramesPicture)
{
    for (const auto& recording : recordings()) {
        SCOPED_TRACE(recording.name);
        VideoFrameReader reader(recording.movie(),
                                {.pixelFormat = AV_PIX_FMT_RGBA, .threads = 1, .lowDelay = true});
        for (const std::int64_t frame : recording.starts) {
            const auto picture = reader.frameAt(recording.frameDuration.presentationTime(frame));
            ASSERT_TRUE(picture) << frame;
            EXPECT_EQ(numberOf(*picture, 4), recording.numberShownAt(frame)) << frame;
        }
    }
}

TEST(FramesByIndex, ProxiesStartWithTheirFirstFrame)
{
    const ProxyGenerator generator({.threads = 1});
    for (const auto& recording : recordings()) {
        SCOPED_TRACE(recording.name);
        const auto source = recording.movie();
        TempFolder folder;
        for (const std::int64_t start : recording.starts) {
            const auto proxy = folder / ("proxy" + std::to_string(start) + ".mov");
            const auto result = generator.generate(source, {start, start + 3}, proxy);
            EXPECT_EQ(result.frameCount, 4) << "from " << start;
            EXPECT_EQ(numbersIn(proxy), shownAt(recording, start, start + 3)) << "from " << start;
        }
    }
}

TEST(FramesByIndex, ExportedClipsStartWithTheirFirstFrame)
{
    ClipExporter::Options lightly;
    lightly.threads = 1;
    const ClipExporter exporter(lightly);
    for (const auto& recording : recordings()) {
        SCOPED_TRACE(recording.name);
        const auto source = recording.movie();
        TempFolder folder;
        for (const std::int64_t start : recording.starts) {
            const auto clip = folder / ("clip" + std::to_string(start) + ".mp4");
            // The range counts from the swing's first frame, 4 frames into the source.
            const ExportOptions options{
                {start - 4, start - 1}, 1,    1, ExportCodec::h264, ExportContainer::mp4,
                std::nullopt,           false};
            const auto result = exporter.exportClip(source, 4, clip, options, {});
            EXPECT_EQ(result.frameCount, 4) << "from " << start;
            EXPECT_EQ(numbersIn(clip), shownAt(recording, start, start + 3)) << "from " << start;
        }
    }
}

// A jump and a step to the same frame show the same picture: the frame's own.
TEST(FramesByIndex, ThePlayerShowsTheFrameItWasSentTo)
{
    for (const auto& recording : recordings()) {
        SCOPED_TRACE(recording.name);
        std::mutex mutex;
        std::vector<std::pair<std::int64_t, int>> shown;
        FrameAccuratePlayer player(recording.movie(), recording.frameDuration,
                                   [&](std::int64_t frame, const VideoFrame& picture) {
                                       std::lock_guard lock(mutex);
                                       shown.emplace_back(frame, numberOf(picture, 4));
                                   });
        ASSERT_TRUE(player.waitUntilReady(std::chrono::seconds(120)));
        const auto last = [&] {
            std::lock_guard lock(mutex);
            return shown.back();
        };
        const std::int64_t far = recording.starts.back() + 6;
        for (const std::int64_t start : recording.starts) {
            // From far away, so that the player seeks; then steps on, decoded from there.
            player.seek(far).wait();
            for (const std::int64_t frame : {start, start + 1, start + 2}) {
                player.seek(frame).wait();
                EXPECT_EQ(last(), (std::pair{frame, recording.numberShownAt(frame)}));
            }
        }
    }
}

TEST(FramesByIndex, KeyFrameStillsShowTheirFrame)
{
    for (const auto& recording : recordings()) {
        SCOPED_TRACE(recording.name);
        auto frames = recording.starts;
        std::reverse(frames.begin(), frames.end());
        const auto stills =
            KeyFrameExtractor::extract(recording.movie(), frames, recording.frameDuration, 16);
        ASSERT_EQ(stills.size(), frames.size());
        for (std::size_t k = 0; k < stills.size(); ++k) {
            EXPECT_EQ(stills[k].frame, frames[k]);
            EXPECT_EQ(stills[k].image.rows, 16);
            EXPECT_EQ(numberOf(stills[k].image), recording.numberShownAt(frames[k]));
        }
    }
}

TEST(FramesByIndex, ThePanelReaderReadsTheFramesItWants)
{
    for (const auto& recording : recordings()) {
        SCOPED_TRACE(recording.name);
        for (const std::int64_t start : recording.starts) {
            const std::vector<std::int64_t> wanted = {start + 2, start};
            std::vector<std::pair<std::int64_t, int>> read;
            EXPECT_TRUE(PanelReader::eachFrame(recording.movie(), wanted, recording.frameDuration,
                                               {}, [&](std::int64_t index, const cv::Mat& frame) {
                                                   read.emplace_back(index, numberOf(frame));
                                               }));
            EXPECT_EQ(read, (std::vector<std::pair<std::int64_t, int>>{
                                {start, recording.numberShownAt(start)},
                                {start + 2, recording.numberShownAt(start + 2)}}));
        }
    }
}

// Without its first key frame (an IDR picture, removed here), a movie's frames before the next
// key frame cannot be decoded, that key frame's leading pictures among them: asked for, they are
// errors, never the first picture that does decode.
TEST(FramesByIndex, AFrameThatCannotBeDecodedIsAnErrorNotAnotherFrame)
{
    TempFolder folder;
    const auto movie = ffmpeg("-i " + quoted(openGroupNumberedMovie("libx264", "mp4")) +
                                  " -c copy -bsf:v filter_units=remove_types=5",
                              folder / "damaged.mp4");
    VideoFrameReader reader(movie, {.pixelFormat = AV_PIX_FMT_GRAY8, .threads = 1});
    for (const std::int64_t frame : {0, 3, 7}) {
        EXPECT_THROW(reader.frameAt(thirtieth.presentationTime(frame)), FfmpegError) << frame;
        EXPECT_THROW(reader.readFrames(frame, 3, thirtieth, [](auto, const auto&) { return true; }),
                     FfmpegError)
            << frame;
    }
    std::vector<int> numbers;
    reader.readFrames(8, 3, thirtieth, [&](std::int64_t, const VideoFrame& f) {
        numbers.push_back(numberOf(f, 1));
        return true;
    });
    EXPECT_EQ(numbers, range(8, 10));
    EXPECT_EQ(numberOf(*reader.frameAt(thirtieth.presentationTime(9)), 1), 9);

    const ProxyGenerator generator({.threads = 1});
    EXPECT_THROW(generator.generate(movie, {6, 9}, folder / "proxy.mov"), IngestError);
    EXPECT_FALSE(std::filesystem::exists(folder / "proxy.mov"));
    const auto stills = KeyFrameExtractor::extract(movie, {5, 8}, thirtieth, 0);
    ASSERT_EQ(stills.size(), 1u);
    EXPECT_EQ(stills[0].frame, 8);
    EXPECT_EQ(numberOf(stills[0].image), 8);
}
