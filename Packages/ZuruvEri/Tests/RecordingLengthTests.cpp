// A recording has as many frames as its video has pictures, however long the file's other tracks
// or its movie header run: sound recorded on past the last picture, or a header longer than the
// video's edit, add no frames. And a file cut short offers every picture it still holds.

#include "FfprobeFixture.h"
#include "MediaFixtures.h"
#include "NumberedPictures.h"

#include "ZuruvEri/ClipExporter.h"
#include "ZuruvEri/FrameAccuratePlayer.h"
#include "ZuruvEri/ImpactAnalyzer.h"
#include "ZuruvEri/IngestError.h"
#include "ZuruvEri/KeyFrameExtractor.h"
#include "ZuruvEri/MediaProbe.h"
#include "ZuruvEri/PanelReader.h"
#include "ZuruvEri/ProxyGenerator.h"
#include "ZuruvEri/SourceFingerprinter.h"
#include "ZuruvEri/SourceResolver.h"
#include "ZuruvEri/VideoFrameReader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <mutex>

using namespace ZuruvEri;
using namespace MediaFixtures;
using SwingModel::FrameDuration;

namespace {

const FrameDuration thirtieth = *FrameDuration::make(1, 30);

/// The numbered movies have 32 pictures, 0 … 31.
constexpr std::int64_t pictures = 32;
constexpr std::int64_t lastPicture = pictures - 1;

/// A numbered movie whose file runs on past its last picture, and how far its longest track
/// reaches in frames, by ffprobe's word.
struct LongerFile {
    std::string name;
    std::filesystem::path movie;
};

/// The numbered open-group movie with a sound track running half a second past its last picture.
std::filesystem::path withSoundPastTheVideo(const std::string& codec, const std::string& extension)
{
    const auto video = openGroupNumberedMovie(codec, extension);
    return sharedFixture("sound past the video of " + video.string(), extension,
                         [&](const std::filesystem::path& path) {
                             ffmpeg("-i " + quoted(video) +
                                        " -f lavfi -i sine=frequency=300:sample_rate=48000:d=1.6"
                                        " -map 0:v -map 1:a -c:v copy -c:a aac",
                                    path);
                         });
}

/// A copy of `movie` (QuickTime) whose movie header says it lasts `seconds`.
std::filesystem::path withLongerHeader(const std::filesystem::path& movie, double seconds)
{
    return sharedFixture(
        "header of " + std::to_string(seconds) + " s on " + movie.string(), "mov",
        [&](const std::filesystem::path& path) {
            std::string bytes = contentsOf(movie);
            const auto at = bytes.find("mvhd");
            if (at == std::string::npos || bytes[at + 4] != 0)
                throw std::runtime_error("no version 0 movie header in " + movie.string());
            const auto byteAt = [&](std::size_t i) {
                return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i]));
            };
            // version and flags, creation and modification times, then the time scale and the
            // duration, both big-endian.
            const std::uint32_t timescale = byteAt(at + 16) << 24 | byteAt(at + 17) << 16 |
                                            byteAt(at + 18) << 8 | byteAt(at + 19);
            const auto duration = static_cast<std::uint32_t>(std::lround(seconds * timescale));
            for (int b = 0; b < 4; ++b)
                bytes[at + 20 + static_cast<std::size_t>(b)] =
                    static_cast<char>(duration >> (24 - 8 * b));
            std::ofstream(path, std::ios::binary)
                .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        });
}

std::vector<LongerFile> longerFiles()
{
    const auto mp4 = withSoundPastTheVideo("libx264", "mp4");
    return {
        {"sound past HEVC in QuickTime", withSoundPastTheVideo("libx265", "mov")},
        {"sound past H.264 in MPEG-4", mp4},
        {"sound past H.264 in Matroska", sharedFixture("matroska of " + mp4.string(), "mkv",
                                                       [&](const std::filesystem::path& path) {
                                                           ffmpeg("-i " + quoted(mp4) + " -c copy",
                                                                  path);
                                                       })},
        {"movie header past the video's edit",
         withLongerHeader(openGroupNumberedMovie("libx265", "mov"), 1.5)},
    };
}

/// The frames the file's longest track spans by ffprobe's word (its container's duration).
std::int64_t longestTrackFrames(const std::filesystem::path& movie)
{
    const auto seconds =
        std::stod(probe(movie, "format=duration")["format"]["duration"].get<std::string>());
    return std::llround(seconds * 30);
}

std::vector<int> range(std::int64_t first, std::int64_t last)
{
    std::vector<int> numbers;
    for (std::int64_t n = first; n <= last; ++n)
        numbers.push_back(static_cast<int>(n));
    return numbers;
}

template <class F> std::optional<IngestError::Kind> ingestErrorOf(F&& make)
{
    try {
        make();
    } catch (const IngestError& error) {
        return error.kind();
    }
    return std::nullopt;
}

} // namespace

