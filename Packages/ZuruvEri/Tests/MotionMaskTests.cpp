/*
 * Checks how the change between two grey pictures becomes a list of moved points. The tests climb
 * from raw buffers given to MotionMask::moved, through the reader's Sequence, which remembers the
 * previous frame, to whole movies read by MotionMaskReader. Expected values for the movies come
 * from the luma plane that ffmpeg decodes separately. The last test ends reads by several kinds of
 * failure and then takes the shared media job gate, which a read that kept it would leave
 * occupied.
 */
#include "MediaFixtures.h"

#include "ZuruvEri/FfmpegError.h"
#include "ZuruvEri/MediaJobGate.h"
#include "ZuruvEri/MotionMask.h"
#include "ZuruvEri/MotionMaskReader.h"

#include "SwingModel/Cancellation.h"

#include <gtest/gtest.h>

#include <map>

using namespace ZuruvEri;
using namespace MediaFixtures;
using SwingModel::MovedPoint;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Files each delivered mask under its frame number and fails the test if a number comes twice.
// Empty masks are kept too, so the size of the map counts deliveries, not frames with motion.
std::map<std::int64_t, std::vector<MovedPoint>>
readAll(const std::filesystem::path& movie, std::int64_t frameCount, std::int64_t threshold = 30)
{
    std::map<std::int64_t, std::vector<MovedPoint>> masks;
    MotionMaskReader(threshold).read(movie, frameCount,
                                     [&](std::int64_t frame, const std::vector<MovedPoint>& mask) {
                                         EXPECT_FALSE(masks.contains(frame));
                                         masks[frame] = mask;
                                     });
    return masks;
}

// Converting char to std::uint8_t works modulo 256, so grey levels above 127 survive even where
// char is signed.
Bytes bytesOf(const std::string& raw)
{
    return Bytes(raw.begin(), raw.end());
}

} // namespace

TEST(MotionMask, KeepsOnlyChangesAboveTheThresholdAsPixelCentres)
{
    const Bytes still(8, 100);
    EXPECT_TRUE(MotionMask::moved(still, still, 4, 2, 30).empty());

    struct Case {
        int change;
        bool moves;
    };
    // The threshold itself does not count as motion: a change of 30 either way gives nothing, 31
    // gives a point. The same cases hold defaultThreshold to 30.
    for (const Case c : {Case{30, false}, Case{31, true}, Case{-31, true}, Case{-30, false}}) {
        Bytes current = still;
        current[7] = static_cast<std::uint8_t>(100 + c.change); // column 3 of row 1
        const auto mask = MotionMask::moved(still, current, 4, 2, MotionMask::defaultThreshold);
        if (!c.moves) {
            EXPECT_TRUE(mask.empty()) << c.change;
            continue;
        }
        ASSERT_EQ(mask.size(), 1u) << c.change;
        // The centre of column 3 of 4 is 3.5 / 4 = 0.875, and that of row 1 of 2 is 1.5 / 2 =
        // 0.75.
        EXPECT_EQ(mask[0].point, (SwingModel::NormalizedPoint{0.875, 0.75}));
        // The magnitude has no sign: 31 brighter and 31 darker both give 31 / 255.
        EXPECT_DOUBLE_EQ(mask[0].magnitude, 31 / 255.0);
    }

    // Row-major order, every changed pixel.
    const auto all = MotionMask::moved(still, Bytes(8, 0), 4, 2, 30);
    ASSERT_EQ(all.size(), 8u);
    // Index 1 is column 1 of row 0, at 1.5 / 4 and 0.5 / 2; index 4 is the first pixel of row 1,
    // at 0.5 / 4 and 1.5 / 2.
    EXPECT_EQ(all[1].point, (SwingModel::NormalizedPoint{0.375, 0.25}));
    EXPECT_EQ(all[4].point, (SwingModel::NormalizedPoint{0.125, 0.75}));
}

TEST(MotionMask, SizesThatDoNotFitTheBuffersGiveNothing)
{
    // The buffers differ in every byte, so an empty result below can come only from the sizes
    // being refused.
    const Bytes a(8, 0), b(8, 255);
    EXPECT_TRUE(MotionMask::moved(a, b, 0, 2, 30).empty());
    EXPECT_TRUE(MotionMask::moved(a, b, 4, -2, 30).empty());
    EXPECT_TRUE(MotionMask::moved(Bytes(7, 0), b, 4, 2, 30).empty());
    EXPECT_TRUE(MotionMask::moved(a, Bytes(7, 255), 4, 2, 30).empty());
    // The product is 2^80; cut to 64 bits it would be 0, and a check of the wrapped product would
    // accept these buffers.
    EXPECT_TRUE(MotionMask::moved(a, b, std::int64_t{1} << 40, std::int64_t{1} << 40, 30).empty());
    // A longer buffer is fine: only the first width × height bytes count.
    EXPECT_EQ(MotionMask::moved(Bytes(9, 0), Bytes(9, 255), 4, 2, 30).size(), 8u);
}

