#include "FfprobeFixture.h"
#include "MediaFixtures.h"
#include "WriterError.h"

#include "SwingModel/Cancellation.h"
#include "ZuruvEri/ClipExporter.h"
#include "ZuruvEri/ClipWriter.h"
#include "ZuruvEri/IngestError.h"
#include "ZuruvEri/MediaJobGate.h"
#include "ZuruvEri/VideoFrameReader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <future>
#include <thread>

using namespace ZuruvEri;
using namespace MediaFixtures;
using SwingModel::DisplaySize;

namespace {

ClipExporter::Options lightly()
{
    ClipExporter::Options options;
    options.threads = 1;
    return options;
}

const ClipExporter exporter(lightly());

ExportOptions exportOf(std::int64_t lower, std::int64_t upper, std::int64_t speed,
                       std::int64_t loops, ExportCodec codec = ExportCodec::h264,
                       ExportContainer container = ExportContainer::mp4, bool includeAudio = false,
                       std::optional<std::int64_t> edge = {})
{
    return {{lower, upper}, speed, loops, codec, container, edge, includeAudio};
}

/// The colour of one pixel of every frame, as our reader decodes it.
std::vector<cv::Vec3b> pixelOfEveryFrame(const std::filesystem::path& movie, int x, int y)
{
    VideoFrameReader reader(movie, {.pixelFormat = AV_PIX_FMT_BGR24, .threads = 1});
    std::vector<cv::Vec3b> pixels;
    while (auto frame = reader.next()) {
        const std::uint8_t* p = frame->image->data[0] + y * frame->image->linesize[0] + x * 3;
        pixels.emplace_back(p[0], p[1], p[2]);
    }
    return pixels;
}

template <class F> bool finishesSoon(F body)
{
    auto done = std::async(std::launch::async, body);
    return done.wait_for(std::chrono::seconds(120)) == std::future_status::ready;
}

} // namespace

TEST(ClipExporter, OutputSizeIsEvenCappedAndNeverEnlarged)
{
    struct Case {
        std::int64_t width, height;
        std::optional<std::int64_t> cap;
        std::int64_t expectedWidth, expectedHeight;
    };
    for (const Case& c :
         {Case{1920, 1080, 720, 1280, 720}, Case{1080, 1920, 720, 720, 1280},
          Case{1280, 720, 1080, 1280, 720}, Case{1001, 563, std::nullopt, 1002, 564},
          Case{1920, 1080, 0, 2, 2}, Case{3, 1, std::nullopt, 4, 2}}) {
        EXPECT_EQ(ClipExporter::outputSize(c.width, c.height, c.cap),
                  *DisplaySize::make(c.expectedWidth, c.expectedHeight))
            << c.width << "x" << c.height << " cap " << c.cap.value_or(-1);
    }
}

// Frames 10…19 at speed 4, three times: 30 frames, frame n shown at n × 4/30 s, each pass
// starting again at swing frame 10.
TEST(ClipExporter, SlowsAndLoopsTheRangeAsH264InMpeg4)
{
    TempFolder folder;
    const auto source = makeCountingMovie(folder / "source.mov", 25, "30", false, "64x32");
    const auto destination = folder / "clip.mp4";
    std::vector<double> fractions;
    const ExportResult result = exporter.exportClip(source, 0, destination, exportOf(10, 19, 4, 3),
                                                    {}, [&](double f) { fractions.push_back(f); });

    EXPECT_EQ(result.url, destination);
    EXPECT_EQ(result.displaySize, *DisplaySize::make(64, 32));
    EXPECT_EQ(result.frameCount, 30);
    EXPECT_FALSE(result.hasAudio);
    ASSERT_EQ(fractions.size(), 30u);
    for (size_t k = 0; k < fractions.size(); ++k)
        EXPECT_DOUBLE_EQ(fractions[k], static_cast<double>(k + 1) / 30);

    const auto info = probe(destination, "stream=codec_name,width,height:format=duration:"
                                         "format_tags=major_brand");
    ASSERT_EQ(info["streams"].size(), 1u);
    EXPECT_EQ(info["streams"][0]["codec_name"], "h264");
    EXPECT_EQ(info["format"]["tags"]["major_brand"], "isom");
    EXPECT_NEAR(std::stod(info["format"]["duration"].get<std::string>()), 4.0, 0.01);

    const auto frames = probe(destination, "frame=pts_time", "-select_streams v")["frames"];
    ASSERT_EQ(frames.size(), 30u);
    for (size_t n = 0; n < frames.size(); ++n)
        EXPECT_NEAR(std::stod(frames[n]["pts_time"].get<std::string>()), n * 4.0 / 30, 1e-3)
            << "frame " << n;
    const auto pixels = pixelOfEveryFrame(destination, 32, 16);
    ASSERT_EQ(pixels.size(), 30u);
    for (size_t n = 0; n < pixels.size(); ++n)
        EXPECT_NEAR(pixels[n][1], 8 * (10 + n % 10), 4) << "frame " << n;
}

