/*
 * Exercises the layer over FFmpeg from opening a file to writing one, on small movies made in a
 * temporary folder. Inputs are opened under restrictions and hold their file, decoders and frame
 * readers draw pictures or sound from them, and a writer encodes or copies streams to a temporary
 * file that replaces the destination at the end. In the counting movies frame n has a grey level
 * of about 8n, so a pixel tells which frame was delivered. Where pictures themselves are judged,
 * the reference is the ffmpeg tool's output or the reader's exact conversion.
 */
#include "FfprobeFixture.h"
#include "MediaFixtures.h"

#include "ZuruvEri/Ffmpeg.h"
#include "ZuruvEri/FfmpegError.h"
#include "ZuruvEri/MediaInput.h"
#include "ZuruvEri/MediaWriter.h"
#include "ZuruvEri/StreamDecoder.h"
#include "ZuruvEri/VideoFrameReader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>

using namespace ZuruvEri;
using namespace MediaFixtures;
using SwingModel::FrameDuration;
using testing::HasSubstr;

namespace {

// Reads the middle byte of the pixel at column 16, row 8, stepping rows by linesize because they
// may be padded. The frame must be in a packed format of three bytes per pixel and be at least 17
// × 9.
int greyOf(const VideoFrame& frame)
{
    return frame.image->data[0][frame.image->linesize[0] * 8 + 16 * 3 + 1];
}

} // namespace

TEST(MediaInput, OpensLocalFilesOnlyAndReportsFfmpegsReason)
{
    TempFolder folder;
    // A colon in a name must not be taken for a protocol.
    const auto movie = makeMovie(folder / "take:2.mp4", 0.2, "32x32", "30");
    MediaInput input(movie);
    EXPECT_GE(input.firstVideoStream(), 0);
    // The movie was made without sound, and a missing stream is reported as -1, not as an error.
    EXPECT_EQ(input.firstAudioStream(), -1);

    try {
        MediaInput missing(folder / "absent.mov");
        FAIL() << "opened a missing file";
    } catch (const FfmpegError& error) {
        EXPECT_THAT(error.what(), HasSubstr("No such file or directory"));
    }
    EXPECT_THROW(MediaInput("http://127.0.0.1:9/clip.mp4"), FfmpegError);

    // A playlist that points at the network must not make us connect anywhere.
    std::ofstream(folder / "list.m3u8") << "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1,\n"
                                           "http://127.0.0.1:9/segment.ts\n#EXT-X-ENDLIST\n";
    // Either statement may be the one that throws: the reader is reached only if opening the
    // playlist as a plain input succeeded.
    EXPECT_THROW(
        {
            MediaInput playlist(folder / "list.m3u8");
            VideoFrameReader reader(folder / "list.m3u8", {});
        },
        FfmpegError);

    // A damaged file reads as damaged; FFmpeg's own words stay behind, as the detail.
    std::ofstream(folder / "junk.mov") << "this is not a movie";
    try {
        MediaInput junk(folder / "junk.mov");
        FAIL() << "opened a file that is no movie";
    } catch (const FfmpegError& error) {
        // The message and the detail are checked apart, since FFmpeg's wording must be available
        // without being the first thing a user reads.
        EXPECT_THAT(error.what(), testing::StartsWith("the file is damaged ("));
        EXPECT_THAT(error.detail(), HasSubstr("Invalid data found"));
    }
}

