// Every reader that asks for a frame by its index gets that frame's own picture, also in
// recordings whose key frames have leading pictures (open groups of pictures): pictures shown
// before a key frame but decoded after it, from the group before, which a decoder drops after
// a seek to that key frame.

#include "FfprobeFixture.h"
#include "MediaFixtures.h"
#include "NumberedPictures.h"

#include "ZuruvEri/ClipExporter.h"
#include "ZuruvEri/FfmpegError.h"
#include "ZuruvEri/FrameAccuratePlayer.h"
#include "ZuruvEri/IngestError.h"
#include "ZuruvEri/KeyFrameExtractor.h"
#include "ZuruvEri/PanelReader.h"
#include "ZuruvEri/ProxyGenerator.h"
#include "ZuruvEri/VideoFrameReader.h"

#include <gtest/gtest.h>

#include <condition_variable>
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

std::vector<int> range(std::int64_t first, std::int64_t last)
{
    std::vector<int> numbers;
    for (std::int64_t n = first; n <= last; ++n)
        numbers.push_back(static_cast<int>(n));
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

TEST(FramesByIndex, ReadingFromAnyFrameStartsWithThatFrame)
{
    for (const auto& coding : codings) {
        SCOPED_TRACE(coding.codec);
        VideoFrameReader reader(numberedMovie(coding),
                                {.pixelFormat = AV_PIX_FMT_BGR24, .threads = 1});
        for (const std::int64_t start : startsAroundAKeyFrame()) {
            std::vector<int> indices, numbers;
            const auto handed = reader.readFrames(start, 5, thirtieth,
                                                  [&](std::int64_t index, const VideoFrame& f) {
                                                      indices.push_back(static_cast<int>(index));
                                                      numbers.push_back(numberOf(f, 3));
                                                      return true;
                                                  });
            EXPECT_EQ(handed, 5) << "from " << start;
            EXPECT_EQ(indices, range(start, start + 4)) << "from " << start;
            EXPECT_EQ(numbers, range(start, start + 4)) << "from " << start;
        }
        // Only the frames asked for, each with its own picture.
        std::vector<std::pair<std::int64_t, int>> read;
        reader.readFrames({23, 14, 15, 14, 31}, thirtieth,
                          [&](std::int64_t index, const VideoFrame& f) {
                              read.emplace_back(index, numberOf(f, 3));
                              return true;
                          });
        EXPECT_EQ(read, (std::vector<std::pair<std::int64_t, int>>{
                            {14, 14}, {15, 15}, {23, 23}, {31, 31}}));
    }
}

TEST(FramesByIndex, TheFrameAtATimeIsThatFramesPicture)
{
    for (const auto& coding : codings) {
        SCOPED_TRACE(coding.codec);
        VideoFrameReader reader(numberedMovie(coding),
                                {.pixelFormat = AV_PIX_FMT_RGBA, .threads = 1, .lowDelay = true});
        for (const std::int64_t frame : startsAroundAKeyFrame()) {
            const auto picture = reader.frameAt(thirtieth.presentationTime(frame));
            ASSERT_TRUE(picture) << frame;
            EXPECT_EQ(numberOf(*picture, 4), frame);
        }
    }
}

TEST(FramesByIndex, ProxiesStartWithTheirFirstFrame)
{
    const ProxyGenerator generator({.threads = 1});
    for (const auto& coding : codings) {
        SCOPED_TRACE(coding.codec);
        const auto source = numberedMovie(coding);
        TempFolder folder;
        for (const std::int64_t start : startsAroundAKeyFrame()) {
            const auto proxy = folder / ("proxy" + std::to_string(start) + ".mov");
            const auto result = generator.generate(source, {start, start + 3}, proxy);
            EXPECT_EQ(result.frameCount, 4) << "from " << start;
            EXPECT_EQ(numbersIn(proxy), range(start, start + 3)) << "from " << start;
        }
    }
}

TEST(FramesByIndex, ExportedClipsStartWithTheirFirstFrame)
{
    ClipExporter::Options lightly;
    lightly.threads = 1;
    const ClipExporter exporter(lightly);
    for (const auto& coding : codings) {
        SCOPED_TRACE(coding.codec);
        const auto source = numberedMovie(coding);
        TempFolder folder;
        for (const std::int64_t start : startsAroundAKeyFrame()) {
            const auto clip = folder / ("clip" + std::to_string(start) + ".mp4");
            // The range counts from the swing's first frame, 4 frames into the source.
            const ExportOptions options{
                {start - 4, start - 1}, 1,    1, ExportCodec::h264, ExportContainer::mp4,
                std::nullopt,           false};
            const auto result = exporter.exportClip(source, 4, clip, options, {});
            EXPECT_EQ(result.frameCount, 4) << "from " << start;
            EXPECT_EQ(numbersIn(clip), range(start, start + 3)) << "from " << start;
        }
    }
}

TEST(FramesByIndex, ThePlayerShowsTheFrameItWasSentTo)
{
    for (const auto& coding : codings) {
        SCOPED_TRACE(coding.codec);
        std::mutex mutex;
        std::vector<std::pair<std::int64_t, int>> shown;
        FrameAccuratePlayer player(numberedMovie(coding), thirtieth,
                                   [&](std::int64_t frame, const VideoFrame& picture) {
                                       std::lock_guard lock(mutex);
                                       shown.emplace_back(frame, numberOf(picture, 4));
                                   });
        ASSERT_TRUE(player.waitUntilReady(std::chrono::seconds(120)));
        const auto last = [&] {
            std::lock_guard lock(mutex);
            return shown.back();
        };
        for (const std::int64_t start : startsAroundAKeyFrame()) {
            // From far away, so that the player seeks; then a step on, decoded from there.
            player.seek(frameCount - 1).wait();
            for (const std::int64_t frame : {start, start + 1}) {
                player.seek(frame).wait();
                EXPECT_EQ(last(), (std::pair{frame, static_cast<int>(frame)}));
            }
        }
    }
}

TEST(FramesByIndex, KeyFrameStillsShowTheirFrame)
{
    for (const auto& coding : codings) {
        SCOPED_TRACE(coding.codec);
        auto frames = startsAroundAKeyFrame();
        std::reverse(frames.begin(), frames.end());
        const auto stills =
            KeyFrameExtractor::extract(numberedMovie(coding), frames, thirtieth, 16);
        ASSERT_EQ(stills.size(), frames.size());
        for (std::size_t k = 0; k < stills.size(); ++k) {
            EXPECT_EQ(stills[k].frame, frames[k]);
            EXPECT_EQ(stills[k].image.rows, 16);
            EXPECT_EQ(numberOf(stills[k].image), frames[k]);
        }
    }
}

TEST(FramesByIndex, ThePanelReaderReadsTheFramesItWants)
{
    for (const auto& coding : codings) {
        SCOPED_TRACE(coding.codec);
        for (const std::int64_t start : startsAroundAKeyFrame()) {
            const std::vector<std::int64_t> wanted = {start + 2, start};
            std::vector<std::pair<std::int64_t, int>> read;
            EXPECT_TRUE(PanelReader::eachFrame(numberedMovie(coding), wanted, thirtieth, {},
                                               [&](std::int64_t index, const cv::Mat& frame) {
                                                   read.emplace_back(index, numberOf(frame));
                                               }));
            EXPECT_EQ(read, (std::vector<std::pair<std::int64_t, int>>{
                                {start, static_cast<int>(start)},
                                {start + 2, static_cast<int>(start + 2)}}));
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
