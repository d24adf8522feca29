/*
 * Exercises simulator profiles: which field names count as chosen by a user, which display sizes a
 * profile fits, and how profiles, fields and field kinds are coded. The size and field builders
 * keep the tables short, while invalid authored sizes are introduced through the profile's members
 * or through JSON. Like attributions, field kinds are objects with one recognised key, and their
 * digit ranges are stored as two-element arrays.
 */
#include "SwingModel/SimProfile.h"

#include "DecodingFailure.h"
#include "SwingModel/JsonCoding.h"

#include <gtest/gtest.h>

using namespace SwingModel;
using SwingModelTest::expectDecodingFailure;

namespace {

using Kind = DecodingError::Kind;

// The result of make is dereferenced without a check, so pass only dimensions it accepts.
DisplaySize size(std::int64_t w, std::int64_t h)
{
    return *DisplaySize::make(w, h);
}

SimField field(std::string name, std::optional<std::string> unit = std::nullopt)
{
    // Each field built here has the same identifier, so tests that need distinct ones must spell
    // the field out. The kind allows one to three integer digits and one fraction digit.
    return {"0F1E2D3C-0000-4000-8000-000000000001", std::move(name), std::move(unit),
            SimFieldKind::decimal({1, 3}, 1), NormalizedRect{0.5, 0.1, 0.1, 0.04}};
}

TEST(SimField, PlaceholderNamesAndWhatCountsAsNamed)
{
    // The index starts at zero but the label at one, so index 9 becomes "Field 10".
    EXPECT_EQ(SimField::placeholderName(0), "Field 1");
    EXPECT_EQ(SimField::placeholderName(9), "Field 10");

    struct Case {
        const char* name;
        bool named;
    };
    // Leading spaces are dropped first; an empty remainder, or "Field " followed only by number
    // characters, is unnamed. "  Field 3" thus becomes "Field 3" and is unnamed, while "Field 1 "
    // keeps its trailing space and counts as named. "Field " has no number after it, so it is
    // named as well.
    const Case cases[] = {
        {"Field 3", false},
        {"  Field 3", false},
        {"", false},
        {"   ", false},
        {"Field 12", false},
        {"Field \xD9\xA3", false},     // ARABIC-INDIC DIGIT THREE
        {"Field \xE2\x85\xAB", false}, // ROMAN NUMERAL TWELVE
        {"Field \xC2\xBD", false},     // VULGAR FRACTION ONE HALF
        {"Field 3\xCC\x81", false},    // a digit carrying a combining accent is one character
        {"Field 3a", true},
        {"Field 1 ", true},
        {"field 3", true},
        {"Field3", true},
        {"Field ", true},
        {"\tField 3", true}, // only spaces are dropped
        {"Ball speed", true},
    };
    // The quotes in the failure message make leading and trailing spaces visible.
    for (const auto& c : cases)
        EXPECT_EQ(field(c.name).isNamed(), c.named) << '"' << c.name << '"';
}

TEST(SimProfile, FitsByAspectRatioOnly)
{
    struct Case {
        std::int64_t authoredW, authoredH, w, h;
        bool fits;
    };
    // Against a square profile, 201x200 has ratio 1.005 and fits, while 101x100 has 1.01 and does
    // not, which brackets the tolerance. Scaling 1920x1080 to 1280x720 keeps the ratio, but
    // turning it on its side does not. A zero authored dimension never fits in these rows.
    const Case cases[] = {
        {1920, 1080, 1280, 720, true},   {1920, 1080, 3840, 2160, true},
        {1920, 1080, 1080, 1920, false}, {100, 100, 201, 200, true},
        {100, 100, 101, 100, false},     {0, 1080, 1920, 1080, false},
        {1920, 0, 1920, 1080, false},
    };
    for (const auto& c : cases) {
        // Setting the members directly allows a zero width or height without going through size().
        SimProfile p;
        p.authoredWidth = c.authoredW;
        p.authoredHeight = c.authoredH;
        EXPECT_EQ(p.fits(size(c.w, c.h)), c.fits)
            << c.authoredW << "x" << c.authoredH << " against " << c.w << "x" << c.h;
    }
}

TEST(SimProfile, AuthoredSizeAndEmptiness)
{
    SimProfile authored("Range bay", size(1920, 1080), {field("Ball speed", "mph")});
    EXPECT_EQ(authored.authoredWidth, 1920);
    EXPECT_EQ(authored.authoredHeight, 1080);
    EXPECT_EQ(authored.authoredAgainst(), size(1920, 1080));
    EXPECT_FALSE(authored.isEmpty());

    // A stored width of 0 must load and be written back unchanged. Only the derived authored size
    // becomes absent, so code using it has to handle that.
    auto stored = decodeJsonText<SimProfile>(
        R"({"name":"Old","authoredWidth":0,"authoredHeight":1080,"fields":[]})");
    EXPECT_EQ(stored.authoredWidth, 0);
    EXPECT_EQ(stored.authoredAgainst(), std::nullopt);
    EXPECT_TRUE(stored.isEmpty());
    EXPECT_EQ(toJson(stored),
              Json::parse(R"({"name":"Old","authoredWidth":0,"authoredHeight":1080,"fields":[]})"));
}

TEST(SimProfile, CodesFieldsAndEveryKind)
{
    // Together these fields cover decimal, sided and integer kinds, with and without a unit. The
    // first two share an identifier, which the round trip preserves.
    SimProfile p("Bay 2", size(1280, 720),
                 {field("Ball speed", "mph"),
                  field("Field 2"),
                  {"ID-3", "Spin axis", std::nullopt, SimFieldKind::sided("R", "L", {1, 2}, 1),
                   NormalizedRect{0, 0, 0.1, 0.1}},
                  {"ID-4", "Spin", "rpm", SimFieldKind::integer({3, 5}), NormalizedRect{}}});
    auto json = toJson(p);
    // The range {1, 3} is written as [1,3], lower bound first.
    EXPECT_EQ(json["fields"][0],
              Json::parse(R"({"id":"0F1E2D3C-0000-4000-8000-000000000001","name":"Ball speed",
                 "unit":"mph","kind":{"decimal":{"integerDigits":[1,3],"fractionDigits":1}},
                 "rect":{"x":0.5,"y":0.1,"width":0.1,"height":0.04}})"));
    EXPECT_FALSE(json["fields"][1].contains("unit"));
    EXPECT_EQ(json["fields"][2]["kind"],
              Json::parse(R"({"sided":{"positive":"R","negative":"L","integerDigits":[1,2],
                 "fractionDigits":1}})"));
    EXPECT_EQ(json["fields"][3]["kind"], Json::parse(R"({"integer":{"digits":[3,5]}})"));
    EXPECT_EQ(fromJson<SimProfile>(json), p);
}