// Every reader of a movie opens it through one input, which holds the file from before it is
// opened until the input is gone, moved or not: a deletion of its swing waits for the reader.
// A file that could not be opened is let go at once.
TEST(MediaInput, HoldsItsFileWhileItLives)
{
    TempFolder folder;
    const auto movie = makeMovie(folder / "proxy.mov", 0.2, "32x32", "30");
    auto& holds = SwingModel::MediaHolds::shared();
    {
        std::optional<VideoFrameReader> reader;
        // The input is a temporary that is moved into the reader and then destroyed. The hold must
        // move along with it, or the file would count as free while the reader still uses it.
        reader.emplace(MediaInput(movie), VideoFrameReader::Options{});
        EXPECT_TRUE(holds.isHeld({movie}));
        // Asking about a folder finds holds on files inside it, while an unrelated file in the
        // same folder stays free.
        EXPECT_TRUE(holds.isHeld({folder.path()}));
        EXPECT_FALSE(holds.isHeld({folder / "filmstrip.heic"}));
        reader.reset();
        EXPECT_FALSE(holds.isHeld({movie}));
    }
    // The hold is taken before opening, so the failing constructor has to give it back itself.
    EXPECT_THROW(MediaInput(folder / "absent.mov"), FfmpegError);
    EXPECT_FALSE(holds.isHeld({folder / "absent.mov"}));
}

