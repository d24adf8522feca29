#include "AnalysisCore/PanelFieldDetector.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace AnalysisCore;
using SwingModel::NormalizedRect;

namespace {

const PanelFieldDetector::Settings settings{0.6, 0.5, 0.35, 2};

TextObservation obs(std::string text, double x, double y, double w = 0.1, double h = 0.04)
{
    return {std::move(text), {x, y, w, h}, 0.9};
}

using Frames = std::vector<std::vector<TextObservation>>;

/// `frameCount` frames, each showing the same observations.
Frames repeated(const std::vector<TextObservation>& shown, std::size_t frameCount = 5)
{
    return Frames(frameCount, shown);
}

TEST(PanelFieldDetector, NothingToFindGivesNoFields)
{
    EXPECT_TRUE(PanelFieldDetector::fields({}, settings).empty());
    EXPECT_TRUE(PanelFieldDetector::fields(Frames(5), settings).empty());
    EXPECT_TRUE(
        PanelFieldDetector::fields(repeated({obs("Ball speed", 0.1, 0.1)}), settings).empty());
}

TEST(PanelFieldDetector, ValuesAndCaptionsMustRecurOnEnoughFrames)
{
    const auto value = obs("152.3", 0.4, 0.5);
    const auto label = obs("BALL SPEED", 0.4, 0.44, 0.1, 0.03);
    const auto unit = obs("mph", 0.4, 0.56, 0.1, 0.03);

    // Value on two of five frames: no field.
    Frames twice{{value}, {value}, {}, {}, {}};
    EXPECT_TRUE(PanelFieldDetector::fields(twice, settings).empty());

    // Value on three, captions on two: a field without name or unit.
    Frames captionsTwice{{value, label, unit}, {value, label, unit}, {value}, {}, {}};
    auto found = PanelFieldDetector::fields(captionsTwice, settings);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].label, std::nullopt);
    EXPECT_EQ(found[0].unit, std::nullopt);
    EXPECT_EQ(found[0].seenInFrames, 3);
    EXPECT_EQ(found[0].sampledFrames, 5);

    // The share of frames is rounded up: two of four frames fall short of ceil(2.4) = 3.
    EXPECT_TRUE(PanelFieldDetector::fields(Frames{{value}, {}, {value}, {}}, settings).empty());
    EXPECT_EQ(PanelFieldDetector::fields(Frames{{value}, {value}, {}, {value}}, settings).size(),
              1u);

    // A share of no frames lets every value count; a share that is no number, none.
    auto lenient = settings;
    lenient.minimumFrameShare = 0;
    EXPECT_EQ(PanelFieldDetector::fields(twice, lenient).size(), 1u);
    lenient.minimumFrameShare = std::nan("");
    EXPECT_TRUE(PanelFieldDetector::fields(twice, lenient).empty());

    // Everything on three of five.
    Frames thrice{{value, label, unit}, {}, {value, label, unit}, {}, {value, label, unit}};
    found = PanelFieldDetector::fields(thrice, settings);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].label, "Ball speed");
    EXPECT_EQ(found[0].unit, "Mph");
    EXPECT_EQ(found[0].kind, ShotFieldKind::decimal({2, 5}, 1));
    EXPECT_EQ(found[0].sample, "152.3");
}

TEST(PanelFieldDetector, ClustersCompareWithTheirFirstMemberOnly)
{
    // Two boxes of frame 0 both cover the first box by half or more: one cluster, seen once.
    Frames frames{{obs("1", 0.0, 0.0, 0.2, 0.1), obs("2", 0.1, 0.0, 0.2, 0.1)},
                  {},
                  // Overlaps the second member (0.1–0.3) by half but the first (0.0–0.2) by less.
                  {obs("3", 0.19, 0.0, 0.2, 0.1)}};
    const auto clusters = PanelFieldDetector::cluster(frames, settings);
    ASSERT_EQ(clusters.members.size(), 2u);
    EXPECT_EQ(clusters.members[0].size(), 2u);
    EXPECT_EQ(clusters.appearances[0], (std::set<std::int64_t>{0}));
    EXPECT_EQ(clusters.members[1].front().text, "3");
    // Frames without text keep their place in the numbering.
    EXPECT_EQ(clusters.appearances[1], (std::set<std::int64_t>{2}));
}