TEST(MotionMaskReader, AFrameOfAnotherSizeGetsNoMaskButIsTheNextOnesPredecessor)
{
    MotionMaskReader::Sequence sequence(30);
    EXPECT_FALSE(sequence.next(Bytes(8, 0), 4, 2)); // the first frame has nothing to compare
    EXPECT_EQ(sequence.next(Bytes(8, 200), 4, 2)->size(), 8u);
    // Both shapes hold 8 bytes, so the buffer's length cannot tell them apart; width and height
    // must be compared.
    EXPECT_FALSE(sequence.next(Bytes(8, 0), 2, 4));
    const auto mask = sequence.next(Bytes(8, 0), 2, 4);
    ASSERT_TRUE(mask);
    EXPECT_TRUE(mask->empty()); // an empty mask is still a mask
}

TEST(MotionMaskReader, DeliversTheLumaChangeOfEachFrameUpToTheCount)
{
    TempFolder folder;
    // Frame n has grey level 8·n, stored losslessly: every pixel changes by 8 each frame.
    const auto movie = makeCountingMovie(folder / "count.mov", 20, "30");
    // Threshold 5 lies below the step of 8, so every pixel counts. Frames 0 to 11 are read and
    // frame 0 has no predecessor, which leaves 11 masks.
    const auto masks = readAll(movie, 12, 5);
    ASSERT_EQ(masks.size(), 11u);
    EXPECT_EQ(masks.begin()->first, 1);
    EXPECT_EQ(masks.rbegin()->first, 11);
    // The luma plane as stored (the first bytes of ffmpeg's planar picture) is what is compared.
    const auto lumaAt = [&](int frame) {
        // Frame 6 is asked for at 5.5 / 30 s, halfway between frames 5 and 6, so rounding of the
        // time cannot select a neighbour.
        return static_cast<int>(
            static_cast<std::uint8_t>(rawFrame(movie, "yuv444p", (frame - 0.5) / 30)[0]));
    };
    for (const auto& [frame, mask] : masks)
        ASSERT_EQ(mask.size(), 32u * 16u) << frame;
    for (const int frame : {1, 6, 11})
        EXPECT_DOUBLE_EQ(masks.at(frame).front().magnitude,
                         std::abs(lumaAt(frame) - lumaAt(frame - 1)) / 255.0)
            << frame;
    // A change of 8 is no motion at the default threshold, but the frames are still delivered.
    const auto quiet = readAll(movie, 100);
    // A count beyond the end is no error: all 20 frames are read, and all but the first have a
    // mask.
    EXPECT_EQ(quiet.size(), 19u);
    EXPECT_TRUE(quiet.at(5).empty());
    EXPECT_TRUE(readAll(movie, 0).empty());
}

TEST(MotionMaskReader, MasksTheUprightPictureOfATurnedMovie)
{
    TempFolder folder;
    // A lopsided pattern that moves every frame, so a wrong turn shows.
    const auto plain = ffmpeg("-f lavfi -i color=black:s=48x32:r=30 -frames:v 3 "
                              "-vf \"format=gray,geq=lum='mod(X*3+Y*Y+N*40,256)'\" "
                              "-c:v libx264 -qp 0 -pix_fmt yuv444p",
                              folder / "plain.mp4");
    const auto movie = turned(plain, 90, folder / "turned.mov");
    // ffmpeg turns the picture upright itself; the first plane of its planar output is the luma.
    auto first = bytesOf(rawFrame(movie, "yuv444p", 0));
    auto second = bytesOf(rawFrame(movie, "yuv444p", 0.5 / 30));
    ASSERT_EQ(first.size(), 3u * 48u * 32u);
    // Each of the three yuv444p planes has full size, so cutting the buffer to 48 × 32 bytes
    // leaves the luma alone.
    first.resize(48 * 32);
    second.resize(48 * 32);
    // The sides are swapped, 32 wide and 48 tall, because the 48 × 32 picture has been turned by a
    // quarter.
    const auto expected = MotionMask::moved(first, second, 32, 48, 30);
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(readAll(movie, 2).at(1), expected);
}

TEST(MotionMaskReader, FailuresAreTypedAndGiveTheGateBack)
{
    TempFolder folder;
    const auto tone = ffmpeg("-f lavfi -i sine=d=0.3 -c:a aac", folder / "tone.m4a");
    try {
        readAll(tone, 10);
        FAIL() << "read a movie without video";
    } catch (const MotionMaskReader::MaskError& error) {
        EXPECT_EQ(error, MotionMaskReader::MaskError::noVideoTrack());
    }
    EXPECT_THROW(readAll(folder / "absent.mov", 10), FfmpegError);

    const auto movie = makeCountingMovie(folder / "count.mov", 10, "30");
    // The stop is requested before the read starts, so the read must notice it without any help
    // from the callback.
    std::stop_source stop;
    stop.request_stop();
    EXPECT_THROW(MotionMaskReader(30).read(
                     movie, 10, [](auto, const auto&) {}, stop.get_token()),
                 SwingModel::CancellationError);

    int calls = 0;
    EXPECT_THROW(MotionMaskReader(5).read(movie, 10,
                                          [&](std::int64_t frame, const auto&) {
                                              ++calls;
                                              if (frame == 3)
                                                  throw std::runtime_error("stop here");
                                          }),
                 std::runtime_error);
    // Frames 1, 2 and 3 were delivered; the exception thrown at 3 reached the caller and no
    // further frame followed it.
    EXPECT_EQ(calls, 3);

    // Every way out gave the gate back.
    auto lease = MediaJobGate::shared().acquire();
    EXPECT_TRUE(lease.holds());
}