TEST(FfmpegError, SaysDamagedOrUnsupportedWithFfmpegsWordsOnlyAsTheDetail)
{
    struct Case {
        int code;
        std::string text;
    };
    // The texts are compared as prefixes. Some stop inside FFmpeg's sentence, so the rest of its
    // wording is not fixed here.
    const std::vector<Case> cases = {
        {AVERROR_INVALIDDATA, "the file is damaged (reading: Invalid data found"},
        // A corrupt size makes FFmpeg ask for more memory than there is.
        {AVERROR(ENOMEM), "the file is damaged (reading: Cannot allocate memory)"},
        {AVERROR_PATCHWELCOME, "the file's format is not supported (reading: Not yet implemented"},
        {AVERROR_DECODER_NOT_FOUND, "the file's format is not supported (reading: Decoder"},
        // Words a user understands pass unchanged.
        {AVERROR(ENOENT), "reading: No such file or directory"},
        {AVERROR(EACCES), "reading: Permission denied"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto error = FfmpegError::reading("reading", c.code);
        EXPECT_THAT(error.what(), testing::StartsWith(c.text));
        // Rewording the message must lose nothing: the numeric code and FFmpeg's full sentence can
        // still be read from the error.
        EXPECT_EQ(error.code(), c.code);
        EXPECT_EQ(error.detail(), "reading: " + FfmpegError::describe(c.code));
    }
    // Writing is not reading a damaged file: an encoder's refusal keeps its own words.
    EXPECT_STREQ(FfmpegError("opening the encoder", AVERROR_INVALIDDATA).what(),
                 "opening the encoder: Invalid data found when processing input");
}

TEST(StreamDecoder, DecodesEverySoundFrameOfTheFirstAudioStream)
{
    TempFolder folder;
    const auto movie = makeMovie(folder / "tone.mov", 1.0, "32x32", "30", "libx264", true);
    MediaInput input(movie);
    StreamDecoder audio(input, input.firstAudioStream(), 1);
    FramePtr frame = makeFrame();
    std::int64_t samples = 0;
    // nb_samples counts per channel, so one second comes to about 48000 however many channels
    // there are. The margin of 2048 allows for partial or padded frames at the ends.
    while (audio.next(*frame))
        samples += frame->nb_samples;
    EXPECT_NEAR(static_cast<double>(samples), 48000.0, 2048.0);
}

// Each turn of the display matrix must show the picture the way ffmpeg itself shows it.
TEST(VideoFrameReader, TurnsPicturesUprightLikeFfmpeg)
{
    TempFolder folder;
    // Lossless 4:4:4 video keeps each pixel's own colour, so a turned picture can be compared
    // pixel by pixel without blur from compression or shared chroma.
    const auto plain = ffmpeg("-f lavfi -i testsrc2=s=48x32:r=30:d=0.2 -c:v libx264 -qp 0 "
                              "-pix_fmt yuv444p",
                              folder / "plain.mp4");
    for (int rotate : {0, 90, 180, 270}) {
        SCOPED_TRACE(rotate);
        // The stream is copied and only the rotation tag changes, so any turn in the result comes
        // from the reader and not from the encoded pictures.
        const auto turned = ffmpeg("-i " + quoted(plain) +
                                       " -c copy -metadata:s:v:0 rotate=" + std::to_string(rotate),
                                   folder / ("r" + std::to_string(rotate) + ".mp4"));
        VideoFrameReader reader(turned, {.pixelFormat = AV_PIX_FMT_RGB24});
        // A quarter turn swaps the sides: the 48 × 32 picture must be reported as 32 × 48 for 90
        // and 270 degrees.
        const bool swapped = rotate % 180 != 0;
        EXPECT_EQ(reader.width(), swapped ? 32 : 48);
        EXPECT_EQ(reader.height(), swapped ? 48 : 32);
        const auto frame = reader.next();
        ASSERT_TRUE(frame);
        const std::string expected = rawFrame(turned, "rgb24");
        ASSERT_EQ(expected.size(), static_cast<size_t>(reader.width() * reader.height() * 3));
        int worst = 0;
        // The two buffers are indexed differently: the frame's rows are linesize bytes apart,
        // while ffmpeg's raw output packs them at width × 3. The largest single difference is
        // kept, so one misplaced pixel fails the test where an average might hide it.
        for (int y = 0; y < reader.height(); ++y)
            for (int x = 0; x < reader.width() * 3; ++x)
                worst = std::max(
                    worst, std::abs(int(frame->image->data[0][y * frame->image->linesize[0] + x]) -
                                    int(static_cast<unsigned char>(
                                        expected[size_t(y * reader.width() * 3 + x)]))));
        EXPECT_LE(worst, 6);
    }
}

TEST(VideoFrameReader, FindsTheFrameShownAtAnExactTime)
{
    TempFolder folder;
    struct Case {
        std::string rate;
        FrameDuration duration;
    };
    // 30000/1001 has no exact decimal form, so times are passed as fractions. In floating point a
    // frame's start could land just before it and select the previous picture.
    for (const Case& c : {Case{"30000/1001", *FrameDuration::make(1001, 30000)},
                          Case{"60", *FrameDuration::make(1, 60)}}) {
        SCOPED_TRACE(c.rate);
        const auto movie = makeCountingMovie(folder / "count.mp4", 24, c.rate);
        VideoFrameReader reader(movie, {.pixelFormat = AV_PIX_FMT_BGR24, .threads = 1});
        // Neighbours differ by 8 grey levels and the tolerance is 2, so a result one frame off
        // cannot pass. The frames are asked for both in sequence (6, 7, 8) and with gaps.
        for (std::int64_t n : {0, 1, 6, 7, 8, 13, 23}) {
            const auto frame = reader.frameAt(c.duration.presentationTime(n));
            ASSERT_TRUE(frame);
            EXPECT_NEAR(greyOf(*frame), 8 * n, 2) << "frame " << n;
        }
        // A third of a frame before frame 8 begins, frame 7 is still shown; long after the
        // end, the last.
        const auto before = reader.frameAt({77 * c.duration.value(), c.duration.timescale() * 10});
        EXPECT_NEAR(greyOf(*before), 56, 2);
        EXPECT_NEAR(greyOf(*reader.frameAt({1000, 1})), 8 * 23, 2);
    }
}

TEST(VideoFrameReader, WalksAFrameRangeInOrderAndStopsAtTheEnd)
{
    TempFolder folder;
    const auto duration = *FrameDuration::make(1, 30);
    const auto movie = makeCountingMovie(folder / "count.mp4", 20, "30");
    VideoFrameReader reader(movie, {.pixelFormat = AV_PIX_FMT_BGR24, .threads = 1});

    std::vector<std::int64_t> indices;
    std::vector<int> greys;
    // The arguments are the first frame, the count and the frame duration. The body receives the
    // index in the movie, not the position within the range, and returns true to continue.
    const auto handed = reader.readFrames(9, 6, duration, [&](std::int64_t i, const VideoFrame& f) {
        indices.push_back(i);
        greys.push_back(greyOf(f));
        return true;
    });
    EXPECT_EQ(handed, 6);
    EXPECT_EQ(indices, (std::vector<std::int64_t>{9, 10, 11, 12, 13, 14}));
    for (size_t k = 0; k < greys.size(); ++k)
        EXPECT_NEAR(greys[k], 8 * indices[k], 2);

    // A range running past the last frame hands over only the frames that exist.
    EXPECT_EQ(reader.readFrames(15, 50, duration, [](auto, const auto&) { return true; }), 5);
    // The body can stop the walk.
    EXPECT_EQ(reader.readFrames(0, 20, duration, [](std::int64_t i, const auto&) { return i < 3; }),
              4);
    // Read at half the rate, every other picture is skipped.
    greys.clear();
    // At 1/15 s a step, index 4 is at 4/15 s, which is frame 8 of the 30 fps movie, so its grey is
    // 64. The walk starts again at 0 although earlier walks went further.
    reader.readFrames(0, 5, *FrameDuration::make(1, 15), [&](auto, const VideoFrame& f) {
        greys.push_back(greyOf(f));
        return true;
    });
    ASSERT_EQ(greys.size(), 5u);
    EXPECT_NEAR(greys[4], 64, 2);
}

// The fast conversion is for the eye: it may round differently and interpolate colour less,
// but must read the range, matrix and depth of the stream as the exact one does, on every
// thread's share of the picture.
TEST(VideoFrameReader, TheFastConversionLooksLikeTheExactOne)
{
    TempFolder folder;
    struct Case {
        const char* name;
        std::string arguments;
    };
    // The gradient's seed is fixed, so the cases sharing this source start from the same picture
    // and differ only in how it is stored.
    const std::string source =
        "-f lavfi -i gradients=s=128x96:r=30:d=0.1:seed=7 -c:v libx264 -qp 0 ";
    for (const Case& c :
         {Case{"limited, untagged", source + "-pix_fmt yuv420p"},
          Case{"limited, BT.709", source + "-pix_fmt yuv420p -colorspace bt709"},
          Case{"full range", source + "-pix_fmt yuvj420p -color_range pc"},
          Case{"10-bit", "-f lavfi -i gradients=s=128x96:r=30:d=0.1:seed=7 -c:v libx265 -pix_fmt "
                         "yuv420p10le -x265-params log-level=error:pools=1:frame-threads=1"}}) {
        SCOPED_TRACE(c.name);
        const auto movie = ffmpeg(c.arguments, folder / "movie.mov");
        // Each reader is a temporary and is gone by the end of its statement, so the frame has to
        // keep its picture alive by itself.
        const auto exact = VideoFrameReader(movie, {.pixelFormat = AV_PIX_FMT_RGBA}).next();
        const auto fast = VideoFrameReader(movie, {.pixelFormat = AV_PIX_FMT_RGBA,
                                                   .fastConversion = true,
                                                   .conversionThreads = 4})
                              .next();
        ASSERT_TRUE(exact && fast);
        ASSERT_EQ(fast->image->width, 128);
        ASSERT_EQ(fast->image->height, 96);
        double total = 0;
        int opaque = 0;
        // Colour differences are averaged over the whole picture, while alpha is checked byte by
        // byte: every pixel of the fast result must be fully opaque. A strip left unconverted by
        // one of the threads would show up in either figure.
        for (int y = 0; y < 96; ++y) {
            const std::uint8_t* a = exact->image->data[0] + y * exact->image->linesize[0];
            const std::uint8_t* b = fast->image->data[0] + y * fast->image->linesize[0];
            for (int x = 0; x < 128 * 4; ++x) {
                if (x % 4 == 3)
                    opaque += b[x] == 255;
                else
                    total += std::abs(int(a[x]) - int(b[x]));
            }
        }
        EXPECT_EQ(opaque, 128 * 96);
        // Reading BT.709 as BT.601 alone is four levels off on average.
        EXPECT_LT(total / (128 * 96 * 3), 2.0);
    }
}

TEST(MediaWriter, EncodesCopiesAndMovesTheFileIntoPlaceOnlyWhenFinished)
{
    TempFolder folder;
    const auto source = makeMovie(folder / "source.mov", 0.5, "64x48", "30", "libx264", true);
    const auto destination = folder / "out.mov";
    std::ofstream(destination) << "an older file";

    // Runs the whole export, or gives up after five pictures by returning before finish, which
    // destroys the writer. The returned path is a copy, so it can still be looked up once the
    // writer is gone.
    auto writeMovie = [&](bool complete) {
        MediaInput input(source);
        const int audioIndex = input.firstAudioStream();
        MediaWriter writer(destination);
        VideoEncoderSettings settings;
        settings.codecName = "libx265";
        settings.width = 64;
        settings.height = 48;
        settings.pixelFormat = AV_PIX_FMT_YUV420P;
        settings.timeBaseNumerator = 1;
        settings.timeBaseDenominator = 30;
        settings.threads = 1;
        settings.codecTag = "hvc1";
        settings.options = {{"x265-params", "log-level=error:pools=1:frame-threads=1:keyint=1"}};
        const int video = writer.addVideoEncoder(settings);
        // Both streams are declared before begin, and the indices handed back are the ones used to
        // address them while writing.
        const int audio = writer.addStreamCopy(*input.stream(audioIndex));
        writer.begin();
        EXPECT_TRUE(std::filesystem::exists(writer.temporaryPath()));
        // Pictures come from a second opening of the source, so `input` still stands at the start
        // when its sound packets are copied afterwards.
        VideoFrameReader reader(source, {.pixelFormat = AV_PIX_FMT_YUV420P, .threads = 1});
        std::int64_t n = 0;
        while (auto frame = reader.next()) {
            // Timestamps count in the encoder's time base of 1/30 s, so picture 14 is shown at
            // 14/30 s.
            frame->image->pts = n++;
            writer.encode(video, *frame->image);
            if (!complete && n == 5)
                return writer.temporaryPath(); // abandoned half-way
        }
        PacketPtr packet = makePacket();
        const AVStream* in = input.stream(audioIndex);
        // The input yields packets of all its streams, so others are skipped. The source's time
        // base goes along with each sound packet, since its timestamps have no meaning without it.
        while (input.readPacket(*packet))
            if (packet->stream_index == audioIndex)
                writer.writePacket(audio, *packet, in->time_base.num, in->time_base.den);
        writer.finish();
        return writer.temporaryPath();
    };

    const auto partial = writeMovie(false);
    EXPECT_FALSE(std::filesystem::exists(partial));
    // 13 bytes is the length of the placeholder text, so the abandoned export neither replaced nor
    // truncated it.
    EXPECT_EQ(std::filesystem::file_size(destination), 13u) << "the older file was touched";
    // Only the source and the destination may be in the folder; a third entry would be a leftover
    // temporary file.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 2);

    writeMovie(true);
    const auto streams =
        probe(destination, "stream=codec_name,codec_tag_string,width,height,nb_read_frames",
              "-count_frames")["streams"];
    ASSERT_EQ(streams.size(), 2u);
    EXPECT_EQ(streams[0]["codec_name"], "hevc");
    EXPECT_EQ(streams[0]["codec_tag_string"], "hvc1");
    // Half a second at 30 fps is 15 pictures. ffprobe decodes them to count them, so pictures
    // still inside the encoder when the file was closed would be missed here.
    EXPECT_EQ(streams[0]["nb_read_frames"], "15");
    EXPECT_EQ(streams[1]["codec_name"], "aac");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 2);
}
