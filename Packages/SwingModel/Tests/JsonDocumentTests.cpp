#include "CpuTimeGrowth.h"

#include "SwingModel/JsonCoding.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

using namespace SwingModel;

namespace {

// The document read back as nlohmann's own tree, an independent reader to compare with.
nlohmann::json asTree(JsonValue v)
{
    switch (v.type()) {
    case JsonType::null:
        return nullptr;
    case JsonType::boolean:
        return v.boolean();
    case JsonType::integer:
        return v.integer();
    case JsonType::unsignedInteger:
        return v.unsignedInteger();
    case JsonType::floating:
        return v.number();
    case JsonType::string:
        return std::string(v.string());
    case JsonType::array: {
        auto out = nlohmann::json::array();
        for (auto element : v)
            out.push_back(asTree(element));
        EXPECT_EQ(out.size(), v.size());
        return out;
    }
    case JsonType::object: {
        auto out = nlohmann::json::object();
        for (auto it = v.begin(); it != v.end(); ++it) {
            out[std::string(it.key())] = asTree(*it);
            // Every key is found again by lookup.
            auto found = v.find(it.key());
            EXPECT_TRUE(found && asTree(*found) == asTree(*it)) << it.key();
        }
        EXPECT_EQ(out.size(), v.size());
        return out;
    }
    }
    return {};
}

DecodingError parseFailure(std::string_view text)
{
    try {
        parseJsonText(text);
    } catch (const DecodingError& e) {
        return e;
    }
    ADD_FAILURE() << "parsed: " << text.substr(0, 80);
    return DecodingError(DecodingError::Kind::typeMismatch, {}, "");
}

std::string objectOfKeys(std::size_t count)
{
    std::string text = "{";
    for (std::size_t i = 0; i < count; ++i)
        text += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":" + std::to_string(i);
    return text + "}";
}

} // namespace

TEST(JsonDocument, HoldsWhatAnyReaderSeesInTheText)
{
    for (const char* text : {
             R"(null)",
             R"(true)",
             R"("caf\u00e9 \ud83c\udfcc \"quoted\" \\ \/ \n")",
             R"([])",
             R"({})",
             R"([0, -0, -1, 1.5, -2.5e-3, 18446744073709551615, -9223372036854775808,
                 123456789012345678901234567890])",
             R"({"b": [1, {"z": null, "a": [[], {}]}], "a": "x", "": false, "\u0000k": 1})",
             R"([{"kind": "offer"}, {"kind": "done", "paths": ["Media/A/proxy.mov", ""]}])",
         }) {
        SCOPED_TRACE(text);
        const auto document = parseJsonText(text);
        EXPECT_EQ(asTree(document.root()), nlohmann::json::parse(text));
        // A value built in memory reads the same as its text.
        const auto encoded = Json::parse(text);
        EXPECT_EQ(asTree(JsonDocument::of(encoded).root()), nlohmann::json::parse(text));
    }
    // Absent keys and lookups on values that are no objects find nothing.
    const auto document = parseJsonText(R"({"a": 1, "list": [1]})");
    EXPECT_FALSE(document.root().find("b"));
    EXPECT_FALSE(document.root().find("A"));
    EXPECT_FALSE(document.root().find("list")->find("a"));
}

