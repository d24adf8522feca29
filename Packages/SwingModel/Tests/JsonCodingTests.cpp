/*
 * Holds the JSON layer to its contract: what text a value becomes, which texts are accepted, and
 * which kind, path and message a refusal carries. Sample and its Coding specialization stand in
 * for a caller's type: encodeJsonText runs its encode, decodeJsonText its decode, and the field
 * names given there reappear in the error paths. Two helpers turn an expected exception into a
 * returned value, so that a case can check several of its properties. Integers, ranges,
 * single-case objects and number formatting are checked without Sample.
 */
#include "SwingModel/JsonCoding.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>

using namespace SwingModel;

namespace {

// Has one required integer, one optional text and one list, so that missing, null and nested
// faults can each be provoked. The field order matters, since the braced values in the tests and
// in decode fill it by position.
struct Sample {
    std::int32_t count = 0;
    std::optional<std::string> note;
    std::vector<double> values;
    bool operator==(const Sample&) const = default;
};

} // namespace

// The unnamed namespace is closed around this specialization because C++ wants it declared in a
// namespace that encloses Coding. It must also come before the first use that would instantiate
// Coding for Sample.
template <> struct SwingModel::Coding<Sample> {
    // The order of these calls is the order of the keys in the text, and optional writes no key at
    // all for an empty value.
    static Json encode(const Sample& s)
    {
        return ObjectEncoder()
            .field("count", s.count)
            .optional("note", s.note)
            .field("values", s.values)
            .done();
    }
    // Braced initializers are evaluated from left to right, so with several faults in one text the
    // first field in this order is the one reported.
    static Sample decode(const Decoder& d)
    {
        return {d.decode<std::int32_t>("count"), d.decodeIfPresent<std::string>("note"),
                d.decode<std::vector<double>>("values")};
    }
};

namespace {

// Hands the exception back for inspection. If decoding succeeds, the failure is recorded and a
// placeholder returned, because FAIL cannot be used in a function that returns a value.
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
    // Json compares key order too: the same members in another order are unequal, so tests that
    // compare Json values also pin the order.
    EXPECT_NE(toJson(Sample{3, "hi", {}}), Json::parse(R"({"note":"hi","count":3,"values":[]})"));
}

TEST(JsonCoding, NullAndMissingOptionalsReadAsAbsentAndUnknownKeysAreIgnored)
{
    // A null note and a missing one both read as absent, and the extra key causes no error.
    EXPECT_EQ(decodeJsonText<Sample>(R"({"count":1,"note":null,"values":[],"extra":true})"),
              (Sample{1, std::nullopt, {}}));
    EXPECT_EQ(decodeJsonText<Sample>(R"({"values":[2],"count":1})"),
              (Sample{1, std::nullopt, {2}}));
}