TEST(SimProfile, KindDecoding)
{
    EXPECT_EQ(fromJson<SimFieldKind>(Json::parse(R"({"integer":{"digits":[2,3]},"extra":{}})")),
              SimFieldKind::integer({2, 3}));
    EXPECT_NE(SimFieldKind::integer({2, 3}), SimFieldKind::integer({2, 4}));
    // Swapping the letters reverses which side is positive, so the two kinds must not compare
    // equal.
    EXPECT_NE(SimFieldKind::sided("R", "L", {1, 2}, 1), SimFieldKind::sided("L", "R", {1, 2}, 1));

    // In turn these hold two recognised keys, none at all and one unknown key. Nothing is picked
    // by default or by position.
    for (const char* bad : {R"({"decimal":{"integerDigits":[1,3],"fractionDigits":1},)"
                            R"("integer":{"digits":[1,3]}})",
                            R"({})", R"({"other":{}})"})
        expectDecodingFailure<SimFieldKind>(
            bad, {Kind::typeMismatch, {}, "Invalid number of keys found, expected one."});
    // Both bounds are valid integers, but 3 is above 1, so the pair is reported as corrupt data at
    // the digits key.
    expectDecodingFailure<SimFieldKind>(
        R"({"integer":{"digits":[3,1]}})",
        {Kind::dataCorrupted,
         {"integer", "digits"},
         "Cannot initialize ClosedRange with a lowerBound greater than upperBound, got 3...1"});
    // The negative letter has the wrong type too, yet the missing positive letter is reported, so
    // positive must be decoded first.
    expectDecodingFailure<SimFieldKind>(
        R"({"sided":{"negative":1}})",
        {Kind::keyNotFound, {"sided"}, "No value associated with key \"positive\"."});
    expectDecodingFailure<SimFieldKind>(
        R"({"decimal":{"integerDigits":[1,3]}})",
        {Kind::keyNotFound, {"decimal"}, "No value associated with key \"fractionDigits\"."});
    // Decoding starts at the field itself, so the path is just "rect", with no list name or index
    // before it.
    expectDecodingFailure<SimField>(
        R"({"id":"x","name":"n","kind":{"integer":{"digits":[1,3]}},"rect":{"x":0,"y":0,"width":1}})",
        {Kind::keyNotFound, {"rect"}, "No value associated with key \"height\"."});
}

} // namespace
