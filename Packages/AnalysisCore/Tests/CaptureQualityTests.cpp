/*
 * Pins down how assess turns one Evidence record into a list of Finding values: which conditions
 * raise a finding, its severity, its exact wording and advice, and the order of the list. Most
 * cases start from evidence that yields an empty list and change just the fields under test, so an
 * unexpected extra finding fails a case as well. Whole findings are compared in the two table
 * tests, which makes the user-facing text part of what is checked.
 */
#include "AnalysisCore/CaptureQuality.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace AnalysisCore::CaptureQuality;
using Severity = Finding::Severity;

namespace {

/// Everything heard and tracked at 120 frames a second, with no screen looked for.
Evidence clean()
{
    // The initialisers are positional, so they depend on the member order of Evidence. The first
    // empty optional is the panel field count, and leaving it empty is what stands for a screen
    // that was not looked for.
    return {12, 12, 12, std::nullopt, std::nullopt, 1080, 120};
}

// The panel height in pixels is the fraction times the frame height, so the default of 1000 lets a
// case be read directly: 0.024 is 24 pixels.
Evidence withPanel(std::optional<std::int64_t> fields, std::optional<double> fraction,
                   std::int64_t frameHeight = 1000)
{
    // Starting from clean evidence keeps strikes, tracking and frame rate silent, which leaves the
    // panel as the sole source of findings.
    auto e = clean();
    e.panelFieldCount = fields;
    e.panelTextFraction = fraction;
    e.frameHeight = frameHeight;
    return e;
}

// Shared by three situations: no fields read, fields read without a text height, and a text height
// that is not a number.
const char* const unreadableAdvice =
    "Shoot at 1\u00d7, not the ultra-wide lens, and stand close enough that the screen fills the "
    "frame's width. Nothing about a shot can be recovered from footage where the panel is "
    "unreadable.";
// Goes with heights from 12 up to, but not including, 20 pixels.
const char* const fairPanelAdvice = "Move a little closer, or switch off the ultra-wide lens. "
                                    "Around 20 pixels is where the whole panel comes through.";
// Goes with a measured height under 12 pixels. A height that could not be measured gets the
// unreadable advice instead.
const char* const poorPanelAdvice =
    "Shoot at 1\u00d7 and closer. Under 12 pixels the digits are not in the file to recover.";
const char* const impactAdvice =
    "Record with sound, and keep the phone out of the way of the mat. A swing with no strike "
    "loses its impact marker, its tempo and its shot data together.";

// The panel is good from 20 pixels, fair from 12 and poor below that, with both limits belonging
// to the better band.
TEST(CaptureQuality, PanelFindingBands)
{
    struct Case {
        const char* name;
        Evidence evidence;
        std::vector<Finding> expected;
    };
    // An empty field count wins over the fraction, so the first case reports nothing even with 0.5
    // set. The band comes from the exact height and the text from the rounded one: 0.01199 is
    // 11.99 pixels, which prints as 12 but is poor. The cases with one field also fix the singular
    // "figure".
    const Case cases[] = {
        {"never looked for", withPanel(std::nullopt, 0.5), {}},
        {"looked for, no fields",
         withPanel(0, 0.05),
         {{Severity::poor, "The simulator's numbers could not be read at all.", unreadableAdvice}}},
        {"fields but no measure",
         withPanel(3, std::nullopt),
         {{Severity::poor, "The simulator's numbers could not be read at all.", unreadableAdvice}}},
        {"a measure that is not a number",
         withPanel(3, std::nan("")),
         {{Severity::poor, "The simulator's numbers could not be read at all.", unreadableAdvice}}},
        {"comfortable, several",
         withPanel(6, 0.024),
         {{Severity::good,
           "Read 6 figures off the simulator \u2014 the panel is 24 pixels tall here.",
           std::nullopt}}},
        {"exactly comfortable, one",
         withPanel(1, 0.02),
         {{Severity::good,
           "Read 1 figure off the simulator \u2014 the panel is 20 pixels tall here.",
           std::nullopt}}},
        // Banded on the unrounded height: 19.6 is fair, though it shows as 20.
        {"just under comfortable",
         withPanel(5, 0.0196),
         {{Severity::fair,
           "Only 5 figures could be read \u2014 the panel is 20 pixels tall, near the limit.",
           fairPanelAdvice}}},
        {"exactly readable, one",
         withPanel(1, 0.012),
         {{Severity::fair,
           "Only 1 figure could be read \u2014 the panel is 12 pixels tall, near the limit.",
           fairPanelAdvice}}},
        {"just under readable",
         withPanel(4, 0.01199),
         {{Severity::poor, "The panel is 12 pixels tall, below what can be read reliably.",
           poorPanelAdvice}}},
        {"half a pixel rounds up",
         withPanel(2, 0.0105),
         {{Severity::poor, "The panel is 11 pixels tall, below what can be read reliably.",
           poorPanelAdvice}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(assess(c.evidence), c.expected) << c.name;
}

TEST(CaptureQuality, StrikeTrackingAndFrameRateFindings)
{
    // The same advice serves both body findings, the untracked one and the one where nobody was
    // found.
    const std::string poseAdvice =
        "Keep the golfer fully in frame and the bay lit. Tracking is what the swing positions "
        "and the tempo are measured from.";
    // The finding counts the swings that lack a strike: 12 swings less 10 heard gives "2 of 12".
    auto unheard = clean();
    unheard.swingsWithImpact = 10;
    auto untracked = clean();
    untracked.posedSwings = 9;
    // Tracked, and nobody found: the body was tracked in every swing.
    auto nobody = clean();
    // Untracked swings are the total less the posed ones less those without a body. Here that is
    // 12 - 0 - 12 = 0, so just the "No body was found" finding remains.
    nobody.posedSwings = 0;
    nobody.swingsWithoutBody = 12;
    // 12 - 8 - 3 leaves 1 untracked swing, so both body findings appear, the untracked one first.
    auto someOfEach = clean();
    someOfEach.posedSwings = 8;
    someOfEach.swingsWithoutBody = 3;
    // With zero swings there must be no "0 of 0" sentence.
    auto noSwings = clean();
    noSwings.swingCount = 0;
    noSwings.swingsWithImpact = 0;
    noSwings.posedSwings = 0;
    auto ntsc = clean();
    ntsc.framesPerSecond = 59.94;
    auto hundred = clean();
    hundred.framesPerSecond = 100;
    // Below the limit of 100 yet printed as 100, which shows that the comparison uses the
    // unrounded rate.
    auto nearHundred = clean();
    nearHundred.framesPerSecond = 99.6;
    // Unlike a panel height, a frame rate that is not a number raises no finding.
    auto notANumber = clean();
    notANumber.framesPerSecond = std::nan("");

    struct Case {
        const char* name;
        Evidence evidence;
        std::vector<Finding> expected;
    };
    const Case cases[] = {
        {"nothing to report", clean(), {}},
        {"unheard strikes",
         unheard,
         {{Severity::fair, "2 of 12 swings had no strike the app could hear.", impactAdvice}}},
        {"untracked bodies",
         untracked,
         {{Severity::fair, "The body was not tracked in 3 of 12 swings.", poseAdvice}}},
        {"no body found in any tracked swing",
         nobody,
         {{Severity::fair, "No body was found in 12 of 12 swings.", poseAdvice}}},
        {"one untracked, three without a body",
         someOfEach,
         {{Severity::fair, "The body was not tracked in 1 of 12 swings.", poseAdvice},
          {Severity::fair, "No body was found in 3 of 12 swings.", poseAdvice}}},
        {"no swings", noSwings, {}},
        {"59.94 frames a second",
         ntsc,
         {{Severity::fair, "Filmed at 60 frames a second.",
           "120 is the recommended rate. At 60 the club moves too far between frames to measure "
           "club-head speed or the order segments accelerate in, and tempo carries a wider "
           "margin."}}},
        {"exactly 100", hundred, {}},
        {"not a number", notANumber, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(assess(c.evidence), c.expected) << c.name;

    // Checked apart from the table because just the headline and the identifier matter here, not
    // the advice.
    const auto nearly = assess(nearHundred);
    // An assertion rather than an expectation, since the lines below index the first element.
    ASSERT_EQ(nearly.size(), 1u);
    EXPECT_EQ(nearly[0].headline, "Filmed at 100 frames a second.");
    // The identifier is the headline itself, so two findings with equal headlines would share one.
    EXPECT_EQ(nearly[0].id(), nearly[0].headline);
}

// Findings are sorted from poor to good, and those of equal severity stay in the order strike,
// tracking, frame rate.
TEST(CaptureQuality, WorstFirstKeepingTheOrderOfEquals)
{
    auto e = withPanel(6, 0.024);
    e.swingsWithImpact = 11;
    e.framesPerSecond = 30;
    // Reduces the findings to their headlines so that the comparison is about order alone.
    auto headlines = [](const std::vector<Finding>& findings) {
        std::vector<std::string> out;
        for (const auto& f : findings)
            out.push_back(f.headline);
        return out;
    };
    // A good panel, a fair impact and a fair frame rate: impact, frame rate, panel.
    EXPECT_EQ(
        headlines(assess(e)),
        (std::vector<std::string>{
            "1 of 12 swings had no strike the app could hear.", "Filmed at 30 frames a second.",
            "Read 6 figures off the simulator \u2014 the panel is 24 pixels tall here."}));

    // Zero fields turns the panel finding from good to poor, which moves it from last place to
    // first.
    e.panelFieldCount = 0;
    // With no swing marked as lacking a body, all 12 count as untracked, adding a fair finding
    // between the strike and the frame rate.
    e.posedSwings = 0;
    EXPECT_EQ(headlines(assess(e)),
              (std::vector<std::string>{"The simulator's numbers could not be read at all.",
                                        "1 of 12 swings had no strike the app could hear.",
                                        "The body was not tracked in 12 of 12 swings.",
                                        "Filmed at 30 frames a second."}));
    // Worst first relies on this ordering, in which a worse severity compares greater.
    EXPECT_LT(Severity::good, Severity::fair);
    EXPECT_LT(Severity::fair, Severity::poor);
}

} // namespace
