// The camera's grid judged on real recordings: the same pictures at the same times give one grid
// whatever holds them (MPEG-4, QuickTime, a Matroska copy in milliseconds; H.264 or HEVC, with or
// without B-pictures, whose decoding order's times are not the pictures' own), and every frame
// shows its picture. The generator's cameras are written as files (a fixed seed in the suite;
// VELLORAN_CAMERA_SEED and VELLORAN_CAMERA_COUNT choose others, and every failure prints the seed
// that makes it), beside a table of the kinds of recording once read on another grid.

#include "CameraFiles.h"
#include "CameraGenerator.h"

#include "ZuruvEri/NominalFrameDuration.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <numeric>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

using namespace ZuruvEri;
using CameraFiles::Holding;
using CameraGenerator::Camera;
using CameraGenerator::Jitter;
using Rate = NominalFrameDuration::Rate;
using SwingModel::FrameDuration;

namespace {

std::uint64_t fromEnvironment(const char* name, std::uint64_t otherwise)
{
    const char* text = std::getenv(name);
    return text && *text ? std::strtoull(text, nullptr, 10) : otherwise;
}

FrameDuration frameOf(Rate rate)
{
    return *FrameDuration::make(rate.seconds, static_cast<std::int32_t>(rate.frames));
}

Rate rateOf(const FrameDuration& duration)
{
    const std::int64_t g = std::gcd(duration.value(), std::int64_t{duration.timescale()});
    return {duration.timescale() / g, duration.value() / g};
}

/// Why a reading of `c`'s recording is wrong, or nothing: every picture shown in order on as
/// many frames as the probe counts; where the stamps tell each picture's frame and the camera's
/// own grid shows every picture, each frame the camera's picture of that frame; where a standard
/// rate made clean stamps, that rate exactly.
std::optional<std::string> misread(const Camera& c, const CameraFiles::Reading& r)
{
    if (std::ssize(r.shown) != r.frameCount)
        return std::to_string(r.shown.size()) + " frames handed of " + r.gridText();
    const auto shown = CameraFiles::picturesShown(r.shown, std::ssize(c.stamps));
    if (shown.neverShown > 0 || shown.backwards > 0)
        return std::to_string(shown.neverShown) + " pictures never shown and " +
               std::to_string(shown.backwards) + " frames showing an earlier picture on " +
               r.gridText();
    if (c.standardRateTold() && !r.frameDuration.isSameDuration(frameOf(c.rate)))
        return r.gridText() + ", not the camera's rate";
    if (c.stampsTellTheirFrames() && c.showsEveryPicture(c.rate)) {
        std::int64_t first = -1;
        const std::int64_t wrong = CameraFiles::wrongFrames(r.shown, c.numbers, first);
        if (wrong > 0)
            return std::to_string(wrong) + " frames of " + std::to_string(c.numbers.back() + 1) +
                   " not showing their picture, from frame " + std::to_string(first) + ", on " +
                   r.gridText();
    }
    return std::nullopt;
}

/// The holdings a camera of the sample is written in: MPEG-4 and QuickTime with and without
/// B-pictures and their Matroska copies; HEVC for every third.
std::vector<Holding> holdingsOf(std::size_t index, bool matroska)
{
    std::vector<Holding> holdings = {{"mp4", 0}, {"mp4", 2}, {"mov", 0}, {"mov", 2}};
    if (matroska)
        holdings.insert(holdings.end(), {{"mkv", 0}, {"mkv", 2}});
    if (index % 3 == 0)
        holdings.push_back({"mp4", 2, true});
    return holdings;
}

/// `fixedCount` seeds from 1, unless the environment chooses others.
std::vector<std::uint64_t> seedsChosen(std::uint64_t fixedCount)
{
    const std::uint64_t first = fromEnvironment("VELLORAN_CAMERA_SEED", 1);
    const std::uint64_t count = fromEnvironment("VELLORAN_CAMERA_COUNT", fixedCount);
    std::vector<std::uint64_t> seeds(count);
    std::iota(seeds.begin(), seeds.end(), first);
    std::printf("seeds %llu to %llu (VELLORAN_CAMERA_SEED, VELLORAN_CAMERA_COUNT choose others)\n",
                static_cast<unsigned long long>(first),
                static_cast<unsigned long long>(first + count - 1));
    return seeds;
}

/// The cameras `make` gives for `seeds`, their first 240 stamps each, written in every holding
/// (Matroska copies only where `copies`): one grid for all of them, every picture shown, each
/// frame its picture where the stamps tell it. A copy into milliseconds moves the stamps: its
/// grid may differ only where one of the two grids leaves a picture of the other's stamps
/// unshown.
void expectEveryHoldingGivesOneGrid(Camera (*make)(std::uint64_t),
                                    const std::vector<std::uint64_t>& seeds, bool copies = true)
{
    std::size_t written = 0;
    for (const std::uint64_t seed : seeds) {
        const auto camera = CameraFiles::writable(make(seed), 240);
        if (!camera)
            continue;
        const std::string name = camera->describe(seed);
        SCOPED_TRACE(name);
        const double fps =
            static_cast<double>(camera->rate.frames) / static_cast<double>(camera->rate.seconds);
        // Where a copy into milliseconds keeps a frame four milliseconds or more and moves a
        // stamp by less than an eighth of one.
        const bool matroska =
            copies && (camera->matroska || (fps <= 250 && camera->timescale >= 600));
        const Camera copied = CameraFiles::inMilliseconds(*camera);
        std::optional<CameraFiles::Reading> reference;
        for (const Holding& holding : holdingsOf(written++, matroska)) {
            const bool inMilliseconds = holding.container == "mkv" && !camera->matroska;
            const Camera& held = inMilliseconds ? copied : *camera;
            const auto reading = CameraFiles::read(
                CameraFiles::recording(camera->stamps, camera->tickDenominator(), holding));
            if (const auto why = misread(held, reading))
                ADD_FAILURE() << name << ", " << holding.name() << ": " << *why;
            if (!reference) {
                reference = reading;
                continue;
            }
            if (reading.frameDuration.isSameDuration(reference->frameDuration))
                continue;
            const bool eitherLosesAPicture =
                inMilliseconds && (!copied.showsEveryPicture(rateOf(reference->frameDuration)) ||
                                   !camera->showsEveryPicture(rateOf(reading.frameDuration)));
            if (!eitherLosesAPicture)
                ADD_FAILURE() << name << ", " << holding.name() << ": " << reading.gridText()
                              << ", where " << holdingsOf(0, false).front().name() << " gives "
                              << reference->gridText();
        }
    }
    std::printf("%zu cameras written from seed %llu\n", written,
                static_cast<unsigned long long>(seeds.empty() ? 0 : seeds.front()));
    EXPECT_GT(written, 0u);
}

} // namespace

