/*
 * Checks how drawings are validated, bound to frames, and written to and read from JSON, one at a
 * time and as a document. Most inputs start from `make`, which builds a plain annotation, and are
 * altered through `with`; tables of cases then pair each input with the exact result or error
 * wanted. Validation and coding are tested as separate steps: reading accepts a drawing that
 * `validate` refuses, so code that reads a document has to call `validate` itself if it relies on
 * those rules. Failed decodings go through `expectDecodingFailure`, which compares kind, path and
 * description.
 */
#include "DecodingFailure.h"
#include "SwingModel/Annotation.h"
#include "SwingModel/AnnotationDocument.h"
#include "SwingModel/JsonCoding.h"
#include "SwingModel/SwingModel.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace SwingModel;
using SwingModelTest::expectDecodingFailure;
using K = Annotation::Kind;
using B = Annotation::Binding;
using E = Annotation::ValidationError;

namespace {

// Builds an annotation bound to all frames, with no anchor, text or source frame. The x positions
// cycle through 0 to 0.9 and y stays at 0.5, so even 4096 points stay inside the picture and only
// the count can be at fault. A pinned still made this way still lacks its source frame, so it
// fails validation until one is set.
Annotation make(K kind, std::size_t pointCount, double opacity = 1.0)
{
    Annotation a{"ID",     kind,         {},           Annotation::Style::defaultStyle(),
                 B::all(), std::nullopt, std::nullopt, std::nullopt,
                 opacity};
    for (std::size_t i = 0; i < pointCount; ++i)
        a.points.push_back({0.1 * static_cast<double>(i % 10), 0.5});
    return a;
}

// Takes the annotation by value and changes that copy, so a table row can state its one difference
// inside an expression and the caller's annotation keeps its values.
template <class F> Annotation with(Annotation a, F change)
{
    change(a);
    return a;
}

// Turns the thrown error into a value the tables can compare, with nothing meaning valid. Only `E`
// is caught: an exception of another type escapes and fails the test instead of passing for a
// validation error.
std::optional<E> validationError(const Annotation& a)
{
    try {
        a.validate();
    } catch (const E& e) {
        return e;
    }
    return std::nullopt;
}

// Fixes the order of the kinds as well as their texts and point counts, since rows are matched to
// `allCases` by position. A new kind needs a row at the same place.
TEST(AnnotationKind, RawValuesAndPointCounts)
{
    struct Case {
        K kind;
        std::string raw;
        ClosedRange<std::int64_t> points;
    };
    const std::vector<Case> cases = {
        {K::line, "line", {2, 2}},
        {K::angle, "angle", {3, 3}},
        {K::circle, "circle", {2, 2}},
        {K::rect, "rect", {2, 2}},
        {K::freehand, "freehand", {2, 4096}},
        {K::text, "text", {1, 1}},
        {K::planeLine, "planeLine", {2, 2}},
        {K::guide, "guide", {1, 1}},
        {K::pinnedStill, "pinnedStill", {0, 0}},
    };
    // A fatal check, because the loop below indexes both lists by the same number and would run
    // past the end of a shorter one.
    ASSERT_EQ(allCases<K>().size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        EXPECT_EQ(allCases<K>()[i], c.kind);
        EXPECT_EQ(rawValue(c.kind), c.raw);
        EXPECT_EQ(fromRaw<K>(c.raw), c.kind);
        EXPECT_EQ(requiredPointCount(c.kind), c.points) << c.raw;
    }
    // Raw texts match exactly: a capital letter or a longer name gives nothing rather than the
    // nearest kind.
    EXPECT_EQ(fromRaw<K>("Line"), std::nullopt);
    EXPECT_EQ(fromRaw<K>("rectangle"), std::nullopt);
}

// The order of checks is point count, source frame, opacity, anchor, frame range, then reach of
// the points. For each neighbouring pair one row has both faults and expects the earlier one: the
// line with 3 points and opacity 1.5 reports its count, and the anchor 9 with range 6 to 5 reports
// its anchor. Moving a check in `validate` therefore changes which error these rows see.
TEST(Annotation, ValidationReportsTheFirstFailingCheck)
{
    // Anchor indexes count from 0, so on this line of two points 0 and 1 are valid, while 2 and -1
    // are not.
    auto anchored = [](std::int64_t index) {
        return with(make(K::line, 2), [=](Annotation& a) { a.anchor = {{index, "leftWrist"}}; });
    };
    auto bound = [](B binding) {
        return with(make(K::line, 2), [&](Annotation& a) { a.binding = binding; });
    };
    // The source frame is a parameter here because a pinned still is the kind that must have one;
    // a line passes with or without it.
    auto still = [](std::size_t points, std::optional<std::int64_t> source, double opacity) {
        return with(make(K::pinnedStill, points, opacity),
                    [=](Annotation& a) { a.sourceFrame = source; });
    };
    struct Case {
        std::string name;
        Annotation annotation;
        std::optional<E::Case> error; // nothing: valid
        // Left empty, the message is not compared and only the error value counts.
        std::string description = {};
    };
    const std::vector<Case> cases = {
        {"freehand of 1", make(K::freehand, 1), E::WrongPointCount{K::freehand, {2, 4096}, 1},
         "This freehand stroke needs 2 to 4096 points but has 1."},
        {"freehand of 4096", make(K::freehand, 4096), std::nullopt},
        {"freehand of 4097", make(K::freehand, 4097),
         E::WrongPointCount{K::freehand, {2, 4096}, 4097}},
        {"angle of 2", make(K::angle, 2), E::WrongPointCount{K::angle, {3, 3}, 2},
         "This angle needs 3 points but has 2."},
        {"text of 2", make(K::text, 2), E::WrongPointCount{K::text, {1, 1}, 2},
         "This text label needs 1 point but has 2."},
        {"guide of 2", make(K::guide, 2), E::WrongPointCount{K::guide, {1, 1}, 2}},
        {"line of 0", make(K::line, 0), E::WrongPointCount{K::line, {2, 2}, 0}},
        {"still with a point and no source", still(1, std::nullopt, 0.4),
         E::WrongPointCount{K::pinnedStill, {0, 0}, 1},
         "This pinned still needs no points but has 1."},
        {"still without source", still(0, std::nullopt, 0.4), E::MissingSourceFrame{},
         "A pinned still does not say which frame it shows."},
        {"still with source", still(0, 12, 0.4), std::nullopt},
        {"still without source and bad opacity", still(0, std::nullopt, 3),
         E::MissingSourceFrame{}},
        {"line with a source frame",
         with(make(K::line, 2), [](Annotation& a) { a.sourceFrame = 3; }), std::nullopt},
        {"opacity 0", make(K::line, 2, 0.0), std::nullopt},
        {"opacity 1", make(K::line, 2, 1.0), std::nullopt},
        {"opacity -0.5", make(K::line, 2, -0.5), E::OpacityOutOfRange{-0.5},
         "A drawing's opacity must lie between 0 and 1, not -0.5."},
        {"opacity 1.5", make(K::line, 2, 1.5), E::OpacityOutOfRange{1.5}},
        {"wrong points and bad opacity", make(K::line, 3, 1.5),
         E::WrongPointCount{K::line, {2, 2}, 3}},
        {"anchor 2 of 2", anchored(2), E::AnchorIndexOutOfRange{2, 2},
         "A drawing's anchor names point 2 but the drawing has 2 points."},
        {"anchor -1", anchored(-1), E::AnchorIndexOutOfRange{-1, 2}},
        {"anchor 1", anchored(1), std::nullopt},
        {"anchored still",
         with(still(0, 1, 1),
              [](Annotation& a) {
                  // With source frame 1 and opacity 1 the earlier checks pass. A still has no
                  // points, so even index 0 is out of range.
                  a.anchor = {{0, "x"}};
              }),
         E::AnchorIndexOutOfRange{0, 0}},
        {"bad opacity before bad anchor", with(anchored(5), [](Annotation& a) { a.opacity = 2; }),
         E::OpacityOutOfRange{2}},
        {"range 5 to 5", bound(B::range(5, 5)), std::nullopt},
        {"range 6 to 5", bound(B::range(6, 5)), E::InvalidRange{6, 5},
         "A drawing's frame range ends before it starts (6 to 5)."},
        {"bad anchor before bad range",
         with(bound(B::range(6, 5)),
              [](Annotation& a) {
                  a.anchor = {{9, "x"}};
              }),
         E::AnchorIndexOutOfRange{9, 2}},
        {"negative single frame", bound(B::single(-3)), std::nullopt},
        {"points at the edges of reach",
         with(make(K::line, 2),
              [](Annotation& a) {
                  // The limits themselves are allowed: each coordinate sits exactly on
                  // `-farthestPosition` or `1 + farthestPosition`, the same distance beyond either
                  // edge of the 0 to 1 picture.
                  a.points = {{-farthestPosition, 1 + farthestPosition},
                              {1 + farthestPosition, -farthestPosition}};
              }),
         std::nullopt},
        {"a point just past reach",
         with(make(K::freehand, 3), [](Annotation& a) { a.points[2].y = 1025.001; }),
         E::PointOutOfReach{K::freehand, 2},
         "This freehand stroke has a point too far outside the picture."},
        {"a point at -1e308",
         with(make(K::angle, 3), [](Annotation& a) { a.points[0].x = -1e308; }),
         E::PointOutOfReach{K::angle, 0}},
        {"a point of NaN",
         with(make(K::text, 1), [](Annotation& a) { a.points[0].x = std::nan(""); }),
         E::PointOutOfReach{K::text, 0}},
        {"bad range before a point out of reach",
         with(bound(B::range(6, 5)), [](Annotation& a) { a.points[0].x = 1e9; }),
         E::InvalidRange{6, 5}},
        {"empty id, odd colour and text",
         with(make(K::text, 1),
              [](Annotation& a) {
                  // Validation leaves these fields alone: an empty id, a colour that is not in
                  // hexadecimal form and a negative width all pass.
                  a.id = "";
                  a.style.color = "yellow";
                  a.style.width = -1;
              }),
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto error = validationError(c.annotation);
        // Fatal, so that past this line both sides hold an error or neither does, and the
        // dereferences below are valid.
        ASSERT_EQ(error.has_value(), c.error.has_value());
        if (!error)
            continue;
        EXPECT_EQ(error->error(), *c.error);
        if (!c.description.empty()) {
            EXPECT_STREQ(error->what(), c.description.c_str());
        }
    }

    // NaN is unequal even to itself, so this case cannot be compared by value like the rows above;
    // the error's type and its number are checked separately. It also guards the form of the
    // opacity check: testing only for below 0 or above 1 would let NaN through, as both
    // comparisons are false.
    auto nan = validationError(make(K::line, 2, std::nan("")));
    ASSERT_TRUE(nan);
    ASSERT_TRUE(std::holds_alternative<E::OpacityOutOfRange>(nan->error()));
    EXPECT_TRUE(std::isnan(std::get<E::OpacityOutOfRange>(nan->error()).opacity));
}

// An empty document is valid. In the other one the second and third drawings are both faulty, an
// angle of 2 points and a line with opacity 7, and the error must be the angle's because it comes
// first.
TEST(AnnotationDocument, ValidatesInListOrder)
{
    EXPECT_NO_THROW((AnnotationDocument{SchemaVersion::current, {}}.validate()));
    AnnotationDocument doc{SchemaVersion::current,
                           {make(K::line, 2), make(K::angle, 2), make(K::line, 2, 7)}};
    // Both returns spell out `std::optional<E>` because a lambda's return type is deduced and has
    // to be the same at each return.
    auto error = [&] {
        try {
            doc.validate();
        } catch (const E& e) {
            return std::optional<E>(e);
        }
        return std::optional<E>();
    }();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->error(), E::Case(E::WrongPointCount{K::angle, {3, 3}, 2}));
}

// Ranges include both ends: 2 to 4 covers 2 and 4, and 5 to 5 covers just 5. A reversed range such
// as 6 to 5 covers neither of its ends, so an invalid binding hides its drawing instead of
// failing. A binding to all frames has no lower limit and covers -1 as well.
TEST(AnnotationBinding, CoversFramesAndSelectsVisibleAnnotations)
{
    struct Case {
        B binding;
        std::int64_t frame;
        bool covered;
    };
    for (const auto& c : std::vector<Case>{{B::all(), -1, true},
                                           {B::all(), 1000000, true},
                                           {B::single(3), 3, true},
                                           {B::single(3), 4, false},
                                           {B::range(5, 5), 5, true},
                                           {B::range(5, 5), 4, false},
                                           {B::range(5, 5), 6, false},
                                           {B::range(2, 4), 2, true},
                                           {B::range(2, 4), 4, true},
                                           {B::range(6, 5), 5, false},
                                           {B::range(6, 5), 6, false}})
        EXPECT_EQ(c.binding.covers(c.frame), c.covered)
            << toJson(c.binding).dump() << " at " << c.frame;

    auto bound = [](std::string id, B binding) {
        return with(make(K::line, 2), [&](Annotation& a) {
            a.id = id;
            a.binding = binding;
        });
    };
    // At frame 3 all three bindings apply, and the result must keep the document's order. At frame
    // 5 the single frame 3 and the range 2 to 4 drop out, leaving only "a".
    AnnotationDocument doc{
        1, {bound("a", B::all()), bound("s", B::single(3)), bound("r", B::range(2, 4))}};
    EXPECT_EQ(doc.visible(3), doc.annotations);
    EXPECT_EQ(doc.visible(5), std::vector<Annotation>{doc.annotations[0]});
}

// `full` sets every optional field, including the dash inside the style, and `plain` sets none, so
// the two show both forms of each. An absent optional has no key at all in the output; it is not
// written as null.
TEST(AnnotationDocument, CodesEveryFieldInOrderAndLeavesAbsentOptionalsOut)
{
    Annotation full{"5B1E7C2A-0000-4000-8000-000000000001",
                    K::text,
                    {{0.25, 0.75}},
                    {"#FF0000FF", 3.5, std::vector<double>{4, 2}},
                    B::range(2, 9),
                    Annotation::Anchor{0, "leftWrist"},
                    "Label",
                    7,
                    0.5};
    Annotation plain = make(K::line, 2);
    plain.points = {{0, 0}, {1, 1}};
    AnnotationDocument doc{SchemaVersion::current, {full, plain}};

    // A binding is an object with one key that names its case and holds that case's values, so
    // even `all`, which has none, carries an empty object.
    const Json expected = Json::parse(R"({
        "schemaVersion": 1,
        "annotations": [
            {"id": "5B1E7C2A-0000-4000-8000-000000000001", "kind": "text",
             "points": [{"x": 0.25, "y": 0.75}],
             "style": {"color": "#FF0000FF", "width": 3.5, "dash": [4.0, 2.0]},
             "binding": {"range": {"from": 2, "to": 9}},
             "anchor": {"pointIndex": 0, "landmark": "leftWrist"},
             "text": "Label", "sourceFrame": 7, "opacity": 0.5},
            {"id": "ID", "kind": "line", "points": [{"x": 0, "y": 0}, {"x": 1, "y": 1}],
             "style": {"color": "#FFD400FF", "width": 2.0},
             "binding": {"all": {}}, "opacity": 1.0}
        ]})");
    EXPECT_EQ(toJson(doc), expected);
    EXPECT_EQ(fromJson<AnnotationDocument>(expected), doc);
    EXPECT_EQ(toJson(B::single(4)), Json::parse(R"({"single": {"frame": 4}})"));
    // Goes through text as well, where the checks above compare JSON values; a number that lost
    // precision in writing would show up here.
    EXPECT_EQ(decodeJsonText<AnnotationDocument>(encodeJsonText(doc)), doc);
    // A list differs from an optional: when empty it is still written, as the key is required on
    // reading.
    EXPECT_EQ(toJson(AnnotationDocument{SchemaVersion::current, {}}),
              Json::parse(R"({"schemaVersion": 1, "annotations": []})"));
}

