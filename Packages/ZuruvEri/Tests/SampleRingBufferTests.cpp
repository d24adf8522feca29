/*
 * Checks a buffer that keeps the newest stretch of compressed samples, and the encoder that fills
 * it. The buffer tests append bare packets with chosen times, sizes and key flags, then read back
 * times and byte totals. The encoder tests push synthetic pictures through a callback that
 * collects the samples. Delivery may lag behind encoding, so they end the session with finish or
 * invalidate before counting.
 */
#include "ZuruvEri/CaptureEncoder.h"
#include "ZuruvEri/Ffmpeg.h"
#include "ZuruvEri/SampleRingBuffer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>

using namespace ZuruvEri;

namespace {

/// A bare compressed sample at `halfSeconds` / 2 s of `size` bytes.
CompressedSample sampleAt(std::int64_t halfSeconds, bool key = false, int size = 10)
{
    PacketPtr packet = makePacket();
    // Allocating the payload resets the packet's other fields to defaults, so times and flags must
    // be set after it.
    av_new_packet(packet.get(), size);
    packet->pts = halfSeconds;
    packet->dts = halfSeconds;
    packet->duration = 1;
    if (key)
        packet->flags |= AV_PKT_FLAG_KEY;
    // The time base is 1/2, so a pts of 29 means 14.5 s.
    return CompressedSample(*packet, 1, 2);
}

std::vector<double> timesOf(const std::vector<CompressedSample>& samples)
{
    std::vector<double> times;
    for (const auto& s : samples)
        times.push_back(secondsOf(*s.presentationTime()));
    return times;
}

std::vector<double> timesOf(const SampleRingBuffer& buffer)
{
    // The span is far wider than the times used here, so everything held comes back, in stored
    // order rather than sorted by time.
    return timesOf(buffer.samples({-1000, 1}, {1000, 1}));
}

MediaTime seconds(std::int64_t s)
{
    return {s, 1};
}

/// A 64×48 picture whose content moves with `n`, in BGRA as cameras give them.
FramePtr cameraPicture(int n, int width = 64, int height = 48)
{
    FramePtr frame = makeFrame(AV_PIX_FMT_BGRA, width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width * 4; ++x)
            frame->data[0][y * frame->linesize[0] + x] =
                static_cast<std::uint8_t>((x + y * 3 + n * 5) & 0xff);
    return frame;
}

} // namespace

TEST(SampleRingBuffer, KeepsTheWindowBehindTheNewestSample)
{
    SampleRingBuffer buffer(seconds(10));
    int size = 1;
    for (int s : {0, 5, 10, 15, 20})
        buffer.append(sampleAt(2 * s, true, size++));
    // Sizes run from 1 to 5, so the byte total tells which samples are left.
    EXPECT_EQ(buffer.retainedBytes(), 3 + 4 + 5); // 0 and 5 fell out when 20 arrived
    buffer.append(sampleAt(50, true, 6));
    // The sample exactly one window before the newest stays.
    EXPECT_THAT(timesOf(buffer), testing::ElementsAre(15, 20, 25));
    // With 25 s newest the cut moves to 15 s, so the 3-byte sample at 10 s has gone.
    EXPECT_EQ(buffer.retainedBytes(), 4 + 5 + 6);

    // A sample without a presentation time is neither kept nor counted.
    PacketPtr timeless = makePacket();
    av_new_packet(timeless.get(), 100);
    buffer.append(CompressedSample(*timeless, 1, 2));
    // Had the 100 bytes been counted, the total would be 115.
    EXPECT_EQ(buffer.retainedBytes(), 4 + 5 + 6);
    EXPECT_EQ(timesOf(buffer).size(), 3u);
}