TEST(CameraGridFiles, EveryHoldingOfAGeneratedCameraGivesOneGridAndEveryFrameItsPicture)
{
    expectEveryHoldingGivesOneGrid(
        [](std::uint64_t seed) { return CameraGenerator::generate(seed); }, seedsChosen(8));
}

// The same of cameras whose clock started off their first picture, every stamp late by 0.3 to
// 0.5 of a frame: counted from time zero, jittered ones were read on twice their rate. (FFmpeg's
// copy into Matroska starts the stamps at the first picture, no longer late: other stamps, which
// can give a measured rate a hair apart.)
TEST(CameraGridFiles, EveryHoldingOfACameraWhoseClockStartedLateGivesOneGrid)
{
    expectEveryHoldingGivesOneGrid(&CameraGenerator::lateClock, seedsChosen(4), false);
}

// A late clock dropping one picture in three, 120 fps at 369642 ticks: counted from time zero,
// a grid two thirds as fine as the camera's showed every picture, each on a frame of its own, and
// was taken (80 fps, 356 of 359 frames showing another picture).
TEST(CameraGridFiles, ALateClockDroppingOnePictureInThreeIsReadOnItsOwnGrid)
{
    expectEveryHoldingGivesOneGrid(&CameraGenerator::lateClock, {8376}, false);
}

