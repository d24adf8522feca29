#include "AnalysisCore/FilmstripGeometry.h"
#include "AnalysisCore/PlaybackSpeed.h"
#include "AnalysisCore/Playhead.h"
#include "AnalysisCore/ScrubAccumulator.h"
#include "AnalysisCore/VideoRect.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <random>
#include <utility>

using namespace AnalysisCore;
using Range = SwingModel::ClosedRange<std::int64_t>;

namespace {

constexpr std::int64_t maxInt = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t minInt = std::numeric_limits<std::int64_t>::min();

TEST(PlaybackSpeed, LadderValuesAndSteps)
{
    struct Row {
        PlaybackSpeed speed;
        std::int64_t denominator;
        double rate;
        const char* label;
        PlaybackSpeed slower;
        PlaybackSpeed faster;
    };
    const Row rows[] = {
        {PlaybackSpeed::sixteenth, 16, 0.0625, "1/16", PlaybackSpeed::sixteenth,
         PlaybackSpeed::eighth},
        {PlaybackSpeed::eighth, 8, 0.125, "1/8", PlaybackSpeed::sixteenth, PlaybackSpeed::quarter},
        {PlaybackSpeed::quarter, 4, 0.25, "1/4", PlaybackSpeed::eighth, PlaybackSpeed::half},
        {PlaybackSpeed::half, 2, 0.5, "1/2", PlaybackSpeed::quarter, PlaybackSpeed::full},
        {PlaybackSpeed::full, 1, 1.0, "1x", PlaybackSpeed::half, PlaybackSpeed::full},
    };
    const auto ladder = PlaybackSpeed::ladder();
    ASSERT_EQ(ladder.size(), std::size(rows));
    for (std::size_t k = 0; k < ladder.size(); ++k) {
        const auto& row = rows[k];
        SCOPED_TRACE(row.label);
        EXPECT_EQ(ladder[k], row.speed);
        EXPECT_EQ(row.speed.denominator(), row.denominator);
        EXPECT_EQ(row.speed.rate(), row.rate);
        EXPECT_EQ(row.speed.label(), row.label);
        EXPECT_EQ(row.speed.slower(), row.slower);
        EXPECT_EQ(row.speed.faster(), row.faster);
    }
}

Playhead playhead(std::int64_t frames)
{
    return *Playhead::make(frames);
}

TEST(Playhead, StartsAtTheFirstFrameAndStaysInside)
{
    EXPECT_FALSE(Playhead::make(0));
    EXPECT_FALSE(Playhead::make(-5));

    auto single = playhead(1);
    EXPECT_EQ(single.frame(), 0);
    EXPECT_EQ(single.speed(), PlaybackSpeed::full);
    EXPECT_FALSE(single.isLooping());
    EXPECT_FALSE(single.loop());
    for (std::int64_t target : {std::int64_t{5}, std::int64_t{-1}, maxInt, minInt}) {
        single.seek(target);
        EXPECT_EQ(single.frame(), 0);
        single.step(target);
        EXPECT_EQ(single.frame(), 0);
    }
    single.advance();
    EXPECT_EQ(single.frame(), 0);

    auto p = playhead(100);
    p.step(10);
    p.step(-3);
    EXPECT_EQ(p.frame(), 7);
    p.step(maxInt); // far past the end: the last frame, without overflow
    EXPECT_EQ(p.frame(), 99);
    p.advance(); // playback holds at the last frame
    EXPECT_EQ(p.frame(), 99);
    p.step(minInt);
    EXPECT_EQ(p.frame(), 0);
    EXPECT_EQ(p.activeRange(), (Range{0, 99}));
}

TEST(Playhead, LoopEndsInEitherOrderClampedAndLoopingPlayback)
{
    auto p = playhead(100);
    p.setLoopIn(30);
    EXPECT_FALSE(p.loop()); // one end alone is no loop
    p.setLoopOut(12);
    EXPECT_EQ(p.loop(), (Range{12, 30}));
    EXPECT_EQ(p.loopIn(), 30);
    EXPECT_EQ(p.loopOut(), 12);
    p.setLoopOut(150);
    EXPECT_EQ(p.loop(), (Range{30, 99}));
    EXPECT_FALSE(p.isLooping()); // setting ends does not start looping
    EXPECT_EQ(p.activeRange(), (Range{0, 99}));

    p.setLoopIn(10);
    p.setLoopOut(20);
    p.setLooping(true);
    EXPECT_EQ(p.activeRange(), (Range{10, 20}));
    p.seek(15);
    EXPECT_TRUE(p.isLooping());
    p.seek(19);
    p.advance();
    EXPECT_EQ(p.frame(), 20);
    p.advance();
    EXPECT_EQ(p.frame(), 10);
    p.seek(25);
    EXPECT_FALSE(p.isLooping());
    EXPECT_EQ(p.loop(), (Range{10, 20})); // the loop itself stays
    p.advance();
    EXPECT_EQ(p.frame(), 26);

    // Past the loop's end when looping starts: the next frame is the loop's start.
    p.setLooping(true);
    p.advance();
    EXPECT_EQ(p.frame(), 10);

    p.clearLoop();
    EXPECT_FALSE(p.loop());
    EXPECT_FALSE(p.loopIn());
    EXPECT_FALSE(p.loopOut());
    EXPECT_FALSE(p.isLooping());
}

TEST(ScrubAccumulator, CarriesFractionsOfAFrame)
{
    ScrubAccumulator scrub;
    struct Step {
        double delta;
        double pointsPerFrame;
        std::int64_t frames;
        double remainder;
    };
    const Step steps[] = {
        {5, 8, 0, 0.625},
        {5, 8, 1, 0.25},
        {5, 8, 0, 0.875},
        {5, 8, 1, 0.5},
        {-3, 1, -2, -0.5}, // back the other way: truncated toward zero, the fraction cancels
        {4, 0, 0, -0.5},
        {4, -1, 0, -0.5},
        {std::nan(""), 1, 0, -0.5},
        {std::numeric_limits<double>::infinity(), 1, 0, -0.5},
        {1e300, 1e-300, maxInt, 0}, // far beyond 64 bits: saturated, nothing carried
    };
    for (const auto& s : steps) {
        EXPECT_EQ(scrub.frames(s.delta, s.pointsPerFrame), s.frames)
            << s.delta << " at " << s.pointsPerFrame;
        EXPECT_DOUBLE_EQ(scrub.remainder(), s.remainder);
    }
    scrub.frames(3, 8);
    scrub.reset();
    EXPECT_EQ(scrub.remainder(), 0);
    EXPECT_EQ(ScrubAccumulator().frames(-3, 1), -3);
}

TEST(FilmstripGeometry, AColumnShowsTheFrameWhoseShareHoldsItsMiddle)
{
    struct Case {
        Range range;
        std::int64_t columns;
        std::int64_t column;
        std::int64_t frame;
    };
    const Case cases[] = {
        // 101 shares of 500 / 101 columns: the middles 250.5, 251.5 and 253.5 lie in shares
        // 50.6, 50.8 and 51.2.
        {{0, 100}, 500, 250, 50},
        {{0, 100}, 500, 251, 50},
        {{0, 100}, 500, 253, 51},
        {{0, 100}, 500, -40, 0},
        {{0, 100}, 500, 640, 100},
        // A loop of five frames, 80 columns each: the outer tenth of the first frame's share is
        // still the first frame, and the last column is the last frame.
        {{60, 64}, 400, 72, 60},
        {{60, 64}, 400, 79, 60},
        {{60, 64}, 400, 80, 61},
        {{60, 64}, 400, 399, 64},
        // Ten shares of 2.1 columns: column 2's middle, 2.5, lies in the second share.
        {{0, 9}, 21, 1, 0},
        {{0, 9}, 21, 2, 1},
        {{0, 9}, 21, 20, 9},
        // Two shares of 5 columns: column 2's middle lies in the first, column 5's in the second.
        {{3, 4}, 10, 4, 3},
        {{3, 4}, 10, 5, 4},
        {{7, 7}, 400, 399, 7},
        {{7, 7}, 400, -5, 7},
        {{3, 9}, 0, 0, 3},
        {{9, 3}, 100, 50, 9}, // ends the wrong way round: one frame
        // 50 frames over 20 columns: the first and last frames have no column of their own,
        // yet a drag past either end reaches them.
        {{0, 49}, 20, 0, 1},
        {{0, 49}, 20, 19, 48},
        {{0, 49}, 20, -1, 0},
        {{0, 49}, 20, 20, 49},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FilmstripGeometry::frame(c.column, c.columns, c.range), c.frame)
            << c.range.lowerBound << "..." << c.range.upperBound << " over " << c.columns << " at "
            << c.column;
}

TEST(FilmstripGeometry, AFramesColumnsAreExactlyThoseThatShowIt)
{
    using Columns = FilmstripGeometry::Columns;
    struct Case {
        std::int64_t frame;
        Range range;
        std::int64_t columns;
        Columns expected;
    };
    const Case cases[] = {
        {3, {0, 9}, 100, {30, 40}},
        {9, {0, 9}, 100, {90, 100}}, // the last frame ends at the right edge, not on it
        {12, {0, 9}, 100, {90, 100}},
        {-4, {0, 9}, 100, {0, 10}},
        {64, {60, 64}, 400, {320, 400}},
        {5, {5, 5}, 400, {0, 400}},
        {1, {0, 9}, 21, {2, 4}},
        // Shares of 0.4 columns: frame 1's share, 0.4 to 0.8, holds the middle of column 0.
        {0, {0, 49}, 20, {0, 0}},
        {1, {0, 49}, 20, {0, 1}},
        {2, {0, 49}, 20, {1, 1}},
        {49, {0, 49}, 20, {20, 20}},
        {48, {0, 49}, 20, {19, 20}},
        {3, {0, 9}, 0, {0, 0}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FilmstripGeometry::columns(c.frame, c.columns, c.range), c.expected)
            << c.frame << " of " << c.range.lowerBound << "..." << c.range.upperBound << " over "
            << c.columns;
    EXPECT_DOUBLE_EQ((Columns{90, 100}).middle(), 95);
    EXPECT_DOUBLE_EQ((Columns{2, 5}).middle(), 3.5);

    // Strips wider and narrower than the range has frames: every column lies in the columns of
    // the frame it shows, and the frames' columns follow one another across the whole strip.
    const struct {
        Range range;
        std::int64_t columns;
    } strips[] = {{{0, 129}, 400}, {{60, 61}, 400}, {{60, 64}, 398}, {{20, 59}, 400},
                  {{0, 129}, 100}, {{0, 799}, 400}, {{0, 0}, 7},     {{0, 2}, 1}};
    for (const auto& strip : strips) {
        SCOPED_TRACE(testing::Message() << strip.range.lowerBound << "..." << strip.range.upperBound
                                        << " over " << strip.columns);
        std::int64_t next = 0;
        for (std::int64_t f = strip.range.lowerBound; f <= strip.range.upperBound; ++f) {
            const auto own = FilmstripGeometry::columns(f, strip.columns, strip.range);
            EXPECT_EQ(own.first, next) << f;
            next = std::max(own.end, own.first);
            for (std::int64_t c = own.first; c < own.end; ++c)
                EXPECT_EQ(FilmstripGeometry::frame(c, strip.columns, strip.range), f) << c;
        }
        EXPECT_EQ(next, strip.columns);
    }
}

/// The filmstrip's geometry taken from its definition alone, exactly, for any 64-bit range
/// and strip: frame f of n has the share [f, f + 1) × columns / n, and a column shows the frame
/// whose share holds its middle. Fractions are compared as 256-bit products, shares and columns
/// found by bisection, so nothing here repeats the arithmetic under test.
namespace ExactStrip {

using U128 = unsigned __int128;

/// a × b as 256 bits, high half first.
std::pair<U128, U128> product(U128 a, U128 b)
{
    const U128 mask = ~std::uint64_t{0};
    const U128 low = (a & mask) * (b & mask);
    const U128 middle1 = (a >> 64) * (b & mask);
    const U128 middle2 = (a & mask) * (b >> 64);
    const U128 high = (a >> 64) * (b >> 64);
    const U128 carry = ((low >> 64) + (middle1 & mask) + (middle2 & mask)) >> 64;
    const U128 lowHalf = low + (middle1 << 64) + (middle2 << 64);
    return {high + (middle1 >> 64) + (middle2 >> 64) + carry, lowHalf};
}

U128 count(const Range& in)
{
    return in.upperBound > in.lowerBound
               ? static_cast<U128>(static_cast<__int128>(in.upperBound) - in.lowerBound) + 1
               : 1;
}

std::int64_t frameAt(const Range& in, U128 k)
{
    return static_cast<std::int64_t>(static_cast<__int128>(in.lowerBound) +
                                     static_cast<__int128>(k));
}

std::int64_t frame(std::int64_t column, std::int64_t columns, const Range& in)
{
    const U128 n = count(in);
    if (columns < 1 || n == 1 || column < 0)
        return in.lowerBound;
    if (column >= columns)
        return frameAt(in, n - 1);
    // The largest share k starting at or before the middle: k / n <= (2 column + 1) / (2 columns).
    const auto middle = product(2 * static_cast<U128>(column) + 1, n);
    U128 low = 0, high = n - 1;
    while (low < high) {
        const U128 k = low + (high - low + 1) / 2;
        if (product(k, 2 * static_cast<U128>(columns)) <= middle)
            low = k;
        else
            high = k - 1;
    }
    return frameAt(in, low);
}

/// The columns showing `ofFrame`: from the first column showing it or a later frame to the first
/// showing a later one.
FilmstripGeometry::Columns columns(std::int64_t ofFrame, std::int64_t columns, const Range& in)
{
    if (columns < 1)
        return {};
    const auto last = frameAt(in, count(in) - 1);
    const auto f = std::clamp(ofFrame, in.lowerBound, last);
    const auto firstShowing = [&](auto shows) {
        std::int64_t low = 0, high = columns;
        while (low < high) {
            const std::int64_t c = low + (high - low) / 2;
            if (shows(frame(c, columns, in)))
                high = c;
            else
                low = c + 1;
        }
        return low;
    };
    return {firstShowing([&](std::int64_t g) { return g >= f; }),
            f == last ? columns : firstShowing([&](std::int64_t g) { return g > f; })};
}

} // namespace ExactStrip

TEST(FilmstripGeometry, IsExactAtTheEndsOfSixtyFourBits)
{
    using Columns = FilmstripGeometry::Columns;
    const Range everything{minInt, maxInt};
    // Worked by hand with exact fractions: 2^64 frames, whose shares are far narrower than a
    // column (or about half of one on the widest strip).
    const struct {
        std::int64_t column, columns;
        Range range;
        std::int64_t frame;
    } frames[] = {
        {0, 400, everything, -9200313606762638869},
        {399, 400, everything, 9200313606762638868},
        {1, 3, everything, 0},
        {0, maxInt, everything, minInt + 1},
        {maxInt - 1, maxInt, everything, maxInt - 1},
        {std::int64_t{1} << 62, maxInt, everything, 2},
        {maxInt, maxInt, everything, maxInt},
        {minInt, 400, everything, minInt},
        {0, 2, {-1, maxInt}, 2305843009213693951},
        {1, 2, {minInt, 0}, -2305843009213693952},
    };
    for (const auto& c : frames)
        EXPECT_EQ(FilmstripGeometry::frame(c.column, c.columns, c.range), c.frame)
            << c.range.lowerBound << "..." << c.range.upperBound << " over " << c.columns << " at "
            << c.column;
    const struct {
        std::int64_t frame, columns;
        Range range;
        Columns expected;
    } strips[] = {
        {minInt, 400, everything, {0, 0}},
        {maxInt, 400, everything, {400, 400}},
        {0, 400, everything, {200, 200}},
        {5, 3, everything, {2, 2}},
        {0, maxInt, everything, {4611686018427387903, 4611686018427387904}},
        {minInt, maxInt, everything, {0, 0}},
        {minInt + 1, maxInt, everything, {0, 1}},
        {maxInt, maxInt, everything, {maxInt, maxInt}},
        {maxInt, maxInt, {0, maxInt}, {maxInt - 1, maxInt}},
        {-1, maxInt, {-1, maxInt}, {0, 1}},
    };
    for (const auto& c : strips)
        EXPECT_EQ(FilmstripGeometry::columns(c.frame, c.columns, c.range), c.expected)
            << c.frame << " of " << c.range.lowerBound << "..." << c.range.upperBound << " over "
            << c.columns;

    // Where the line marking a frame stands, for columns whose sum leaves 64 bits: the exact
    // middle, rounded once to the nearest double.
    const struct {
        Columns columns;
        double middle;
    } middles[] = {
        {{maxInt - 1, maxInt}, 0x1p63},
        {{maxInt, maxInt}, 0x1p63},
        {{4611686018427387903, 4611686018427387904}, 0x1p62},
        {{0, maxInt}, 0x1p62},
        {{minInt, minInt + 1}, -0x1p63},
        {{minInt, maxInt}, -0.5},
        {{minInt, -(std::int64_t{1} << 61)}, -0x1.4p62},
    };
    for (const auto& c : middles)
        EXPECT_EQ(c.columns.middle(), c.middle) << c.columns.first << " to " << c.columns.end;
}

TEST(FilmstripGeometry, AgreesWithTheExactModelOnAnyRange)
{
    // Ends and strip widths at and near the limits, where a count in 64 bits wraps, mixed with
    // everyday ones; columns and frames inside, at and past the strip's and range's ends.
    std::mt19937_64 random(5903);
    const std::int64_t ends[] = {minInt, minInt + 1, -1, 0, 1, maxInt - 1, maxInt};
    const std::int64_t widths[] = {1, 2, 3, 400, 1921, std::int64_t{1} << 62, maxInt - 1, maxInt};
    const auto pick = [&](const auto& from) { return from[random() % std::size(from)]; };
    const auto anyNumber = [&] {
        switch (random() % 3) {
        case 0:
            // Near an end, wrapping round to the other one.
            return static_cast<std::int64_t>(static_cast<std::uint64_t>(pick(ends)) + random() % 5 -
                                             2);
        case 1:
            return static_cast<std::int64_t>(random() % 2000) - 1000;
        default:
            return static_cast<std::int64_t>(random());
        }
    };
    for (int i = 0; i < 1000; ++i) {
        const Range range{anyNumber(), anyNumber()};
        const std::int64_t columns = random() % 2 ? pick(widths) : anyNumber();
        const std::int64_t column = random() % 2 && columns > 0
                                        ? static_cast<std::int64_t>(random() % columns)
                                        : anyNumber();
        const std::int64_t ofFrame =
            random() % 2 ? static_cast<std::int64_t>(static_cast<__int128>(range.lowerBound) +
                                                     random() % ExactStrip::count(range))
                         : anyNumber();
        SCOPED_TRACE(testing::Message()
                     << range.lowerBound << "..." << range.upperBound << " over " << columns);
        EXPECT_EQ(FilmstripGeometry::frame(column, columns, range),
                  ExactStrip::frame(column, columns, range))
            << "at " << column;
        EXPECT_EQ(FilmstripGeometry::columns(ofFrame, columns, range),
                  ExactStrip::columns(ofFrame, columns, range))
            << "of " << ofFrame;
    }
}

TEST(VideoRect, FitsCentredAndConvertsPoints)
{
    struct FitCase {
        double ratio;
        PlainRect container;
        PlainRect expected;
    };
    const FitCase cases[] = {
        {16.0 / 9.0, {0, 0, 400, 400}, {0, 87.5, 400, 225}},
        {0.5, {10, 20, 400, 400}, {110, 20, 200, 400}}, // tall video fills the height
        {2, {0, 0, 200, 100}, {0, 0, 200, 100}},        // exact fit
        {0, {5, 6, 400, 400}, {5, 6, 0, 0}},
        {std::nan(""), {5, 6, 400, 400}, {5, 6, 0, 0}},
        {1, {5, 6, 0, 400}, {5, 6, 0, 0}},
        {1, {5, 6, 400, -1}, {5, 6, 0, 0}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(VideoRect::fit(c.ratio, c.container), c.expected) << c.ratio;

    const PlainRect video{100, 50, 200, 100};
    EXPECT_EQ(video.maxX(), 300);
    EXPECT_EQ(video.maxY(), 150);
    EXPECT_EQ(VideoRect::point({0.25, 0.5}, video), (PlainPoint{150, 100}));
    EXPECT_EQ(VideoRect::normalized({150, 100}, video), (SwingModel::NormalizedPoint{0.25, 0.5}));
    // Outside the video: values outside 0...1, not clamped.
    EXPECT_EQ(VideoRect::normalized({50, 200}, video), (SwingModel::NormalizedPoint{-0.25, 1.5}));
    EXPECT_EQ(VideoRect::normalized({150, 100}, {0, 0, 0, 10}),
              (SwingModel::NormalizedPoint{0, 0}));
}

} // namespace
