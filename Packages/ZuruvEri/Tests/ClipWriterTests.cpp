/*
 * Cuts and writes short movie clips, then has ffprobe and ffmpeg read the results back, so the
 * checks rest on the finished file and not on what the writer reports. The ClipWriter tests feed
 * it samples encoded in memory by encodedCapture(), while the ClipCutting tests cut source movies
 * that are made once and shared by the suite. Both lead to judge(), which turns a clip into a few
 * numbers to compare. Failure cases go through expectWriteError() and mostly end by listing the
 * folder, since a failed write must leave no file behind.
 */
#include "FfprobeFixture.h"
#include "MediaFixtures.h"

#include "ZuruvEri/CaptureEncoder.h"
#include "ZuruvEri/ClipCutter.h"
#include "ZuruvEri/ClipWriter.h"
#include "ZuruvEri/Ffmpeg.h"
#include "ZuruvEri/FfmpegError.h"
#include "ZuruvEri/FrameOrientation.h"
#include "ZuruvEri/MediaInput.h"
#include "ZuruvEri/MediaJobGate.h"
#include "ZuruvEri/SampleRingBuffer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

using namespace ZuruvEri;
using namespace MediaFixtures;

namespace {

/// What ffprobe says of a written clip.
struct Judged {
    double videoDuration = 0;
    std::int64_t videoFrames = 0;
    bool hasSound = false;
    double soundStart = 0;
    double soundDuration = 0;
    // Starts at -1 so that an unset value cannot pass for the expected first frame time of 0.
    double firstFrameTime = -1;
    bool firstFrameIsKey = false;
};

// Probes the clip twice: once over whole streams for durations and a frame count, once for the
// first video frame alone. A stream that is absent keeps its defaults, which is how hasSound stays
// false for a silent clip.
Judged judge(const std::filesystem::path& clip)
{
    Judged j;
    // -count_frames makes ffprobe read the streams through and fill nb_read_frames, so the count
    // comes from actual frames and not from the container's header. ffprobe gives these values as
    // strings, hence the conversions below.
    const auto streams =
        probe(clip, "stream=codec_type,start_time,duration,nb_read_frames", "-count_frames");
    for (const auto& s : streams["streams"]) {
        if (s["codec_type"] == "video") {
            j.videoDuration = std::stod(s["duration"].get<std::string>());
            j.videoFrames = std::stoll(s["nb_read_frames"].get<std::string>());
        } else if (s["codec_type"] == "audio") {
            j.hasSound = true;
            j.soundStart = std::stod(s["start_time"].get<std::string>());
            j.soundDuration = std::stod(s["duration"].get<std::string>());
        }
    }
    // The interval %+#1 stops reading after one packet, which is enough for the first frame.
    const auto frames =
        probe(clip, "frame=pts_time,key_frame", "-select_streams v -read_intervals %+#1");
    const auto& first = frames["frames"].at(0);
    j.firstFrameTime = std::stod(first["pts_time"].get<std::string>());
    j.firstFrameIsKey = first["key_frame"] == 1;
    return j;
}

// Makes a gradient that shifts with n, so that successive frames differ and the encoder has real
// changes to code. x counts bytes, four per pixel, and the sum wraps at 256: the first byte is 0
// for n = 0, 7 for n = 1 and 3 for n = 37 (259 & 0xff).
FramePtr cameraPicture(int n)
{
    FramePtr frame = makeFrame(AV_PIX_FMT_BGRA, 64, 48);
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64 * 4; ++x)
            frame->data[0][y * frame->linesize[0] + x] =
                static_cast<std::uint8_t>((x * 2 + y + n * 7) & 0xff);
    return frame;
}

/// Three seconds of camera frames at 30 per second, key frames every second, as encoded.
std::vector<CompressedSample> encodedCapture()
{
    std::vector<CompressedSample> samples;
    // The callback writes into the local vector, so samples must be declared before the encoder
    // and outlive it.
    CaptureEncoder encoder([&](const CompressedSample& s) { samples.push_back(s); });
    // Times start at 1000/30 s, about 33.3 s, and not at zero, so a clip that begins at 0 proves
    // that the writer shifted them.
    for (int n = 0; n < 90; ++n)
        encoder.encode(*cameraPicture(n), {1000 + n, 30}, MediaTime{1, 30}, 30);
    // Must come before the return, so that samples delivered while finishing still land in the
    // vector.
    encoder.finish();
    return samples;
}