// Cameras at a standard rate or its twin, their stamps clean, copied into Matroska: rounded twice
// (to the camera's clock, then to the millisecond), the stamps lie within a millisecond exactly
// of the camera's grid, at its points' two sides, and within a little less of a measured rate a
// hair apart, which was taken: 240 fps read as 239.92 in the copy of a recording its MPEG-4 file
// reads on 240 exactly, 239.76 as 239.759, 29.97 as 29.9698. Where the first clock's rounding
// takes them a few hundredths of a millisecond further, and no grid holds them more closely,
// the whole rate beside a twin was taken: 239.76 read as 240, 99.9 as 100.
TEST(CameraGridFiles, AStandardRatesCleanStampsCopiedIntoMillisecondsAreReadOnThatRate)
{
    // As stamps: the copies of the generator's cameras, their first 240 stamps.
    for (const std::uint64_t seed : {687, 65, 412, 595, 1373, 1954, 3268, 4922, 1078, 1312, 1291}) {
        const auto camera = CameraFiles::writable(CameraGenerator::generate(seed), 240);
        ASSERT_TRUE(camera);
        SCOPED_TRACE(camera->describe(seed));
        const Camera copied = CameraFiles::inMilliseconds(*camera);
        const auto got = NominalFrameDuration::cameraGrid(
            copied.stamps, 1, static_cast<int>(copied.tickDenominator()), {});
        ASSERT_TRUE(got);
        EXPECT_EQ(got->rate, camera->rate);
    }
    // As files: 240 fps at 819319 ticks, 239.76 at 58462 (only the pictures that changed
    // written), 29.97 at 44100, 239.76 at 15360 and 99.9 at 33536, each MPEG-4 file and its copy
    // through the probe and readers.
    for (const std::uint64_t seed : {687, 1954, 4922, 1078, 1312}) {
        const auto camera = CameraFiles::writable(CameraGenerator::generate(seed), 240);
        ASSERT_TRUE(camera);
        SCOPED_TRACE(camera->describe(seed));
        for (const Holding& holding : {Holding{"mp4", 0}, Holding{"mkv", 0}}) {
            SCOPED_TRACE(holding.name());
            const auto reading = CameraFiles::read(
                CameraFiles::recording(camera->stamps, camera->tickDenominator(), holding));
            EXPECT_TRUE(reading.frameDuration.isSameDuration(frameOf(camera->rate)))
                << reading.gridText();
            std::int64_t first = -1;
            EXPECT_EQ(CameraFiles::wrongFrames(reading.shown, camera->numbers, first), 0)
                << "from frame " << first << " on " << reading.gridText();
        }
    }
}

namespace {

/// The generator's camera of `seed`, its first 240 stamps, is read on its own rate as recorded
/// and copied into milliseconds.
void expectStampsReadOnTheCamerasRate(std::uint64_t seed)
{
    const auto camera = CameraFiles::writable(CameraGenerator::generate(seed), 240);
    ASSERT_TRUE(camera);
    SCOPED_TRACE(camera->describe(seed));
    const Camera copied = CameraFiles::inMilliseconds(*camera);
    for (const Camera* held : {&*camera, &copied}) {
        const auto got = NominalFrameDuration::cameraGrid(
            held->stamps, 1, static_cast<int>(held->tickDenominator()), {});
        ASSERT_TRUE(got);
        EXPECT_EQ(got->rate, camera->rate) << (held == &copied ? "copied" : "as recorded");
    }
}

/// The same as files through the probe and readers, MPEG-4 with and without B-pictures and its
/// Matroska copy: the camera's rate, and every frame its picture.
void expectFilesReadOnTheCamerasRate(std::uint64_t seed)
{
    const auto camera = CameraFiles::writable(CameraGenerator::generate(seed), 240);
    ASSERT_TRUE(camera);
    SCOPED_TRACE(camera->describe(seed));
    const Camera copied = CameraFiles::inMilliseconds(*camera);
    for (const Holding& holding : {Holding{"mp4", 0}, Holding{"mp4", 2}, Holding{"mkv", 0}}) {
        SCOPED_TRACE(holding.name());
        const auto reading = CameraFiles::read(
            CameraFiles::recording(camera->stamps, camera->tickDenominator(), holding));
        EXPECT_TRUE(reading.frameDuration.isSameDuration(frameOf(camera->rate)))
            << reading.gridText();
        EXPECT_EQ(misread(holding.container == "mkv" ? copied : *camera, reading), std::nullopt);
    }
}

} // namespace

