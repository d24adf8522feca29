/*
 * Trims ranges out of small movies made in a temporary folder and checks the resulting proxies
 * twice: ffprobe reports their streams and time stamps, and decoding them shows which pictures
 * they hold. In the counting sources frame n has grey level 8 × n, so the grey at a proxy frame's
 * centre tells which source frame it came from. The remaining tests cover refused ranges,
 * cancelling in mid-run and cancelling in the queue. The jobs take their turn at one shared gate,
 * so a lease that one test failed to give back would block the jobs after it.
 */
#include "FfprobeFixture.h"
#include "MediaFixtures.h"

#include "ZuruvEri/ClipCutter.h"
#include "ZuruvEri/ClipExporter.h"
#include "ZuruvEri/FilmstripGenerator.h"
#include "ZuruvEri/IngestError.h"
#include "ZuruvEri/KeyFrameExtractor.h"
#include "ZuruvEri/MediaJobGate.h"
#include "ZuruvEri/MotionMaskReader.h"
#include "ZuruvEri/PanelReader.h"
#include "ZuruvEri/ProxyGenerator.h"
#include "ZuruvEri/VideoFrameReader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "SwingModel/Cancellation.h"

#include <chrono>
#include <fstream>
#include <future>
#include <thread>

using namespace ZuruvEri;
using namespace MediaFixtures;
using SwingModel::ClosedRange;
using SwingModel::DisplaySize;
using SwingModel::FrameDuration;

namespace {

// Const and used by several tests, so a call cannot rely on settings left behind by an earlier
// one.
const ProxyGenerator generator({.threads = 1});

// Gives one number for each frame in the order the reader delivers them: the green byte of the
// centre pixel. On a grey picture blue, green and red are about equal, so that one byte stands for
// the grey level. In a 128x64 frame it is row 32, byte 64 × 3 + 1 = 193 of the row.
std::vector<int> greysOf(const std::filesystem::path& movie)
{
    // BGR24 packs three bytes a pixel into a single plane, which is why only data[0] is read and
    // the column is multiplied by 3.
    VideoFrameReader reader(movie, {.pixelFormat = AV_PIX_FMT_BGR24, .threads = 1});
    std::vector<int> greys;
    // Rows are stepped by linesize, not by width × 3, because a row may be padded at its end.
    while (auto f = reader.next())
        greys.push_back(f->image->data[0][f->image->linesize[0] * (f->image->height / 2) +
                                          (f->image->width / 2) * 3 + 1]);
    return greys;
}

// Turns a refusal into text that can be compared with the expected message. Only IngestError is
// caught: any other exception leaves the helper and fails the calling test.
std::string errorOf(const std::function<void()>& body)
{
    try {
        body();
    } catch (const IngestError& error) {
        return error.what();
    }
    // Reached when the body ran through, so a missing refusal shows up as a mismatch with the
    // expected message.
    return "no error";
}

} // namespace

// The shorter side is brought down to 1080 at most, the other side follows in proportion, and both
// end up even. 2704x1520 scales by 1080/1520 to 1921.3 wide, which becomes 1922. A picture that is
// already small enough is not enlarged, only made even: 1279x719 gives 1280x720, and 1x1 gives
// 2x2.
TEST(ProxyGenerator, SizesAndBitRatesFollowTheRules)
{
    struct SizeCase {
        double width, height;
        std::int64_t expectedWidth, expectedHeight;
    };
    for (const SizeCase& c : {SizeCase{1920, 1080, 1920, 1080}, SizeCase{3840, 2160, 1920, 1080},
                              SizeCase{2160, 3840, 1080, 1920}, SizeCase{2704, 1520, 1922, 1080},
                              SizeCase{1279, 719, 1280, 720}, SizeCase{1, 1, 2, 2}}) {
        const auto size = ProxyGenerator::proxySize(c.width, c.height);
        // Ends the test when there is no size, since the next line dereferences the optional.
        ASSERT_TRUE(size);
        EXPECT_EQ(*size, *DisplaySize::make(c.expectedWidth, c.expectedHeight))
            << c.width << "x" << c.height;
    }
    // A side of zero has no size. Huge sides are fine as long as the scaled result is: 1e300
    // square comes down to 1080 square, but 1e300x1 has a short side that needs no scaling, so its
    // width stays far beyond a 64-bit integer.
    EXPECT_FALSE(ProxyGenerator::proxySize(0, 1080));
    EXPECT_EQ(ProxyGenerator::proxySize(1e300, 1e300), DisplaySize::make(1080, 1080));
    EXPECT_FALSE(ProxyGenerator::proxySize(1e300, 1));

    // The rate works out at 0.12 bits per pixel shown: 1920 × 1080 × 30 × 0.12 = 7464960. At
    // 30000/1001 frames a second the same sum gives 7457502.5, of which the whole part is kept.
    // Turning the picture changes nothing, and 240 frames a second costs eight times as much as
    // 30.
    const auto hd = *DisplaySize::make(1920, 1080);
    EXPECT_EQ(ProxyGenerator::bitRate(hd, *FrameDuration::make(1, 30)), 7464960);
    EXPECT_EQ(ProxyGenerator::bitRate(hd, *FrameDuration::make(1001, 30000)), 7457502);
    EXPECT_EQ(ProxyGenerator::bitRate(*DisplaySize::make(1080, 1920), *FrameDuration::make(1, 240)),
              59719680);
}

