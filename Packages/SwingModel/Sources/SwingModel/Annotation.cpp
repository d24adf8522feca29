/*
 * Checks drawings, decides on which frames they show and converts them to and from JSON. Decoding
 * builds an annotation without judging it, so a caller that wants to keep one has to call
 * validate() itself. That takes the allowed number of points from requiredPointCount() and throws
 * a ValidationError, whose sentence is composed from the failed case as the exception is
 * constructed. The variants, both the binding and the error case, are handled by visiting them
 * with one lambda for each alternative.
 */
#include "SwingModel/Annotation.h"
#include "SwingModel/JsonCoding.h"

namespace SwingModel {

namespace {

// Inherits from several lambdas and brings their call operators into one overload set, from which
// std::visit picks by type. A variant alternative that no lambda accepts stops the build instead
// of being passed over at run time.
template <class... F> struct Overloaded : F... {
    using F::operator()...;
};
// clang 14 does not deduce aggregate template arguments yet.
template <class... F> Overloaded(F...) -> Overloaded<F...>;

// The words the user knows the drawing tools by.
std::string noun(Annotation::Kind kind)
{
    using K = Annotation::Kind;
    // There is no default label, so compilers can warn when a new kind is missing here. The return
    // after the switch serves values outside the enum.
    switch (kind) {
    case K::line:
        return "line";
    case K::angle:
        return "angle";
    case K::circle:
        return "circle";
    case K::rect:
        return "rectangle";
    case K::freehand:
        return "freehand stroke";
    case K::text:
        return "text label";
    case K::planeLine:
        return "plane line";
    case K::guide:
        return "guide line";
    case K::pinnedStill:
        return "pinned still";
    }
    return "drawing";
}

// A free function because it runs while the exception's base class is being built, before the
// error member exists.
std::string describe(const Annotation::ValidationError::Case& error)
{
    using E = Annotation::ValidationError;
    return std::visit(
        Overloaded{
            [](const E::WrongPointCount& e) {
                // Equal bounds read as one number and others as a span: {0, 0} gives "no points",
                // {1, 1} "1 point", {3, 3} "3 points" and {2, 4096} "2 to 4096 points". An angle
                // with two points reads "This angle needs 3 points but has 2."
                std::string needs =
                    e.expected.lowerBound == e.expected.upperBound
                        ? (e.expected.lowerBound == 0
                               ? std::string("no points")
                               : std::to_string(e.expected.lowerBound) +
                                     (e.expected.lowerBound == 1 ? " point" : " points"))
                        : std::to_string(e.expected.lowerBound) + " to " +
                              std::to_string(e.expected.upperBound) + " points";
                return "This " + noun(e.kind) + " needs " + needs + " but has " +
                       std::to_string(e.actual) + ".";
            },
            [](const E::OpacityOutOfRange& e) {
                return "A drawing's opacity must lie between 0 and 1, not " +
                       formatDouble(e.opacity) + ".";
            },
            [](const E::AnchorIndexOutOfRange& e) {
                return "A drawing's anchor names point " + std::to_string(e.index) +
                       " but the drawing has " + std::to_string(e.pointCount) + " points.";
            },
            [](const E::InvalidRange& e) {
                return "A drawing's frame range ends before it starts (" + std::to_string(e.from) +
                       " to " + std::to_string(e.to) + ").";
            },
            [](const E::MissingSourceFrame&) {
                return std::string("A pinned still does not say which frame it shows.");
            },
            [](const E::PointOutOfReach& e) {
                return "This " + noun(e.kind) + " has a point too far outside the picture.";
            },
        },
        error);
}

} // namespace

// The base class is initialised before the member, so describe() reads the error before it is
// moved from.
Annotation::ValidationError::ValidationError(Case error)
    : std::runtime_error(describe(error)), error_(std::move(error))
{
}

// The two-point kinds are listed and break to the final return, which also answers for a value
// outside the enum. A new kind needs its own decision here, since validate() relies on the result.
ClosedRange<std::int64_t> requiredPointCount(Annotation::Kind kind)
{
    using K = Annotation::Kind;
    switch (kind) {
    case K::angle:
        return {3, 3};
    case K::freehand:
        return {2, 4096};
    case K::text:
    case K::guide:
        return {1, 1};
    case K::pinnedStill:
        return {0, 0};
    case K::line:
    case K::circle:
    case K::rect:
    case K::planeLine:
        break;
    }
    return {2, 2};
}

bool Annotation::Binding::covers(std::int64_t frame) const
{
    // Both comparisons must hold, so a range of 10 to 12 covers 10, 11 and 12 but not 13, and one
    // from 5 to 3 covers no frame.
    return std::visit(Overloaded{
                          [](const All&) { return true; },
                          [frame](const Single& s) { return frame == s.frame; },
                          [frame](const Range& r) { return r.from <= frame && frame <= r.to; },
                      },
                      value);
}

void Annotation::validate() const
{
    // Made signed so that comparing it with the anchor's signed index does not turn a negative
    // index into a huge number.
    const auto count = static_cast<std::int64_t>(points.size());
    const auto allowed = requiredPointCount(kind);
    // The order of the checks decides which error is reported when several apply, as the first one
    // throws.
    if (!allowed.contains(count))
        throw ValidationError(ValidationError::WrongPointCount{kind, allowed, count});
    // Only a pinned still must have a source frame; other kinds may carry one and pass.
    if (kind == Kind::pinnedStill && !sourceFrame)
        throw ValidationError(ValidationError::MissingSourceFrame{});
    // Written so that a NaN opacity fails too.
    if (!(opacity >= 0 && opacity <= 1))
        throw ValidationError(ValidationError::OpacityOutOfRange{opacity});
    // Valid indexes run from 0 to count - 1, so 0 to 2 for an angle. A pinned still has no points,
    // so an anchor on it fails whatever its index.
    if (anchor && (anchor->pointIndex < 0 || anchor->pointIndex >= count))
        throw ValidationError(ValidationError::AnchorIndexOutOfRange{anchor->pointIndex, count});
    // Equal ends pass and mean a single frame; only an end before the start is refused.
    if (const auto* range = std::get_if<Binding::Range>(&binding.value);
        range && range->to < range->from)
        throw ValidationError(ValidationError::InvalidRange{range->from, range->to});
    for (std::size_t i = 0; i < points.size(); ++i)
        if (!isWithinReach(points[i]))
            throw ValidationError(
                ValidationError::PointOutOfReach{kind, static_cast<std::int64_t>(i)});
}

// The case names and field names written here are the ones decode() looks for, so both have to
// change together.
Json Coding<Annotation::Binding>::encode(const Annotation::Binding& b)
{
    using B = Annotation::Binding;
    return std::visit(
        Overloaded{
            [](const B::All&) { return singleCaseObject("all"); },
            [](const B::Single& s) {
                return singleCaseObject("single", ObjectEncoder().field("frame", s.frame).done());
            },
            [](const B::Range& r) {
                return singleCaseObject(
                    "range", ObjectEncoder().field("from", r.from).field("to", r.to).done());
            },
        },
        b.value);
}

Annotation::Binding Coding<Annotation::Binding>::decode(const Decoder& d)
{
    // A new binding case has to be added to this list and given its own branch, because whatever
    // is neither "single" nor "range" ends up as "all" below.
    auto [name, values] = d.singleCase({"all", "single", "range"});
    if (name == "single")
        return Annotation::Binding::single(values.decode<std::int64_t>("frame"));
    if (name == "range") {
        // One statement each, so the first missing key in field order is the one reported.
        auto from = values.decode<std::int64_t>("from");
        auto to = values.decode<std::int64_t>("to");
        return Annotation::Binding::range(from, to);
    }
    // "all" has no fields whose reading would check the value, so its form is checked explicitly.
    values.requireObject();
    return Annotation::Binding::all();
}

Json Coding<Annotation::Style>::encode(const Annotation::Style& s)
{
    return ObjectEncoder()
        .field("color", s.color)
        .field("width", s.width)
        .optional("dash", s.dash)
        .done();
}

Annotation::Style Coding<Annotation::Style>::decode(const Decoder& d)
{
    // Values in braces are evaluated from left to right, unlike function arguments, so a missing
    // colour is met before a missing width.
    return {d.decode<std::string>("color"), d.decode<double>("width"),
            d.decodeIfPresent<std::vector<double>>("dash")};
}

Json Coding<Annotation::Anchor>::encode(const Annotation::Anchor& a)
{
    return ObjectEncoder().field("pointIndex", a.pointIndex).field("landmark", a.landmark).done();
}

Annotation::Anchor Coding<Annotation::Anchor>::decode(const Decoder& d)
{
    return {d.decode<std::int64_t>("pointIndex"), d.decode<std::string>("landmark")};
}

Json Coding<Annotation>::encode(const Annotation& a)
{
    // The members that may be absent go through optional(), and decode() reads those same three
    // with decodeIfPresent.
    return ObjectEncoder()
        .field("id", a.id)
        .field("kind", a.kind)
        .field("points", a.points)
        .field("style", a.style)
        .field("binding", a.binding)
        .optional("anchor", a.anchor)
        .optional("text", a.text)
        .optional("sourceFrame", a.sourceFrame)
        .field("opacity", a.opacity)
        .done();
}

Annotation Coding<Annotation>::decode(const Decoder& d)
{
    // The values fill the struct by position, so their order must follow the member declarations
    // in Annotation. A swap of members with matching types would compile and mix them up.
    return {d.decode<std::string>("id"),
            d.decode<Annotation::Kind>("kind"),
            d.decode<std::vector<NormalizedPoint>>("points"),
            d.decode<Annotation::Style>("style"),
            d.decode<Annotation::Binding>("binding"),
            d.decodeIfPresent<Annotation::Anchor>("anchor"),
            d.decodeIfPresent<std::string>("text"),
            d.decodeIfPresent<std::int64_t>("sourceFrame"),
            d.decode<double>("opacity")};
}

} // namespace SwingModel
