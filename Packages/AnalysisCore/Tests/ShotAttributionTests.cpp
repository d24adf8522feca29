#include "AnalysisCore/ShotAttribution.h"

#include <gtest/gtest.h>

#include <limits>

using namespace AnalysisCore;
using namespace AnalysisCore::ShotAttribution;
using Attribution = SwingModel::ShotData::Attribution;
using Reason = Attribution::Reason;
using Frames = std::vector<std::int64_t>;

namespace {

const auto fps240 = *SwingModel::FrameDuration::make(1, 240);
const Settings settings{12, 1, 120};

SwingSummary swing(std::string id, std::int64_t start, std::int64_t end,
                   std::optional<std::int64_t> impact = 360, std::optional<bool> contact = true)
{
    return {std::move(id), start, end, impact, contact};
}

std::optional<Reason> reason(const Source& s)
{
    return s.attribution.noneReason();
}

TEST(ShotAttribution, ReadsFromTheNextSwingsLeadIn)
{
    // This swing: source frames 0–599, strike at 360, settled at 360 + 2880 = 3240. The next
    // clip starts at 5000, long after that (H = 0), with its strike at 360.
    const auto s = swing("S", 0, 599);
    const auto n = swing("N", 5000, 5599);
    const auto result = source(s, {s, n}, fps240, 5, settings);
    EXPECT_EQ(result.swingID, "N");
    EXPECT_EQ(result.frames, (Frames{0, 44, 89, 134, 179}));
    EXPECT_EQ(result.attribution, Attribution::fromNextSwing());
}

TEST(ShotAttribution, ChecksRunInOrderAndTheFirstDecides)
{
    const struct {
        const char* name;
        SwingSummary swing;
        std::vector<SwingSummary> others;
        std::optional<Reason> expected;
    } cases[] = {
        {"practice swing, even with a successor",
         swing("S", 0, 599, 360, false),
         {swing("N", 5000, 5599)},
         Reason::notAContact},
        {"unjudged contact counts as contact",
         swing("S", 0, 599, 360, std::nullopt),
         {swing("N", 5000, 5599)},
         std::nullopt},
        {"last swing", swing("S", 0, 599), {}, Reason::noSuccessor},
        {"a later clip with the same id is itself",
         swing("S", 0, 599),
         {swing("S", 5000, 5599)},
         Reason::noSuccessor},
        {"a clip starting on this clip's last frame is no successor",
         swing("S", 0, 599),
         {swing("N", 599, 1200)},
         Reason::noSuccessor},
        {"an earlier clip is no successor",
         swing("S", 5000, 5599),
         {swing("N", 0, 599)},
         Reason::noSuccessor},
        {"gap of exactly 120 s passes",
         swing("S", 0, 599, 360),
         {swing("N", 599 + 28800, 30000, 360)},
         std::nullopt},
        {"gap one frame longer",
         swing("S", 0, 599),
         {swing("N", 600 + 28800, 30000)},
         Reason::gapTooLarge},
        {"gap comes before the impact check",
         swing("S", 0, 599, std::nullopt),
         {swing("N", 600 + 28800, 30000, std::nullopt)},
         Reason::gapTooLarge},
        {"no strike of its own",
         swing("S", 0, 599, std::nullopt),
         {swing("N", 5000, 5599)},
         Reason::noImpactKnown},
        {"no strike in the next clip",
         swing("S", 0, 599),
         {swing("N", 5000, 5599, std::nullopt)},
         Reason::noImpactKnown},
        {"next strike exactly one second in",
         swing("S", 0, 599),
         {swing("N", 5000, 5599, 240)},
         std::nullopt},
        {"next strike under one second in",
         swing("S", 0, 599),
         {swing("N", 5000, 5599, 239)},
         Reason::successorTooClose},
        {"next strike at the settle point",
         swing("S", 0, 599),
         {swing("N", 3000, 3599, 240)},
         Reason::notSettledYet},
        {"next strike just after the settle point",
         swing("S", 0, 599),
         {swing("N", 3000, 3599, 241)},
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto all = c.others;
        all.insert(all.begin(), c.swing);
        const auto result = source(c.swing, all, fps240, 5, settings);
        EXPECT_EQ(reason(result), c.expected);
        if (c.expected) {
            EXPECT_EQ(result.swingID, "");
            EXPECT_TRUE(result.frames.empty());
        } else {
            EXPECT_EQ(result.attribution, Attribution::fromNextSwing());
        }
    }
}

TEST(ShotAttribution, AMissingStrikeIsNamedAsWhoseItIs)
{
    const auto heard = swing("H", 0, 599);
    const auto unheard = swing("U", 0, 599, std::nullopt);
    const auto next = swing("N", 5000, 5599);
    const auto nextUnheard = swing("N", 5000, 5599, std::nullopt);
    const struct {
        const char* name;
        const SwingSummary* swing;
        const SwingSummary* next;
        std::optional<MissingImpact> expected;
    } cases[] = {
        {"both heard", &heard, &next, std::nullopt},
        {"its own missing", &unheard, &next, MissingImpact::own},
        {"the next one's missing", &heard, &nextUnheard, MissingImpact::next},
        {"both missing", &unheard, &nextUnheard, MissingImpact::both},
        {"the last swing, heard", &heard, nullptr, std::nullopt},
        {"the last swing, unheard", &unheard, nullptr, MissingImpact::own},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(missingImpact(*c.swing, c.next), c.expected);
    }
}

TEST(ShotAttribution, TheNearestLaterClipIsTheSuccessorAndTheFirstOnATie)
{
    const auto s = swing("S", 0, 599);
    const std::vector<SwingSummary> swings{swing("LATE", 9000, 9599), swing("B", 5000, 5599), s,
                                           swing("C", 5000, 5599)};
    EXPECT_EQ(source(s, swings, fps240, 5, settings).swingID, "B");
    EXPECT_EQ(successor(s, swings), &swings[1]);
    EXPECT_EQ(successor(swings[0], swings), nullptr);
}

TEST(ShotAttribution, WindowEndsHalfwayIntoTheLeadInButNeverBeforeTheSettlePoint)
{
    const auto s = swing("S", 0, 599);
    // Settled at source 3240 = frame 140 of a clip starting at 3100; strike at 300: halfway
    // is 299 − 150 = 149, so the window is 140 to 149.
    auto result = source(s, {s, swing("N", 3100, 3699, 300)}, fps240, 5, settings);
    EXPECT_EQ(result.frames, (Frames{140, 142, 144, 146, 149}));

    // Settled at frame 240 of a clip whose strike is at 300: past halfway, so only H.
    result = source(s, {s, swing("N", 3000, 3599, 300)}, fps240, 5, settings);
    EXPECT_EQ(result.frames, (Frames{240}));

    // Fewer frames than asked for: every frame of the range.
    result = source(s, {s, swing("N", 3100, 3699, 284)}, fps240, 5, settings);
    EXPECT_EQ(result.frames, (Frames{140, 141}));

    // No frames asked for still names the successor.
    result = source(s, {s, swing("N", 5000, 5599)}, fps240, 0, settings);
    EXPECT_EQ(result.swingID, "N");
    EXPECT_TRUE(result.frames.empty());
    EXPECT_EQ(result.attribution, Attribution::fromNextSwing());
}

TEST(ShotAttribution, SourceFramesSpanTwoSecondsAfterTheSettlePoint)
{
    EXPECT_EQ(sourceFrames(swing("S", 1000, 1599), fps240, 5, settings),
              (Frames{4240, 4360, 4480, 4600, 4720}));
    EXPECT_EQ(sourceFrames(swing("S", 1000, 1599, std::nullopt), fps240, 5, settings),
              std::nullopt);
    EXPECT_EQ(sourceFrames(swing("S", 1000, 1599, 360, false), fps240, 5, settings), std::nullopt);
    EXPECT_TRUE(sourceFrames(swing("S", 1000, 1599, 360, std::nullopt), fps240, 5, settings));

    // A settle time shorter than a frame still waits one frame; two seconds of a very long
    // frame are still one frame.
    const auto slow = *SwingModel::FrameDuration::make(10, 1);
    EXPECT_EQ(sourceFrames(swing("S", 0, 10, 3), slow, 5, {0.1, 1, 120}), (Frames{4, 5}));

    // A recording that ends within the span keeps the frames that exist; one that ends before
    // the screen has settled leaves none, which is not the same as no known strike.
    EXPECT_EQ(sourceFrames(swing("S", 1000, 1599), fps240, 5, settings, 4500),
              (Frames{4240, 4304, 4369, 4434, 4499}));
    EXPECT_EQ(sourceFrames(swing("S", 1000, 1599), fps240, 5, settings, 4721),
              (Frames{4240, 4360, 4480, 4600, 4720}));
    EXPECT_EQ(sourceFrames(swing("S", 1000, 1599), fps240, 5, settings, 4241), (Frames{4240}));
    EXPECT_EQ(sourceFrames(swing("S", 1000, 1599), fps240, 5, settings, 4240), Frames{});
}

TEST(ShotAttribution, OwnTailReadsTheEndOfTheSwingsClip)
{
    // Clip of 4000 frames, strike at 360, settled at 3240: frames 3240 to 3999.
    const auto tail = ownTail(swing("S", 100, 4099), fps240, 5, settings);
    ASSERT_TRUE(tail);
    EXPECT_EQ(tail->swingID, "S");
    EXPECT_EQ(tail->frames, (Frames{3240, 3429, 3619, 3809, 3999}));
    EXPECT_EQ(tail->attribution, Attribution::fromOwnTail());

    EXPECT_EQ(ownTail(swing("S", 100, 3339), fps240, 5, settings), std::nullopt);
    EXPECT_TRUE(ownTail(swing("S", 100, 3340), fps240, 5, settings));
    EXPECT_EQ(ownTail(swing("S", 100, 4099, std::nullopt), fps240, 5, settings), std::nullopt);
    EXPECT_EQ(ownTail(swing("S", 100, 4099, 360, false), fps240, 5, settings), std::nullopt);
}

TEST(ShotAttribution, FramesAreSpreadByIntegerDivision)
{
    EXPECT_EQ(frames(10, 20, 5), (Frames{10, 12, 15, 17, 20}));
    EXPECT_EQ(frames(10, 20, 1), (Frames{10}));
    EXPECT_EQ(frames(10, 12, 5), (Frames{10, 11, 12}));
    EXPECT_EQ(frames(10, 14, 5), (Frames{10, 11, 12, 13, 14}));
    EXPECT_EQ(frames(10, 10, 5), (Frames{10}));
    EXPECT_EQ(frames(10, 9, 5), Frames{});
    EXPECT_EQ(frames(10, 20, 0), Frames{});
    EXPECT_EQ(frames(10, 20, -3), Frames{});

    // Frames at the ends of the 64-bit range neither wrap nor step past the last one.
    constexpr auto most = std::numeric_limits<std::int64_t>::max();
    constexpr auto least = std::numeric_limits<std::int64_t>::min();
    EXPECT_EQ(frames(most - 2, most, 5), (Frames{most - 2, most - 1, most}));
    EXPECT_EQ(frames(least, most, 3), (Frames{least, -1, most}));
}

TEST(ShotAttribution, StoredFramesNearTheIntegerLimitsGiveNoWrappedFrames)
{
    constexpr auto most = std::numeric_limits<std::int64_t>::max();
    // A damaged record: a strike counted near the largest integer.
    const auto far = sourceFrames(swing("S", 1000, 1599, most - 10), fps240, 5, settings);
    ASSERT_TRUE(far);
    for (auto f : *far)
        EXPECT_GT(f, 0);
    EXPECT_EQ(ownTail(swing("S", 1000, 1599, most - 10), fps240, 5, settings), std::nullopt);
    EXPECT_EQ(swing("S", std::numeric_limits<std::int64_t>::min(), most).frameCount(), most);
}

// The settle point and the clip's length are compared exactly, even where both lie past the
// 64-bit range: a clip longer than the range with its settle point past the range has an own
// tail, of which no frame can be named.
TEST(ShotAttribution, OwnTailComparesTheSettlePointWithTheClipsLengthExactly)
{
    constexpr auto most = std::numeric_limits<std::int64_t>::max();
    constexpr auto least = std::numeric_limits<std::int64_t>::min();
    // At 240 frames a second the screen settles 2880 frames after the strike.
    const struct {
        const char* name;
        SwingSummary swing;
        std::optional<Frames> expected;
    } cases[] = {
        {"settled past the range in a clip longer still", swing("S", least, most, most - 5),
         Frames{}},
        {"settled one past the range in a clip one longer", swing("S", -1, most, most - 2879),
         Frames{}},
        {"settled at the clip's length, both past the range", swing("S", -1, most, most - 2878),
         std::nullopt},
        {"settled past the clip's length, both past the range", swing("S", -1, most, most - 5),
         std::nullopt},
        {"settled on the range's last frame", swing("S", least, most, most - 2880), Frames{most}},
        {"settled just before it", swing("S", least, most, most - 2882),
         Frames{most - 2, most - 1, most}},
        {"settled on the clip's last frame", swing("S", 0, most - 1, most - 2881),
         Frames{most - 1}},
        {"settled one past the clip's last frame", swing("S", 0, most - 1, most - 2880),
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto tail = ownTail(c.swing, fps240, 5, settings);
        EXPECT_EQ(tail ? std::optional<Frames>(tail->frames) : std::nullopt, c.expected);
        if (tail) {
            EXPECT_EQ(tail->swingID, "S");
            EXPECT_EQ(tail->attribution, Attribution::fromOwnTail());
        }
    }
}

// Frames from a damaged record can lie anywhere in the 64-bit range, and the clip's start, its
// strike and the settle time may overshoot the range together where their sum does not: the
// answer is exact wherever it fits, and stops at the range's ends only where it does not.
TEST(ShotAttribution, SumsNearTheIntegerLimitsAreExactWhereverTheAnswerFits)
{
    constexpr auto most = std::numeric_limits<std::int64_t>::max();
    constexpr auto least = std::numeric_limits<std::int64_t>::min();
    constexpr std::int64_t twoTo61 = std::int64_t{1} << 61;
    constexpr std::int64_t twoTo62 = std::int64_t{1} << 62;
    // A 30 fps recording: settled 360 frames after the strike, read over the next 60.
    const auto fps30 = *SwingModel::FrameDuration::make(1, 30);

    const struct {
        const char* name;
        SwingSummary swing;
        std::optional<std::int64_t> recordingFrames;
        std::optional<Frames> expected;
    } last[] = {
        {"a strike before the clip at the bottom of the range", swing("S", least, least + 10, -1),
         std::nullopt, Frames{least + 359, least + 389, least + 419}},
        {"a settle point below the bottom of the range starts there",
         swing("S", least + 5, least + 10, -400), std::nullopt,
         Frames{least, least + 12, least + 25}},
        {"a settle point past the top of the range",
         swing("S", twoTo62 + twoTo61, twoTo62 + twoTo61 + 10, twoTo62), std::nullopt,
         Frames{most}},
        {"a span running past the top ends at its last frame",
         swing("S", most - 100, most - 90, -300), std::nullopt, Frames{most - 40, most - 20, most}},
        {"a recording as long as there are frames", swing("S", most - 100, most - 90, -300), most,
         Frames{most - 40, most - 21, most - 1}},
    };
    for (const auto& c : last) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sourceFrames(c.swing, fps30, 3, settings, c.recordingFrames), c.expected);
    }

    const struct {
        const char* name;
        SwingSummary swing;
        SwingSummary next;
        Frames expected;
        std::optional<Reason> reason;
    } followed[] = {
        {"start and strike overshoot the top, the next clip brings it back",
         swing("S", twoTo62 + twoTo61, twoTo62 + twoTo61 + 10, twoTo62),
         swing("N", twoTo62 + twoTo61 + 11, twoTo62 + twoTo61 + 2000, twoTo62 + 1000),
         Frames{twoTo62 + 349}, std::nullopt},
        {"a clip at the top with its strike after its end", swing("S", most - 100, most - 90, 400),
         swing("N", most - 80, most, 5000), Frames{740, 1619, 2499}, std::nullopt},
        {"a clip at the bottom with its strike before its start",
         swing("S", least, least + 10, -100), swing("N", least + 20, least + 1000, 1000),
         Frames{240, 369, 499}, std::nullopt},
        {"settled only after the last frame there is", swing("S", 0, 10, most),
         swing("N", 11, 2000, most), Frames{}, Reason::notSettledYet},
    };
    for (const auto& c : followed) {
        SCOPED_TRACE(c.name);
        const auto result = source(c.swing, {c.swing, c.next}, fps30, 3, settings);
        EXPECT_EQ(reason(result), c.reason);
        EXPECT_EQ(result.frames, c.expected);
    }
}

} // namespace