// Frame k of the proxy must be source frame first + k, every one a key frame, re-timed from 0,
// with the sound copied.
TEST(ProxyGenerator, CutsTheRangeIntoAnAllIntraHevcMovieWithTheSound)
{
    TempFolder folder;
    const auto source = makeCountingMovie(folder / "source.mp4", 30, "30000/1001", true, "128x64");
    const auto destination = folder / "proxy.mov";
    // Something already stands at the destination, so the run must replace it and not fail on it
    // or append to it.
    std::ofstream(destination) << "an older proxy";
    std::vector<double> fractions;
    // Both ends of the range belong to it: frames 3 to 12 are 12 − 3 + 1 = 10 frames.
    const ProxyResult result =
        generator.generate(source, {3, 12}, destination, [&](double f) { fractions.push_back(f); });

    EXPECT_EQ(result.url, destination);
    EXPECT_EQ(result.displaySize, *DisplaySize::make(128, 64));
    EXPECT_EQ(result.frameCount, 10);
    EXPECT_TRUE(result.hasAudio);
    ASSERT_FALSE(fractions.empty());
    EXPECT_TRUE(std::is_sorted(fractions.begin(), fractions.end()));
    EXPECT_EQ(fractions.back(), 1.0);

    // ffprobe fills in nb_read_frames only when told to count, which makes it decode the whole
    // stream. It reports the count as text, hence the comparison with "10".
    const auto streams = probe(destination,
                               "stream=codec_name,codec_tag_string,width,height,r_frame_rate,"
                               "pix_fmt,nb_read_frames,color_primaries,profile",
                               "-count_frames")["streams"];
    ASSERT_EQ(streams.size(), 2u);
    EXPECT_EQ(streams[0]["codec_name"], "hevc");
    EXPECT_EQ(streams[0]["codec_tag_string"], "hvc1");
    EXPECT_EQ(streams[0]["pix_fmt"], "yuv420p");
    // Plain Main, which every HEVC decoder takes, not the intra-only range extension ("Rext").
    EXPECT_EQ(streams[0]["profile"], "Main");
    EXPECT_EQ(streams[0]["r_frame_rate"], "30000/1001");
    EXPECT_EQ(streams[0]["nb_read_frames"], "10");
    EXPECT_FALSE(streams[0].contains("color_primaries")) << "colour tags of an untagged source";
    EXPECT_EQ(streams[1]["codec_name"], "aac");

    const auto frames =
        probe(destination, "frame=key_frame,pict_type,pts", "-select_streams v")["frames"];
    ASSERT_EQ(frames.size(), 10u);
    for (size_t k = 0; k < frames.size(); ++k) {
        EXPECT_EQ(frames[k]["key_frame"], 1);
        EXPECT_EQ(frames[k]["pict_type"], "I");
        // One frame lasts 1001/30000 of a second, so stamps on the frame grid are multiples of
        // 1001. A stamp carried over from the source with an offset would leave a remainder.
        EXPECT_EQ(frames[k]["pts"].get<std::int64_t>() % 1001, 0);
    }
    EXPECT_EQ(frames[0]["pts"], 0);
    const auto greys = greysOf(destination);
    ASSERT_EQ(greys.size(), 10u);
    // Neighbouring source frames differ by 8 levels, so a tolerance of 3 absorbs coding loss yet
    // still catches a shift by one frame. The proxy's levels run from 24 to 96.
    for (int k = 0; k < 10; ++k)
        EXPECT_NEAR(greys[size_t(k)], 8 * (3 + k), 3) << "proxy frame " << k;
}