// A phone's portrait recording is stored sideways with a turn in its display matrix: the clip
// shows it upright, its short edge capped, matching ffmpeg's own upright rendering.
TEST(ClipExporter, TurnedSourcesAreExportedUpright)
{
    TempFolder folder;
    const auto stored = ffmpeg("-f lavfi -i color=black:s=96x48:r=30:d=0.2 -vf "
                               "drawbox=x=0:y=0:w=24:h=24:c=white:t=fill -c:v libx264 -qp 0",
                               folder / "stored.mp4");
    const auto portrait = turned(stored, 90, folder / "portrait.mov");
    const auto destination = folder / "clip.mp4";
    const ExportResult result = exporter.exportClip(
        portrait, 0, destination,
        exportOf(0, 3, 1, 1, ExportCodec::h264, ExportContainer::mp4, false, 24), {});
    EXPECT_EQ(result.displaySize, *DisplaySize::make(24, 48));
    const auto stream = probe(destination, "stream=width,height")["streams"][0];
    EXPECT_EQ(stream["width"], 24);
    EXPECT_EQ(stream["height"], 48);

    const auto greyOf = [](const std::string& raw) {
        EXPECT_EQ(raw.size(), 24u * 48);
        return cv::Mat(48, 24, CV_8UC1, const_cast<char*>(raw.data())).clone();
    };
    const cv::Mat exported = greyOf(rawFrame(destination, "gray"));
    const cv::Mat expected =
        greyOf(run("ffmpeg -hide_banner -loglevel error -nostdin -i " + quoted(portrait) +
                   " -vf scale=24:48 -frames:v 1 -f rawvideo -pix_fmt gray -"));
    EXPECT_LT(cv::norm(exported, expected, cv::NORM_L1) / static_cast<double>(exported.total()),
              12);
    EXPECT_GT(cv::norm(exported, cv::Mat(48, 24, CV_8UC1, cv::Scalar(0)), cv::NORM_L1), 0)
        << "the white corner must show";
}

TEST(ClipExporter, ASourceEndingInsideTheRangeKeepsEveryPassInItsPlace)
{
    TempFolder folder;
    const auto source = makeCountingMovie(folder / "source.mov", 12, "30", false, "32x16");
    std::vector<double> fractions;
    const ExportResult result =
        exporter.exportClip(source, 2, folder / "clip.mov",
                            exportOf(3, 12, 1, 2, ExportCodec::h264, ExportContainer::mov), {},
                            [&](double f) { fractions.push_back(f); });
    // Source frames 5…11 exist of the asked 5…14.
    EXPECT_EQ(result.frameCount, 14);
    ASSERT_FALSE(fractions.empty());
    EXPECT_DOUBLE_EQ(fractions.back(), 14.0 / 20);
    const auto frames = probe(folder / "clip.mov", "frame=pts_time", "-select_streams v")["frames"];
    ASSERT_EQ(frames.size(), 14u);
    EXPECT_NEAR(std::stod(frames[6]["pts_time"].get<std::string>()), 6.0 / 30, 1e-3);
    EXPECT_NEAR(std::stod(frames[7]["pts_time"].get<std::string>()), 10.0 / 30, 1e-3)
        << "the second pass starts at its full place in time";
}

