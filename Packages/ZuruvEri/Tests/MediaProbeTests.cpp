#include "MediaFixtures.h"
#include "SlowFile.h"

#include "SwingModel/Cancellation.h"
#include "ZuruvEri/FfmpegError.h"
#include "ZuruvEri/MediaInput.h"
#include "ZuruvEri/MediaProbe.h"
#include "ZuruvEri/NominalFrameDuration.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <functional>
#include <future>
#include <limits>
#include <numeric>
#include <random>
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
        std::vector<Rate> guesses;
        std::optional<Rate> expected;
    };
    const Case cases[] = {
        {"240 on 600", stamped(100, 2.5, every, none), 600, {}, Rate{240, 1}},
        {"240 on 600 in decoding order", decodingOrder, 600, {}, Rate{240, 1}},
        {"59.94 on 90000", stamped(600, 1501.5, every, none), 90000, {}, Rate{60000, 1001}},
        {"29.97 on 600", stamped(600, 20.02, every, none), 600, {}, Rate{30000, 1001}},
        {"30 on 600, 14 of 270 dropped", stamped(270, 20, dropped, none), 600, {}, Rate{30, 1}},
        {"30 on 600, dropped and jittered",
         stamped(270, 20, dropped, jittered),
         600,
         {},
         Rate{30, 1}},
        {"25 on 1000", stamped(50, 40, every, none), 1000, {}, Rate{25, 1}},
        {"27 on 90000, no standard rate",
         stamped(90, 90000.0 / 27, every, none),
         90000,
         {},
         Rate{27, 1}},
        {"72 on 600 as guessed",
         stamped(90, 600.0 / 72, every, none),
         600,
         {Rate{72, 1}},
         Rate{72, 1}},
        {"a proxy cut at 21/600 s", stamped(40, 21, every, none), 600, {Rate{30, 1}}, Rate{200, 7}},
        {"two pictures", {0, 20}, 600, {}, std::nullopt},
        {"a stamp a billion billion ticks away, no recording's",
         {0, 20, 40, 60, 80, std::int64_t{1} << 62},
         600,
         {},
         std::nullopt},
        {"no tick", stamped(10, 20, every, none), 0, {}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(NominalFrameDuration::cameraRate(c.times, 1, c.tickDenominator, c.guesses),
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
        std::vector<Rate> guesses;
        Rate expected;
    } cases[] = {
        {"29.97, 10 s at 600", recorded(ntsc, 10, 600, 4, 25), 600, {}, ntsc},
        {"30, 10 s at 600", recorded(thirty, 10, 600, 4, 25), 600, {}, thirty},
        {"29.97, 60 s at 600", recorded(ntsc, 60, 600, 4, 25), 600, {}, ntsc},
        {"30, 60 s at 600", recorded(thirty, 60, 600, 4, 25), 600, {}, thirty},
        {"29.97, 10 s at 90000", recorded(ntsc, 10, 90000, 600, 25), 90000, {}, ntsc},
        {"240 at 600 with drops", recorded(slow, 2, 600, 0, 5), 600, {}, slow},
        {"240 at 600, a tick late on every third", lateTick, 600, {}, slow},
        {"239.76 at 1000", recorded(slowTwin, 5.42, 1000, 0, 0), 1000, {Rate{240, 1}}, slowTwin},
        {"240 at 1000", recorded(slow, 5.42, 1000, 0, 0), 1000, {Rate{240, 1}}, slow},
        {"59.94 at 1000, guessed 19001/317",
         recorded(Rate{60000, 1001}, 10, 1000, 0, 0),
         1000,
         {Rate{19001, 317}},
         Rate{60000, 1001}},
        {"119.88 at 1000",
         recorded(Rate{120000, 1001}, 5, 1000, 0, 0),
         1000,
         {},
         Rate{120000, 1001}},
        {"29.97 at 1000 with drops and jitter", recorded(ntsc, 10, 1000, 7, 25), 1000, {}, ntsc},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(NominalFrameDuration::cameraRate(c.times, 1, c.tickDenominator, c.guesses),
                  c.expected);
    }
}

// FFmpeg's average rate of jittered stamps is off by the first and last stamps' jitter over the
// span; all the stamps together tell the rate far more closely, and the guess never overrules
// them: 12.5 fps at 3000 ticks, each stamp up to 60 ticks (a quarter of a frame) early or late.
TEST(NominalFrameDuration, FfmpegsAverageRateOfJitteredStampsNeverOverrulesTheStamps)
{
    for (const int pictures : {300, 2400}) {
        for (unsigned seed = 1; seed <= 10; ++seed) {
            SCOPED_TRACE(std::to_string(pictures) + " pictures, seed " + std::to_string(seed));
            std::mt19937 random(seed);
            std::vector<std::int64_t> times;
            for (int n = 0; n < pictures; ++n)
                times.push_back(n * 240 + static_cast<std::int64_t>(random() % 121) - 60);
            std::ranges::sort(times);
            const std::int64_t frames = static_cast<std::int64_t>(times.size() - 1) * 3000;
            const std::int64_t span = times.back() - times.front();
            const std::int64_t common = std::gcd(frames, span);
            const NominalFrameDuration::Rate average{frames / common, span / common};
            ASSERT_NE(average, (NominalFrameDuration::Rate{25, 2}));
            EXPECT_EQ(NominalFrameDuration::cameraRate(times, 1, 3000, {average}),
                      (NominalFrameDuration::Rate{25, 2}));
        }
    }
}

// A camera whose stamps run early or late by 0.2 to 0.25 of a frame in steps of 5 to 200
// pictures, with no guess from FFmpeg: the line least squares fits to them tilts with the steps
// and counting the stamps on it slips a frame, while the camera's own grid places every picture
// on its frame. Where the rate is no whole number of ticks a frame, the stamps cannot tell it
// from one parting from it by less than half a frame over them, which places them alike.
TEST(NominalFrameDuration, FindsTheCamerasGridThroughStepsOfAQuarterOfAFrame)
{
    const struct {
        NominalFrameDuration::Rate rate;
        int timescale;
    } cameras[] = {{{144, 1}, 600}, {{29, 1}, 600}, {{47, 1}, 90000}};
    for (const auto& camera : cameras) {
        for (unsigned seed = 1; seed <= 20; ++seed) {
            SCOPED_TRACE(std::to_string(camera.rate.frames) + " fps at " +
                         std::to_string(camera.timescale) + ", seed " + std::to_string(seed));
            std::mt19937 random(seed);
            std::uniform_real_distribution<double> uniform(0, 1);
            const double interval =
                static_cast<double>(camera.timescale) / static_cast<double>(camera.rate.frames);
            std::vector<std::int64_t> times;
            double shift = 0;
            for (int n = 0, left = 0; n < 2400; ++n, --left) {
                if (left <= 0) {
                    left = 5 + static_cast<int>(uniform(random) * 195);
                    shift = (uniform(random) < 0.5 ? -1 : 1) * (0.2 + 0.05 * uniform(random));
                }
                times.push_back(std::llround((n + shift) * interval));
            }
            const auto grid = NominalFrameDuration::cameraGrid(times, 1, camera.timescale, {});
            ASSERT_TRUE(grid);
            const auto frameOf = [&](NominalFrameDuration::Rate rate) {
                return static_cast<double>(camera.timescale) * static_cast<double>(rate.seconds) /
                       static_cast<double>(rate.frames);
            };
            if (std::fmod(static_cast<double>(camera.timescale), interval) == 0)
                EXPECT_EQ(grid->rate, camera.rate);
            else
                EXPECT_LT(std::fabs(frameOf(grid->rate) - interval) * 2399, interval / 2)
                    << grid->rate.frames << "/" << grid->rate.seconds;
            const std::int64_t first =
                NominalFrameDuration::frameOfStamp(*grid, camera.timescale, times.front());
            int misplaced = 0;
            for (std::size_t n = 0; n < times.size(); ++n)
                misplaced +=
                    NominalFrameDuration::frameOfStamp(*grid, camera.timescale, times[n]) - first !=
                    static_cast<std::int64_t>(n);
            EXPECT_EQ(misplaced, 0);
        }
    }
}

namespace {

using Rate = NominalFrameDuration::Rate;

/// Evenly spread between `ticks` early and `ticks` late, the same for the same seed and picture.
int scattered(std::uint64_t seed, int picture, int ticks)
{
    std::uint64_t z = seed * 0x9E3779B97F4A7C15ull + static_cast<std::uint64_t>(picture) + 1;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    return static_cast<int>(z % static_cast<std::uint64_t>(2 * ticks + 1)) - ticks;
}

/// A camera's stamps: picture n of `rate` at n frames in ticks of 1/`timescale` s, to the
/// nearest tick, moved by `shift(n)` ticks, left out where `dropped(n)`.
std::vector<std::int64_t> cameraStamps(Rate rate, std::int64_t timescale, int pictures,
                                       const std::function<int(int)>& shift,
                                       const std::function<bool(int)>& dropped)
{
    std::vector<std::int64_t> times;
    for (int n = 0; n < pictures; ++n)
        if (!dropped(n)) {
            const __int128 twice = static_cast<__int128>(2) * n * timescale * rate.seconds;
            times.push_back(static_cast<std::int64_t>((twice + rate.frames) / (2 * rate.frames)) +
                            shift(n));
        }
    return times;
}

/// Dropped as phones drop them: one in 17, now and then two or three in a row.
bool droppedByAPhone(int n)
{
    return n % 17 == 9 || n % 101 == 50 || n % 101 == 51 || (n % 163 >= 80 && n % 163 <= 82);
}

/// Dropped in a pattern that repeats: two in every 17, so that the pictures kept also fall one
/// to a frame on a grid of 17 frames to 15.
bool droppedInTurn(int n)
{
    return n > 0 && (n * n * 5 + n * 11) % 17 == 0;
}

double ratio(Rate r)
{
    return static_cast<double>(r.frames) / static_cast<double>(r.seconds);
}

} // namespace

// Every rate over the whole kind, at every time scale where a frame is two ticks or more: each
// standard rate and its thousandth slower twin (47.952, 149.85, 179.82, 199.8 and 299.7 fps among
// them) is itself exactly, and a rate of no standard (27.3, 47, 144, 165, 59, 98, 29.5, 245.01
// fps) is its own within 10^-5, never a neighbouring standard rate, and exactly where its stamps
// are not jittered and its frame is q-ths of a tick for q under the pictures measured: clean,
// with drops single and in runs or in a repeating pattern, with jitter of up to a quarter of a
// frame, and with both. Over 2,400 pictures, as the probe measures.
TEST(NominalFrameDuration, FindsEveryRateAtEveryTimeScaleThroughDropsAndJitter)
{
    struct Camera {
        Rate rate;
        bool standard;
    };
    std::vector<Camera> cameras;
    for (const std::int64_t r :
         {24, 25, 30, 48, 50, 60, 90, 100, 120, 150, 180, 200, 240, 250, 300, 480, 960}) {
        cameras.push_back({{r, 1}, true});
        cameras.push_back({{r * 1000, 1001}, true});
    }
    for (const Rate r : {Rate{273, 10}, Rate{47, 1}, Rate{144, 1}, Rate{165, 1}, Rate{59, 1},
                         Rate{98, 1}, Rate{59, 2}, Rate{24501, 100}})
        cameras.push_back({r, false});
    const auto never = [](int) { return false; };
    const auto still = [](int) { return 0; };
    std::vector<std::string> wrong;
    int judged = 0;
    for (const auto& camera : cameras)
        for (const std::int64_t timescale : {600, 1000, 2997, 15360, 30000, 90000, 90090000}) {
            const double interval = static_cast<double>(timescale) / ratio(camera.rate);
            if (interval < 2)
                continue;
            const int quarter = static_cast<int>(interval / 4);
            const struct {
                std::string name;
                std::function<int(int)> shift;
                std::function<bool(int)> dropped;
            } conditions[] = {
                {"clean", still, never},
                {"drops", still, droppedByAPhone},
                {"two drops in every 17", still, droppedInTurn},
                {"jitter", [&](int n) { return scattered(timescale, n, quarter); }, never},
                {"drops and jitter", [&](int n) { return scattered(timescale + 1, n, quarter); },
                 droppedByAPhone},
            };
            for (const auto& condition : conditions) {
                if (quarter == 0 && condition.name.find("jitter") != std::string::npos)
                    continue;
                ++judged;
                const auto got = NominalFrameDuration::cameraRate(
                    cameraStamps(camera.rate, timescale, 2400, condition.shift, condition.dropped),
                    1, static_cast<int>(timescale), {});
                // Stamps held to their ticks' rounding fit no simpler grid than the camera's
                // once there are more than its interval's q in q-ths of a tick.
                const std::int64_t q =
                    camera.rate.frames /
                    std::gcd(timescale * camera.rate.seconds, camera.rate.frames);
                const bool exactly =
                    camera.standard ||
                    (condition.name.find("jitter") == std::string::npos && q < 1000);
                const bool right =
                    got && (exactly ? *got == camera.rate
                                    : std::fabs(ratio(*got) / ratio(camera.rate) - 1) <= 1e-5);
                if (!right)
                    wrong.push_back(
                        std::to_string(camera.rate.frames) + "/" +
                        std::to_string(camera.rate.seconds) + " at " + std::to_string(timescale) +
                        ", " + condition.name + ": " +
                        (got ? std::to_string(got->frames) + "/" + std::to_string(got->seconds)
                             : "nothing"));
            }
        }
    EXPECT_GT(judged, 1000);
    EXPECT_EQ(wrong, std::vector<std::string>{});
}

// What cameras and FFmpeg give that a rate near a standard one, a rough guess or a multiple of
// the rate was taken for: a phone's stamps up to 5 ticks early or late at 30 fps on 600 (a late
// stamp and an early one make a gap of one and a half frames), FFmpeg's base rate 82/3 for a
// 27.3 fps camera, and stamps jittered by a large part of a frame, whose grid of twice the rate
// (or of five fourths) leaves about as many frames empty as filled.
TEST(NominalFrameDuration, TakesNeitherARoughGuessNorAMultipleOfTheRate)
{
    const auto never = [](int) { return false; };
    const auto still = [](int) { return 0; };
    const Rate thirty{30, 1}, slowTwin{240000, 1001}, slow{240, 1}, fastTwin{120000, 1001};
    for (std::uint64_t seed = 1; seed <= 50; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        // The phone at 30 fps: 330 frames, the last picture kept, each stamp up to 5 ticks early
        // or late, or 5 ticks early or late (where an early stamp and a late one make gaps of one
        // and a half frames).
        const std::function<int(int)> phoneMoved[] = {
            [&](int n) { return scattered(seed, n, 5); },
            [&](int n) { return scattered(seed, n, 1) < 0 ? -5 : 5; }};
        for (const auto& moved : phoneMoved)
            EXPECT_EQ(NominalFrameDuration::cameraRate(
                          cameraStamps(thirty, 600, 330, moved,
                                       [](int n) { return n != 329 && droppedByAPhone(n); }),
                          1, 600, {}),
                      thirty);
        // 240 fps on 600 (two and a half ticks a frame), each stamp a tick early or late or not:
        // a late stamp and the next one early fall to one frame of 240 fps beside no empty
        // frame, and that picture would never be shown. Twice the rate shows each, and nothing
        // coarser does.
        {
            auto stamps = cameraStamps(
                slow, 600, 1200, [&](int n) { return scattered(seed, n, 1); }, never);
            std::sort(stamps.begin(), stamps.end());
            stamps.erase(std::unique(stamps.begin(), stamps.end()), stamps.end());
            const auto got = NominalFrameDuration::cameraGrid(stamps, 1, 600, {});
            ASSERT_TRUE(got);
            const bool ownShowsEvery =
                NominalFrameDuration::neverShown(stamps, {slow, false}, 600) == 0 ||
                NominalFrameDuration::neverShown(stamps, {slow, true}, 600) == 0;
            EXPECT_EQ(got->rate, ownShowsEvery ? slow : (Rate{480, 1}));
            EXPECT_EQ(got->split, ownShowsEvery ? 1 : 2);
            EXPECT_EQ(NominalFrameDuration::neverShown(stamps, *got, 600), 0);
        }
        // 239.76 fps on 600, every second stamp a tick early or late (at random, in turn, or
        // always late), with and without every 13th picture dropped.
        const std::function<int(int)> secondMoved[] = {
            [&](int n) { return n % 2 ? (scattered(seed, n, 1) < 0 ? -1 : 1) : 0; },
            [](int n) { return n % 2 ? (n % 4 == 1 ? 1 : -1) : 0; }, [](int n) { return n % 2; }};
        for (const auto& moved : secondMoved)
            for (const bool drops : {false, true})
                EXPECT_EQ(NominalFrameDuration::cameraRate(
                              cameraStamps(slowTwin, 600, 1200, moved,
                                           [&](int n) { return drops && n % 13 == 12; }),
                              1, 600, {}),
                          slowTwin)
                    << drops;
        // 119.88 fps in whole milliseconds, each up to 3 ms early or late.
        EXPECT_EQ(
            NominalFrameDuration::cameraRate(
                cameraStamps(
                    fastTwin, 1000, 1200, [&](int n) { return scattered(seed, n, 3); }, never),
                1, 1000, {}),
            fastTwin);
    }
    // 27.3 fps on 90000, FFmpeg's base rate 82/3: the stamps' own rate.
    EXPECT_EQ(NominalFrameDuration::cameraRate(cameraStamps({273, 10}, 90000, 1300, still, never),
                                               1, 90000, {Rate{82, 3}}),
              (Rate{273, 10}));
    // FFmpeg's average rate, a hundred-thousandth off: over clean stamps the grid that holds
    // every one within its tick's rounding, over jittered ones the measured rate, which it
    // cannot be told from by how closely the stamps gather alone.
    const auto twoIn23 = [](int n) { return n > 0 && (n * n * 5 + n * 11) % 23 == 0; };
    EXPECT_EQ(NominalFrameDuration::cameraRate(cameraStamps({273, 10}, 600, 240, still, twoIn23), 1,
                                               600, {Rate{27000, 989}}),
              (Rate{273, 10}));
    const auto jittered = NominalFrameDuration::cameraRate(
        cameraStamps(
            {273, 10}, 1000, 2400, [](int n) { return scattered(7, n, 9); }, never),
        1, 1000, {Rate{600000, 21977}});
    ASSERT_TRUE(jittered);
    EXPECT_NEAR(ratio(*jittered) / 27.3, 1, 1e-5);
    // 47, 144 and 165 fps in milliseconds, guessed right: neither 48 nor 150.
    for (const Rate r : {Rate{47, 1}, Rate{144, 1}, Rate{165, 1}})
        EXPECT_EQ(NominalFrameDuration::cameraRate(cameraStamps(r, 1000, 1300, still, never), 1,
                                                   1000, {r}),
                  r);
    // A guess that fits as well as the measured rate is taken before it.
    EXPECT_EQ(NominalFrameDuration::cameraRate(cameraStamps({72, 1}, 600, 90, still, never), 1, 600,
                                               {Rate{72, 1}}),
              (Rate{72, 1}));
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

// Where a frame's last stamp lies and which frame a stamp is first shown on, the same rule for
// frames before time zero, near it and so far on that their ticks no longer fit in 64 bits: at
// 30 fps on 600 ticks, frame m runs to tick 20m + 10 (its stamps rounded) or 20m + 9 (cut down).
TEST(NominalFrameDuration, MapsFramesAndStampsAlikeWhereverTheirTicksLie)
{
    using Grid = NominalFrameDuration::Grid;
    const Grid rounded{{30, 1}, false}, cut{{30, 1}, true};
    constexpr __int128 top = 600, bottom = 30;
    for (const std::int64_t m :
         {std::int64_t{-3}, std::int64_t{-1}, std::int64_t{0}, std::int64_t{7},
          std::int64_t{1} << 52,
          std::int64_t{7'686'143'364'045'646}, // frame m + 1 past 2^63 / 1200
          std::int64_t{1} << 58, std::int64_t{400'000'000'000'000'000}}) {
        SCOPED_TRACE(m);
        EXPECT_TRUE(NominalFrameDuration::lastStampOf(m, top, bottom, false) ==
                    20 * static_cast<__int128>(m) + 10);
        EXPECT_TRUE(NominalFrameDuration::lastStampOf(m, top, bottom, true) ==
                    20 * static_cast<__int128>(m) + 9);
        EXPECT_EQ(NominalFrameDuration::frameOfStamp(rounded, 600, 20 * m), m);
        EXPECT_EQ(NominalFrameDuration::frameOfStamp(rounded, 600, 20 * m + 10), m);
        EXPECT_EQ(NominalFrameDuration::frameOfStamp(rounded, 600, 20 * m + 11), m + 1);
        EXPECT_EQ(NominalFrameDuration::frameOfStamp(cut, 600, 20 * m + 9), m);
        EXPECT_EQ(NominalFrameDuration::frameOfStamp(cut, 600, 20 * m + 10), m + 1);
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

// Numbered recordings at rates of no standard and at a twin, made by the ffmpeg command line:
// 300 pictures in MPEG-4 at 90000 ticks a second, 1,300 in Matroska in whole milliseconds, picture
// n stamped at n frames to the nearest tick. The probe counts as many frames as pictures, and the
// grid is the camera's: exactly, where the ticks are fine enough to tell it from every simpler
// rate near it, and for a standard rate; else within 10^-5 (whole milliseconds cannot tell 165
// fps from a rate a few millionths off it).
TEST(MediaProbe, FindsTheCamerasGridInRealFilesOfAnyRate)
{
    const struct {
        Rate rate;
        std::string container;
        int timescale;
        int pictures;
        bool exactly;
    } cases[] = {
        {{273, 10}, "mp4", 90000, 300, true},     {{273, 10}, "mkv", 1000, 1300, false},
        {{47, 1}, "mp4", 90000, 300, true},       {{47, 1}, "mkv", 1000, 1300, false},
        {{144, 1}, "mp4", 90000, 300, true},      {{144, 1}, "mkv", 1000, 1300, false},
        {{165, 1}, "mp4", 90000, 300, true},      {{165, 1}, "mkv", 1000, 1300, false},
        {{48000, 1001}, "mp4", 90000, 300, true}, {{48000, 1001}, "mkv", 1000, 1300, true}};
    for (const auto& c : cases) {
        const std::string rate =
            std::to_string(c.rate.frames) + "/" + std::to_string(c.rate.seconds);
        SCOPED_TRACE(rate + " fps in " + c.container);
        const std::string retiming =
            "settb=1/" + std::to_string(c.timescale) + ",setpts='floor(N*" +
            std::to_string(static_cast<std::int64_t>(c.timescale) * c.rate.seconds) + "/" +
            std::to_string(c.rate.frames) + "+0.5)'";
        std::string arguments = "-c:v libx264 -preset ultrafast -pix_fmt yuv420p -g 30"
                                " -fps_mode passthrough -enc_time_base 1/" +
                                std::to_string(c.timescale);
        if (c.container == "mp4")
            arguments += " -video_track_timescale " + std::to_string(c.timescale);
        const auto movie =
            sharedFixture("rate " + std::to_string(c.pictures) + " " + retiming + arguments,
                          c.container, [&](const std::filesystem::path& path) {
                              makeNumberedMovie(path, c.pictures, arguments, retiming);
                          });
        const auto expected = *NominalFrameDuration::exact(c.rate, c.timescale);
        const MediaProperties properties = MediaProbe::probe(movie);
        if (c.exactly) {
            EXPECT_EQ(properties.frameDuration.value(), expected.value());
            EXPECT_EQ(properties.frameDuration.timescale(), expected.timescale());
        }
        const auto seconds = [](const FrameDuration& d) {
            return static_cast<double>(d.value()) / static_cast<double>(d.timescale());
        };
        EXPECT_NEAR(seconds(properties.frameDuration) / seconds(expected), 1, 1e-5);
        EXPECT_EQ(properties.frameCount, c.pictures);
    }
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

// The grid and the frame count come from the one opening of the file the probe makes, whether
// the container lists every picture (MPEG-4) or key frames only (Matroska), with pictures shown
// out of the order they are decoded in: a second opening would search the streams' information
// again, decoding pictures to do it.
TEST(MediaProbe, OpensTheFileOnce)
{
    for (const std::string extension : {"mp4", "mkv"}) {
        SCOPED_TRACE(extension);
        const auto movie = phoneNumberedMovie("libx264", extension);
        const auto before = MediaInput::workSoFar().openings;
        const auto properties = MediaProbe::probe(movie);
        EXPECT_EQ(MediaInput::workSoFar().openings - before, 1);
        EXPECT_EQ(properties.frameCount, 40);
    }
}

// The count of the frames reads the packets of the last group of pictures, to learn when its
// pictures are shown, once: the last frames then ask for those times again. A Matroska file,
// whose index lists key frames only, is read once more from its start for its grid.
TEST(MediaProbe, ReadsTheLastGroupOfPicturesOnce)
{
    TempFolder folder;
    constexpr int pictures = 240;
    const auto movie = makeNumberedMovie(folder / "one group.mp4", pictures,
                                         openGroups("libx264", 1000) + " -video_track_timescale 600");
    const auto copy = ffmpeg("-i " + quoted(movie) + " -c copy", folder / "one group.mkv");
    // Its pictures are shown out of the order they are decoded in, so the index's times are not
    // theirs: the probe reads the packets of the first pictures for their times, as it reads
    // Matroska's, and once more those of the last group for the recording's end.
    for (const auto& [file, scans] : {std::pair{movie, 2}, std::pair{copy, 2}}) {
        SCOPED_TRACE(file.filename().string());
        NominalFrameDuration::forgetKeptAnswers();
        const auto before = MediaInput::workSoFar().packets;
        EXPECT_EQ(MediaProbe::probe(file).frameCount, pictures);
        EXPECT_LE(MediaInput::workSoFar().packets - before, scans * pictures + pictures / 10);
    }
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
