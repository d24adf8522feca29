#include "MediaFixtures.h"
#include "SlowFile.h"

#include "SwingModel/Cancellation.h"
#include "ZuruvEri/FfmpegError.h"
#include "ZuruvEri/MediaProbe.h"
#include "ZuruvEri/NominalFrameDuration.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <fstream>
#include <future>
#include <limits>
#include <ostream>
#include <thread>

namespace ZuruvEri {
// A rate as the fraction it is, in a failure's words.
[[maybe_unused]] static void PrintTo(const NominalFrameDuration::Rate& rate, std::ostream* out)
{
    *out << rate.frames << "/" << rate.seconds;
}
} // namespace ZuruvEri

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

// The rate a camera recorded at, from its pictures' times: the standard rate near their interval
// whose grid they fit; dropped pictures, jitter and times in decoding order do not move it, a
// rate of no standard is its own or the one guessed, and a rate made exactly (gaps that never
// vary) is taken as it is.
TEST(NominalFrameDuration, FindsTheRateTheCameraRecordedAt)
{
    using Rate = NominalFrameDuration::Rate;
    const auto stamped = [](int pictures, double ticks, auto keep, auto shift) {
        std::vector<std::int64_t> times;
        for (int n = 0; n < pictures; ++n)
            if (keep(n))
                times.push_back(static_cast<std::int64_t>(std::floor(n * ticks + 0.5)) + shift(n));
        return times;
    };
    const auto every = [](int) { return true; };
    const auto none = [](int) { return 0; };
    constexpr std::array<int, 5> jitter = {0, 3, -4, 4, -3};
    const auto jittered = [&](int n) { return jitter[static_cast<std::size_t>(n % 5)]; };
    const auto dropped = [](int n) { return n % 19 != 7; }; // 14 of 270
    auto decodingOrder = stamped(60, 2.5, every, none);
    for (std::size_t k = 1; k + 1 < decodingOrder.size(); k += 3)
        std::swap(decodingOrder[k], decodingOrder[k + 1]);
    struct Case {
        std::string name;
        std::vector<std::int64_t> times;
        int tickDenominator;
        std::optional<Rate> guess;
        std::optional<Rate> expected;
    };
    const Case cases[] = {
        {"240 on 600", stamped(100, 2.5, every, none), 600, std::nullopt, Rate{240, 1}},
        {"240 on 600 in decoding order", decodingOrder, 600, std::nullopt, Rate{240, 1}},
        {"59.94 on 90000", stamped(600, 1501.5, every, none), 90000, std::nullopt,
         Rate{60000, 1001}},
        {"29.97 on 600", stamped(600, 20.02, every, none), 600, std::nullopt, Rate{30000, 1001}},
        {"30 on 600, 14 of 270 dropped", stamped(270, 20, dropped, none), 600, std::nullopt,
         Rate{30, 1}},
        {"30 on 600, dropped and jittered", stamped(270, 20, dropped, jittered), 600, std::nullopt,
         Rate{30, 1}},
        {"25 on 1000", stamped(50, 40, every, none), 1000, std::nullopt, Rate{25, 1}},
        {"27 on 90000, no standard rate", stamped(90, 3333.33, every, none), 90000, std::nullopt,
         Rate{27, 1}},
        {"72 on 600 as guessed", stamped(90, 600.0 / 72, every, none), 600, Rate{72, 1},
         Rate{72, 1}},
        {"a proxy cut at 21/600 s", stamped(40, 21, every, none), 600, Rate{30, 1}, Rate{200, 7}},
        {"two pictures", {0, 20}, 600, std::nullopt, std::nullopt},
        {"no tick", stamped(10, 20, every, none), 0, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(NominalFrameDuration::cameraRate(c.times, 1, c.tickDenominator, c.guess),
                  c.expected);
    }
}

// As phones and cameras stamp their pictures: dropped pictures and jittered stamps together, a
// tick late on every third stamp, and the thousandth slower twins in ticks of a millisecond. The
// rate is the one whose grid the stamps fit, never a mean of the short gaps (which the drops'
// neighbours shift by up to half a tick), nor FFmpeg's guess where a standard rate fits.
TEST(NominalFrameDuration, FindsTheCamerasRateThroughDropsAndJitterTogether)
{
    using Rate = NominalFrameDuration::Rate;
    // Pictures of `rate` over `seconds`, stamped to the nearest tick of 1/`timescale` s, each up
    // to `jitter` ticks early or late (a fixed pseudo-random sequence), one in `dropEvery` and
    // runs of three now and then dropped.
    const auto recorded = [](Rate rate, double seconds, int timescale, int jitter, int dropEvery) {
        std::vector<std::int64_t> times;
        std::uint32_t state = 12345;
        const auto next = [&] {
            state = state * 1103515245u + 12345u;
            return static_cast<int>((state >> 16) & 0x7fff);
        };
        const double interval = static_cast<double>(timescale) * static_cast<double>(rate.seconds) /
                                static_cast<double>(rate.frames);
        const auto pictures = static_cast<int>(seconds * static_cast<double>(rate.frames) /
                                               static_cast<double>(rate.seconds));
        for (int n = 0; n < pictures; ++n) {
            const int shift = jitter ? next() % (2 * jitter + 1) - jitter : 0;
            const bool dropped =
                dropEvery && (next() % dropEvery == 0 || (n % 211 >= 100 && n % 211 < 103));
            if (!dropped)
                times.push_back(std::llround(n * interval) + shift);
        }
        return times;
    };
    std::vector<std::int64_t> lateTick;
    for (int n = 0; n < 480; ++n)
        lateTick.push_back(n * 5 / 2 + (n % 3 == 0 ? 1 : 0));
    const Rate ntsc{30000, 1001}, thirty{30, 1}, slow{240, 1}, slowTwin{240000, 1001};
    const struct {
        std::string name;
        std::vector<std::int64_t> times;
        int tickDenominator;
        std::optional<Rate> guess;
        Rate expected;
    } cases[] = {
        {"29.97, 10 s at 600", recorded(ntsc, 10, 600, 4, 25), 600, std::nullopt, ntsc},
        {"30, 10 s at 600", recorded(thirty, 10, 600, 4, 25), 600, std::nullopt, thirty},
        {"29.97, 60 s at 600", recorded(ntsc, 60, 600, 4, 25), 600, std::nullopt, ntsc},
        {"30, 60 s at 600", recorded(thirty, 60, 600, 4, 25), 600, std::nullopt, thirty},
        {"29.97, 10 s at 90000", recorded(ntsc, 10, 90000, 600, 25), 90000, std::nullopt, ntsc},
        {"240 at 600 with drops", recorded(slow, 2, 600, 0, 5), 600, std::nullopt, slow},
        {"240 at 600, a tick late on every third", lateTick, 600, std::nullopt, slow},
        {"239.76 at 1000", recorded(slowTwin, 5.42, 1000, 0, 0), 1000, Rate{240, 1}, slowTwin},
        {"240 at 1000", recorded(slow, 5.42, 1000, 0, 0), 1000, Rate{240, 1}, slow},
        {"59.94 at 1000, guessed 19001/317", recorded(Rate{60000, 1001}, 10, 1000, 0, 0), 1000,
         Rate{19001, 317}, Rate{60000, 1001}},
        {"119.88 at 1000", recorded(Rate{120000, 1001}, 5, 1000, 0, 0), 1000, std::nullopt,
         Rate{120000, 1001}},
        {"29.97 at 1000 with drops and jitter", recorded(ntsc, 10, 1000, 7, 25), 1000, std::nullopt,
         ntsc},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(NominalFrameDuration::cameraRate(c.times, 1, c.tickDenominator, c.guess),
                  c.expected);
    }
}

// One frame of a rate exactly: over the stream's time scale where it is whole ticks, else over
// the smallest multiple that makes it whole, else as the fraction itself.
TEST(NominalFrameDuration, IsExactForTheRateOverTheTimeScaleOrAFinerOne)
{
    using Rate = NominalFrameDuration::Rate;
    struct Case {
        Rate rate;
        std::int32_t timescale;
        std::optional<std::pair<std::int64_t, std::int32_t>> expected;
    };
    const Case cases[] = {
        {{30, 1}, 600, std::pair{20, 600}},
        {{240, 1}, 600, std::pair{5, 1200}},
        {{60000, 1001}, 90000, std::pair{3003, 180000}},
        {{30000, 1001}, 600, std::pair{1001, 30000}},
        {{24000, 1001}, 90000, std::pair{15015, 360000}},
        {{30, 1}, 1000, std::pair{100, 3000}},
        {{7, 1}, std::numeric_limits<std::int32_t>::max(), std::pair{1, 7}},
        {{0, 1}, 600, std::nullopt},
        {{30, 1}, 0, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.rate.frames) + "/" + std::to_string(c.rate.seconds) + " @ " +
                     std::to_string(c.timescale));
        const auto got = NominalFrameDuration::exact(c.rate, c.timescale);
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