// A key that appears twice is read differently by different readers (the first wins here, the
// last there), so a document that holds one means whatever its sender wants; deeper nesting than
// any document of ours is refused before it costs anything.
TEST(JsonDocument, RefusesRepeatedKeysDeepNestingAndBrokenText)
{
    const std::string deepest(JsonDocument::maximumDepth, '[');
    const std::string closing(JsonDocument::maximumDepth, ']');
    EXPECT_NO_THROW(parseJsonText(deepest + closing));

    struct Case {
        std::string text;
        std::string description;
    } cases[] = {
        {R"({"kind":"offer","kind":"done"})",
         "The given data was not valid JSON: the key \"kind\" appears twice in one object."},
        // The same key once escaped, once not.
        {R"({"payload":{"a":1,"\u0061":2}})",
         "The given data was not valid JSON: the key \"a\" appears twice in one object."},
        {"{\"" + std::string(60, 'x') + "\":1,\"" + std::string(60, 'x') + "\":2}",
         "The given data was not valid JSON: the key \"" + std::string(40, 'x') +
             "…\" appears twice in one object."},
        {"[" + deepest + closing + "]",
         "The given data was not valid JSON: it nests more than 32 levels deep."},
        {std::string(1 << 20, '['),
         "The given data was not valid JSON: it nests more than 32 levels deep."},
        {R"({"a":1} x)", "The given data was not valid JSON."},
        {R"({"a":)", "The given data was not valid JSON."},
        {"\"\xFF\"", "The given data was not valid JSON: a text is not valid UTF-8."},
        {"1e400", "The given data was not valid JSON: a number is too large."},
        {"", "The given data was not valid JSON."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 80));
        const auto error = parseFailure(c.text);
        EXPECT_EQ(error.kind(), DecodingError::Kind::dataCorrupted);
        EXPECT_EQ(error.description(), c.description);
        EXPECT_TRUE(error.codingPath().empty());
    }
    // A value the syntax allows but a document cannot hold is told with where it lies, so a
    // reader can name the field; a fault in a key leaves the path at its object.
    const struct {
        std::string text;
        std::string description;
        CodingPath path;
    } placed[] = {
        {"[1, 2, -1e400]", "a number is too large", {"Index 2"}},
        {R"({"rows":[{"a":1},{"b":[true, 1e999]}]})",
         "a number is too large",
         {"rows", "Index 1", "b", "Index 1"}},
        {"{\"a\":{\"title\":\"R\xFFnge\"}}", "a text is not valid UTF-8", {"a", "title"}},
        {"{\"a\":[[], {\"t\":\"\xED\xA0\x80\"}]}",
         "a text is not valid UTF-8",
         {"a", "Index 1", "t"}},
        {"{\"a\":{\"x\":1, \"\xFF\":2}}", "a text is not valid UTF-8", {"a"}},
        {R"({"a":{"x":1,"y":[1e400]}})", "a number is too large", {"a", "y", "Index 0"}},
    };
    for (const auto& c : placed) {
        SCOPED_TRACE(c.text);
        const auto error = parseFailure(c.text);
        EXPECT_EQ(error.kind(), DecodingError::Kind::dataCorrupted);
        EXPECT_EQ(error.description(), "The given data was not valid JSON: " + c.description + ".");
        EXPECT_EQ(error.codingPath(), c.path);
    }
    // Values built in memory obey the same depth.
    Json deep = Json::array();
    for (std::size_t i = 0; i < JsonDocument::maximumDepth; ++i)
        deep = Json::array({deep});
    EXPECT_THROW(JsonDocument::of(deep), DecodingError);
}

// Reading an object costs O(n log n) in its keys: 120,000 of them once took 18 seconds, since
// every key was inserted by a linear search. The JSON document benchmark holds the figure.
TEST(JsonDocument, LargeObjectsAreReadInLogLinearTime)
{
    const auto growth = CpuTimeGrowth::eightfold(
        objectOfKeys,
        [](const std::string& text) { decodeJsonText<std::map<std::string, std::int64_t>>(text); },
        500);
    EXPECT_LT(growth, CpuTimeGrowth::logLinearLimit);
    const auto values = decodeJsonText<std::map<std::string, std::int64_t>>(objectOfKeys(120000));
    ASSERT_EQ(values.size(), 120000u);
    EXPECT_EQ(values.at("k119999"), 119999);
}

// Whatever the text holds, the document holds a few bytes per byte of it: nine per value and
// the strings' own bytes, with no growth slack.
TEST(JsonDocument, HoldsAFewBytesPerByteOfText)
{
    const std::size_t count = 200000;
    auto repeated = [&](const std::string& open, const std::string& item,
                        const std::string& close) {
        std::string text = open;
        for (std::size_t i = 0; i < count; ++i)
            text += (i ? "," : "") + item;
        return text + close;
    };
    std::string keyed = "{";
    for (std::size_t i = 0; i < count; ++i)
        keyed += (i ? ",\"" : "\"") + std::to_string(i) + "\":0";
    keyed += "}";
    for (const auto& text :
         {repeated("[", "0", "]"), repeated("[", "[]", "]"), repeated("[", "{}", "]"),
          repeated("[", "\"\"", "]"), repeated("[", "{\"x\":0.5,\"y\":0.25}", "]"), keyed}) {
        SCOPED_TRACE(text.substr(0, 40));
        const auto document = parseJsonText(text);
        EXPECT_LE(document.bytesHeld(), 5 * text.size());
    }
}