TEST(RecordingLength, TheProbeCountsTheVideosPicturesNotTheFilesLongestTrack)
{
    for (const auto& file : longerFiles()) {
        SCOPED_TRACE(file.name);
        // The fixture runs on: the file is at least ten frames longer than its video.
        const auto longest = longestTrackFrames(file.movie);
        EXPECT_GE(longest, pictures + 10);
        EXPECT_EQ(numbersIn(file.movie), range(0, lastPicture));

        const auto properties = MediaProbe::probe(file.movie);
        EXPECT_EQ(properties.longestTrackFrameCount, longest);
        // Matroska's whole milliseconds too: its frames are the camera's thirtieths, and its
        // count, with no length of the video's own, runs to the last picture's frame.
        EXPECT_TRUE(properties.frameDuration.isSameDuration(thirtieth));
        EXPECT_EQ(properties.frameCount, pictures);
    }
}

TEST(RecordingLength, ProxiesClipsStillsAndThePanelReaderEndWithTheLastPicture)
{
    const ProxyGenerator generator({.threads = 1});
    ClipExporter::Options lightly;
    lightly.threads = 1;
    const ClipExporter exporter(lightly);
    const ExportOptions fourFrames{{0, 3},       1,    1, ExportCodec::h264, ExportContainer::mp4,
                                   std::nullopt, false};
    for (const auto& file : longerFiles()) {
        SCOPED_TRACE(file.name);
        TempFolder folder;
        // The last frames are the last pictures; a range reaching past them stops at the last.
        const struct {
            std::int64_t first;
            std::vector<int> shown;
        } ranges[] = {{lastPicture - 3, range(lastPicture - 3, lastPicture)},
                      {lastPicture - 1, range(lastPicture - 1, lastPicture)}};
        for (const auto& r : ranges) {
            const auto proxy = folder / ("proxy" + std::to_string(r.first) + ".mov");
            EXPECT_EQ(generator.generate(file.movie, {r.first, r.first + 3}, proxy).frameCount,
                      static_cast<std::int64_t>(r.shown.size()));
            EXPECT_EQ(numbersIn(proxy), r.shown) << r.first;
            const auto clip = folder / ("clip" + std::to_string(r.first) + ".mp4");
            EXPECT_EQ(exporter.exportClip(file.movie, r.first, clip, fourFrames, {}).frameCount,
                      static_cast<std::int64_t>(r.shown.size()));
            EXPECT_EQ(numbersIn(clip), r.shown) << r.first;
        }
        // A range wholly past the last picture is no range of the recording.
        EXPECT_EQ(ingestErrorOf([&] {
                      generator.generate(file.movie, {pictures, pictures + 3}, folder / "past.mov");
                  }),
                  IngestError::Kind::invalidRange);
        EXPECT_EQ(ingestErrorOf([&] {
                      exporter.exportClip(file.movie, pictures, folder / "past.mp4", fourFrames,
                                          {});
                  }),
                  IngestError::Kind::invalidRange);

        std::vector<std::pair<std::int64_t, int>> stills;
        for (const auto& still : KeyFrameExtractor::extract(
                 file.movie, {lastPicture, pictures, pictures + 5}, thirtieth, 0))
            stills.emplace_back(still.frame, numberOf(still.image));
        EXPECT_EQ(stills, (std::vector<std::pair<std::int64_t, int>>{
                              {lastPicture, static_cast<int>(lastPicture)}}));

        std::vector<std::pair<std::int64_t, int>> read;
        const auto body = [&](std::int64_t index, const cv::Mat& frame) {
            read.emplace_back(index, numberOf(frame));
        };
        EXPECT_TRUE(PanelReader::eachFrame(file.movie, {lastPicture}, thirtieth, {}, body));
        EXPECT_FALSE(
            PanelReader::eachFrame(file.movie, {pictures, pictures + 5}, thirtieth, {}, body));
        EXPECT_EQ(read, (std::vector<std::pair<std::int64_t, int>>{
                            {lastPicture, static_cast<int>(lastPicture)}}));
    }
}

// Stepping and jumping to the end land on the last picture, the player's last frame.
TEST(RecordingLength, ThePlayersLastFrameIsTheLastPicture)
{
    for (const auto& file : longerFiles()) {
        SCOPED_TRACE(file.name);
        const std::int64_t end = lastPicture;
        const auto frameDuration = MediaProbe::probe(file.movie).frameDuration;
        std::mutex mutex;
        std::vector<std::pair<std::int64_t, int>> shown;
        FrameAccuratePlayer player(file.movie, frameDuration,
                                   [&](std::int64_t frame, const VideoFrame& picture) {
                                       std::lock_guard lock(mutex);
                                       shown.emplace_back(frame, numberOf(picture, 4));
                                   });
        ASSERT_TRUE(player.waitUntilReady(std::chrono::seconds(120)));
        const auto last = [&] {
            std::lock_guard lock(mutex);
            return shown.back();
        };
        const std::pair<std::int64_t, int> lastFrame{end, static_cast<int>(lastPicture)};
        player.seek(20).wait();
        for (const std::int64_t frame : {lastPicture - 2, lastPicture - 1, lastPicture}) {
            player.seek(frame).wait();
            EXPECT_EQ(last(), (std::pair{frame, static_cast<int>(frame)}));
        }
        for (const std::int64_t beyond : {end + 1, end + 10, std::int64_t{1} << 40}) {
            player.seek(0).wait();
            player.seek(beyond).wait();
            EXPECT_EQ(player.currentFrame(), end) << beyond;
            EXPECT_EQ(last(), lastFrame) << beyond;
        }
    }
}