TEST(PanelFieldDetector, CaptionBandsAboveAndBelowTheValueAreInclusive)
{
    // Binary fractions keep the band edges exact. Value box: x 0.5, y 0.5, 0.125 × 0.0625, so a
    // quarter height is 1/64 and the reach of two heights 1/8; captions are 1/32 tall.
    const auto value = obs("150", 0.5, 0.5, 0.125, 0.0625);
    const double tiny = 1.0 / 1024;
    const auto caption = [](std::string text, double x, double y) {
        return obs(std::move(text), x, y, 0.125, 0.03125);
    };
    const struct {
        const char* name;
        TextObservation caption;
        std::optional<std::string> label;
        std::optional<std::string> unit;
    } cases[] = {
        {"bottom on the value's top", caption("Carry", 0.5, 0.46875), "Carry", std::nullopt},
        {"bottom a quarter height inside", caption("Carry", 0.5, 0.484375), "Carry", std::nullopt},
        {"bottom further inside", caption("Carry", 0.5, 0.484375 + tiny), std::nullopt,
         std::nullopt},
        {"bottom at full reach", caption("Carry", 0.5, 0.34375), "Carry", std::nullopt},
        {"beyond reach", caption("Carry", 0.5, 0.34375 - tiny), std::nullopt, std::nullopt},
        {"touching the left edge only", caption("Carry", 0.375, 0.46875), std::nullopt,
         std::nullopt},
        {"partly over the value", caption("Carry", 0.375 + tiny, 0.46875), "Carry", std::nullopt},
        {"touching the right edge only", caption("Carry", 0.625, 0.46875), std::nullopt,
         std::nullopt},
        {"top on the value's bottom", caption("yds", 0.5, 0.5625), std::nullopt, "Yds"},
        {"top a quarter height inside", caption("yds", 0.5, 0.546875), std::nullopt, "Yds"},
        {"top further inside", caption("yds", 0.5, 0.546875 - tiny), std::nullopt, std::nullopt},
        {"top at full reach below", caption("yds", 0.5, 0.6875), std::nullopt, "Yds"},
        {"below reach", caption("yds", 0.5, 0.6875 + tiny), std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto found = PanelFieldDetector::fields(repeated({value, c.caption}), settings);
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0].label, c.label);
        EXPECT_EQ(found[0].unit, c.unit);
    }
}

TEST(PanelFieldDetector, TheNearestCaptionsNameTheValue)
{
    const auto found = PanelFieldDetector::fields(
        repeated({obs("PANEL", 0.4, 0.42, 0.1, 0.03), obs("Carry", 0.4, 0.46, 0.1, 0.03),
                  obs("150", 0.4, 0.5), obs("yds", 0.4, 0.545, 0.1, 0.03),
                  obs("metres", 0.4, 0.58, 0.1, 0.03)}),
        settings);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].label, "Carry");
    EXPECT_EQ(found[0].unit, "Yds");

    // Side by side at the same height, the caption found first names the value and gives the
    // unit; the one found later does not displace it.
    const auto tied = PanelFieldDetector::fields(
        repeated({obs("Carry", 0.38, 0.46, 0.07, 0.03), obs("Total", 0.46, 0.46, 0.07, 0.03),
                  obs("150", 0.4, 0.5), obs("yds", 0.38, 0.545, 0.07, 0.03),
                  obs("metres", 0.46, 0.545, 0.07, 0.03)}),
        settings);
    ASSERT_EQ(tied.size(), 1u);
    EXPECT_EQ(tied[0].label, "Carry");
    EXPECT_EQ(tied[0].unit, "Yds");
}