// Fails when body returns normally or throws a different WriteError. An exception of another type
// is not caught here and fails the test through the framework.
void expectWriteError(const std::function<void()>& body, const ClipWriter::WriteError& expected)
{
    try {
        body();
        ADD_FAILURE() << "no error";
    } catch (const ClipWriter::WriteError& error) {
        EXPECT_EQ(error, expected) << error.what();
    }
}

// The transform of a picture shown without a turn.
const std::array<double, 6> identity{1, 0, 0, 1, 0, 0};

/// Ten-second movies with sound and a key frame every second, without and with B-frames.
class ClipCutting : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        folder_ = new TempFolder;
        // With scene cuts off and both key frame limits at 30, key frames fall on whole seconds at
        // 30 frames per second. The expected start times in the tests depend on this.
        source_ = makeMovie(*folder_ / "source.mov", 10, "64x48", "30", "libx264", true,
                            "-g 30 -keyint_min 30 -sc_threshold 0 -bf 0");
        reordered_ = makeMovie(*folder_ / "reordered.mov", 10, "64x48", "30", "libx264", true,
                               "-g 30 -keyint_min 30 -sc_threshold 0 -bf 2");
    }
    static void TearDownTestSuite()
    {
        delete folder_;
        folder_ = nullptr;
    }
    // Holds both source movies, so it must last until the suite's final test has run.
    static TempFolder* folder_;
    static std::filesystem::path source_;
    static std::filesystem::path reordered_;
    // A new fixture object is built for each test, so a listing of this folder shows only what the
    // test itself put there.
    TempFolder out_;
};
TempFolder* ClipCutting::folder_ = nullptr;
std::filesystem::path ClipCutting::source_;
std::filesystem::path ClipCutting::reordered_;

} // namespace

TEST(ClipWriter, EndOfLastFrameIsTheLatestFrameEnd)
{
    std::vector<CompressedSample> samples;
    // Presentation order differs from list order, as with B-frames: the frame listed last ends at
    // 2/30, but the one at 2 ends at 3/30.
    for (int n : {0, 2, 1}) {
        PacketPtr p = makePacket();
        av_new_packet(p.get(), 4);
        p->pts = n;
        p->duration = 1;
        samples.emplace_back(*p, 1, 30);
    }
    EXPECT_EQ(compareTimes(ClipWriter::endOfLastFrame(samples, {0, 1}), {3, 30}), 0);
    // With no samples the given time comes back unchanged.
    EXPECT_EQ(compareTimes(ClipWriter::endOfLastFrame({}, {7, 30}), {7, 30}), 0);
    // The given time is also a lower bound: 1 s is later than 3/30 s, so it wins.
    EXPECT_EQ(compareTimes(ClipWriter::endOfLastFrame(samples, {1, 1}), {1, 1}), 0);
}

TEST(ClipWriter, WritesARingBufferRunStartingAtZeroWithItsTransform)
{
    TempFolder folder;
    SampleRingBuffer buffer({10, 1});
    const auto capture = encodedCapture();
    for (const auto& s : capture)
        buffer.append(s);
    // From 1.5 s into the capture to its end: the run starts at the key frame at 1 s.
    const auto run = buffer.samples({1045, 30}, {1089, 30});
    // Frames 30 to 89 of the capture. This is an ASSERT because run.front() below needs a run that
    // is not empty.
    ASSERT_EQ(run.size(), 60u);
    const std::array<double, 6> quarterTurn{0, 1, -1, 0, 0, 0};
    const auto clip = folder / "clip.mov";
    ClipWriter::write(run, {}, run.front().format(), nullptr, quarterTurn, clip);

    const Judged j = judge(clip);
    EXPECT_NEAR(j.videoDuration, 2.0, 1e-6);
    EXPECT_EQ(j.videoFrames, 60);
    // The run's first sample is stamped 1030/30 s, so a 0 here shows that times are counted from
    // the clip's own start.
    EXPECT_EQ(j.firstFrameTime, 0);
    EXPECT_TRUE(j.firstFrameIsKey);
    EXPECT_FALSE(j.hasSound);
    MediaInput written(clip);
    EXPECT_EQ(displayTransform(*written.stream(written.firstVideoStream())), quarterTurn);
    EXPECT_EQ(namesIn(folder.path()), std::vector<std::string>{"clip.mov"});
    // Every frame decodes: the run really starts at a frame that needs no other.
    EXPECT_EQ(MediaFixtures::run("ffmpeg -v error -nostdin -i " + quoted(clip) + " -f null - 2>&1"),
              "");
}