// Null counts as absent for the dash, anchor, text and source frame, and unknown keys are skipped.
// In the binding, "later" is not a known case, so it does not count towards the one key allowed;
// two known cases together are refused, as the decoding failures below show.
TEST(AnnotationDocument, ReadsLeniently)
{
    const std::string style = R"("style": {"color": "#FFD400FF", "width": 2, "dash": null})";
    auto annotation = decodeJsonText<Annotation>(
        R"({"id": "A", "kind": "guide", "points": [{"x": 0.5, "y": 0}], )" + style +
        R"(, "binding": {"single": {"frame": 3}, "later": {"frame": 4}}, "anchor": null,
            "text": null, "sourceFrame": null, "opacity": 1, "unknown": [1, 2]})");
    EXPECT_EQ(annotation.style, Annotation::Style::defaultStyle());
    EXPECT_EQ(annotation.binding, B::single(3));
    EXPECT_EQ(annotation.anchor, std::nullopt);
    EXPECT_EQ(annotation.text, std::nullopt);
    EXPECT_EQ(annotation.sourceFrame, std::nullopt);

    // What the object under "all" contains is ignored.
    EXPECT_EQ(decodeJsonText<B>(R"({"all": {"frame": 3}})"), B::all());

    // Reading does not validate, and no schema version is refused.
    auto doc = decodeJsonText<AnnotationDocument>(
        R"({"schemaVersion": 2, "annotations": [{"id": "", "kind": "pinnedStill",
            "points": [{"x": 0, "y": 0}], )" +
        style + R"(, "binding": {"range": {"from": 9, "to": 1}}, "opacity": 4}]})");
    EXPECT_EQ(doc.schemaVersion, 2);
    // The still just read has a point it may not have, no source frame, opacity 4 and a reversed
    // range, yet decoding kept it all; only this call refuses it.
    EXPECT_THROW(doc.validate(), E);
}

