/*
 * Checks how small value types refuse bad parts, compare, convert and travel through JSON. Frame
 * durations and display sizes come from make, which yields nothing for parts that are not
 * positive; fd and size unwrap it for parts known to be good. The cases lead up to
 * SourceFingerprint, whose verdict weighs file size, frame count, frame duration and display size
 * to tell whether a candidate is the expected video. Error paths, messages and raw names are
 * compared exactly, so a change of wording shows up here.
 */
#include "SwingModel/ColorInfo.h"
#include "SwingModel/DisplaySize.h"
#include "SwingModel/FrameDuration.h"
#include "SwingModel/JsonCoding.h"
#include "SwingModel/NormalizedRect.h"
#include "SwingModel/SourceFingerprint.h"
#include "SwingModel/ViewAngle.h"

#include <gtest/gtest.h>

#include <limits>

using namespace SwingModel;

namespace {

// Unwraps make without a check, so both parts must be positive; a zero here would dereference an
// empty result.
FrameDuration fd(std::int64_t v, std::int32_t t)
{
    return *FrameDuration::make(v, t);
}
DisplaySize size(std::int64_t w, std::int64_t h)
{
    return *DisplaySize::make(w, h);
}

TEST(FrameDuration, RefusesNonPositiveParts)
{
    EXPECT_FALSE(FrameDuration::make(0, 600));
    EXPECT_FALSE(FrameDuration::make(1, 0));
    try {
        // Decoding applies the same rule as make but throws, and the message carries both numbers
        // as they were read.
        decodeJsonText<FrameDuration>(R"({"value":0,"timescale":600})");
        FAIL();
    } catch (const DecodingError& e) {
        EXPECT_EQ(e.kind(), DecodingError::Kind::dataCorrupted);
        EXPECT_EQ(e.codingPath(), CodingPath{"value"});
        EXPECT_EQ(e.description(),
                  "frame duration requires positive value and timescale, got 0/600");
    }
}

TEST(FrameDuration, ConvertsBetweenFramesAndTimes)
{
    auto half = fd(1, 2);
    // 0.75 s is 1.5 frames of half a second. The half rounds away from zero on both sides, giving
    // 2 and -2.
    EXPECT_EQ(half.frameIndex(0.75), 2);
    EXPECT_EQ(half.frameIndex(-0.75), -2);
    EXPECT_DOUBLE_EQ(half.seconds(3), 1.5);

    auto ntsc = fd(1001, 30000);
    EXPECT_NEAR(ntsc.framesPerSecond(), 29.97, 0.001);
    // The time is the frame number times the value, 10 * 1001, over the unchanged timescale; the
    // fraction is not reduced.
    EXPECT_EQ(ntsc.presentationTime(10), (FrameDuration::RationalTime{10010, 30000}));
    // A frame number past any recording lands at the last time there is, not at a wrapped one.
    constexpr auto most = std::numeric_limits<std::int64_t>::max();
    // Here most / 1000 * 1001 is about 1.001 times the largest 64-bit value, so the product has to
    // be clamped.
    EXPECT_EQ(ntsc.presentationTime(most / 1000), (FrameDuration::RationalTime{most, 30000}));
    EXPECT_EQ(ntsc.presentationTime(-(most / 1000)),
              (FrameDuration::RationalTime{std::numeric_limits<std::int64_t>::min(), 30000}));
    // 100/1000 s spans 2.997 frames, and the answer is 2: this lookup rounds down to the frame
    // that has begun, where frameIndex rounds to the nearest.
    EXPECT_EQ(ntsc.frameIndexAtSeconds(100, 1000), 2);
    EXPECT_EQ(ntsc.frameIndexAtSeconds(0, 1000), 0);
    // A zero timescale, a negative time and a frame number too large for 64 bits give no index at
    // all, unlike presentationTime, which clamps.
    EXPECT_EQ(ntsc.frameIndexAtSeconds(100, 0), std::nullopt);
    EXPECT_EQ(ntsc.frameIndexAtSeconds(-1, 1000), std::nullopt);
    EXPECT_EQ(ntsc.frameIndexAtSeconds(std::numeric_limits<std::int64_t>::max(), 1), std::nullopt);
}

TEST(FrameDuration, ATimeBeyondEveryFrameStopsAtTheEndOfTheRange)
{
    constexpr auto most = std::numeric_limits<std::int64_t>::max();
    constexpr auto least = std::numeric_limits<std::int64_t>::min();
    constexpr double inf = std::numeric_limits<double>::infinity();
    // With frames of half a second the index is twice the seconds, so 2^62 s asks for frame 2^63.
    // Converting a double outside the range to an integer is undefined in C++, so the limits must
    // be applied before the conversion.
    const struct {
        double seconds;
        std::int64_t frame;
    } cases[] = {
        {1e300, most},
        {-1e300, least},
        {inf, most},
        {-inf, least},
        // 2^63 frames is one past the largest; -2^63 is the smallest and fits.
        {0x1p62, most},
        {-0x1p62, least},
        // The largest double below 2^63 frames, on both sides.
        {0x1.fffffffffffffp61, 0x7ffffffffffffc00},
        {-0x1.fffffffffffffp61, -0x7ffffffffffffc00},
        // No time at all: no offset either.
        {std::numeric_limits<double>::quiet_NaN(), 0},
    };
    const auto half = fd(1, 2);
    for (const auto& c : cases)
        EXPECT_EQ(half.frameIndex(c.seconds), c.frame) << c.seconds;
}

TEST(FrameDuration, EqualityIsByStoredFieldsAndSameDurationCrossMultiplies)
{
    // Both are a thirtieth of a second, yet == compares the stored numbers. isSameDuration
    // compares 1 * 60 with 2 * 30, so code asking about length must use it instead of ==.
    EXPECT_NE(fd(1, 30), fd(2, 60));
    EXPECT_TRUE(fd(1, 30).isSameDuration(fd(2, 60)));

    // Stored durations come from other libraries too; cross-products beyond 64 bits are
    // compared exactly, never wrapped into a false match.
    constexpr std::int64_t big = std::int64_t{1} << 62;
    // In the first pair the products are 5 * 2^62 and 2^62, which are equal once cut to 64 bits,
    // so wrapping arithmetic would call them the same. The second pair is truly equal, with 2^63
    // on both sides, just past the signed range.
    struct Case {
        FrameDuration a, b;
        bool same;
    };
    for (const auto& c :
         {Case{fd(big, 1), fd(big, 5), false}, Case{fd(big, 4), fd(big / 2, 2), true},
          Case{fd(std::numeric_limits<std::int64_t>::max(), 2147483647),
               fd(std::numeric_limits<std::int64_t>::max(), 2147483647), true}}) {
        EXPECT_EQ(c.a.isSameDuration(c.b), c.same) << c.a.value() << "/" << c.a.timescale();
        EXPECT_EQ(c.b.isSameDuration(c.a), c.same);
    }
    // Takes the same wrapping pair through matches, which must compare durations as exactly as
    // isSameDuration does.
    SourceFingerprint stored{1, 300, fd(big, 1), size(1920, 1080)};
    auto other = stored;
    other.frameDuration = fd(big, 5);
    EXPECT_FALSE(stored.matches(other));
    EXPECT_EQ(fromJson<FrameDuration>(toJson(fd(1001, 30000))), fd(1001, 30000));
}

TEST(DisplaySize, RefusesNonPositiveSides)
{
    EXPECT_FALSE(DisplaySize::make(0, 10));
    EXPECT_DOUBLE_EQ(size(1920, 1080).aspectRatio(), 1920.0 / 1080.0);
    try {
        decodeJsonText<DisplaySize>(R"({"width":1920,"height":0})");
        FAIL();
    } catch (const DecodingError& e) {
        // The height is the bad side here, but the path names width; only the message shows which
        // of the two is at fault.
        EXPECT_EQ(e.codingPath(), CodingPath{"width"});
        EXPECT_EQ(e.description(), "display size must be positive, got 1920x0");
    }
}

TEST(NormalizedRect, SpansTwoCornersAndDecodesWithoutValidation)
{
    // The corners may come in either order: x runs from 0.25 to 0.75 and y from 0.25 to 0.5, so
    // the origin is the smaller of each and the size their difference.
    auto r = NormalizedRect::spanning({0.75, 0.25}, {0.25, 0.5});
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, (NormalizedRect{0.25, 0.25, 0.5, 0.25}));
    // Equal y values would give a height of zero, which is refused just as make refuses a zero or
    // NaN side.
    EXPECT_FALSE(NormalizedRect::spanning({0.1, 0.5}, {0.3, 0.5}));
    EXPECT_FALSE(NormalizedRect::make(0.1, 0.1, 0, 0.2));
    EXPECT_FALSE(NormalizedRect::make(0.1, 0.1, std::nan(""), 0.2));
    // Decoding takes the numbers as they stand, so a rectangle read from JSON can have a zero side
    // that make would refuse. Code that divides by a side cannot rely on it being positive.
    EXPECT_EQ(decodeJsonText<NormalizedRect>(R"({"x":0.1,"y":0.1,"width":0,"height":0.2})"),
              (NormalizedRect{0.1, 0.1, 0, 0.2}));
}