TEST(PanelFieldDetector, ASharedCaptionNamesNoneOfItsValues)
{
    // One heading over two values; each keeps its own unit.
    auto found = PanelFieldDetector::fields(
        repeated({obs("LAUNCH", 0.1, 0.46, 0.5, 0.03), obs("12.5", 0.1, 0.5), obs("2650", 0.4, 0.5),
                  obs("deg", 0.1, 0.55, 0.1, 0.03), obs("rpm", 0.4, 0.55, 0.1, 0.03)}),
        settings);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].label, std::nullopt);
    EXPECT_EQ(found[1].label, std::nullopt);
    EXPECT_EQ(found[0].unit, "Deg");
    EXPECT_EQ(found[1].unit, "Rpm");

    // A caption of symbols names nothing, yet its box still takes the name from a value
    // beside it. The symbols and "Spin" are captions of their own (their first boxes overlap by
    // a third), but the symbols drift right on later frames, and the union of their boxes then
    // covers two thirds of "Spin". The left value takes the symbols, the right one the nearer
    // "Spin": both captions are shared.
    const auto symbols = [](double x) { return obs("\u00b0 %", x, 0.46, 0.1, 0.03); };
    const TextObservation spin = obs("Spin", 0.16, 0.465, 0.1, 0.03);
    const TextObservation left = obs("12.5", 0.05, 0.5, 0.07, 0.04);
    const TextObservation right = obs("2650", 0.2, 0.5);
    found = PanelFieldDetector::fields(Frames{{symbols(0.10), spin, left, right},
                                              {symbols(0.14), spin, left, right},
                                              {symbols(0.14), spin, left, right}},
                                       settings);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].sample, "12.5");
    EXPECT_EQ(found[0].label, std::nullopt);
    EXPECT_EQ(found[1].sample, "2650");
    EXPECT_EQ(found[1].label, std::nullopt);
    // Without the symbols the right value keeps its name.
    found = PanelFieldDetector::fields(repeated({spin, left, right}, 3), settings);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[1].label, "Spin");

    // A single-letter caption is no name, and on its own leaves the value unnamed.
    found = PanelFieldDetector::fields(
        repeated({obs("X", 0.4, 0.46, 0.1, 0.03), obs("12.5", 0.4, 0.5)}), settings);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].label, std::nullopt);
}

TEST(PanelFieldDetector, PaddingGrowsEachSideAndKeepsItsSizeAtTheEdges)
{
    // The union over jittered frames is x 0.40–0.52, y 0.50–0.54.
    Frames jitter{{obs("150", 0.40, 0.50)}, {obs("150", 0.42, 0.50)}, {obs("150", 0.41, 0.50)}};
    auto found = PanelFieldDetector::fields(jitter, settings);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_NEAR(found[0].rect.x, 0.40 - 0.35 * 0.12, 1e-12);
    EXPECT_NEAR(found[0].rect.y, 0.50 - 0.35 * 0.04, 1e-12);
    EXPECT_NEAR(found[0].rect.width, 0.12 * 1.7, 1e-12);
    EXPECT_NEAR(found[0].rect.height, 0.04 * 1.7, 1e-12);
    EXPECT_NEAR(PanelFieldDetector::textHeight(found[0].rect.height, settings), 0.04, 1e-12);

    // A box clamped at the left or top edge keeps its grown size, so it reaches further on the
    // other side; one at the right or bottom edge is not pushed back and reaches past the frame.
    // Only a size beyond the frame's is capped.
    struct Case {
        const char* where;
        TextObservation value;
        NormalizedRect padded;
    } cases[] = {
        {"top left corner", obs("150", 0.0, 0.0), {0, 0, 0.17, 0.068}},
        {"right edge", obs("150", 0.9, 0.5), {0.865, 0.486, 0.17, 0.068}},
        {"bottom right corner", obs("150", 0.92, 0.97, 0.08, 0.03), {0.892, 0.9595, 0.136, 0.051}},
        {"as wide as the frame", obs("150", 0.0, 0.5, 1.0, 0.04), {0, 0.486, 1, 0.068}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.where);
        found = PanelFieldDetector::fields(repeated({c.value}), settings);
        ASSERT_EQ(found.size(), 1u);
        EXPECT_NEAR(found[0].rect.x, c.padded.x, 1e-12);
        EXPECT_NEAR(found[0].rect.y, c.padded.y, 1e-12);
        EXPECT_NEAR(found[0].rect.width, c.padded.width, 1e-12);
        EXPECT_NEAR(found[0].rect.height, c.padded.height, 1e-12);
        EXPECT_NEAR(PanelFieldDetector::textHeight(found[0].rect.height, settings),
                    c.value.rect.height, 1e-12);
    }
}

