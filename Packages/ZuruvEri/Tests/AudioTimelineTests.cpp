#include "MediaFixtures.h"

#include "ZuruvEri/AudioTimeline.h"
#include "ZuruvEri/AudioTimelineReader.h"
#include "ZuruvEri/MediaInput.h"

#include "SwingModel/Cancellation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace ZuruvEri;
using namespace MediaFixtures;
using SwingModel::FrameDuration;

namespace {

const FrameDuration thirtieth = *FrameDuration::make(1, 30);

ExportOptions soundOptions(std::int64_t lower, std::int64_t upper, std::int64_t speed,
                           std::int64_t loops, bool includeAudio = true)
{
    return {{lower, upper},       speed,        loops,       ExportCodec::h264,
            ExportContainer::mov, std::nullopt, includeAudio};
}

double seconds(const MediaTime& time)
{
    return static_cast<double>(time.value) / time.timescale;
}

std::vector<float> readAll(const AudioTimeline& timeline, int frameSize = 1024)
{
    AudioTimelineReader reader(timeline, 48000, frameSize);
    std::vector<float> samples;
    FramePtr frame = makeFrame();
    while (reader.next(*frame)) {
        EXPECT_EQ(frame->pts, static_cast<std::int64_t>(samples.size()));
        EXPECT_EQ(frame->ch_layout.nb_channels, 1);
        EXPECT_EQ(frame->sample_rate, 48000);
        const auto* data = reinterpret_cast<const float*>(frame->extended_data[0]);
        samples.insert(samples.end(), data, data + frame->nb_samples);
    }
    return samples;
}

/// Correlation of the samples with the 440 Hz tone of the test movies as it sounds from
/// `offsetSeconds` into the source: near 1 when the sound is that stretch, near −1 half a
/// period away.
double toneCorrelation(const float* samples, size_t count, double offsetSeconds)
{
    double product = 0, own = 0, reference = 0;
    for (size_t k = 0; k < count; ++k) {
        const double expected =
            std::sin(2 * std::numbers::pi * 440 * (offsetSeconds + static_cast<double>(k) / 48000));
        product += samples[k] * expected;
        own += samples[k] * samples[k];
        reference += expected * expected;
    }
    return own > 0 ? product / std::sqrt(own * reference) : 0;
}

/// Sign changes per second of sound at 48 kHz: twice the pitch of a pure tone.
double crossingsPerSecond(const std::vector<float>& samples, size_t from, size_t to)
{
    int crossings = 0;
    for (size_t k = from + 1; k < to; ++k)
        crossings += (samples[k - 1] < 0) != (samples[k] < 0);
    return crossings * 48000.0 / static_cast<double>(to - from);
}

} // namespace

TEST(AudioTimeline, CopiesTheRangeForEveryLoopAndStretchesIt)
{
    TempFolder folder;
    const auto source = makeMovie(folder / "source.mp4", 6, "32x32", "30", "libx264", true);
    MediaInput input(source);

    const auto slowed = AudioTimeline::build(input, 120, thirtieth, soundOptions(0, 29, 4, 2));
    ASSERT_TRUE(slowed);
    EXPECT_EQ(slowed->source, source);
    EXPECT_DOUBLE_EQ(seconds(slowed->start), 4.0);
    EXPECT_DOUBLE_EQ(seconds(slowed->copyLength), 1.0);
    EXPECT_EQ(slowed->sampleCount(48000), 8 * 48000);

    const auto realTime = AudioTimeline::build(input, 120, thirtieth, soundOptions(0, 29, 1, 2));
    ASSERT_TRUE(realTime);
    EXPECT_EQ(realTime->sampleCount(48000), 2 * 48000);

    // Frames 10…19 of a swing starting at source frame 60 start at 70 / 30 s.
    const auto inner = AudioTimeline::build(input, 60, thirtieth, soundOptions(10, 19, 1, 1));
    ASSERT_TRUE(inner);
    EXPECT_DOUBLE_EQ(seconds(inner->start), 70.0 / 30);
    EXPECT_DOUBLE_EQ(seconds(inner->copyLength), 10.0 / 30);
}