// Layer A (frames 0…9, straight alpha) and B (5…14, premultiplied) overlap on 5…9, where the
// later one wins; both are half transparent, so mistaking one alpha form for the other shows.
// The second pass burns in the same layers on the same swing frames.
TEST(ClipExporter, BurnsInTheLayerOfEachFrame)
{
    TempFolder folder;
    const auto source = makeCountingMovie(folder / "source.mov", 25, "30", false, "64x32");
    cv::Mat red(32, 64, CV_8UC4, cv::Scalar(0, 0, 0, 0));
    red(cv::Rect(8, 8, 16, 16)).setTo(cv::Scalar(0, 0, 255, 128)); // straight
    cv::Mat blue(16, 32, CV_8UC4, cv::Scalar(0, 0, 0, 0));         // stretched to 64 × 32
    blue(cv::Rect(20, 4, 8, 8)).setTo(cv::Scalar(128, 0, 0, 128)); // premultiplied
    const std::vector<OverlayLayer> layers{{{0, 9}, red, false}, {{5, 14}, blue, true}};
    EXPECT_EQ(OverlayLayer::imageFor(7, layers), &layers[1]);
    EXPECT_EQ(OverlayLayer::imageFor(3, layers), &layers[0]);
    EXPECT_EQ(OverlayLayer::imageFor(20, layers), nullptr);

    const auto destination = folder / "clip.mov";
    exporter.exportClip(source, 0, destination,
                        exportOf(0, 24, 1, 2, ExportCodec::h264, ExportContainer::mov), layers);
    const auto redSpot = pixelOfEveryFrame(destination, 16, 16);
    const auto blueSpot = pixelOfEveryFrame(destination, 48, 16);
    const auto bare = pixelOfEveryFrame(destination, 4, 4);
    ASSERT_EQ(redSpot.size(), 50u);
    for (int written = 0; written < 50; ++written) {
        const int n = written % 25;
        const double grey = 8.0 * n;
        const auto at = static_cast<size_t>(written);
        if (n <= 4) // half red over grey
            EXPECT_NEAR(redSpot[at][2], grey / 2 + 127.5, 12) << "written frame " << written;
        else
            EXPECT_NEAR(redSpot[at][2], grey, 12) << "written frame " << written;
        if (n >= 5 && n <= 14) { // half blue over grey
            EXPECT_NEAR(blueSpot[at][0], grey / 2 + 128, 12) << "written frame " << written;
            EXPECT_NEAR(blueSpot[at][2], grey / 2, 12) << "written frame " << written;
        } else {
            EXPECT_NEAR(blueSpot[at][0], grey, 12) << "written frame " << written;
        }
        EXPECT_NEAR(bare[at][1], grey, 6) << "written frame " << written;
    }
}