TEST(ClipWriter, ARunThatDoesNotBeginAtAKeyFrameStartsAtItsFirstOne)
{
    TempFolder folder;
    const auto capture = encodedCapture();
    // Frames 5 to 89. The writer has to drop 5 to 29 and begin at the key frame 30, which leaves
    // 60 frames or 2 s.
    const std::vector<CompressedSample> late(capture.begin() + 5, capture.end());
    // Sound without a format is left out.
    ClipWriter::write(late, late, late.front().format(), nullptr, identity, folder / "late.mov");
    const Judged j = judge(folder / "late.mov");
    EXPECT_EQ(j.videoFrames, 60);
    EXPECT_NEAR(j.videoDuration, 2.0, 1e-6);
    EXPECT_TRUE(j.firstFrameIsKey);
    EXPECT_FALSE(j.hasSound);

    // Without any key frame there is nothing a player could show.
    const std::vector<CompressedSample> keyless(capture.begin() + 1, capture.begin() + 29);
    // Samples 1 to 28 lie strictly between the key frames at 0 and 30.
    expectWriteError(
        [&] {
            ClipWriter::write(keyless, {}, keyless.front().format(), nullptr, identity,
                              folder / "keyless.mov");
        },
        ClipWriter::WriteError::noVideoSamples());
    expectWriteError(
        [&] {
            ClipWriter::write({}, {}, capture.front().format(), nullptr, identity,
                              folder / "empty.mov");
        },
        ClipWriter::WriteError::noVideoSamples());
    EXPECT_EQ(namesIn(folder.path()), std::vector<std::string>{"late.mov"});
}

TEST(ClipWriter, ARefusedSampleFailsTheWriteAndKeepsWhatWasThere)
{
    TempFolder folder;
    auto capture = encodedCapture();
    capture.erase(capture.begin() + 10, capture.end());
    // The fifth sample goes back in time: the muxer refuses it.
    PacketPtr back = makePacket();
    // The new packet shares the payload but has its own time fields, so changing them leaves the
    // captured sample as it was.
    av_packet_ref(back.get(), &capture[4].packet());
    // Frame 2's time is earlier than that of the sample at index 3, so decoding times no longer
    // rise.
    back->pts = back->dts = capture[2].packet().pts;
    capture[4] = CompressedSample(*back, 1, capture[4].timeBaseDenominator(), capture[4].format());

    const auto clip = folder / "clip.mov";
    std::ofstream(clip) << "an earlier clip";
    expectWriteError(
        [&] { ClipWriter::write(capture, {}, capture.front().format(), nullptr, identity, clip); },
        ClipWriter::WriteError::writerFailed("an input refused a sample at index 4"));
    // The old file must survive a failed write, so the destination may be replaced only once the
    // new clip is complete.
    EXPECT_EQ(contentsOf(clip), "an earlier clip");
    EXPECT_EQ(namesIn(folder.path()), std::vector<std::string>{"clip.mov"});
    // The gate was given back.
    EXPECT_TRUE(MediaJobGate::shared().acquire().holds());
}

