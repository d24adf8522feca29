/*
 * Checks a coaching report's ranking of faults, the identity of a fault, and the JSON form of
 * both. The helper `fault` fills in the fields that do not matter to a case, and `titles` reduces
 * a list to something short enough to compare by eye. Ranking rests on the order of the
 * severities, which is tested on its own, so a failure there explains one in the ranking.
 */
#include "SwingModel/CoachingReport.h"

#include "DecodingFailure.h"
#include "SwingModel/JsonCoding.h"

#include <gtest/gtest.h>

using namespace SwingModel;
using SwingModelTest::expectDecodingFailure;

namespace {

using Kind = DecodingError::Kind;

// Takes the library ID last so that cases can omit it, although it is the first field of
// `CoachingFault`; the return statement puts the values back in field order.
CoachingFault fault(std::string title, CoachingSeverity severity,
                    std::optional<std::string> position = std::nullopt,
                    std::optional<std::string> libraryID = std::nullopt)
{
    return {std::move(libraryID), std::move(title), "seen", "drill", std::move(position), severity};
}

std::vector<std::string> titles(const std::vector<CoachingFault>& faults)
{
    std::vector<std::string> out;
    for (const auto& f : faults)
        out.push_back(f.title);
    return out;
}

TEST(CoachingReport, RanksMostSevereFirstKeepingGivenOrder)
{
    CoachingReport report{1,
                          "model-x",
                          "Good tempo.",
                          {fault("A", CoachingSeverity::minor), fault("B", CoachingSeverity::major),
                           fault("C", CoachingSeverity::worthWorkingOn),
                           fault("D", CoachingSeverity::major)},
                          "2026-12-12T10:00:00.000Z"};
    // B and D are both major and keep their given order, then come C and A. An unstable sort could
    // swap B and D.
    EXPECT_EQ(titles(report.ranked()), (std::vector<std::string>{"B", "D", "C", "A"}));
    // Ranking returns a new list and leaves the report's own order alone.
    EXPECT_EQ(titles(report.faults), (std::vector<std::string>{"A", "B", "C", "D"}));
    EXPECT_TRUE(CoachingReport{}.ranked().empty());
}

TEST(CoachingReport, SeverityOrderTitlesAndRawValues)
{
    EXPECT_LT(CoachingSeverity::minor, CoachingSeverity::worthWorkingOn);
    EXPECT_LT(CoachingSeverity::worthWorkingOn, CoachingSeverity::major);
    EXPECT_EQ(title(CoachingSeverity::worthWorkingOn), "Worth working on");
    EXPECT_EQ(title(CoachingSeverity::major), "Major");
    EXPECT_EQ(fromRaw<CoachingSeverity>("worthWorkingOn"), CoachingSeverity::worthWorkingOn);
    // The title "Major" is not the raw text.
    EXPECT_EQ(fromRaw<CoachingSeverity>("Major"), std::nullopt);
}

// A library ID is the identity whenever it is present, even if empty. Without one, the title and
// position are joined with nothing between them, "Sway" and "p4" giving "Swayp4", and a missing
// position adds nothing. Two faults with the same title and position therefore share an identity.
TEST(CoachingReport, FaultIdentity)
{
    struct Case {
        CoachingFault fault;
        std::string id;
    };
    const Case cases[] = {
        {fault("Early extension", CoachingSeverity::major, "p6", "early-extension"),
         "early-extension"},
        {fault("Early extension", CoachingSeverity::major, "p6", ""), ""},
        {fault("Sway", CoachingSeverity::minor, "p4"), "Swayp4"},
        {fault("Sway", CoachingSeverity::minor), "Sway"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.fault.id(), c.id);
}

TEST(CoachingReport, StoredForm)
{
    // Without a library ID or position, both keys are left out rather than written as null.
    auto bare = fault("Sway", CoachingSeverity::minor);
    EXPECT_EQ(toJson(bare), Json::parse(R"({"title":"Sway","observation":"seen","drill":"drill",
                                            "severity":"minor"})"));
    EXPECT_EQ(fromJson<CoachingFault>(toJson(bare)), bare);

    CoachingReport empty{1, "m", "s", {}, "2026-12-12T10:00:00.000Z"};
    EXPECT_EQ(toJson(empty), Json::parse(R"({"version":1,"model":"m","summary":"s","faults":[],
                                             "askedAt":"2026-12-12T10:00:00.000Z"})"));
    CoachingReport full{1,
                        "m",
                        "s",
                        {fault("Cast", CoachingSeverity::worthWorkingOn, "p5", "casting"), bare},
                        "2026-12-12T10:00:00.000Z"};
    EXPECT_EQ(fromJson<CoachingReport>(toJson(full)), full);
    // Reading also accepts null for an absent field, ignores unknown keys and keeps an empty drill
    // as it is.
    EXPECT_EQ(decodeJsonText<CoachingFault>(R"({"libraryID":null,"title":"t","observation":"o",
                                                "drill":"","position":null,"severity":"major",
                                                "extra":1})"),
              (CoachingFault{std::nullopt, "t", "o", "", std::nullopt, CoachingSeverity::major}));
}

// The drill may be empty but not missing, and a version given as the text "1" is not converted to
// a number. Likewise a report without faults needs an empty list.
TEST(CoachingReport, DecodingFailures)
{
    expectDecodingFailure<CoachingFault>(
        R"({"title":"t","observation":"o","drill":"d","severity":"Major"})",
        {Kind::dataCorrupted,
         {"severity"},
         "Cannot initialize CoachingSeverity from invalid String value Major"});
    expectDecodingFailure<CoachingFault>(
        R"({"title":"t","observation":"o","severity":"minor"})",
        {Kind::keyNotFound, {}, "No value associated with key \"drill\"."});
    expectDecodingFailure<CoachingReport>(
        R"({"version":"1","model":"m","summary":"s","faults":[],"askedAt":"a"})",
        {Kind::typeMismatch, {"version"}, "Expected to decode Int64 but found a string instead."});
    expectDecodingFailure<CoachingReport>(
        R"({"version":1,"model":"m","summary":"s","askedAt":"a"})",
        {Kind::keyNotFound, {}, "No value associated with key \"faults\"."});
}

} // namespace