TEST(ColorAndView, RawValuesAreExact)
{
    EXPECT_EQ(fromRaw<ColorInfo::TransferFunction>("hlg"), ColorInfo::TransferFunction::hlg);
    EXPECT_EQ(fromRaw<ColorInfo::TransferFunction>("HLG"), std::nullopt);
    EXPECT_FALSE(ColorInfo::sdrBT709().isHDR());
    // The transfer function alone makes this HDR; the Dolby Vision flag is false.
    EXPECT_TRUE((ColorInfo{ColorInfo::TransferFunction::pq, "ITU_R_2020", false}.isHDR()));
    EXPECT_EQ(fromRaw<ViewAngle>("dtl"), ViewAngle::downTheLine);
    EXPECT_EQ(rawValue(ViewAngle::downTheLine), "dtl");
    EXPECT_EQ(fromRaw<ViewAngle>("side"), std::nullopt);
    EXPECT_THROW(decodeJsonText<ColorInfo>(
                     R"({"transferFunction":"HLG","primaries":"x","isDolbyVision":false})"),
                 DecodingError);
    auto c = ColorInfo{ColorInfo::TransferFunction::hlg, "ITU_R_2020", true};
    EXPECT_EQ(fromJson<ColorInfo>(toJson(c)), c);
}

TEST(SourceFingerprint, VerdictsAgainstStoredAndLegacyExpectations)
{
    SourceFingerprint stored{1'000'000, 300, fd(1001, 30000), size(1920, 1080)};
    SourceExpectation withStored{stored, fd(1001, 30000), 1920, 1080, 300};
    // Changes one property of a copy of the stored fingerprint, so each verdict below depends on
    // that property alone.
    auto candidate = [&](auto change) {
        auto c = stored;
        change(c);
        return SourceFingerprint::verdict(c, withStored);
    };
    // 2002/60000 equals 1001/30000 as a length, so a differently written duration still verifies.
    EXPECT_EQ(candidate([&](auto& c) { c.frameDuration = fd(2002, 60000); }),
              SourceVerdict::verified);
    // Against a stored fingerprint the sides must match in order; swapping them makes another
    // video.
    EXPECT_EQ(candidate([&](auto& c) { c.naturalSize = size(1080, 1920); }),
              SourceVerdict::differentVideo);
    EXPECT_EQ(candidate([&](auto& c) { c.fileSize = 1'000'001; }), SourceVerdict::differentVideo);
    EXPECT_EQ(SourceFingerprint::verdict(std::nullopt, withStored), SourceVerdict::unreadable);

    // Without a stored fingerprint the verdict falls back on duration, sides and a frame count.
    // The sides match either way round, 1080x1920 against 1920x1080, and the count is a minimum:
    // 300 frames satisfy 250, while 249 do not.
    SourceExpectation legacy{std::nullopt, fd(1, 30), 1080, 1920, 250};
    SourceFingerprint any{42, 300, fd(1, 30), size(1920, 1080)};
    EXPECT_EQ(SourceFingerprint::verdict(any, legacy), SourceVerdict::verified);
    auto fewer = any;
    fewer.frameCount = 249;
    EXPECT_EQ(SourceFingerprint::verdict(fewer, legacy), SourceVerdict::differentVideo);
    auto faster = any;
    faster.frameDuration = fd(1, 60);
    EXPECT_EQ(SourceFingerprint::verdict(faster, legacy), SourceVerdict::differentVideo);

    EXPECT_EQ(fromJson<SourceFingerprint>(toJson(stored)), stored);
}

} // namespace