// The path in a failure depends on its kind. For a missing key it leads to the object that lacks
// the key, so a range without "to" gives {"range"}; for a wrong type or value it leads to the
// value itself, such as {"single", "frame"}.
TEST(AnnotationDocument, DecodingFailures)
{
    using Kind = DecodingError::Kind;
    // The same report serves for no key, only an unknown key, and two or three known ones, because
    // only known keys are counted.
    const std::string keys = "Invalid number of keys found, expected one.";
    struct BindingCase {
        std::string text;
        SwingModelTest::ExpectedFailure want;
    };
    for (const auto& c : std::vector<BindingCase>{
             {R"({})", {Kind::typeMismatch, {}, keys}},
             {R"({"other": {}})", {Kind::typeMismatch, {}, keys}},
             {R"({"all": {}, "single": {"frame": 1}})", {Kind::typeMismatch, {}, keys}},
             {R"({"all": {}, "single": {"frame": 1}, "range": {"from": 1, "to": 2}})",
              {Kind::typeMismatch, {}, keys}},
             {R"({"range": {"from": 1}})",
              {Kind::keyNotFound, {"range"}, "No value associated with key \"to\"."}},
             // Several faults: the first in field order is the one reported.
             {R"({"range": {}})",
              {Kind::keyNotFound, {"range"}, "No value associated with key \"from\"."}},
             {R"({"single": {"frame": 1.5}})",
              {Kind::typeMismatch,
               {"single", "frame"},
               "Expected to decode Int64 but found a number instead."}},
             {R"({"all": true})",
              {Kind::typeMismatch,
               {"all"},
               "Expected to decode a dictionary but found a boolean instead."}},
             {R"({"single": 3})",
              {Kind::typeMismatch,
               {"single"},
               "Expected to decode a dictionary but found a number instead."}},
         })
        expectDecodingFailure<B>(c.text, c.want);

    // Ends before the closing brace and lacks "kind" and "opacity", so each case below completes
    // the object with its own keys and its own fault.
    const std::string head =
        R"({"id": "A", "points": [], "style": {"color": "#FFD400FF", "width": 2},
                                 "binding": {"all": {}})";
    expectDecodingFailure<Annotation>(
        head + R"(, "kind": "line"})",
        {Kind::keyNotFound, {}, "No value associated with key \"opacity\"."});
    expectDecodingFailure<Annotation>(
        head + R"(, "kind": "square", "opacity": 1})",
        {Kind::dataCorrupted, {"kind"}, "Cannot initialize Kind from invalid String value square"});
    expectDecodingFailure<Annotation>(
        head + R"(, "kind": "line", "opacity": "1"})",
        {Kind::typeMismatch, {"opacity"}, "Expected to decode Double but found a string instead."});
    expectDecodingFailure<Annotation>(
        head + R"(, "kind": "line", "opacity": 1, "anchor": {"pointIndex": 0}})",
        {Kind::keyNotFound, {"anchor"}, "No value associated with key \"landmark\"."});
    // Written out in full because `head` already has a binding, and a second one would be reported
    // as a duplicate key instead. List positions appear in the path as "Index 0".
    expectDecodingFailure<AnnotationDocument>(
        R"({"schemaVersion": 1, "annotations": [{"id": "A", "points": [],
            "style": {"color": "#FFD400FF", "width": 2}, "kind": "line", "opacity": 1,
            "binding": {}}]})",
        {Kind::typeMismatch, {"annotations", "Index 0", "binding"}, keys});
    // A key given twice means whatever its reader makes of it, so it is refused outright.
    expectDecodingFailure<AnnotationDocument>(
        R"({"schemaVersion": 1, "annotations": [)" + head + R"(, "kind": "line", "opacity": 1,
            "binding": {}}]})",
        {Kind::dataCorrupted,
         {},
         "The given data was not valid JSON: the key \"binding\" appears twice in one object."});
    expectDecodingFailure<AnnotationDocument>(
        R"({"schemaVersion": 1})",
        {Kind::keyNotFound, {}, "No value associated with key \"annotations\"."});
}

// JSON has no notation for NaN or infinity, so encoding must throw rather than write text that
// cannot be read back. The four changes reach a point, the style's width, an entry of its dash and
// the opacity, which shows that nested numbers are covered too.
TEST(AnnotationDocument, EncodingRefusesNonFiniteNumbers)
{
    for (auto change :
         std::vector<void (*)(Annotation&)>{[](Annotation& a) { a.points[0].x = std::nan(""); },
                                            [](Annotation& a) { a.style.width = INFINITY; },
                                            [](Annotation& a) {
                                                a.style.dash = std::vector<double>{1, -INFINITY};
                                            },
                                            [](Annotation& a) { a.opacity = std::nan(""); }}) {
        // No validation comes first, so the refusal has to come from the encoder itself.
        AnnotationDocument doc{1, {with(make(K::line, 2), change)}};
        EXPECT_THROW(encodeJsonText(doc), EncodingError);
    }
}

} // namespace