TEST_F(ClipCutting, StartsAtTheKeyFrameAtOrBeforeTheSpan)
{
    // start is the source time that cut() returns, and duration runs from there to the span's end,
    // limited to the 10 s source. For 4.2 to 6.0 the key frame is at 4.0, which gives 2.0 s; for
    // 8.5 to 20 it is 8.0 to 10.
    struct Case {
        double from, to;
        double start;
        double duration;
    };
    const Case cases[] = {
        {4.2, 6.0, 4.0, 2.0},
        {0.5, 1.5, 0.0, 1.5},
        {8.5, 20, 8.0, 2.0},  // the read ends at the source's end
        {-5, 2, 0.0, 2.0},    // a start before the movie is its start
        {3.0, 3.5, 3.0, 0.5}, // a span starting on a key frame
        // Spans open at an end reach that end of the source.
        {-INFINITY, 1.5, 0.0, 1.5},
        {8.5, INFINITY, 8.0, 2.0},
    };
    int n = 0;
    for (const auto& c : cases) {
        const auto clip = out_ / ("clip" + std::to_string(n++) + ".mov");
        EXPECT_DOUBLE_EQ(ClipCutter::cut(source_, c.from, c.to, clip), c.start) << c.from;
        const Judged j = judge(clip);
        EXPECT_EQ(j.firstFrameTime, 0) << c.from;
        EXPECT_TRUE(j.firstFrameIsKey) << c.from;
        EXPECT_TRUE(j.hasSound) << c.from;
        // The sound of the clip's span only: none from before its first frame.
        EXPECT_GE(j.soundStart, 0) << c.from;
        // Looser than the picture's bound, as packets of compressed sound need not end on a
        // frame's edge.
        EXPECT_NEAR(j.soundDuration, c.duration, 0.05) << c.from;
        EXPECT_NEAR(j.videoDuration, c.duration, 1e-6) << c.from;
        EXPECT_EQ(j.videoFrames, std::llround(c.duration * 30)) << c.from;
    }
}

TEST_F(ClipCutting, KeepsTheFramesThatFramesInTheSpanNeedWhenFramesAreReordered)
{
    const auto clip = out_ / "clip.mov";
    EXPECT_DOUBLE_EQ(ClipCutter::cut(reordered_, 4.2, 5.5, clip), 4.0);
    const Judged j = judge(clip);
    EXPECT_EQ(j.firstFrameTime, 0);
    EXPECT_TRUE(j.firstFrameIsKey);
    // The frames after the span that frames in it refer to come along; nothing else.
    EXPECT_GE(j.videoFrames, 45);
    // From 4.0 to 5.5 s there are 45 frames. With at most two B-frames in a row, a last frame that
    // refers forward can bring up to two more.
    EXPECT_LE(j.videoFrames, 47);
    EXPECT_NEAR(j.videoDuration, j.videoFrames / 30.0, 1e-3);
    // Every frame decodes without an error.
    EXPECT_EQ(run("ffmpeg -v error -nostdin -i " + quoted(clip) + " -f null - 2>&1"), "");
}

TEST_F(ClipCutting, KeepsTheCodecOfAnHevcSource)
{
    const auto hevc = makeMovie(out_ / "hevc.mov", 2, "64x48", "30", "libx265", false, "-g 15");
    const auto clip = out_ / "clip.mov";
    const double start = ClipCutter::cut(hevc, 0.6, 1.2, clip);
    // Only bounds are checked, since -g 15 sets the longest gap between key frames and not their
    // exact places.
    EXPECT_GT(start, 0); // a key frame after the first one
    EXPECT_LE(start, 0.6);
    EXPECT_TRUE(judge(clip).firstFrameIsKey);
    const auto stream = probe(clip, "stream=codec_name,codec_tag_string")["streams"].at(0);
    EXPECT_EQ(stream["codec_name"], "hevc");
    // hvc1 means that the parameter sets are kept in the sample description, the form Apple's
    // players expect.
    EXPECT_EQ(stream["codec_tag_string"], "hvc1");
    EXPECT_EQ(run("ffmpeg -v error -nostdin -i " + quoted(clip) + " -f null - 2>&1"), "");
}