// Cameras at a twin rate (119.88, 59.94 fps, ...) whose stamps are jittered at random, a few
// hundred of them: the twin's grid and its whole rate's drift apart by a quarter of a frame over
// them, which their spread on either hides (jitter, and the tick's rounding: in a copy a
// millisecond), and the whole rate went first. 119.88 fps at 600 ticks was read as 120 in MPEG-4
// and 119.88 in its Matroska copy, 59.94 at 546408584 as 59.94 and 60. The drift of all the stamps
// tells the two apart. Where it tells nothing (jitter swinging slowly, which tilts them as a
// drift would), a whole rate's jittered stamps stay on it.
TEST(CameraGridFiles, ATwinRatesJitteredStampsAreReadOnTheTwinInEveryHolding)
{
    // Read before, as recorded and copied: 119.88 at 600 (120, 119.88), at 676982 (119.88, 120)
    // and at 637 (120, 120); 239.76 at 30000 dropping pictures in a pattern (240, 240); 99.9 at
    // 2997 (99.9, 100); 59.94 at 1200 (59.94, 60); 47.952 at 520195 dropping pictures (47.952,
    // 48); 199.8 at 90090000 cut down (199.8, 200).
    for (const std::uint64_t seed : {1363, 107, 624, 182, 808, 4055, 931, 1089})
        expectStampsReadOnTheCamerasRate(seed);
    // 150 and 180 fps jittered by a sine over longer than the stamps last.
    for (const std::uint64_t seed : {2022, 4511, 5600})
        expectStampsReadOnTheCamerasRate(seed);
    // 59.94 at 546408584, 119.88 at 600.
    for (const std::uint64_t seed : {45, 1363})
        expectFilesReadOnTheCamerasRate(seed);
}

// Clean cameras at a rate of no standard (101.3, 153.4, 176 fps, ...): many grids hold their
// stamps to the ticks' rounding, the camera's among them, and the one holding them most closely
// was taken, a rate a hair off the camera's (101.3 at 600 ticks as 101.2987) that holds them
// so by where its points fall among one clock's ticks and not among another's: the Matroska
// copy read another (189 fps at 30000 ticks in MPEG-4, 188.9986 in the copy). Of the grids
// holding them so, the simplest is theirs.
TEST(CameraGridFiles, ACleanCameraAtARateOfNoStandardIsReadOnItsOwnRateInEveryHolding)
{
    // Read before, as recorded and copied: 101.3 at 600 (101.2987, 101.3), 153.4 at 1200
    // dropping pictures in a pattern (153.3998, 153.4), 176 at 4136535 (624616785/3548959, 176),
    // 189 at 30000 dropping pictures (189, 188.9986), 127.3 at 32220 (127.29998, 127.3), 233 at
    // 44100 (232.99987, 233).
    for (const std::uint64_t seed : {712, 890, 1221, 510, 2208, 4245})
        expectStampsReadOnTheCamerasRate(seed);
    // Where the stamps spread nearly a tick on the camera's grid, its rate lay outside the
    // intervals holding them with room to spare, and was not weighed: 145.8 fps at 108245474
    // writing only the pictures that changed was read on a grid of 742424 whole ticks, drifting
    // 206 ticks from the camera's over the stamps (and 145.8014 copied); 59.1 at 1000 cut down
    // on 59.1002 (both); 58.7 at 122620699 on 2088938 whole ticks (58.7 copied); 224 at 685 on
    // 223.99 (224 copied); 247 at 1000000 on 246.99997 (247 copied).
    for (const std::uint64_t seed : {22, 270, 1885, 2140, 2296})
        expectStampsReadOnTheCamerasRate(seed);
    for (const std::uint64_t seed : {712, 510, 22})
        expectFilesReadOnTheCamerasRate(seed);
}