// The sound of a clip export stopped before it reads ends at its first read of the source.
TEST(AudioTimeline, AStopAskedIsSeenAtTheFirstReadOfTheSource)
{
    TempFolder folder;
    const auto source = makeMovie(folder / "source.mp4", 1, "32x32", "30", "libx264", true);
    const auto timeline = [&] {
        MediaInput input(source);
        return AudioTimeline::build(input, 0, thirtieth, soundOptions(0, 9, 1, 1));
    }();
    ASSERT_TRUE(timeline);
    std::stop_source stop;
    stop.request_stop();
    const auto before = MediaInput::workSoFar();
    EXPECT_THROW(AudioTimelineReader(*timeline, 48000, 1024, stop.get_token()),
                 SwingModel::CancellationError);
    EXPECT_EQ(MediaInput::workSoFar().bytes, before.bytes);
}

TEST(AudioTimeline, NoTimelineWithoutSoundOrPastTheEnd)
{
    TempFolder folder;
    // 1.28 s is whole sound frames, so the sound and the picture end together.
    const auto source = makeMovie(folder / "source.mp4", 1.28, "32x32", "25", "libx264", true);
    const auto silent = makeMovie(folder / "silent.mp4", 1, "32x32", "25");
    const auto tick = *FrameDuration::make(1, 25);
    MediaInput input(source);
    MediaInput silentInput(silent);

    EXPECT_FALSE(AudioTimeline::build(input, 0, tick, soundOptions(0, 9, 4, 2, false)));
    EXPECT_FALSE(AudioTimeline::build(silentInput, 0, tick, soundOptions(0, 9, 4, 2)));
    EXPECT_FALSE(AudioTimeline::build(input, 0, tick, soundOptions(32, 40, 1, 1)))
        << "a range starting exactly at the end";
    EXPECT_FALSE(AudioTimeline::build(input, 30, tick, soundOptions(2, 40, 1, 1)));
    const auto lastFrame = AudioTimeline::build(input, 0, tick, soundOptions(31, 40, 1, 1));
    ASSERT_TRUE(lastFrame) << "the last frame still has its sound";
    EXPECT_NEAR(seconds(lastFrame->copyLength), 0.04, 1e-6);
}

TEST(AudioTimelineReader, ReadsEachCopyFromItsStartAndKeepsThePitchWhenSlowed)
{
    TempFolder folder;
    const auto source = makeMovie(folder / "source.mp4", 6, "32x32", "30", "libx264", true);
    MediaInput input(source);

    // Real time: two copies of 4.0 s … 5.0 s, each beginning on the source's own sound there.
    const auto twice = AudioTimeline::build(input, 120, thirtieth, soundOptions(0, 29, 1, 2));
    ASSERT_TRUE(twice);
    const auto plain = readAll(*twice);
    ASSERT_EQ(plain.size(), 2u * 48000);
    for (const size_t copy : {size_t(0), size_t(48000)}) {
        EXPECT_GT(toneCorrelation(plain.data() + copy, 4800, 4.0), 0.9) << "copy at " << copy;
        EXPECT_LT(toneCorrelation(plain.data() + copy, 4800, 4.0 + 0.5 / 440), -0.9);
    }
    EXPECT_NEAR(crossingsPerSecond(plain, 0, plain.size()), 880, 10);

    // A quarter speed with three copies lasts twelve seconds, and the tone stays at 440 Hz.
    const auto slowed = AudioTimeline::build(input, 120, thirtieth, soundOptions(0, 29, 4, 3));
    ASSERT_TRUE(slowed);
    const auto slow = readAll(*slowed);
    EXPECT_EQ(slow.size(), 12u * 48000);
    EXPECT_NEAR(crossingsPerSecond(slow, 48000, 11 * 48000), 880, 20)
        << "slowing must keep the pitch";
}

TEST(AudioTimelineReader, ASourceEndingInsideTheRangeGivesShortCopiesBackToBack)
{
    TempFolder folder;
    // Sound until 1.28 s; the range asks for 1.0 s … 2.0 s, so each copy is 0.28 s.
    const auto source = makeMovie(folder / "source.mp4", 1.28, "32x32", "25", "libx264", true);
    MediaInput input(source);
    const auto timeline =
        AudioTimeline::build(input, 25, *FrameDuration::make(1, 25), soundOptions(0, 24, 1, 2));
    ASSERT_TRUE(timeline);
    EXPECT_NEAR(seconds(timeline->copyLength), 0.28, 1e-6);
    const auto samples = readAll(*timeline, 0);
    ASSERT_EQ(samples.size(), 2u * 13440);
    EXPECT_GT(toneCorrelation(samples.data(), 4800, 1.0), 0.9);
    EXPECT_GT(toneCorrelation(samples.data() + 13440, 4800, 1.0), 0.9)
        << "the second copy must follow the first directly";
}