// Fingerprints stored before counted the longest track: they still find their source, and so do
// those taken now.
TEST(RecordingLength, FingerprintsOfEitherCountFindTheirSource)
{
    const auto movie = longerFiles().front().movie;
    const auto properties = MediaProbe::probe(movie);
    const auto now = SourceFingerprinter::fingerprint(movie, properties);
    ASSERT_TRUE(now);
    auto before = *now;
    before.frameCount = longestTrackFrames(movie);
    auto other = *now;
    other.frameCount = pictures + 1;
    const struct {
        SwingModel::SourceFingerprint stored;
        SourceResolution::Outcome outcome;
    } cases[] = {{*now, SourceResolution::Outcome::original},
                 {before, SourceResolution::Outcome::original},
                 {other, SourceResolution::Outcome::proxyOriginalDiffers}};
    for (const auto& c : cases) {
        const SwingModel::SourceExpectation expectation{c.stored, thirtieth, 0, 0, 0};
        EXPECT_EQ(SourceResolver::resolve({movie}, "proxy.mov", expectation).outcome, c.outcome)
            << c.stored.frameCount;
    }
    // A swing stored without a fingerprint, its range reaching as far as the longest track did.
    SwingModel::SourceExpectation legacy{std::nullopt, thirtieth, properties.displaySize.width(),
                                         properties.displaySize.height(), before.frameCount};
    EXPECT_TRUE(SourceResolver::resolve({movie}, "proxy.mov", legacy).isOriginal());
}

// A file cut short whose sound stops before its last pictures held: every picture it holds is
// offered, not only those its sound covers.
TEST(RecordingLength, AFileCutShortOffersEveryPictureItHolds)
{
    // 90 numbered pictures (3 s) with open groups, sound for the first 1.5 s, index in front.
    const std::string arguments = openGroups("libx264", 8);
    const auto whole =
        sharedFixture("numbered 90 with 1.5 s of sound " + arguments, "mp4",
                      [&](const std::filesystem::path& path) {
                          TempFolder folder;
                          const auto video = makeNumberedMovie(folder / "video.mp4", 90, arguments);
                          ffmpeg("-i " + quoted(video) +
                                     " -f lavfi -i sine=frequency=300:sample_rate=48000:d=1.5"
                                     " -map 0:v -map 1:a -c:v copy -c:a aac -movflags +faststart",
                                 path);
                      });
    // Cut halfway through the packet of picture 62: every packet before it is held.
    const auto json = probe(whole, "packet=pts,pos,size:stream=time_base", "-select_streams v");
    const auto base = json["streams"][0]["time_base"].get<std::string>();
    const std::int64_t ticksPerSecond = std::stoll(base.substr(base.find('/') + 1));
    const auto frameOf = [&](const nlohmann::json& packet) {
        return static_cast<int>(packet["pts"].get<std::int64_t>() * 30 / ticksPerSecond);
    };
    std::int64_t cutAt = 0;
    for (const auto& packet : json["packets"])
        if (frameOf(packet) == 62)
            cutAt = std::stoll(packet["pos"].get<std::string>()) +
                    std::stoll(packet["size"].get<std::string>()) / 2;
    ASSERT_GT(cutAt, 0);
    int lastHeld = -1;
    for (const auto& packet : json["packets"])
        if (std::stoll(packet["pos"].get<std::string>()) +
                std::stoll(packet["size"].get<std::string>()) <=
            cutAt)
            lastHeld = std::max(lastHeld, frameOf(packet));
    ASSERT_GT(lastHeld, 55); // well past the 45 frames the sound covers
    const auto cut = sharedFixture("cut " + std::to_string(cutAt) + " of " + whole.string(), "mp4",
                                   [&](const std::filesystem::path& path) {
                                       run("head -c " + std::to_string(cutAt) + " " +
                                           quoted(whole) + " > " + quoted(path));
                                   });

    const auto result =
        ImpactAnalyzer::analyse(cut, AnalysisCore::ImpactDetection::recordingSettings,
                                AnalysisCore::SwingSegmentation::importWindow);
    EXPECT_EQ(result.frameCount, 90);
    EXPECT_EQ(result.readableFrameCount, lastHeld + 1);
    // The last frame offered shows its own picture.
    VideoFrameReader reader(cut, {.pixelFormat = AV_PIX_FMT_GRAY8, .threads = 1});
    const auto picture = reader.frameAt(thirtieth.presentationTime(lastHeld));
    ASSERT_TRUE(picture);
    EXPECT_EQ(numberOf(*picture, 1), lastHeld);

    // Whole, the same file is not cut short by its pictures: only its sound stops early.
    EXPECT_EQ(VideoFrameReader(whole, {}).heldFrameCount(thirtieth), std::nullopt);
}
