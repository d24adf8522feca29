// From the text recognised on a few frames of a swing to the voted values of a six-field
// launch-monitor screen: detection, naming from an earlier session, and the vote.

#include "AnalysisCore/BoxOverlap.h"
#include "AnalysisCore/PanelFieldDetector.h"
#include "AnalysisCore/PanelNaming.h"
#include "AnalysisCore/ShotReadingBuilder.h"

#include <gtest/gtest.h>

using namespace AnalysisCore;
using SwingModel::NormalizedRect;
using SwingModel::ShotReading;

namespace {

// `x` and `y` are the top left corner of the value's box. The caption and unit boxes are placed
// relative to it, the caption above and the unit below.
struct PanelField {
    std::string caption;
    std::string value;
    std::string unit;
    double x, y;
};

// Two rows of three, under a screen title.
const PanelField panel[] = {
    {"BALL SPEED", "152.3", "mph", 0.10, 0.10}, {"LAUNCH ANGLE", "12.4", "deg", 0.40, 0.10},
    {"SPIN RATE", "2650", "rpm", 0.70, 0.10},   {"CARRY", "245.1", "yds", 0.10, 0.30},
    {"\u2194", "4.2L", "yds", 0.40, 0.30}, // a symbol for a caption: no name of its own
    {"CLUB SPEED", "104.8", "mph", 0.70, 0.30},
};
// With these sizes a caption spans y - 0.04 to y - 0.01 and a unit y + 0.045 to y + 0.075. For the
// first row that ends at 0.175, well above the second row's captions at 0.26, so no text runs into
// a neighbouring field.
constexpr double valueWidth = 0.08, valueHeight = 0.04, captionHeight = 0.03;
constexpr std::size_t frameCount = 5, misreadFrame = 2;

/// What text recognition finds on each frame: every box jitters by a few thousandths, and on
/// one frame the ball speed and the spin are misread and the side number is missed.
std::vector<std::vector<TextObservation>> recognisedFrames()
{
    // One offset per frame moves the whole screen together, so distances within a frame stay
    // fixed. The largest sideways shift, 0.002, is also the margin that the box checks in the test
    // allow for.
    const double jitter[frameCount][2] = {
        {0.000, 0.000}, {0.002, -0.001}, {-0.002, 0.002}, {0.001, 0.001}, {-0.001, -0.002}};
    std::vector<std::vector<TextObservation>> frames(frameCount);
    for (std::size_t f = 0; f < frameCount; ++f) {
        const double dx = jitter[f][0], dy = jitter[f][1];
        auto& seen = frames[f];
        // The title holds a number and spans all three columns, yet must not become a seventh
        // field or the name of one.
        seen.push_back({"SHOT 12", {0.05 + dx, 0.01 + dy, 0.9, captionHeight}, 0.8});
        for (const auto& field : panel) {
            std::string value = field.value;
            double confidence = 0.9;
            if (f == misreadFrame) {
                // The confidence has to be lowered before the text is changed: once "152.3" has
                // become "15Z.3", this comparison would no longer match and the misread would keep
                // 0.9.
                if (value == "152.3" || value == "2650")
                    confidence = 0.4;
                if (value == "152.3")
                    value = "15Z.3";
                else if (value == "2650")
                    value = "2G50";
                else if (value == "4.2L")
                    value.clear();
            }
            seen.push_back({field.caption,
                            {field.x + dx, field.y - 0.04 + dy, valueWidth, captionHeight},
                            0.8});
            // A cleared value adds no box at all, while its caption and unit are still seen on
            // that frame.
            if (!value.empty())
                seen.push_back(
                    {value, {field.x + dx, field.y + dy, valueWidth, valueHeight}, confidence});
            seen.push_back(
                {field.unit,
                 {field.x + dx, field.y + valueHeight + 0.005 + dy, valueWidth, captionHeight},
                 0.8});
        }
        // A passer-by's shirt, seen once.
        if (f == 4)
            seen.push_back({"42", {0.5, 0.8, 0.05, 0.05}, 0.7});
    }
    return frames;
}

/// The text read inside a field's box on one frame: the best-overlapping recognised text.
std::pair<std::string, double> readInside(const std::vector<TextObservation>& frame,
                                          const NormalizedRect& rect)
{
    // Stays as it is when nothing overlaps enough, so a missed value comes back as empty text with
    // confidence 0.
    std::pair<std::string, double> best{"", 0};
    // Doubles as the threshold: a share of exactly one half is accepted, and between equal shares
    // the later text wins.
    double bestShare = 0.5;
    for (const auto& o : frame)
        if (const auto share = boxOverlap(o.rect, rect); share && *share >= bestShare) {
            best = {o.text, o.confidence};
            bestShare = *share;
        }
    return best;
}

SwingModel::SessionRecord earlierSession()
{
    // In the order of `panel`. Only "Offline" should be taken over; the others differ from the
    // detected names in case or wording, so a detected name that got overwritten would show.
    const char* names[] = {"Ball Speed", "Launch", "Spin", "Carry", "Offline", "Club Speed"};
    SwingModel::SimProfile profile;
    profile.name = "Bay 3";
    // The same 16:9 shape as the 3840 by 2160 video in the test, at half the size.
    profile.authoredWidth = 1920;
    profile.authoredHeight = 1080;
    for (std::size_t i = 0; i < std::size(panel); ++i)
        profile.fields.push_back({"OLD-" + std::to_string(i),
                                  names[i],
                                  std::nullopt,
                                  SwingModel::SimFieldKind::decimal({1, 4}, 1),
                                  {panel[i].x - 0.03, panel[i].y - 0.015, 0.136, 0.068}});
    return SwingModel::SessionRecord("OLD", "Bay 3", "", std::nullopt, "/videos/old.mov",
                                     std::nullopt, std::nullopt, std::nullopt, profile,
                                     std::nullopt, "2024-05-01T08:00:00.000Z",
                                     "2024-05-01T08:00:00.000Z", std::nullopt);
}

TEST(PanelReadingScenario, SixFieldsAreFoundNamedAndRead)
{
    const auto frames = recognisedFrames();
    const auto detected =
        PanelFieldDetector::fields(frames, PanelFieldDetector::Settings{0.6, 0.5, 0.35, 2});
    // Must stop the test on failure: the loops below use the same index for `detected`, `fields`,
    // `panel` and `expected`, which hold six entries in reading order.
    ASSERT_EQ(detected.size(), 6u);

    // As the session analysis stores them: detected names, else placeholders.
    std::vector<SwingModel::SimField> fields;
    for (std::size_t i = 0; i < detected.size(); ++i)
        fields.push_back({"F" + std::to_string(i + 1),
                          detected[i].label.value_or(
                              SwingModel::SimField::placeholderName(static_cast<std::int64_t>(i))),
                          detected[i].unit, simFieldKind(detected[i].kind), detected[i].rect});
    // The symbol gave no label, so index 4 falls back to its placeholder, which leaves a name for
    // the earlier session to fill.
    EXPECT_EQ(fields[4].name, "Field 5");

    const auto named = PanelNaming::inherited(fields, *SwingModel::DisplaySize::make(3840, 2160),
                                              "NEW", {earlierSession()});
    ASSERT_TRUE(named);
    fields = *named;

    // `seen` is checked against detection, `agreed` and `sampled` against the vote. A misread
    // still counts as sampled, giving 4 of 5 and `disagreed`; the missed side number does not,
    // giving 4 of 4 and `read`. The first digit range runs from one below the count of whole
    // digits, but at least 1, to two above: 152.3 has three, hence {2, 5}, and 4.2L has one, hence
    // {1, 3}. A value on the left is negative.
    const struct {
        std::string name;
        std::string unit;
        ShotFieldKind kind;
        std::int64_t seen;
        ShotReading::State state;
        double value;
        std::optional<std::string> suffix;
        std::int64_t agreed, sampled;
    } expected[] = {
        {"Ball speed", "Mph", ShotFieldKind::decimal({2, 5}, 1), 4, ShotReading::State::disagreed,
         152.3, std::nullopt, 4, 5},
        {"Launch angle", "Deg", ShotFieldKind::decimal({1, 4}, 1), 5, ShotReading::State::read,
         12.4, std::nullopt, 5, 5},
        {"Spin rate", "Rpm", ShotFieldKind::integer({3, 6}), 4, ShotReading::State::disagreed, 2650,
         std::nullopt, 4, 5},
        {"Carry", "Yds", ShotFieldKind::decimal({2, 5}, 1), 5, ShotReading::State::read, 245.1,
         std::nullopt, 5, 5},
        {"Offline", "Yds", ShotFieldKind::sided("R", "L", {1, 3}, 1), 4, ShotReading::State::read,
         -4.2, "L", 4, 4},
        {"Club speed", "Mph", ShotFieldKind::decimal({2, 5}, 1), 5, ShotReading::State::read, 104.8,
         std::nullopt, 5, 5},
    };
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const auto& e = expected[i];
        SCOPED_TRACE(e.name);
        EXPECT_EQ(fields[i].name, e.name);
        EXPECT_EQ(fields[i].unit, e.unit);
        EXPECT_EQ(detected[i].kind, e.kind);
        EXPECT_EQ(detected[i].seenInFrames, e.seen);
        EXPECT_EQ(detected[i].sampledFrames, 5);
        // The value's own box lies inside its field's box on every frame.
        EXPECT_LE(fields[i].rect.x, panel[i].x - 0.002);
        EXPECT_GE(fields[i].rect.maxX(), panel[i].x + valueWidth + 0.002);

        std::vector<std::string> texts;
        std::vector<double> confidences;
        // Adds an entry for every frame, even an empty one, so that `texts` and `confidences` stay
        // in step.
        for (const auto& frame : frames) {
            const auto [text, confidence] = readInside(frame, fields[i].rect);
            texts.push_back(text);
            confidences.push_back(confidence);
        }
        const auto reading = ShotReadingBuilder::reading(
            fields[i].id, fields[i].name, fields[i].unit, ShotReadingBuilder::kind(fields[i].kind),
            fields[i].rect, texts, confidences);
        EXPECT_EQ(reading.state, e.state);
        ASSERT_TRUE(reading.value);
        EXPECT_DOUBLE_EQ(*reading.value, e.value);
        EXPECT_EQ(reading.suffix, e.suffix);
        EXPECT_EQ(reading.agreedFrames, e.agreed);
        EXPECT_EQ(reading.sampledFrames, e.sampled);
        // Only the agreeing frames count: averaging in the misread's 0.4 would give (4 × 0.9 +
        // 0.4) / 5 = 0.8.
        EXPECT_NEAR(reading.confidence, 0.9, 1e-12);
        EXPECT_EQ(reading.rawString, detected[i].kind.describe(e.value));
    }
}

} // namespace