TEST(ClipExporter, HevcInQuickTimeWithTheSoundSlowedAlongside)
{
    TempFolder folder;
    const auto source = makeMovie(folder / "source.mp4", 2, "64x48", "30", "libx264", true);
    const auto destination = folder / "clip.mov";
    const ExportResult result = exporter.exportClip(
        source, 15, destination,
        exportOf(0, 14, 4, 2, ExportCodec::hevc, ExportContainer::mov, true, 24), {});
    EXPECT_TRUE(result.hasAudio);
    EXPECT_EQ(result.frameCount, 30);
    EXPECT_EQ(result.displaySize, *DisplaySize::make(32, 24));

    const auto info =
        probe(destination, "stream=codec_type,codec_name,codec_tag_string,width,height,"
                           "sample_rate,channels,duration:format_tags=major_brand");
    ASSERT_EQ(info["streams"].size(), 2u);
    const auto& video = info["streams"][0];
    const auto& sound = info["streams"][1];
    EXPECT_EQ(video["codec_name"], "hevc");
    EXPECT_EQ(video["codec_tag_string"], "hvc1");
    EXPECT_EQ(video["width"], 32);
    EXPECT_EQ(video["height"], 24);
    EXPECT_EQ(info["format"]["tags"]["major_brand"], "qt  ");
    EXPECT_EQ(sound["codec_name"], "aac");
    EXPECT_EQ(sound["sample_rate"], "48000");
    EXPECT_EQ(sound["channels"], 1);
    // Half a second of sound, twice, four times slower.
    EXPECT_NEAR(std::stod(sound["duration"].get<std::string>()), 4.0, 0.03);
    EXPECT_NEAR(std::stod(video["duration"].get<std::string>()), 4.0, 0.03);

    // Sound wanted from a silent source: no sound track, and no error.
    const auto silent = makeMovie(folder / "silent.mp4", 0.5, "32x32", "30");
    const ExportResult quiet = exporter.exportClip(
        silent, 0, folder / "quiet.mp4",
        exportOf(0, 5, 2, 1, ExportCodec::h264, ExportContainer::mp4, true), {});
    EXPECT_FALSE(quiet.hasAudio);
    EXPECT_EQ(probe(folder / "quiet.mp4", "stream=codec_type")["streams"].size(), 1u);
}

// An HLG source is exported in standard dynamic range, tagged BT.709, looking like ffmpeg's
// own tone mapping of it (with the same 4:2:0 chroma) rather than the HDR signal read as SDR.
TEST(ClipExporter, HdrSourcesAreExportedInStandardDynamicRange)
{
    TempFolder folder;
    const auto hlg = makeHlgMovie(folder / "hlg.mov");
    const auto destination = folder / "clip.mp4";
    exporter.exportClip(hlg, 0, destination, exportOf(0, 8, 1, 1), {});
    const auto stream = probe(destination, "stream=pix_fmt,color_transfer,color_primaries,"
                                           "color_space")["streams"][0];
    EXPECT_EQ(stream["pix_fmt"], "yuv420p");
    EXPECT_EQ(stream["color_transfer"], "bt709");
    EXPECT_EQ(stream["color_primaries"], "bt709");
    EXPECT_EQ(stream["color_space"], "bt709");

    const auto pictureOf = [&](const std::filesystem::path& movie, const std::string& filters) {
        const std::string raw =
            run("ffmpeg -hide_banner -loglevel error -nostdin -i " + quoted(movie) +
                " -vf 'select=eq(n\\,4)," + filters + "' -frames:v 1 -f rawvideo -pix_fmt bgr24 -");
        EXPECT_EQ(raw.size(), 64u * 48 * 3);
        return cv::Mat(48, 64, CV_8UC3, const_cast<char*>(raw.data())).clone();
    };
    const cv::Mat exported = pictureOf(destination, "format=bgr24");
    const auto meanDifference = [&](const cv::Mat& other) {
        return cv::norm(other, exported, cv::NORM_L1) / static_cast<double>(exported.total() * 3);
    };
    const double toneMapped =
        meanDifference(pictureOf(hlg, "zscale=t=linear:npl=100,format=gbrpf32le,zscale=p=bt709,"
                                      "tonemap=tonemap=hable:desat=0,zscale=t=bt709:m=bt709:r="
                                      "tv,format=yuv420p,format=bgr24"));
    const double signalAsIs = meanDifference(pictureOf(hlg, "format=yuv420p,format=bgr24"));
    EXPECT_LT(toneMapped, 4);
    EXPECT_GT(signalAsIs, toneMapped + 4);
}

