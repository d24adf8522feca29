#include "MediaFixtures.h"
#include "SlowFile.h"

#include "SwingModel/Cancellation.h"
#include "ZuruvEri/FfmpegError.h"
#include "ZuruvEri/MediaProbe.h"
#include "ZuruvEri/NominalFrameDuration.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <future>
#include <limits>
#include <thread>

using namespace ZuruvEri;
using namespace MediaFixtures;
using SwingModel::ColorInfo;
using SwingModel::DisplaySize;
using SwingModel::FrameDuration;

TEST(NominalFrameDuration, DerivesFromRateAndTimescaleUnlessShorterThanTheShortestFrame)
{
    using Minimum = NominalFrameDuration::MinimumFrameDuration;
    struct Case {
        float rate;
        std::int32_t timescale;
        Minimum minimum;
        std::optional<std::pair<std::int64_t, std::int32_t>> expected;
    };
    const Case cases[] = {
        {29.97f, 30000, {}, std::pair{1001, 30000}},
        {30.0f, 600, {}, std::pair{20, 600}},
        {60.0f, 15360, {256, 15360, true}, std::pair{256, 15360}},
        {0.0f, 600, {}, std::nullopt},
        {std::numeric_limits<float>::quiet_NaN(), 600, {}, std::nullopt},
        {30.0f, 0, {}, std::nullopt},
        {1000.0f, 600, {}, std::pair{1, 600}},            // 0.6 rounds to 1
        {2000.0f, 600, {}, std::nullopt},                 // value rounds to 0
        {60.0f, 600, {1, 30, true}, std::nullopt},        // 1/60 < 0.99 × 1/30
        {60.0f, 600, {1, 30, false}, std::pair{10, 600}}, // invalid minimum not consulted
        {1e-30f, 600, {}, std::nullopt},                  // absurdly long frame
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.rate) + " @ " + std::to_string(c.timescale));
        const auto got = NominalFrameDuration::derive(c.rate, c.timescale, c.minimum);
        ASSERT_EQ(got.has_value(), c.expected.has_value());
        if (got) {
            EXPECT_EQ(got->value(), c.expected->first);
            EXPECT_EQ(got->timescale(), c.expected->second);
        }
    }
}

TEST(MediaProbe, ReadsTimingSizesTransformColourAndSound)
{
    TempFolder folder;
    const auto ntsc = makeMovie(folder / "ntsc.mp4", 1.0, "64x48", "30000/1001", "libx264", true);
    const auto sixty = makeMovie(folder / "sixty.mov", 0.5, "64x48", "60", "libx265");
    const auto portrait = turned(sixty, 90, folder / "portrait.mov");
    const auto hlg = makeHlgMovie(folder / "hlg.mov");

    const MediaProperties a = MediaProbe::probe(ntsc);
    EXPECT_TRUE(a.frameDuration.isSameDuration(*FrameDuration::make(1001, 30000)));
    EXPECT_EQ(a.naturalSize, *DisplaySize::make(64, 48));
    EXPECT_EQ(a.displaySize, *DisplaySize::make(64, 48));
    EXPECT_EQ(a.preferredTransform, (std::array<double, 6>{1, 0, 0, 1, 0, 0}));
    EXPECT_EQ(a.color, ColorInfo::sdrBT709());
    EXPECT_TRUE(a.hasAudio);
    EXPECT_NEAR(static_cast<double>(a.frameCount), 30, 1);

    const MediaProperties b = MediaProbe::probe(portrait);
    EXPECT_TRUE(b.frameDuration.isSameDuration(*FrameDuration::make(1, 60)));
    EXPECT_EQ(b.naturalSize, *DisplaySize::make(64, 48));
    EXPECT_EQ(b.displaySize, *DisplaySize::make(48, 64));
    // The movie's own matrix (a, b, c, d, tx, ty) as written: a quarter turn that shows the
    // stored x axis pointing up.
    EXPECT_EQ(b.preferredTransform, (std::array<double, 6>{0, -1, 1, 0, 0, 0}));
    EXPECT_FALSE(b.hasAudio);
    EXPECT_EQ(b.frameCount, 30);

    const MediaProperties c = MediaProbe::probe(hlg);
    EXPECT_EQ(c.color.transferFunction, ColorInfo::TransferFunction::hlg);
    EXPECT_EQ(c.color.primaries, "ITU_R_2020");
    EXPECT_FALSE(c.color.isDolbyVision);
}

TEST(MediaProbe, RefusesFilesWithoutVideoAndPassesOnUnreadableOnes)
{
    TempFolder folder;
    const auto tone = ffmpeg("-f lavfi -i sine=d=0.3 -c:a aac", folder / "tone.m4a");
    try {
        MediaProbe::probe(tone);
        FAIL();
    } catch (const ProbeError& error) {
        EXPECT_EQ(error, ProbeError::noVideoTrack());
    }
    std::ofstream(folder / "notes.mov") << "not a movie";
    EXPECT_THROW(MediaProbe::probe(folder / "notes.mov"), FfmpegError);
    EXPECT_THROW(MediaProbe::probe(folder / "missing.mov"), FfmpegError);
}

TEST(MediaProbe, AProbeOfASlowFileEndsAsSoonAsItIsStopped)
{
    TempFolder folder;
    const auto movie = makeMovie(folder / "source.mov", 10, "64x48", "30", "libx264", true);
    // Sixteen bytes every 20 ms: reading the whole movie would take over a minute.
    TricklingFile slow(folder / "slow.mov", movie);
    std::stop_source stop;
    auto probing = std::async(std::launch::async,
                              [&] { return MediaProbe::probe(slow.path(), stop.get_token()); });
    while (slow.handedOut() == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(probing.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    stop.request_stop();
    // Loosely: within a few pieces, long before the file would end.
    ASSERT_EQ(probing.wait_for(std::chrono::seconds(120)), std::future_status::ready);
    EXPECT_THROW(probing.get(), SwingModel::CancellationError);
}

TEST(MediaProbe, WritesSizesAsDecimalNumbers)
{
    EXPECT_EQ(decimalText(1920), "1920.0");
    EXPECT_EQ(decimalText(-0.5), "-0.5");
    EXPECT_EQ(decimalText(2.25), "2.25");
    EXPECT_EQ(ProbeError::unreadableProperties("natural size was (0.0, 0.0)").what(),
              std::string("natural size was (0.0, 0.0)"));
}