TEST(ProxyGenerator, TurnsPhoneRecordingsUprightAndKeepsHdrInTenBits)
{
    TempFolder folder;
    // 0.2 seconds at 60 frames a second is 12 frames, the count expected below although the range
    // asks for 101.
    const auto landscape = makeMovie(folder / "wide.mov", 0.2, "64x48", "60", "libx265");
    const auto portrait = turned(landscape, 90, folder / "portrait.mov");
    const ProxyResult upright = generator.generate(portrait, {0, 100}, folder / "p.mov");
    EXPECT_EQ(upright.displaySize, *DisplaySize::make(48, 64));
    EXPECT_EQ(upright.frameCount, 12) << "a range past the end keeps the frames that exist";
    EXPECT_FALSE(upright.hasAudio);
    // The turn has to be in the pixels themselves: the stored size is already 48x64 and no
    // rotation is left in the side data for a player to apply.
    const auto p = probe(folder / "p.mov", "stream=width,height:stream_side_data")["streams"];
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(p[0]["width"], 48);
    EXPECT_EQ(p[0]["height"], 64);
    EXPECT_FALSE(p[0].contains("side_data_list")) << "the proxy must need no turning";
    // The picture is the one ffmpeg shows for the turned source.
    const std::string expected = rawFrame(portrait, "gray");
    const std::string got = rawFrame(folder / "p.mov", "gray");
    // Equal lengths are required first because the loop indexes both strings by the same i. The
    // bytes go through unsigned char since plain char may be signed, where a level of 200 would
    // read as −56 and spoil the difference.
    ASSERT_EQ(got.size(), expected.size());
    int worst = 0;
    for (size_t i = 0; i < got.size(); ++i)
        worst = std::max(worst, std::abs(int(static_cast<unsigned char>(got[i])) -
                                         int(static_cast<unsigned char>(expected[i]))));
    EXPECT_LE(worst, 60) << "the proxy is not turned like the source is shown";

    // An HDR source keeps ten bits and its three colour tags, and is still made of key frames
    // only.
    const auto hlg = makeHlgMovie(folder / "hlg.mov");
    generator.generate(hlg, {0, 4}, folder / "h.mov");
    const auto h =
        probe(folder / "h.mov",
              "stream=pix_fmt,profile,color_primaries,color_transfer,color_space")["streams"];
    EXPECT_EQ(h[0]["pix_fmt"], "yuv420p10le");
    EXPECT_EQ(h[0]["profile"], "Main 10");
    const auto hdrFrames = probe(folder / "h.mov", "frame=key_frame", "-select_streams v");
    for (const auto& frame : hdrFrames["frames"])
        EXPECT_EQ(frame["key_frame"], 1);
    EXPECT_EQ(h[0]["color_primaries"], "bt2020");
    EXPECT_EQ(h[0]["color_transfer"], "arib-std-b67");
    EXPECT_EQ(h[0]["color_space"], "bt2020nc");

    // Two of the three colour tags are not enough to tag the proxy, and SDR stays 8-bit.
    const auto partial = makeMovie(folder / "partial.mp4", 0.2, "64x48", "30", "libx264", false,
                                   "-color_primaries bt709 -color_trc bt709");
    // This source names its primaries and transfer but no colour space, so the proxy carries none
    // of them.
    generator.generate(partial, {0, 2}, folder / "q.mov");
    const auto q =
        probe(folder / "q.mov", "stream=pix_fmt,color_primaries,color_transfer")["streams"];
    EXPECT_EQ(q[0]["pix_fmt"], "yuv420p");
    EXPECT_FALSE(q[0].contains("color_primaries"));
    EXPECT_FALSE(q[0].contains("color_transfer"));
}

// Every other frame of the source comes 4 ms late; the proxy still holds each source frame once,
// stamped exactly one frame duration after the one before.
TEST(ProxyGenerator, RetimesAVariableRateSourceFrameByFrame)
{
    TempFolder folder;
    // Frame N is stamped N × 1001, plus 120 when N is odd, on a clock of 30000 ticks a second: 0,
    // 1121, 2002, 3123. The gaps alternate between 1121 and 881 ticks. Lossless coding keeps the
    // grey levels exact.
    const auto source = ffmpeg(
        "-f lavfi -i color=black:s=128x64:r=30000/1001 -frames:v 20 -vf "
        "\"format=gray,geq=lum='N*8',settb=1/30000,setpts='N*1001+if(mod(N\\,2)\\,120\\,0)'\" "
        "-fps_mode passthrough -enc_time_base 1/30000 -video_track_timescale 30000 "
        "-c:v libx264 -qp 0 -pix_fmt yuv444p",
        folder / "jittery.mp4");
    const auto result = generator.generate(source, {2, 15}, folder / "p.mov");
    EXPECT_EQ(result.frameCount, 14);
    const auto frames = probe(folder / "p.mov", "frame=pts", "-select_streams v")["frames"];
    ASSERT_EQ(frames.size(), 14u);
    // The step is measured from the proxy, so no time scale is assumed. Had the source's
    // unevenness come through, a first gap of 1121 would put frame 2 at 2242, while its stamp
    // would be 2002.
    const auto step = frames[1]["pts"].get<std::int64_t>();
    for (size_t k = 0; k < frames.size(); ++k)
        EXPECT_EQ(frames[k]["pts"].get<std::int64_t>(), static_cast<std::int64_t>(k) * step);
    const auto greys = greysOf(folder / "p.mov");
    ASSERT_EQ(greys.size(), 14u);
    for (int k = 0; k < 14; ++k)
        EXPECT_NEAR(greys[size_t(k)], 8 * (2 + k), 3) << "proxy frame " << k;
}