TEST(SampleRingBuffer, TrimsInArrivalOrderStoppingAtTheFirstSampleInsideTheWindow)
{
    SampleRingBuffer buffer(seconds(10));
    for (int s : {10, 3, 14})
        buffer.append(sampleAt(2 * s, true));
    // With 14 s newest the cut is at 4 s, yet 3 s stays: it arrived behind 10 s, which is inside
    // the window and stops the trimming.
    EXPECT_THAT(timesOf(buffer), testing::ElementsAre(10, 3, 14));
    buffer.append(sampleAt(2 * 21, true));
    // Now the cut is at 11 s: 10 goes, then 3 behind it, and 14 stops the trimming.
    EXPECT_THAT(timesOf(buffer), testing::ElementsAre(14, 21));
}

TEST(SampleRingBuffer, HandsOutTheRunFromTheKeyFrameTheSpanNeeds)
{
    SampleRingBuffer buffer(seconds(100));
    for (int half = 10; half <= 40; ++half) // every 0.5 s from 5 s, key frames at 10 s and 14 s
        buffer.append(sampleAt(half, half == 20 || half == 28));

    struct Case {
        const char* name;
        MediaTime lower, upper;
        std::vector<double> times;
    };
    // Both ends of a span are inclusive. A span from 12 s starts at the key frame at 10 s, since
    // decoding needs it; with no key frame before, the run starts at the first sample in the span.
    // Between 12.1 and 12.2 s no sample starts, so not even the key frame's lead-in is returned.
    const Case cases[] = {
        {"back to the key frame", seconds(12), seconds(13), {10, 10.5, 11, 11.5, 12, 12.5, 13}},
        {"starting on a key frame", seconds(14), {29, 2}, {14, 14.5}},
        {"no key frame before", seconds(5), {11, 2}, {5, 5.5}},
        {"lower after the newest", seconds(21), seconds(30), {}},
        {"nothing starts in the span", {121, 10}, {122, 10}, {}},
        {"inverted span", seconds(13), seconds(12), {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(timesOf(buffer.samples(c.lower, c.upper)), c.times) << c.name;

    // The run shares the stored data.
    const auto run = buffer.samples(seconds(10), seconds(10));
    ASSERT_EQ(run.size(), 1u);
    // Equal pointers from two separate calls show that the payload is not copied per request.
    EXPECT_EQ(run[0].packet().data, buffer.samples(seconds(10), seconds(10))[0].packet().data);

    buffer.removeAll();
    EXPECT_EQ(buffer.retainedBytes(), 0);
    EXPECT_TRUE(buffer.samples(seconds(0), seconds(100)).empty());
}

TEST(CaptureEncoder, ChoosesTheFrameLength)
{
    const double nan = std::nan("");
    struct Case {
        const char* name;
        std::optional<MediaTime> given;
        double fps;
        std::optional<MediaTime> expected;
    };
    // A usable given length wins even when the rate is NaN. Otherwise the rate is rounded to whole
    // frames per second: 59.94 gives 1/60, while 0.4 rounds to 0 and gives no length.
    const Case cases[] = {
        {"absent", std::nullopt, 59.94, MediaTime{1, 60}},
        {"zero", MediaTime{0, 600}, 59.94, MediaTime{1, 60}},
        {"negative", MediaTime{-10, 600}, 59.94, MediaTime{1, 60}},
        {"no timescale", MediaTime{1, 0}, 29.97, MediaTime{1, 30}},
        {"given", MediaTime{1, 240}, 59.94, MediaTime{1, 240}},
        {"given, no rate", MediaTime{1, 240}, nan, MediaTime{1, 240}},
        {"no rate", std::nullopt, nan, std::nullopt},
        {"rate below a half", std::nullopt, 0.4, std::nullopt},
        {"endless rate", std::nullopt, INFINITY, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CaptureEncoder::frameDuration(c.given, c.fps), c.expected) << c.name;
}

TEST(CaptureEncoder, FeedsTheRingBufferWithKeyFramesAtLeastEverySecond)
{
    SampleRingBuffer buffer(seconds(1));
    std::vector<CompressedSample> all;
    CaptureEncoder encoder([&](const CompressedSample& sample) {
        all.push_back(sample);
        buffer.append(sample);
    });
    for (int n = 0; n < 90; ++n)
        encoder.encode(*cameraPicture(n), {n, 30}, MediaTime{1, 30}, 30);
    encoder.finish();

    ASSERT_EQ(all.size(), 90u);
    std::optional<double> lastKey;
    for (std::size_t i = 0; i < all.size(); ++i) {
        const auto& s = all[i];
        EXPECT_EQ(s.packet().dts, s.packet().pts) << i; // no reordering
        EXPECT_EQ(s.presentationTime(), (MediaTime{static_cast<std::int64_t>(i), 30}));
        EXPECT_EQ(s.duration(), (MediaTime{1, 30}));
        EXPECT_EQ(s.format(), all[0].format());
        const double t = secondsOf(*s.presentationTime());
        if (s.isKeyFrame()) {
            if (lastKey) {
                // The small allowance absorbs rounding in the conversion to double.
                EXPECT_LE(t - *lastKey, 1.0 + 1e-9);
            }
            lastKey = t;
        }
        // This also fails for a sample ahead of the first key frame, as lastKey is still empty,
        // and for a non-key sample a full second after the last one.
        EXPECT_TRUE(lastKey && t - *lastKey < 1.0) << i;
    }
    EXPECT_TRUE(all[0].isKeyFrame());

    // Exactly the last second is kept: frames 59 to 89.
    const auto kept = buffer.samples({0, 1}, {89, 30});
    std::int64_t bytes = 0;
    for (std::size_t i = 59; i < 90; ++i)
        bytes += all[i].size();
    EXPECT_EQ(buffer.retainedBytes(), bytes);
    ASSERT_FALSE(kept.empty());
    EXPECT_EQ(kept.front().presentationTime(), (MediaTime{59, 30}));
    EXPECT_EQ(kept.size(), 31u);
}

TEST(CaptureEncoder, AnotherPictureSizeDeliversThePendingSamplesAndStartsAFreshSession)
{
    std::vector<CompressedSample> all;
    CaptureEncoder encoder([&](const CompressedSample& sample) { all.push_back(sample); });
    encoder.finish(); // nothing open: returns at once
    encoder.invalidate();
    encoder.invalidate();

    encoder.encode(*cameraPicture(0), {0, 600}, MediaTime{1, 240}, 240);
    encoder.encode(*cameraPicture(1), {5, 600}, MediaTime{1, 240}, 240);
    // The turned picture no longer fits the open session. Its length is left out, so it comes from
    // the rate of 240.
    encoder.encode(*cameraPicture(2, 48, 64), {10, 600}, std::nullopt, 240);
    encoder.invalidate();
    // The third sample was still the open session's, so invalidate must deliver pending samples
    // too.
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].format(), all[1].format());
    ASSERT_NE(all[2].format(), all[0].format());
    EXPECT_EQ(all[0].format()->width, 64);
    EXPECT_EQ(all[2].format()->width, 48);
    EXPECT_EQ(all[2].format()->height, 64);
    EXPECT_TRUE(all[2].isKeyFrame());
    // In 600ths this would be 2.5 ticks, hence the finer timescale.
    EXPECT_EQ(all[1].duration(), (MediaTime{5, 1200})); // 1/240 s, exact
    EXPECT_EQ(all[2].duration(), (MediaTime{5, 1200}));

    // Pictures that cannot be encoded are dropped; the encoder goes on.
    encoder.encode(*cameraPicture(3), {20, 600}, std::nullopt, std::nan(""));
    encoder.encode(*cameraPicture(3), {20, 600}, std::nullopt, 0);
    encoder.encode(*cameraPicture(3), {20, 0}, MediaTime{1, 30}, 30);
    encoder.finish();
    EXPECT_EQ(all.size(), 3u);
    // After finishing, the next picture starts a new stream with a key frame.
    encoder.encode(*cameraPicture(4), {30, 600}, MediaTime{1, 30}, 30);
    encoder.finish();
    ASSERT_EQ(all.size(), 4u);
    EXPECT_TRUE(all[3].isKeyFrame());
}