// A late clock of 100 fps at 331 ticks, its stamps jittered by a fifth of a tick, no picture
// dropped, all 2,400 of them: counted from time zero they straddle the camera's frames, and a grid
// of 115.5 fps drifting across them holds them within less of its frame; counted from the first
// picture the camera's grid, coarser, holds them more closely still. Read 115.5 fps before, 2,771
// frames for 2,400 pictures, 372 of them showing the picture before again. (Jitter and rounding
// take its stamps past what the sample's check of each frame asks of them: checked here.)
TEST(CameraGridFiles, ALateClockIsReadOnItsOwnCoarserGridCountedFromItsFirstPicture)
{
    const auto camera = CameraFiles::writable(CameraGenerator::lateClock(13823), 2400);
    ASSERT_TRUE(camera);
    ASSERT_EQ(camera->stamps.size(), 2400U);
    for (const Holding& holding : holdingsOf(1, false)) {
        SCOPED_TRACE(holding.name());
        const auto reading = CameraFiles::read(
            CameraFiles::recording(camera->stamps, camera->tickDenominator(), holding));
        EXPECT_EQ(misread(*camera, reading), std::nullopt);
        EXPECT_TRUE(reading.frameDuration.isSameDuration(frameOf(camera->rate)))
            << reading.gridText();
        std::int64_t first = -1;
        EXPECT_EQ(CameraFiles::wrongFrames(reading.shown, camera->numbers, first), 0)
            << "from frame " << first << " on " << reading.gridText();
    }
}

namespace {

/// A recording of a kind once read on another grid: a camera of `rate` on `timescale` ticks,
/// `pictures` pictures made, picture n stamped `stamp(n)` or dropped where that is nothing.
struct Kind {
    std::string name;
    Rate rate;
    std::int64_t timescale;
    int pictures;
    std::function<std::optional<std::int64_t>(std::int64_t)> stamp;
    std::vector<Holding> holdings;
    /// Where the stamps cannot hold the rate exactly (a rate of no standard, every stamp moved
    /// alike): the rate found may part from it by less than half a frame over the recording.
    bool measured = false;