TEST(PanelFieldDetector, SampleIsTheFirstTextOfTheCommonShape)
{
    Frames frames{{obs("S52.3", 0.4, 0.5)},
                  {obs("152", 0.4, 0.5)},
                  {obs(" 152.3\n", 0.4, 0.5)},
                  {obs("152.4", 0.4, 0.5)}};
    auto found = PanelFieldDetector::fields(frames, settings);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].kind, ShotFieldKind::decimal({2, 5}, 1));
    // As recognised, white space and all.
    EXPECT_EQ(found[0].sample, " 152.3\n");
    EXPECT_EQ(found[0].seenInFrames, 3);

    // A sided sample with a minus infers a shape that refuses it: the first text stands in.
    found = PanelFieldDetector::fields(
        Frames{{obs("-12R", 0.4, 0.5)}, {obs("-13R", 0.4, 0.5)}, {obs("-12R", 0.4, 0.5)}},
        settings);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].kind, ShotFieldKind::sided("R", "L", {1, 4}, 0));
    EXPECT_EQ(found[0].sample, "-12R");
}

TEST(PanelFieldDetector, ReadingOrderComparesTopsWithinABandPairByPair)
{
    // Rows a hundredth apart: tops within 0.01 compare by x; further apart, by top.
    auto found =
        PanelFieldDetector::fields(repeated({obs("3.0", 0.7, 0.505), obs("2.0", 0.4, 0.5),
                                             obs("1.0", 0.1, 0.509), obs("4.0", 0.1, 0.2)}),
                                   settings);
    ASSERT_EQ(found.size(), 4u);
    EXPECT_EQ(found[0].sample, "4.0");
    EXPECT_EQ(found[1].sample, "1.0");
    EXPECT_EQ(found[2].sample, "2.0");
    EXPECT_EQ(found[3].sample, "3.0");

    // A staircase whose neighbours lie within the band but whose ends do not: the band is no
    // ordering, so the result is that of inserting each field in turn, comparing pair by pair.
    // C (top 0.516, x 0.1) then A (0.500, x 0.5) then B (0.508, x 0.3): A goes before C by top;
    // B is within the band of C and not left of it, so it stays last.
    found = PanelFieldDetector::fields(
        repeated({obs("3.0", 0.1, 0.516), obs("1.0", 0.5, 0.5), obs("2.0", 0.3, 0.508)}), settings);
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[0].sample, "1.0");
    EXPECT_EQ(found[1].sample, "3.0");
    EXPECT_EQ(found[2].sample, "2.0");
}