TEST(ClipExporter, RefusesWithItsReasonsAndKeepsWhatWasThere)
{
    TempFolder folder;
    const auto source = makeMovie(folder / "clip.mov", 0.5, "32x32", "30");
    const auto tone = ffmpeg("-f lavfi -i sine=d=0.3 -c:a aac", folder / "tone.m4a");
    const auto destination = folder / "out.mp4";
    std::ofstream(destination) << "an earlier export";

    {
        // A negative range is refused before the gate is even asked for.
        auto held = MediaJobGate::shared().acquire();
        std::string negative;
        EXPECT_TRUE(finishesSoon([&] {
            negative = writerErrorOf(
                [&] { exporter.exportClip(source, 0, destination, exportOf(-1, 5, 1, 1), {}); });
        }));
        EXPECT_EQ(negative, "That trim range is not usable: swing frame -1 is negative");
    }
    EXPECT_EQ(writerErrorOf(
                  [&] { exporter.exportClip(source, 10, destination, exportOf(5, 9, 1, 1), {}); }),
              "That trim range is not usable: the range starts past the end of the clip");
    EXPECT_EQ(
        writerErrorOf([&] { exporter.exportClip(tone, 0, destination, exportOf(0, 5, 1, 1), {}); }),
        "tone.m4a has no video track.");
    // The HEVC encoder takes no picture as small as 2 × 2: the writer refuses its video input.
    EXPECT_EQ(writerErrorOf([&] {
                  exporter.exportClip(
                      source, 0, destination,
                      exportOf(0, 5, 1, 1, ExportCodec::hevc, ExportContainer::mp4, false, 0), {});
              }),
              "The clip could not be written: could not add a video input");

    int checks = 0;
    ClipExporter::Options refusing = lightly();
    refusing.stallLimit = std::chrono::milliseconds(40);
    refusing.encoderReady = [&] { return ++checks <= 5; };
    const ClipExporter stalling(refusing);
    EXPECT_EQ(writerErrorOf(
                  [&] { stalling.exportClip(source, 0, destination, exportOf(0, 4, 1, 12), {}); }),
              "The clip could not be written: the video input stalled at frame 5 of 60");

    EXPECT_EQ(contentsOf(destination), "an earlier export");
    EXPECT_EQ(namesIn(folder.path()),
              (std::vector<std::string>{"clip.mov", "out.mp4", "tone.m4a"}));
}

TEST(ClipExporter, HoldsTheGateForTheWholeEncoding)
{
    TempFolder folder;
    const auto source = makeCountingMovie(folder / "source.mov", 25, "30", false, "32x16");
    std::atomic<bool> otherJobRan = false;
    std::thread otherJob;
    int calls = 0;
    bool ranDuringExport = false;
    exporter.exportClip(source, 0, folder / "clip.mp4", exportOf(0, 24, 1, 1), {}, [&](double) {
        if (++calls == 1) {
            otherJob = std::thread([&] {
                auto lease = MediaJobGate::shared().acquire();
                otherJobRan = true;
            });
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ranDuringExport = ranDuringExport || otherJobRan;
    });
    otherJob.join();
    EXPECT_FALSE(ranDuringExport) << "another media job ran while the export encoded";
    EXPECT_TRUE(otherJobRan);
}

TEST(ClipExporter, CancellingLeavesNoFileAndFreesTheGate)
{
    TempFolder folder;
    const auto source = makeMovie(folder / "clip.mov", 1, "32x32", "30", "libx264", true);
    const auto destination = folder / "out.mov";
    std::ofstream(destination) << "an earlier export";
    std::stop_source stop;
    int calls = 0;
    EXPECT_THROW(exporter.exportClip(
                     source, 0, destination,
                     exportOf(0, 29, 2, 1, ExportCodec::h264, ExportContainer::mov, true), {},
                     [&](double) {
                         if (++calls == 3)
                             stop.request_stop();
                     },
                     stop.get_token()),
                 SwingModel::CancellationError);
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(contentsOf(destination), "an earlier export");
    EXPECT_EQ(namesIn(folder.path()), (std::vector<std::string>{"clip.mov", "out.mov"}));
    EXPECT_TRUE(finishesSoon([] { auto lease = MediaJobGate::shared().acquire(); }))
        << "the gate was not given back";
}
