/*
 * Covers the stored form of shot readings and their attribution, and the questions a shot answers
 * about itself: whether it has a value and whether it is worth reading again. Two builders supply
 * the data, one for a single reading and one for a shot without source details. An attribution is
 * coded as an object whose single recognised key names the case, and several tests depend on that
 * rule. Failure cases check the exact path, which grows by one key for each nested object.
 */
#include "SwingModel/ShotData.h"

#include "DecodingFailure.h"
#include "SwingModel/JsonCoding.h"

#include <gtest/gtest.h>

using namespace SwingModel;
using SwingModelTest::expectDecodingFailure;

namespace {

using Attribution = ShotData::Attribution;
using Reason = Attribution::Reason;
using Kind = DecodingError::Kind;

// The raw text only reflects whether a value exists: -12.5 and 0 also get "151.2", and no value
// gets an empty string. Tests should not expect the text to match the number.
ShotReading reading(std::optional<double> value, ShotReading::State state)
{
    // The empty optional after the value is the suffix. The counts 3 and 4 are agreed frames, then
    // sampled frames; both are plain numbers, so their order matters.
    return {"F1",  "Ball speed",
            "mph", value ? "151.2" : "",
            value, std::nullopt,
            0.92,  3,
            4,     NormalizedRect{0.1, 0.2, 0.15, 0.05},
            state};
}

ShotData withReadings(std::vector<ShotReading> readings, Attribution attribution)
{
    // Both optional source members stay empty, leaving readings and attribution as the only inputs
    // to the queries under test.
    return {std::move(readings), std::nullopt, std::nullopt, attribution};
}

TEST(ShotData, UnattributedWritesReasonAndNoSource)
{
    // An empty readings list is still written as [], whereas the absent source members leave no
    // key behind.
    EXPECT_EQ(toJson(ShotData::unattributed(Reason::noProfile)),
              Json::parse(R"({"readings":[],"attribution":{"none":{"reason":"noProfile"}}})"));
}

TEST(ShotData, RoundTripsEveryAttributionAndOptionalReadingFields)
{
    // Between them, full and bare cover unit, value and suffix both present and absent, so each
    // round trip exercises both forms.
    auto full = reading(-12.5, ShotReading::State::disagreed);
    full.suffix = "L";
    auto bare = reading(std::nullopt, ShotReading::State::unreadable);
    bare.unit = std::nullopt;
    for (const auto& attribution :
         {Attribution::fromNextSwing(), Attribution::fromOwnTail(), Attribution::fromSource(),
          Attribution::manual(), Attribution::none(Reason::sourceUnavailable)}) {
        ShotData data{{full, bare}, "8D2B3C4E-0000-4000-8000-00000000000A", 17, attribution};
        EXPECT_EQ(fromJson<ShotData>(toJson(data)), data);
    }
    // Absent unit, value and suffix produce no keys, but the empty raw text is written because it
    // is not optional.
    EXPECT_EQ(toJson(bare), Json::parse(R"({"fieldID":"F1","fieldName":"Ball speed","rawString":"",
                 "confidence":0.92,"agreedFrames":3,"sampledFrames":4,
                 "rect":{"x":0.1,"y":0.2,"width":0.15,"height":0.05},"state":"unreadable"})"));
    // A case with nothing to carry still writes an empty object, since the key is what identifies
    // it.
    EXPECT_EQ(toJson(Attribution::manual()), Json::parse(R"({"manual":{}})"));
}

TEST(ShotData, WorthReadingAgainOnlyWithoutReadingsForAResolvableReason)
{
    struct Case {
        const char* name;
        ShotData data;
        bool worth;
    };
    // The first six rows have no readings, so the attribution decides: noSuccessor gives true,
    // gapTooLarge gives false. The last row shows that a reading without a value, combined with
    // noProfile, gives false too.
    const Case cases[] = {
        {"none, noSuccessor", ShotData::unattributed(Reason::noSuccessor), true},
        {"none, noImpactKnown", ShotData::unattributed(Reason::noImpactKnown), true},
        {"none, sourceUnavailable", ShotData::unattributed(Reason::sourceUnavailable), true},
        {"none, gapTooLarge", ShotData::unattributed(Reason::gapTooLarge), false},
        {"none, notAContact", ShotData::unattributed(Reason::notAContact), false},
        {"manual without readings", withReadings({}, Attribution::manual()), false},
        {"an unreadable reading with noProfile",
         withReadings({reading(std::nullopt, ShotReading::State::unreadable)},
                      Attribution::none(Reason::noProfile)),
         false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.data.isWorthReadingAgain(), c.worth) << c.name;
}

TEST(ShotData, HasAnyValueNeedsOneReadingWithAValue)
{
    auto unreadable = reading(std::nullopt, ShotReading::State::unreadable);
    EXPECT_FALSE(withReadings({}, Attribution::manual()).hasAnyValue());
    EXPECT_FALSE(withReadings({unreadable, unreadable}, Attribution::manual()).hasAnyValue());
    // Zero is a real value, so the check must ask whether the optional is filled, not whether the
    // number is non-zero. One such reading is enough beside an unreadable one.
    EXPECT_TRUE(
        withReadings({unreadable, reading(0, ShotReading::State::corrected)}, Attribution::manual())
            .hasAnyValue());
}

TEST(ShotData, ReadingIdentityAndEquality)
{
    auto a = reading(151.2, ShotReading::State::read);
    auto b = a;
    // A change in confidence alone makes readings unequal, although the identifier is just the
    // field ID and would stay "F1".
    b.confidence = 0.5;
    EXPECT_NE(a, b);
    EXPECT_EQ(a.id(), "F1");
}

TEST(ShotData, AttributionNeedsExactlyOneCaseKey)
{
    // Only recognised case names are counted, so "note" does not make this a second key.
    EXPECT_EQ(fromJson<Attribution>(Json::parse(R"({"fromSource":{},"note":1})")),
              Attribution::fromSource());
    EXPECT_EQ(fromJson<Attribution>(Json::parse(R"({"none":{"reason":"notSettledYet"}})")),
              Attribution::none(Reason::notSettledYet));
    // Two known keys, no keys and one unknown key all give the same error, because the recognised
    // count is 2, 0 and 0.
    for (const char* bad :
         {R"({"manual":{},"none":{"reason":"noProfile"}})", R"({})", R"({"pending":{}})"})
        expectDecodingFailure<Attribution>(
            bad, {Kind::typeMismatch, {}, "Invalid number of keys found, expected one."});
}

TEST(ShotData, DecodingFailures)
{
    const std::string rect = R"("rect":{"x":0,"y":0,"width":1,"height":1})";
    // This text stops after rect with the object still open. Each use has to append the remaining
    // keys and the closing brace.
    const std::string readingStart =
        R"({"fieldID":"F1","fieldName":"Carry","rawString":"","confidence":0,)"
        R"("agreedFrames":0,"sampledFrames":0,)" +
        rect;
    // The value is a string as required but names no known state, hence dataCorrupted and not
    // typeMismatch.
    expectDecodingFailure<ShotReading>(
        readingStart + R"(,"state":"pending"})",
        {Kind::dataCorrupted,
         {"state"},
         "Cannot initialize State from invalid String value pending"});
    // An explicit null for an optional member reads as absent instead of failing.
    EXPECT_EQ(decodeJsonText<ShotReading>(readingStart + R"(,"state":"read","value":null})").value,
              std::nullopt);
    expectDecodingFailure<ShotReading>(
        readingStart + "}", {Kind::keyNotFound, {}, "No value associated with key \"state\"."});
    expectDecodingFailure<ShotData>(R"({"readings":[],"attribution":{"none":{"reason":"bored"}}})",
                                    {Kind::dataCorrupted,
                                     {"attribution", "none", "reason"},
                                     "Cannot initialize Reason from invalid String value bored"});
    expectDecodingFailure<ShotData>(
        R"({"readings":[]})",
        {Kind::keyNotFound, {}, "No value associated with key \"attribution\"."});
    // A fractional frame is rejected, not truncated to 1.
    expectDecodingFailure<ShotData>(
        R"({"readings":[],"sourceFrame":1.5,"attribution":{"manual":{}}})",
        {Kind::typeMismatch,
         {"sourceFrame"},
         "Expected to decode Int64 but found a number instead."});
}

} // namespace