TEST(PanelFieldDetector, TidyKeepsLettersOfAnyScriptSpacesAndSlashes)
{
    const struct {
        std::string caption;
        std::string expected;
    } cases[] = {
        {"BALL SPEED", "Ball speed"},
        {"mph", "Mph"},
        {"Carry (yds)", "Carry yds"},
        {"X Carry", ""},
        {"12.5\u00b0", ""},
        {"  spin   RATE  ", "Spin rate"},
        {"km/h", "Km/h"},
        {"SPIN 2", "Spin"},
        {"\u00c9CART", "\u00c9cart"},
        // A decomposed accent stays on its letter.
        {"E\u0301CART LATE\u0301RAL", "E\u0301cart late\u0301ral"},
        // Lower-casing knows the final sigma.
        {"\u03a4\u0391\u03a7\u03a5\u03a4\u0397\u03a4\u0391 \u039c\u03a0\u0391\u039b\u0391\u03a3",
         "\u03a4\u03b1\u03c7\u03c5\u03c4\u03b7\u03c4\u03b1 \u03bc\u03c0\u03b1\u03bb\u03b1\u03c2"},
        {"\u7403\u901f", "\u7403\u901f"},
        {"\u901f", ""},
        {"\u0633\u0631\u0639\u0629 \u0661\u0662", "\u0633\u0631\u0639\u0629"},
        {"", ""},
        {"%", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PanelFieldDetector::tidy(c.caption), c.expected) << c.caption;
}

TEST(PanelFieldDetector, CommonTextAndKindCountExactTexts)
{
    const auto at = [](std::string text) { return obs(std::move(text), 0, 0); };
    EXPECT_EQ(PanelFieldDetector::commonText({at("b"), at("a"), at("b"), at("a")}), "a");
    EXPECT_EQ(PanelFieldDetector::commonText({at("Carry"), at("carry"), at("carry")}), "carry");
    EXPECT_EQ(PanelFieldDetector::commonText({}), "");

    EXPECT_EQ(PanelFieldDetector::commonKind({at("12.3"), at("150"), at("14.1")}),
              ShotFieldKind::decimal({1, 4}, 1));
    EXPECT_EQ(PanelFieldDetector::commonKind({at("4.0L"), at("3.5R")}),
              ShotFieldKind::sided("R", "L", {1, 3}, 1));
    EXPECT_EQ(PanelFieldDetector::commonKind({at("abc")}), std::nullopt);
}

TEST(PanelFieldDetector, OverlapIsIntersectionOverTheSmallerArea)
{
    const NormalizedRect big{0, 0, 1, 1};
    EXPECT_TRUE(PanelFieldDetector::overlaps(big, {0.2, 0.2, 0.1, 0.1}, 1.0));
    // Exactly half of the smaller box counts.
    EXPECT_TRUE(PanelFieldDetector::overlaps({0, 0, 0.25, 0.125}, {0.125, 0, 0.5, 0.5}, 0.5));
    EXPECT_FALSE(
        PanelFieldDetector::overlaps({0, 0, 0.25, 0.125}, {0.125 + 1.0 / 1024, 0, 0.5, 0.5}, 0.5));
    // Touching is no overlap, whatever share is asked for.
    EXPECT_FALSE(PanelFieldDetector::overlaps({0, 0, 0.2, 0.1}, {0.2, 0, 0.2, 0.1}, 0));
    EXPECT_FALSE(PanelFieldDetector::overlaps(big, {0.2, 0.2, 0, 0.1}, 0));
}

TEST(PanelFieldDetector, SearchGridTilesEndAtTheFrameEdge)
{
    const auto tiles = PanelFieldDetector::searchGrid(3, 0.25);
    ASSERT_EQ(tiles.size(), 9u);
    const double offsets[] = {0, 1.0 / 3, 7.0 / 12};
    for (std::size_t i = 0; i < 3; ++i)
        for (std::size_t j = 0; j < 3; ++j) {
            const auto& t = tiles[i * 3 + j];
            EXPECT_NEAR(t.x, offsets[j], 1e-12);
            EXPECT_NEAR(t.y, offsets[i], 1e-12);
            EXPECT_NEAR(t.width, 5.0 / 12, 1e-12);
            EXPECT_NEAR(t.height, 5.0 / 12, 1e-12);
        }
    const std::vector<NormalizedRect> whole{{0, 0, 1, 1}};
    EXPECT_EQ(PanelFieldDetector::searchGrid(1, 0.25), whole);
    EXPECT_EQ(PanelFieldDetector::searchGrid(0, 5), whole);
    EXPECT_EQ(PanelFieldDetector::searchGrid(2, 3), (std::vector<NormalizedRect>(4, {0, 0, 1, 1})));
    EXPECT_TRUE(PanelFieldDetector::searchGrid(3, -1).empty());
    EXPECT_NEAR(PanelFieldDetector::textHeight(0.17, settings), 0.1, 1e-12);
}

} // namespace