    Camera camera() const
    {
        Camera c;
        c.rate = rate;
        c.timescale = timescale;
        c.pictures = pictures;
        for (std::int64_t n = 0; n < pictures; ++n)
            if (const auto s = stamp(n)) {
                c.stamps.push_back(*s);
                c.numbers.push_back(n);
            }
        return c;
    }
};

/// Picture n's time in ticks of a camera of `rate` on `timescale`, to the nearest tick (halves
/// up) or cut down to its tick.
std::int64_t onGrid(std::int64_t n, Rate rate, std::int64_t timescale, bool cutDown = false)
{
    const __int128 top = static_cast<__int128>(n) * timescale * rate.seconds;
    return cutDown ? CameraGenerator::floorDiv(top, rate.frames)
                   : CameraGenerator::floorDiv(2 * top + rate.frames, 2 * rate.frames);
}

/// A fixed pseudo-random number from `low` to `high` for picture n (the same on every run).
std::int64_t drawn(std::int64_t n, std::int64_t low, std::int64_t high, std::uint64_t salt)
{
    std::mt19937_64 random(static_cast<std::uint64_t>(n) * 0x9E3779B97F4A7C15ull + salt);
    return std::uniform_int_distribution<std::int64_t>(low, high)(random);
}

std::vector<Kind> kinds()
{
    const Holding mp4{"mp4", 0}, mp4B{"mp4", 2}, mp4B3{"mp4", 3}, movB{"mov", 2}, movB3{"mov", 3},
        mkv{"mkv", 0}, mkvB{"mkv", 2};
    std::vector<Kind> all;
    // A phone's 30 fps at 600 ticks, every stamp within a quarter of a frame of its point: read on
    // decoding times, B-pictures turned it into 32.73 fps.
    all.push_back({"30 fps phone clip, stamps within a quarter of a frame",
                   {30, 1},
                   600,
                   420,
                   [](std::int64_t n) { return n * 20 + (7919 * n + 8) % 11 - 5; },
                   {mp4, mp4B, movB, mkv, mkvB}});
    // Slow motion at 240 fps on 600 ticks, 30 s with B-pictures: no whole-tick rate near it.
    all.push_back({"240 fps slow motion at 600 with B-pictures, 30 s",
                   {240, 1},
                   600,
                   7200,
                   [](std::int64_t n) {
                       return onGrid(n, {240, 1}, 600);
                   },
                   {mp4B, movB3}});
    all.push_back({"480 fps cut down to whole milliseconds, with B-pictures",
                   {480, 1},
                   1000,
                   2400,
                   [](std::int64_t n) {
                       return onGrid(n, {480, 1}, 1000, true);
                   },
                   {mp4B, mp4B3}});
    // One picture in three dropped in a pattern: the kept ones also fit two thirds of the rate.
    all.push_back({"59 fps in milliseconds, one picture in three dropped",
                   {59, 1},
                   1000,
                   300,
                   [](std::int64_t n) -> std::optional<std::int64_t> {
                       if (n % 3 == 1)
                           return std::nullopt;
                       return onGrid(n, {59, 1}, 1000);
                   },
                   {mp4, mkv}});
    all.push_back({"30 fps in milliseconds up to 3 ms off, one picture in three dropped",
                   {30, 1},
                   1000,
                   300,
                   [](std::int64_t n) -> std::optional<std::int64_t> {
                       if (n % 3 == 2)
                           return std::nullopt;
                       return onGrid(n, {30, 1}, 1000) + (n ? drawn(n, -3, 3, 1) : 0);
                   },
                   {mp4, mp4B}});
    // Every stamp nearly half a frame late and jittered: counted from time zero they lie past
    // half a frame of their points, and were read on twice the rate (in MPEG-4 and QuickTime;
    // copied into milliseconds, right). Counted from the first picture, on the camera's grid.
    all.push_back({"23.976 fps, the first stamp 0.45 of a frame late, jittered by 0.1",
                   {24000, 1001},
                   24000,
                   240,
                   [](std::int64_t n) { return n * 1001 + 450 + (n ? drawn(n, -100, 100, 2) : 0); },
                   {mp4, movB}});
    all.push_back({"30 fps at 600, the first stamp 9 ticks late, jittered by 2",
                   {30, 1},
                   600,
                   240,
                   [](std::int64_t n) { return n * 20 + 9 + (n ? drawn(n, -2, 2, 3) : 0); },
                   {mp4, movB, mkv}});
    all.push_back({"60 fps at 90000, the first stamp 0.45 of a frame late, jittered by 0.1",
                   {60, 1},
                   90000,
                   240,
                   [](std::int64_t n) { return n * 1500 + 675 + (n ? drawn(n, -150, 150, 4) : 0); },
                   {mp4, movB}});
    // Stamps cut down to their ticks counted from a late first picture were taken as rounded
    // there, and read on twice the rate in MPEG-4 (a Matroska copy starts at zero).
    all.push_back({"480 fps cut down to milliseconds, the first picture at 304 ms",
                   {480, 1},
                   1000,
                   600,
                   [](std::int64_t n) {
                       return 304 + onGrid(n, {480, 1}, 1000, true);
                   },
                   {mp4, mkv}});
    all.push_back({"511.96 fps cut down at 1200, the first picture at 180 ticks",
                   {12799, 25},
                   1200,
                   600,
                   [](std::int64_t n) {
                       return 180 + onGrid(n, {12799, 25}, 1200, true);
                   },
                   {mp4},
                   true});
    // B-pictures and jitter of up to 0.4 of a frame.
    all.push_back({"120 fps at 90000 with B-pictures, jittered by up to 0.4 of a frame",
                   {120, 1},
                   90000,
                   600,
                   [](std::int64_t n) { return n * 750 + (n ? drawn(n, -300, 300, 5) : 0); },
                   {mp4B, movB3}});
    // A tick either way on 15 % of the stamps, at 2.5 and 3.3 ticks a frame (a stamp that would
    // then reach its neighbour's stays).
    for (const Rate rate : {Rate{240, 1}, Rate{180000, 1001}}) {
        const auto stamps = std::make_shared<std::vector<std::int64_t>>();
        for (std::int64_t n = 0; n < 600; ++n) {
            const std::int64_t own = onGrid(n, rate, 600);
            const std::int64_t r = drawn(n, 0, 199, 6);
            const std::int64_t moved = own + (r < 15 ? -1 : r < 30 ? 1 : 0);
            stamps->push_back(n > 0 && moved <= stamps->back() ? own
                                                               : std::max<std::int64_t>(moved, 0));
        }
        all.push_back({std::to_string(rate.frames) + "/" + std::to_string(rate.seconds) +
                           " fps at 600, a tick either way on 15 % of the stamps",
                       rate,
                       600,
                       600,
                       [stamps](std::int64_t n) { return (*stamps)[static_cast<std::size_t>(n)]; },
                       {mp4, movB}});
    }
    // A phone's 600 ticks copied into milliseconds fall at three places of every five, and so
    // lie within half a frame of 200 fps whatever the camera's rate: the Matroska copy of this
    // 100 fps camera, jittered by up to 0.44 of a frame, was read on another rate.
    {
        const Camera phone = CameraFiles::jitteredPhoneAt100();
        const auto stamps = std::make_shared<std::vector<std::optional<std::int64_t>>>(600);
        for (std::size_t k = 0; k < phone.stamps.size(); ++k)
            (*stamps)[static_cast<std::size_t>(phone.numbers[k])] = phone.stamps[k];
        all.push_back({"100 fps at 600, jittered by up to 0.44 of a frame",
                       {100, 1},
                       600,
                       600,
                       [stamps](std::int64_t n) { return (*stamps)[static_cast<std::size_t>(n)]; },
                       {mp4, mkv}});
    }
    // A clock of three and a half ticks a frame copied into milliseconds: rounded twice over,
    // every other stamp lies a millisecond after its point, and all of them closer than that on
    // 300 fps, which the copy was read on.
    all.push_back({"200 fps at 700, every fourth picture dropped",
                   {200, 1},
                   700,
                   600,
                   [](std::int64_t n) -> std::optional<std::int64_t> {
                       if (n % 4 == 3)
                           return std::nullopt;
                       return onGrid(n, {200, 1}, 700);
                   },
                   {mp4, mkv}});
    // Clips of a few pictures with pictures absent, whose gaps FFmpeg reads as 150 fps.
    all.push_back({"150 fps clip of 40 pictures, 8 absent",
                   {150, 1},
                   600,
                   40,
                   [](std::int64_t n) -> std::optional<std::int64_t> {
                       for (const std::int64_t absent : {3, 7, 8, 15, 22, 23, 24, 31})
                           if (n == absent)
                               return std::nullopt;
                       return n * 4;
                   },
                   {mp4, mkv}});
    all.push_back({"150 fps clip at 90000 of 40 pictures, 8 absent, jittered by 0.1 of a frame",
                   {150, 1},
                   90000,
                   40,
                   [](std::int64_t n) -> std::optional<std::int64_t> {
                       for (const std::int64_t absent : {2, 5, 6, 14, 20, 21, 29, 33})
                           if (n == absent)
                               return std::nullopt;
                       return n * 600 + (n ? drawn(n, -60, 60, 7) : 0);
                   },
                   {mp4, mkv}});
    all.push_back({"150 fps clip of 6 pictures, 2 absent",
                   {150, 1},
                   600,
                   6,
                   [](std::int64_t n) -> std::optional<std::int64_t> {
                       if (n == 2 || n == 3)
                           return std::nullopt;
                       return n * 4;
                   },
                   {mp4, mkv}});
    // Every stamp a fixed amount late.
    all.push_back({"499 fps in milliseconds, every stamp a tick late",
                   {499, 1},
                   1000,
                   600,
                   [](std::int64_t n) {
                       return onGrid(n, {499, 1}, 1000) + 1;
                   },
                   {mp4, mkv},
                   true});
    all.push_back({"499 fps in milliseconds, every stamp after the first a tick early",
                   {499, 1},
                   1000,
                   600,
                   [](std::int64_t n) {
                       return onGrid(n, {499, 1}, 1000) - (n ? 1 : 0);
                   },
                   {mp4},
                   true});
    all.push_back({"60 fps at 90000, every stamp 0.4 of a frame late",
                   {60, 1},
                   90000,
                   240,
                   [](std::int64_t n) { return n * 1500 + 600; },
                   {mp4B}});
    // Read on a multiple of the camera's rate, each picture on one to four frames.
    all.push_back({"240 fps at 600 with drops, a tick late on every third stamp",
                   {240, 1},
                   600,
                   960,
                   [](std::int64_t n) -> std::optional<std::int64_t> {
                       if (n % 17 == 9 || n % 101 == 50)
                           return std::nullopt;
                       return onGrid(n, {240, 1}, 600) + (n % 3 == 1 ? 1 : 0);
                   },
                   // Not its copy into milliseconds: a tick late and the rounding to a
                   // millisecond put those stamps past half a frame, where they no longer tell
                   // their frames.
                   {mp4}});
    all.push_back({"240 fps at 90000, its pictures in pairs",
                   {240, 1},
                   90000,
                   600,
                   [](std::int64_t n) { return n * 375 + (n % 2 == 0 ? 110 : -110); },
                   {mp4, mp4B}});
    return all;
}

void expectEveryFrameItsPicture(const std::vector<Kind>& all)
{
    for (const Kind& kind : all) {
        const Camera camera = kind.camera();
        for (const Holding& holding : kind.holdings) {
            SCOPED_TRACE(kind.name + ", " + holding.name());
            const auto reading =
                CameraFiles::read(CameraFiles::recording(camera.stamps, camera.timescale, holding));
            const FrameDuration own = frameOf(kind.rate);
            const auto frames = static_cast<double>(camera.numbers.back());
            if (kind.measured)
                EXPECT_LT(std::fabs(reading.frameDuration.seconds(1) / own.seconds(1) - 1) * frames,
                          0.5)
                    << reading.gridText();
            else
                EXPECT_TRUE(reading.frameDuration.isSameDuration(own)) << reading.gridText();
            EXPECT_EQ(reading.frameCount, camera.numbers.back() + 1) << reading.gridText();
            std::int64_t firstWrong = -1;
            EXPECT_EQ(CameraFiles::wrongFrames(reading.shown, camera.numbers, firstWrong), 0)
                << "from frame " << firstWrong << " on " << reading.gridText();
        }
    }
}

} // namespace

// Each kind in each of its holdings: the camera's grid (its rate exactly, or parting from it by
// less than half a frame over the recording where the stamps cannot hold it exactly), a frame for
// every frame of the camera, and each frame its picture (a dropped picture's frame showing the
// picture before).
TEST(CameraGridFiles, TheKindsOnceReadOnAnotherGridShowEveryFrameItsPicture)
{
    expectEveryFrameItsPicture(kinds());
}
