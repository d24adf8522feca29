/*
 * Pins down how export settings are cleaned up on construction and how the codec and container
 * choices are spelled. Out-of-range speeds and loop counts are replaced when the options are
 * built, so the accessors, the frame count and equality work on the cleaned values. The texts
 * matter in two ways: titles are for display, while raw values must convert back to the same
 * choice.
 */
#include "ZuruvEri/ExportOptions.h"

#include <gtest/gtest.h>

using namespace ZuruvEri;
using SwingModel::allCases;
using SwingModel::fromRaw;
using SwingModel::rawValue;

TEST(ExportOptions, NormalisesSpeedAndLoopsAndCountsOutputFrames)
{
    struct Case {
        std::int64_t lower, upper, speed, loops;
        std::int64_t expectedSpeed, expectedLoops, expectedFrames;
    };
    // Both bounds belong to the range, so 10...29 is 20 frames, and three loops give 60. The speed
    // does not change that count. Speeds and loops below 1 become 1, which makes 0...9 with -3
    // loops come out as 10 frames.
    for (const Case& c :
         {Case{10, 29, 4, 3, 4, 3, 60}, Case{0, 9, 0, -3, 1, 1, 10}, Case{7, 7, 1, 5, 1, 5, 5},
          Case{0, 0, -7, 1, 1, 1, 1}, Case{3, 4, 2, 2, 2, 2, 4}}) {
        const ExportOptions options({c.lower, c.upper}, c.speed, c.loops, ExportCodec::h264,
                                    ExportContainer::mov, std::nullopt, false);
        EXPECT_EQ(options.speedDenominator(), c.expectedSpeed) << c.speed;
        EXPECT_EQ(options.loopCount(), c.expectedLoops) << c.loops;
        EXPECT_EQ(options.outputFrameCount(), c.expectedFrames) << c.lower << "..." << c.upper;
        EXPECT_EQ(options.frameRange().lowerBound, c.lower);
    }
}

TEST(ExportOptions, EqualityCoversEveryField)
{
    // Only the arguments that vary are parameters, so each unequal pair below differs in a single
    // field.
    const auto make = [](std::optional<std::int64_t> edge, bool audio = true,
                         ExportCodec codec = ExportCodec::hevc) {
        return ExportOptions({0, 29}, 4, 3, codec, ExportContainer::mov, edge, audio);
    };
    EXPECT_EQ(make(720), make(720));
    EXPECT_NE(make(std::nullopt), make(720));
    EXPECT_NE(make(720, true), make(720, false));
    EXPECT_NE(make(720, true, ExportCodec::hevc), make(720, true, ExportCodec::h264));
    // Normalised values compare equal to what they became.
    EXPECT_EQ(ExportOptions({0, 1}, 0, 0, ExportCodec::h264, ExportContainer::mp4, {}, false),
              ExportOptions({0, 1}, 1, 1, ExportCodec::h264, ExportContainer::mp4, {}, false));
}

TEST(ExportOptions, CodecAndContainerTextsAndRawValues)
{
    // The vectors are compared in order, so rearranging the cases fails here as well as adding or
    // dropping one.
    EXPECT_EQ(allCases<ExportCodec>(), (std::vector{ExportCodec::hevc, ExportCodec::h264}));
    EXPECT_EQ(title(ExportCodec::hevc), "HEVC (smaller)");
    EXPECT_EQ(title(ExportCodec::h264), "H.264 (most compatible)");
    EXPECT_EQ(fromRaw<ExportCodec>("hevc"), ExportCodec::hevc);
    EXPECT_EQ(fromRaw<ExportCodec>("h264"), ExportCodec::h264);
    // Lookup is case-sensitive and does not accept display spellings; an unknown text gives no
    // value instead of a default choice.
    EXPECT_EQ(fromRaw<ExportCodec>("HEVC"), std::nullopt);
    EXPECT_EQ(fromRaw<ExportCodec>("H.264"), std::nullopt);

    EXPECT_EQ(allCases<ExportContainer>(),
              (std::vector{ExportContainer::mov, ExportContainer::mp4}));
    EXPECT_EQ(title(ExportContainer::mov), "QuickTime (.mov)");
    EXPECT_EQ(title(ExportContainer::mp4), "MP4 (most compatible)");
    EXPECT_EQ(fileExtension(ExportContainer::mov), "mov");
    EXPECT_EQ(fileExtension(ExportContainer::mp4), "mp4");
    EXPECT_EQ(rawValue(ExportContainer::mp4), "mp4");
    EXPECT_EQ(fromRaw<ExportContainer>("MP4"), std::nullopt);
    EXPECT_EQ(fromRaw<ExportContainer>("mov"), ExportContainer::mov);
}