TEST(ProxyGenerator, ASingleFrameRangeWritesOneFrameAndFinishesItsProgress)
{
    TempFolder folder;
    const auto source = makeCountingMovie(folder / "source.mp4", 12, "60", false, "128x64");
    std::vector<double> fractions;
    // First and last frame are the same, which is the shortest usable range. Progress must still
    // reach 1.0, and the grey of 56 is 8 × 7, source frame 7.
    const auto result = generator.generate(source, {7, 7}, folder / "one.mov",
                                           [&](double f) { fractions.push_back(f); });
    EXPECT_EQ(result.frameCount, 1);
    ASSERT_FALSE(fractions.empty());
    EXPECT_EQ(fractions.back(), 1.0);
    const auto greys = greysOf(folder / "one.mov");
    ASSERT_EQ(greys.size(), 1u);
    EXPECT_NEAR(greys[0], 56, 3);
}

TEST(ProxyGenerator, RefusesUnusableRangesAndSourcesWithTheirReasons)
{
    TempFolder folder;
    // Half a second at 30 frames a second gives frames 0 to 14, so a range starting at 15 is the
    // first to lie wholly past the end.
    const auto source = makeMovie(folder / "clip.mov", 0.5, "32x32", "30");
    const auto tone = ffmpeg("-f lavfi -i sine=d=0.3 -c:a aac", folder / "tone.m4a");
    const auto out = folder / "p.mov";
    EXPECT_EQ(errorOf([&] {
                  generator.generate(source, {-1, 5}, out);
              }),
              "That trim range is not usable: start frame -1 is negative");
    EXPECT_EQ(errorOf([&] {
                  generator.generate(source, {5, 4}, out);
              }),
              "That trim range is not usable: range covers no frames");
    // The message quotes the length of the file, which need not be exactly 0.5, so further digits
    // are allowed.
    EXPECT_THAT(errorOf([&] {
                    generator.generate(source, {15, 20}, out);
                }),
                testing::MatchesRegex("That trim range is not usable: range starts at or past "
                                      "the end of a 0\\.5[0-9]*s asset"));
    EXPECT_EQ(errorOf([&] {
                  generator.generate(tone, {0, 5}, out);
              }),
              "tone.m4a has no video track.");
    // Checked once after all four refusals, since they share one output path: none of them may
    // have created it.
    EXPECT_FALSE(std::filesystem::exists(out));
}

TEST(ProxyGenerator, CancellingRemovesThePartialFileAndKeepsTheOldOne)
{
    TempFolder folder;
    const auto source = makeMovie(folder / "clip.mov", 1.0, "64x48", "30");
    const auto destination = folder / "proxy.mov";
    std::ofstream(destination) << "an older proxy";
    std::stop_source stop;
    int calls = 0;
    try {
        generator.generate(
            source, {0, 29}, destination,
            [&](double) {
                // Stopping from the third progress report guarantees that writing is under way
                // when the request arrives.
                if (++calls == 3)
                    stop.request_stop();
            },
            stop.get_token());
        FAIL() << "not cancelled";
    } catch (const IngestError& error) {
        EXPECT_EQ(error, IngestError::cancelled());
        EXPECT_STREQ(error.what(), "Import cancelled.");
    }
    // The old file's text is 14 bytes long, so this size means it was neither replaced nor cut
    // short. The two entries counted next are the source and that old file.
    EXPECT_EQ(std::filesystem::file_size(destination), 14u);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 2)
        << "a partial file was left behind";

    // The gate was given back: another job gets it at once.
    auto lease = MediaJobGate::shared().acquire();
    EXPECT_TRUE(lease.holds());
}

