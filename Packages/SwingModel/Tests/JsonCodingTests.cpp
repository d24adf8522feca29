#include "SwingModel/JsonCoding.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace SwingModel;

namespace {

struct Sample {
    std::int32_t count = 0;
    std::optional<std::string> note;
    std::vector<double> values;
    bool operator==(const Sample&) const = default;
};

} // namespace

template <> struct SwingModel::Coding<Sample> {
    static Json encode(const Sample& s)
    {
        return ObjectEncoder().field("count", s.count).optional("note", s.note).field("values", s.values).done();
    }
    static Sample decode(const Decoder& d)
    {
        return {d.decode<std::int32_t>("count"), d.decodeIfPresent<std::string>("note"),
                d.decode<std::vector<double>>("values")};
    }
};

namespace {

DecodingError decodeFailure(const char* text)
{
    try {
        decodeJsonText<Sample>(text);
    } catch (const DecodingError& e) {
        return e;
    }
    ADD_FAILURE() << "decoding succeeded: " << text;
    return DecodingError(DecodingError::Kind::dataCorrupted, {}, "");
}

TEST(JsonCoding, WritesKeysInFieldOrderAndLeavesAbsentOptionalsOut)
{
    EXPECT_EQ(encodeJsonText(Sample{3, std::nullopt, {1.5}}), R"({"count":3,"values":[1.5]})");
    EXPECT_EQ(encodeJsonText(Sample{3, "hi", {}}), R"({"count":3,"note":"hi","values":[]})");
}

TEST(JsonCoding, NullAndMissingOptionalsReadAsAbsentAndUnknownKeysAreIgnored)
{
    EXPECT_EQ(decodeJsonText<Sample>(R"({"count":1,"note":null,"values":[],"extra":true})"),
              (Sample{1, std::nullopt, {}}));
    EXPECT_EQ(decodeJsonText<Sample>(R"({"values":[2],"count":1})"), (Sample{1, std::nullopt, {2}}));
}

TEST(JsonCoding, StrictReadersFailWithTheirKindAndPath)
{
    struct Case {
        const char* text;
        DecodingError::Kind kind;
        CodingPath path;
    };
    const Case cases[] = {
        {R"({"values":[]})", DecodingError::Kind::keyNotFound, {}},
        {R"({"count":null,"values":[]})", DecodingError::Kind::valueNotFound, {"count"}},
        {R"({"count":1.0,"values":[]})", DecodingError::Kind::typeMismatch, {"count"}},
        {R"({"count":true,"values":[]})", DecodingError::Kind::typeMismatch, {"count"}},
        {R"({"count":"1","values":[]})", DecodingError::Kind::typeMismatch, {"count"}},
        {R"({"count":2147483648,"values":[]})", DecodingError::Kind::dataCorrupted, {"count"}},
        {R"({"count":1,"values":[1,false]})", DecodingError::Kind::typeMismatch, {"values", "Index 1"}},
        {R"({"count":1,"note":5,"values":[]})", DecodingError::Kind::typeMismatch, {"note"}},
        {R"([1])", DecodingError::Kind::typeMismatch, {}},
        {R"({"count":)", DecodingError::Kind::dataCorrupted, {}},
    };
    for (const auto& c : cases) {
        auto error = decodeFailure(c.text);
        EXPECT_EQ(error.kind(), c.kind) << c.text;
        EXPECT_EQ(error.codingPath(), c.path) << c.text;
    }
}

TEST(JsonCoding, KeyNotFoundNamesTheKey)
{
    EXPECT_EQ(decodeFailure(R"({"values":[]})").description(), "No value associated with key \"count\".");
}

TEST(JsonCoding, NonFiniteNumbersFailEncodingInsteadOfWritingNull)
{
    for (double bad : {std::nan(""), std::numeric_limits<double>::infinity(),
                       -std::numeric_limits<double>::infinity()})
        EXPECT_THROW(encodeJsonText(Sample{1, std::nullopt, {bad}}), EncodingError);
}

TEST(JsonCoding, Int64BoundsAreKept)
{
    auto max = std::numeric_limits<std::int64_t>::max();
    EXPECT_EQ(fromJson<std::int64_t>(toJson(max)), max);
    EXPECT_THROW(decodeJsonText<std::int64_t>("9223372036854775808"), DecodingError);
}

TEST(JsonCoding, SingleCaseObjectsNeedExactlyOneKnownKey)
{
    auto decodeCase = [](const char* text) {
        Json j = parseJsonText(text);
        return Decoder(j).singleCase({"line", "circle"}).first;
    };
    EXPECT_EQ(decodeCase(R"({"line":{}})"), "line");
    EXPECT_EQ(decodeCase(R"({"circle":{},"unknown":1})"), "circle");
    for (const char* bad : {R"({})", R"({"line":{},"circle":{}})", R"({"other":{}})"}) {
        Json j = parseJsonText(bad);
        try {
            Decoder(j).singleCase({"line", "circle"});
            ADD_FAILURE() << bad;
        } catch (const DecodingError& e) {
            EXPECT_EQ(e.kind(), DecodingError::Kind::typeMismatch);
            EXPECT_EQ(e.description(), "Invalid number of keys found, expected one.");
        }
    }
}

TEST(JsonCoding, ClosedRangesAreTwoElementArrays)
{
    ClosedRange<std::int64_t> r{3, 9};
    EXPECT_EQ(toJson(r), Json::parse("[3,9]"));
    EXPECT_EQ(fromJson<ClosedRange<std::int64_t>>(Json::parse("[3,9]")), r);
    EXPECT_THROW(fromJson<ClosedRange<std::int64_t>>(Json::parse("[3]")), DecodingError);
    EXPECT_THROW(fromJson<ClosedRange<std::int64_t>>(Json::parse("[9,3]")), DecodingError);
}

} // namespace

namespace {

TEST(JsonCoding, FormatsDoublesShortestAndWithoutLocale)
{
    struct Case {
        double value;
        std::string text;
    };
    for (const auto& c : std::vector<Case>{{0.1, "0.1"},
                                           {-0.5, "-0.5"},
                                           {2, "2"},
                                           {1e20, "1e+20"},
                                           {std::nan(""), "nan"},
                                           {-INFINITY, "-inf"}})
        EXPECT_EQ(formatDouble(c.value), c.text);
}

} // namespace