TEST(JsonCoding, StrictReadersFailWithTheirKindAndPath)
{
    // The path is where the fault lies, from the outermost key inwards, with list elements written
    // as "Index n" counted from zero.
    struct Case {
        const char* text;
        DecodingError::Kind kind;
        CodingPath path;
    };
    // A missing key has the path of its object, here empty, while a null has the path of the field
    // itself. 1.0 is refused for an integer although it is whole, and 2147483648 is one above the
    // 32-bit maximum, so its type is right but its value corrupt. Being optional does not excuse a
    // wrong type, as the note of 5 shows.
    const Case cases[] = {
        {R"({"values":[]})", DecodingError::Kind::keyNotFound, {}},
        {R"({"count":null,"values":[]})", DecodingError::Kind::valueNotFound, {"count"}},
        {R"({"count":1.0,"values":[]})", DecodingError::Kind::typeMismatch, {"count"}},
        {R"({"count":true,"values":[]})", DecodingError::Kind::typeMismatch, {"count"}},
        {R"({"count":"1","values":[]})", DecodingError::Kind::typeMismatch, {"count"}},
        {R"({"count":2147483648,"values":[]})", DecodingError::Kind::dataCorrupted, {"count"}},
        {R"({"count":1,"values":[1,false]})",
         DecodingError::Kind::typeMismatch,
         {"values", "Index 1"}},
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
    // The path of a missing key stops at the object, so only the description tells which key it
    // was.
    EXPECT_EQ(decodeFailure(R"({"values":[]})").description(),
              "No value associated with key \"count\".");
}

// The counterpart of decodeFailure for writing; it takes any encodable value, so that bare numbers
// and maps can be tried as well as Sample.
EncodingError encodingFailure(const auto& value)
{
    try {
        encodeJsonText(value);
    } catch (const EncodingError& e) {
        return e;
    }
    ADD_FAILURE() << "encoding succeeded";
    return EncodingError(EncodingError::Kind::invalidText, {}, "");
}

TEST(JsonCoding, NonFiniteNumbersFailEncodingInsteadOfWritingNull)
{
    for (double bad : {std::nan(""), std::numeric_limits<double>::infinity(),
                       -std::numeric_limits<double>::infinity()}) {
        // The sound 0.5 comes first so that the expected index is 1, which a path that always said
        // 0 would miss.
        const auto error = encodingFailure(Sample{1, std::nullopt, {0.5, bad}});
        EXPECT_EQ(error.kind(), EncodingError::Kind::invalidNumber);
        // Where it lies, so that a caller can name the field.
        EXPECT_EQ(error.codingPath(), (CodingPath{"values", "Index 1"}));
    }
    // A bare number fails as well. The message is wrapped in a string because EXPECT_EQ on two C
    // strings would compare their addresses.
    EXPECT_EQ(std::string(encodingFailure(std::numeric_limits<double>::infinity()).what()),
              "Unable to encode Double.inf directly in JSON.");
}

TEST(JsonCoding, TextThatIsNotUtf8FailsEncodingWithTheCodingError)
{
    // File names on Linux are bytes; one that is not UTF-8 has no JSON form. Callers handle
    // EncodingError, so the writer's own exception must not escape in its place.
    for (const std::string& bad : {std::string("clip\xFF.mov"), std::string("\xC3"),
                                   std::string("caf\xC3\xA9\xED\xA0\x80")}) {
        // The three texts break UTF-8 in different ways: 0xFF can never occur in it, 0xC3 lacks
        // the byte that must follow, and ED A0 80 encodes a surrogate, after a valid é that must
        // not hide it.
        const auto error = encodingFailure(Sample{1, bad, {}});
        EXPECT_EQ(error.kind(), EncodingError::Kind::invalidText);
        EXPECT_EQ(error.codingPath(), (CodingPath{"note"}));
        // Map keys become text in the document too, so a bad key has to raise the same exception
        // as a bad value.
        EXPECT_THROW(encodeJsonText(std::map<std::string, int>{{bad, 1}}), EncodingError);
        // Inside a map the path starts with the entry's key and goes on into the value.
        const auto inMap = encodingFailure(std::map<std::string, Sample>{{"k", {1, bad, {}}}});
        EXPECT_EQ(inMap.codingPath(), (CodingPath{"k", "note"}));
    }
    // Valid text of two and four bytes per character must pass. Both sides are compared after
    // parsing, so it does not matter whether the writer escapes such characters.
    EXPECT_EQ(Json::parse(encodeJsonText(Sample{1, "caf\xC3\xA9 \xF0\x9F\x8F\x8C", {}})),
              Json::parse(R"({"count":1,"note":"caf\u00e9 \ud83c\udfcc","values":[]})"));
}

TEST(JsonCoding, Int64BoundsAreKept)
{
    auto max = std::numeric_limits<std::int64_t>::max();
    auto min = std::numeric_limits<std::int64_t>::min();
    EXPECT_EQ(fromJson<std::int64_t>(toJson(max)), max);
    // The digits of the minimum are one more than the maximum, so a reader that took them as a
    // positive 64-bit number before applying the sign would refuse this text.
    EXPECT_EQ(decodeJsonText<std::int64_t>("-9223372036854775808"), min);
}

TEST(JsonCoding, IntegersBeyondTheFieldAreCorruptNotMismatched)
{
    // However far out of range an integer lies, it is the same fault: a JSON integer that does
    // not fit the field. A fraction is a different one: not an integer at all.
    struct Case {
        const char* text;
        DecodingError::Kind kind;
        std::string description;
    };
    // 1e30 counts as too large, while 3.0 and -1e2 are mismatches although their values are whole
    // and would fit: within the range, the way a number is written decides. The first text still
    // fits an unsigned 64-bit integer, so its digits are shown exactly.
    const Case cases[] = {
        {"9223372036854775808", DecodingError::Kind::dataCorrupted,
         "Parsed JSON number <9223372036854775808> does not fit in Int64."},
        // Integers beyond 64 bits are only known approximately, so they are shown in
        // scientific form (never as a number that would fit).
        {"-9223372036854775809", DecodingError::Kind::dataCorrupted,
         "Parsed JSON number <-9.223372036854776e+18> does not fit in Int64."},
        {"123456789012345678901234567890", DecodingError::Kind::dataCorrupted,
         "Parsed JSON number <1.2345678901234568e+29> does not fit in Int64."},
        {"1e30", DecodingError::Kind::dataCorrupted,
         "Parsed JSON number <1e+30> does not fit in Int64."},
        {"2.5", DecodingError::Kind::typeMismatch,
         "Expected to decode Int64 but found a number instead."},
        {"3.0", DecodingError::Kind::typeMismatch,
         "Expected to decode Int64 but found a number instead."},
        {"-1e2", DecodingError::Kind::typeMismatch,
         "Expected to decode Int64 but found a number instead."},
    };
    for (const auto& c : cases) {
        try {
            decodeJsonText<std::int64_t>(c.text);
            ADD_FAILURE() << "decoding succeeded: " << c.text;
        } catch (const DecodingError& e) {
            EXPECT_EQ(e.kind(), c.kind) << c.text;
            EXPECT_EQ(e.description(), c.description) << c.text;
        }
    }
}

TEST(JsonCoding, SingleCaseObjectsNeedExactlyOneKnownKey)
{
    // Returns only the name of the case found; singleCase is given the known names and picks the
    // one the object holds.
    auto decodeCase = [](const char* text) {
        const auto document = parseJsonText(text);
        return Decoder(document.root()).singleCase({"line", "circle"}).first;
    };
    EXPECT_EQ(decodeCase(R"({"line":{}})"), "line");
    // Unknown keys are not counted, so an extra one beside a known case does no harm.
    EXPECT_EQ(decodeCase(R"({"circle":{},"unknown":1})"), "circle");
    // No key, two known keys and one unknown key are the same fault with the same message, since
    // the number of known keys is what counts.
    for (const char* bad : {R"({})", R"({"line":{},"circle":{}})", R"({"other":{}})"}) {
        const auto document = parseJsonText(bad);
        try {
            Decoder(document.root()).singleCase({"line", "circle"});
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
    // Both bounds belong to the range, so equal bounds are valid and hold one value.
    EXPECT_EQ(fromJson<ClosedRange<std::int64_t>>(Json::parse("[4,4]")),
              (ClosedRange<std::int64_t>{4, 4}));
    // Exactly two elements are needed; a third is refused, not ignored.
    EXPECT_THROW(fromJson<ClosedRange<std::int64_t>>(Json::parse("[3]")), DecodingError);
    EXPECT_THROW(fromJson<ClosedRange<std::int64_t>>(Json::parse("[3,4,5]")), DecodingError);
    try {
        fromJson<ClosedRange<std::int64_t>>(Json::parse("[9,3]"));
        ADD_FAILURE() << "a range whose lower bound is above its upper bound decoded";
    } catch (const DecodingError& e) {
        // The fixed text is followed by the offending bounds.
        EXPECT_EQ(e.kind(), DecodingError::Kind::dataCorrupted);
        EXPECT_EQ(
            e.description(),
            "Cannot initialize ClosedRange with a lowerBound greater than upperBound, got 9...3");
    }
}

} // namespace

namespace {

TEST(JsonCoding, FormatsDoublesShortestAndWithoutLocale)
{
    struct Case {
        double value;
        std::string text;
    };
    // The shortest text that reads back as the same double is wanted, so 0.1 stays "0.1" and a
    // whole 2 has no decimal point. NaN and infinity come out as words, which JSON does not allow,
    // so this output cannot go into a document unchecked.
    for (const auto& c : std::vector<Case>{{0.1, "0.1"},
                                           {-0.5, "-0.5"},
                                           {2, "2"},
                                           {1e20, "1e+20"},
                                           {std::nan(""), "nan"},
                                           {-INFINITY, "-inf"}})
        EXPECT_EQ(formatDouble(c.value), c.text);
}

} // namespace
