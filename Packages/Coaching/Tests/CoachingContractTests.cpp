/*
 * Checks how facts about a swing become words and numbers for coaching, how a fault's position is
 * resolved to a frame, and how decimals are written. The facts tests build a swing with the shared
 * test support, pass it with an optional session, handedness and tempo, and compare what comes
 * out. The other two tests call their function directly with small tables of input. Each test
 * builds its own data, so they can run in any order.
 */
#include "Coaching/CoachingContract.h"
#include "CoachingTestSupport.h"

#include <gtest/gtest.h>

using namespace Coaching;
using AnalysisCore::PPosition;
using AnalysisCore::PPositionName;
using SwingModel::ViewAngle;

namespace {

// Text and number are set separately, so a test can pair text with no value, as "2,4OO" does
// below.
SwingModel::ShotReading reading(const std::string& fieldID, const std::string& raw,
                                std::optional<double> value)
{
    SwingModel::ShotReading r;
    r.fieldID = fieldID;
    r.rawString = raw;
    r.value = value;
    return r;
}

// The kind is the same for every field, so the tests vary only the id, the name and the unit.
SwingModel::SimField field(const std::string& id, const std::string& name,
                           std::optional<std::string> unit)
{
    return {id, name, std::move(unit), SwingModel::SimFieldKind::decimal({1, 3}, 1), {}};
}

TEST(CoachingFacts, AnUnknownSwingHasOnlyItsFrameRate)
{
    const auto facts = CoachingContract::Facts::of(CoachingTest::swing(ViewAngle::unknown, 1, 240),
                                                   std::nullopt, std::nullopt, std::nullopt);
    // Comparing the whole struct also catches a fact that appears for an unknown swing when it
    // should stay empty.
    EXPECT_EQ(facts, (CoachingContract::Facts{
                         std::nullopt, std::nullopt, std::nullopt, std::nullopt, 240.0, {}}));
    EXPECT_FALSE(facts.viewToken);
    // A frame lasting 1001/30000 s gives about 29.97 frames per second. Integer division would
    // give 29, so this pins the floating-point result.
    EXPECT_DOUBLE_EQ(
        CoachingContract::Facts::of(CoachingTest::swing(ViewAngle::unknown, 1001, 30000),
                                    std::nullopt, std::nullopt, std::nullopt)
            .framesPerSecond,
        30000.0 / 1001.0);
}

TEST(CoachingFacts, ViewsClubHandAndTempoInWords)
{
    // The ratio deliberately disagrees with the two durations: 0.8 / 0.255 is about 3.14 and would
    // print as 3.1. The expected "3.0" therefore shows that the stored ratio is used, not one
    // worked out again.
    AnalysisCore::SwingTempo tempo;
    tempo.ratio = 3.04;
    tempo.backswingSeconds = 0.8;
    tempo.downswingSeconds = 0.255;
    const auto dtl = CoachingContract::Facts::of(
        CoachingTest::swing(ViewAngle::downTheLine, 1, 240, SwingModel::Club::sevenIron),
        std::nullopt, AnalysisCore::Handedness::left, tempo);
    EXPECT_EQ(dtl.club, "7 iron");
    EXPECT_EQ(dtl.view, "down the line, from behind the golfer");
    EXPECT_EQ(dtl.viewToken, "dtl");
    EXPECT_EQ(dtl.handedness, "left");
    EXPECT_EQ(dtl.measurements, (std::vector<CoachingContract::Measurement>{
                                    {"Tempo (backswing : downswing)", "3.0 : 1"},
                                    {"Backswing", "0.80 s"},
                                    {"Downswing", "0.26 s"}}));

    const auto faceOn =
        CoachingContract::Facts::of(CoachingTest::swing(ViewAngle::faceOn, 1, 60), std::nullopt,
                                    AnalysisCore::Handedness::right, std::nullopt);
    EXPECT_EQ(faceOn.view, "face on");
    EXPECT_EQ(faceOn.viewToken, "faceOn");
    EXPECT_EQ(faceOn.handedness, "right");
}

TEST(CoachingFacts, LaunchMonitorNumbersOfNamedFieldsWithValues)
{
    SwingModel::ShotData shot;
    // Each reading exercises one rule: "spin" has text but no value, "placeholder" has a value but
    // a field named "Field 3", and "carry" comes twice, where the first, 152.3, must win over 999.
    shot.readings = {reading("carry", "152.3", 152.3), reading("speed", "98", 98),
                     reading("spin", "2,4OO", std::nullopt), reading("placeholder", "12", 12),
                     reading("carry", "999", 999)};
    auto session = SwingModel::SessionRecord("SESSION-1", "Range", "", std::nullopt, "/v.mov",
                                             std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                             std::nullopt, "t", "t", std::nullopt);
    // Speed stands before carry here but after it in the readings, so the expected order can only
    // come from the profile. "missing" is a field without a reading.
    session.simProfile =
        SwingModel::SimProfile("GC", *SwingModel::DisplaySize::make(1920, 1080),
                               {field("speed", "Ball speed", std::nullopt),
                                field("spin", "Spin", "rpm"), field("placeholder", "Field 3", "yd"),
                                field("missing", "Apex", "ft"), field("carry", "Carry", "yd")});
    const auto facts = CoachingContract::Facts::of(
        CoachingTest::swing(ViewAngle::faceOn, 1, 60, std::nullopt, shot), session, std::nullopt,
        std::nullopt);
    // A field without a unit is written as the bare number; otherwise the unit follows after a
    // space.
    EXPECT_EQ(facts.measurements, (std::vector<CoachingContract::Measurement>{
                                      {"Ball speed", "98"}, {"Carry", "152.3 yd"}}))
        << "profile order; no value, placeholder names and missing readings left out";
}

TEST(CoachingContractFrame, FaultPositionFindsItsFrame)
{
    // Frame 0 is a real answer and must not be confused with no frame. P4 is listed twice, at 37
    // and 99, and the first entry is the one expected.
    const std::vector<PPosition> positions{
        PPosition::found(PPositionName::p1, 0), PPosition::found(PPositionName::p4, 37),
        PPosition::missing(PPositionName::p5, PPosition::Reason::notFoundInThisSwing),
        PPosition::found(PPositionName::p4, 99)};
    const auto frameOf = [&](std::optional<std::string> position,
                             const std::vector<PPosition>& list) {
        SwingModel::CoachingFault fault;
        fault.position = std::move(position);
        return CoachingContract::frame(fault, list);
    };
    // The name is matched without regard to case: "P4" and "p1" both resolve.
    EXPECT_EQ(frameOf("P4", positions), 37);
    EXPECT_EQ(frameOf("p1", positions), 0);
    EXPECT_EQ(frameOf(std::nullopt, positions), std::nullopt);
    EXPECT_EQ(frameOf("top", positions), std::nullopt);
    EXPECT_EQ(frameOf("p11", positions), std::nullopt);
    EXPECT_EQ(frameOf("p5", positions), std::nullopt) << "found nowhere in this swing";
    EXPECT_EQ(frameOf("p7", positions), std::nullopt) << "not in the list";
}

TEST(CoachingContractFixed, WritesAsPrintfWhateverTheLocale)
{
    EXPECT_EQ(CoachingContract::fixed(3.04, 1), "3.0");
    EXPECT_EQ(CoachingContract::fixed(0.25, 1), "0.2") << "an exact half goes to even, as printf";
    EXPECT_EQ(CoachingContract::fixed(2.675, 2), "2.67") << "2.675 is just below in binary";
    // The sign survives even though the digits round to zero.
    EXPECT_EQ(CoachingContract::fixed(-0.04, 1), "-0.0");
    EXPECT_EQ(CoachingContract::fixed(1234.5678, 2), "1234.57");
}

} // namespace