TEST_F(ClipCutting, SoundTheMovieCannotHoldIsLeftOutAndPictureItCannotHoldIsRefused)
{
    // A QuickTime movie takes neither Opus sound nor VP9 pictures.
    const auto opus = makeMovie(out_ / "opus.mkv", 2, "64x48", "30", "libx264", true,
                                "-g 15 -keyint_min 15 -sc_threshold 0 -bf 0 -c:a libopus");
    // (The container starts with the sound's lead-in, a few milliseconds before the picture.)
    EXPECT_NEAR(ClipCutter::cut(opus, 0.6, 1.2, out_ / "silent.mov"), 0.5, 0.02);
    const Judged j = judge(out_ / "silent.mov");
    EXPECT_FALSE(j.hasSound);
    EXPECT_TRUE(j.firstFrameIsKey);
    // From the key frame near 0.5 s to 1.2 s. The tolerance is a little more than one frame of 33
    // ms.
    EXPECT_NEAR(j.videoDuration, 0.7, 0.04);

    const auto vp9 = makeMovie(out_ / "vp9.mkv", 1, "64x48", "30", "libvpx-vp9", false,
                               "-g 15 -deadline realtime -cpu-used 8");
    expectWriteError([&] { ClipCutter::cut(vp9, 0.2, 0.6, out_ / "vp9.mov"); },
                     ClipWriter::WriteError::writerFailed("the writer refused a video input"));
    // The refused VP9 cut left no vp9.mov, not even a partial one.
    EXPECT_EQ(namesIn(out_.path()),
              (std::vector<std::string>{"opus.mkv", "silent.mov", "vp9.mkv"}));
}

TEST_F(ClipCutting, KeepsTheTurnOfTheSource)
{
    const auto turnedSource = turned(source_, 90, out_ / "turned.mov");
    const auto clip = out_ / "clip.mov";
    EXPECT_DOUBLE_EQ(ClipCutter::cut(turnedSource, 2.5, 3.0, clip), 2.0);
    MediaInput in(turnedSource), out(clip);
    EXPECT_EQ(displayTransform(*out.stream(out.firstVideoStream())),
              displayTransform(*in.stream(in.firstVideoStream())));
    // Without this, the comparison above would also pass if neither movie had a turn.
    EXPECT_NE(displayTransform(*out.stream(out.firstVideoStream())), identity);
}

TEST_F(ClipCutting, RefusesSpansOutsideTheSourceAndSourcesWithoutVideo)
{
    // Comparisons with NaN are false, so an ordering check such as to <= from does not catch it;
    // NaN is tried at both ends.
    const double nan = std::nan("");
    // Spans that hold no time of the 10 s source: starting at its end, past it, empty, wholly
    // before it, reversed, or not a number.
    const std::pair<double, double> spans[] = {{10, 12}, {11, 12}, {0, 0},  {-3, -1},
                                               {5, 4},   {nan, 3}, {2, nan}};
    for (const auto& span : spans)
        expectWriteError(
            [&] { ClipCutter::cut(source_, span.first, span.second, out_ / "clip.mov"); },
            ClipWriter::WriteError::noVideoSamples());

    const auto tone = ffmpeg("-f lavfi -i sine=d=1 -c:a aac", out_ / "tone.m4a");
    expectWriteError([&] { ClipCutter::cut(tone, 0, 1, out_ / "clip.mov"); },
                     ClipWriter::WriteError::noVideoSamples());
    // A source that cannot be opened gives FfmpegError, so callers can tell it from a span without
    // video.
    EXPECT_THROW(ClipCutter::cut(out_ / "absent.mov", 0, 1, out_ / "clip.mov"), FfmpegError);
    EXPECT_EQ(namesIn(out_.path()), std::vector<std::string>{"tone.m4a"});
}

TEST_F(ClipCutting, WithoutAKeyFrameBeforeTheSpanTheClipStartsAtTheFirstOneInIt)
{
    // Key frames only at 0 and 4.5 s.
    const auto sparse = makeMovie(out_ / "sparse.mov", 8, "64x48", "30", "libx264", false,
                                  "-g 1000 -sc_threshold 0 -bf 0 -force_key_frames 4.5");
    // The key frame at 0 also precedes the span, yet the expected start is 4.5: the cut does not
    // reach back four seconds for it. Likewise the last cut below, from 7.9 s, does not go back to
    // 4.5 and finds nothing.
    EXPECT_DOUBLE_EQ(ClipCutter::cut(sparse, 4.0, 6.0, out_ / "clip.mov"), 4.5);
    const Judged j = judge(out_ / "clip.mov");
    EXPECT_TRUE(j.firstFrameIsKey);
    EXPECT_NEAR(j.videoDuration, 1.5, 1e-6);
    // None at all within the read: nothing to write.
    expectWriteError([&] { ClipCutter::cut(sparse, 7.9, 8.0, out_ / "none.mov"); },
                     ClipWriter::WriteError::noVideoSamples());
}
