// The camera's grid judged on real recordings whose pictures are shown out of the order they are
// decoded in: the times an MPEG-4 or QuickTime index lists are the decoding order's, not the
// pictures' own, and the grid is judged on the pictures' own times whatever holds them (H.264 with
// two or three B-pictures, MPEG-4 or QuickTime), so every frame shows its picture.

#include "CameraFiles.h"
#include "CameraGenerator.h"

#include "ZuruvEri/NominalFrameDuration.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <vector>

using namespace ZuruvEri;
using CameraFiles::Holding;
using CameraGenerator::Camera;
using Rate = NominalFrameDuration::Rate;
using SwingModel::FrameDuration;

namespace {

FrameDuration frameOf(Rate rate)
{
    return *FrameDuration::make(rate.seconds, static_cast<std::int32_t>(rate.frames));
}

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

std::vector<Kind> kinds()
{
    const Holding mp4{"mp4", 0}, mp4B{"mp4", 2}, mp4B3{"mp4", 3}, movB{"mov", 2}, movB3{"mov", 3};
    std::vector<Kind> all;
    // A phone's 30 fps at 600 ticks, every stamp within a quarter of a frame of its point: read on
    // decoding times, B-pictures turned it into 32.73 fps.
    all.push_back({"30 fps phone clip, stamps within a quarter of a frame",
                   {30, 1},
                   600,
                   420,
                   [](std::int64_t n) { return n * 20 + (7919 * n + 8) % 11 - 5; },
                   {mp4, mp4B, movB}});
    // Slow motion at 240 fps on 600 ticks, 30 s with B-pictures.
    all.push_back({"240 fps slow motion at 600 with B-pictures, 30 s",
                   {240, 1},
                   600,
                   7200,
                   [](std::int64_t n) {
                       return onGrid(n, {240, 1}, 600);
                   },
                   {mp4B, movB3}});
    // Read on decoding times, every picture fell on two frames of 960 fps.
    all.push_back({"480 fps cut down to whole milliseconds, with B-pictures",
                   {480, 1},
                   1000,
                   2400,
                   [](std::int64_t n) {
                       return onGrid(n, {480, 1}, 1000, true);
                   },
                   {mp4B, mp4B3}});
    return all;
}

} // namespace

// Each kind in each of its holdings: the camera's grid (its rate exactly, or parting from it by
// less than half a frame over the recording where the stamps cannot hold it exactly), a frame for
// every frame of the camera, and each frame its picture (a dropped picture's frame showing the
// picture before).
TEST(CameraGridFiles, PicturesShownOutOfTheirDecodingOrderAreReadOnTheirOwnTimes)
{
    for (const Kind& kind : kinds()) {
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