// Every media job asked to stop while another job (the tracker, an export) holds the gate ends
// then, without waiting for the gate to come round, and writes nothing.
TEST(ProxyGenerator, AJobAskedToStopWhileItWaitsForTheGateEndsWithoutIt)
{
    TempFolder folder;
    const auto source = makeMovie(folder / "clip.mov", 1.0, "64x48", "30");
    const auto proxy = folder / "proxy.mov";
    // Made before the gate is taken, because most of the jobs below read this proxy and generating
    // it needs the gate too.
    generator.generate(source, {0, 29}, proxy);
    const auto strip = folder / "strip.heic";
    const auto thirtieth = *SwingModel::FrameDuration::make(1, 30);
    const struct {
        const char* name;
        std::function<void(std::stop_token)> run;
        std::filesystem::path writes;
        /// How it says it was stopped.
        const char* stopped;
    } jobs[] = {
        {"a proxy",
         [&](std::stop_token stop) {
             generator.generate(source, {0, 29}, folder / "other.mov", {}, std::move(stop));
         },
         folder / "other.mov", "Import cancelled."},
        {"a filmstrip",
         [&](std::stop_token stop) {
             FilmstripGenerator({.threads = 1}).generate(proxy, 4, strip, std::move(stop));
         },
         strip, "cancelled"},
        {"a still",
         [&](std::stop_token stop) {
             KeyFrameExtractor::extract(proxy, {0}, thirtieth, 0, std::move(stop));
         },
         {},
         "cancelled"},
        {"a motion mask",
         [&](std::stop_token stop) {
             MotionMaskReader(10).read(
                 proxy, 30, [](auto, const auto&) {}, std::move(stop));
         },
         {},
         "cancelled"},
        {"a panel survey",
         [&](std::stop_token stop) {
             PanelReader::survey(proxy, {0}, thirtieth, {{0, 0, 1, 1}}, std::move(stop));
         },
         {},
         "cancelled"},
        {"a clip export",
         [&](std::stop_token stop) {
             ClipExporter().exportClip(
                 proxy, 0, folder / "export.mp4",
                 {{0, 9}, 1, 1, ExportCodec::h264, ExportContainer::mp4, std::nullopt, false}, {},
                 {}, std::move(stop));
         },
         folder / "export.mp4", "cancelled"},
        {"a cut",
         [&](std::stop_token stop) {
             ClipCutter::cut(source, 0, 0.5, folder / "cut.mov", std::move(stop));
         },
         folder / "cut.mov", "cancelled"},
    };
    auto& gate = MediaJobGate::shared();
    for (const auto& job : jobs) {
        SCOPED_TRACE(job.name);
        // Declared before the worker, as is the stop source, because its thread uses both. Locals
        // are destroyed in reverse order and a jthread joins on destruction, so they outlive the
        // thread even when an assertion leaves the loop early.
        std::promise<std::string> ended;
        std::stop_source stop;
        // Destroyed after the gate is given back, so a job still queued can end.
        std::optional<std::jthread> worker;
        // Taken before the worker starts; otherwise the job could get the gate first and never
        // have to wait.
        auto held = gate.acquire();
        worker.emplace([&] {
            // Each way of ending becomes a text in the promise, including a normal return. An
            // exception that escaped the thread would end the whole test program.
            try {
                job.run(stop.get_token());
                ended.set_value("not cancelled");
            } catch (const IngestError& error) {
                ended.set_value(error.what());
            } catch (const SwingModel::CancellationError&) {
                ended.set_value("cancelled");
            } catch (const std::exception& error) {
                ended.set_value(error.what());
            }
        });
        // The stop is requested only once the job is queued, so it is the waiting that gets
        // interrupted and not the start of the job.
        while (gate.waitingCount() == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        stop.request_stop();
        // The time-out only keeps a fault from hanging the run: the gate stays held meanwhile.
        auto outcome = ended.get_future();
        ASSERT_EQ(outcome.wait_for(std::chrono::seconds(60)), std::future_status::ready)
            << "still waiting for the gate";
        EXPECT_EQ(outcome.get(), job.stopped);
        // The stopped job has also left the queue, so the gate will not later be handed to a job
        // that is gone.
        EXPECT_EQ(gate.waitingCount(), 0u);
        EXPECT_FALSE(std::filesystem::exists(job.writes));
        // This thread must let go before it asks again, or it would wait for itself. The new lease
        // is a temporary that ends with the statement, leaving the gate free for the next job.
        held.release();
        EXPECT_TRUE(gate.acquire().holds());
    }
}
