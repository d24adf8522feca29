/*
 * Tells user-given field names from placeholders, checks whether a simulator profile suits a frame
 * size, and codes profiles, fields and number shapes as JSON. A profile codes its fields, and each
 * field codes its shape, a variant written under a single case name chosen by index. The
 * placeholder test uses ICU to split the name into user-perceived characters, with a simpler scan
 * when ICU reports a failure.
 */
#include "SwingModel/SimProfile.h"
#include "SwingModel/JsonCoding.h"

#include <unicode/ubrk.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include <cmath>
#include <memory>

namespace SwingModel {

namespace {

constexpr std::array<std::string_view, 3> kindCases = {"decimal", "integer", "sided"};
// Only the count is checked; the names must be kept in the order of the variant's alternatives by
// hand, because encoding picks them by index.
static_assert(std::variant_size_v<decltype(SimFieldKind::value)> == kindCases.size());

bool isNumericScalar(UChar32 c)
{
    // `U8_NEXT` gives a negative value for ill-formed UTF-8, which counts as not numeric. Any
    // numeric type passes, not just decimal digits, so "½" is numeric too.
    return c >= 0 && u_getIntPropertyValue(c, UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

/// Whether every user-perceived character of `text` is numeric, judged by its first scalar
/// (so a digit carrying a combining mark still counts as a digit). Text that ICU cannot
/// segment is judged scalar by scalar.
bool everyCharacterIsNumeric(std::string_view text)
{
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    // `at` is taken by value because `U8_NEXT` advances it; the caller's boundary position stays
    // as it was.
    auto firstScalarIsNumeric = [&](std::int32_t at) {
        UChar32 c;
        U8_NEXT(bytes, at, length, c);
        return isNumericScalar(c);
    };

    UErrorCode status = U_ZERO_ERROR;
    // Declared before the iterator so that it is destroyed after it: the iterator refers to this
    // text. ICU calls do nothing once `status` holds a failure, so one check after all three steps
    // is enough.
    std::unique_ptr<UText, decltype(&utext_close)> utext(
        utext_openUTF8(nullptr, text.data(), length, &status), &utext_close);
    std::unique_ptr<UBreakIterator, decltype(&ubrk_close)> characters(
        ubrk_open(UBRK_CHARACTER, "", nullptr, 0, &status), &ubrk_close);
    if (U_SUCCESS(status))
        ubrk_setUText(characters.get(), utext.get(), &status);
    if (U_FAILURE(status)) {
        // Stricter than the main path: a digit followed by a combining mark fails here, since the
        // mark is itself a scalar without a numeric type. `U8_NEXT` moves `at` forward.
        for (std::int32_t at = 0; at < length;) {
            UChar32 c;
            U8_NEXT(bytes, at, length, c);
            if (!isNumericScalar(c))
                return false;
        }
        return true;
    }
    // For a UTF-8 `UText` the boundaries are byte offsets, so `start` can index `bytes` directly.
    // Each pass judges the character between `start` and `end`.
    for (std::int32_t start = ubrk_first(characters.get()), end = ubrk_next(characters.get());
         end != UBRK_DONE; start = end, end = ubrk_next(characters.get()))
        if (!firstScalarIsNumeric(start))
            return false;
    return true;
}

} // namespace

std::string SimField::placeholderName(std::int64_t position)
{
    return "Field " + std::to_string(position + 1);
}

bool SimField::isNamed() const
{
    std::string_view rest = name;
    // `find_first_not_of` gives `npos` when the name is empty or all spaces; the minimum limits it
    // to the size, as removing more than the view holds is undefined.
    rest.remove_prefix(std::min(rest.find_first_not_of(' '), rest.size()));
    if (rest.empty())
        return false;
    constexpr std::string_view placeholderPrefix = "Field ";
    if (!rest.starts_with(placeholderPrefix))
        return true;
    rest.remove_prefix(placeholderPrefix.size());
    // "Field " with nothing after it counts as a name. Without this return the numeric test would
    // see no characters, answer true and make it a placeholder.
    if (rest.empty())
        return true;
    // "  Field 12" is a placeholder, while "Field 12b" is a name because of the "b".
    return !everyCharacterIsNumeric(rest);
}

bool SimProfile::fits(const DisplaySize& size) const
{
    // Keeps the division below away from zero and from negative sides, as stored sizes are not
    // validated on decoding.
    if (authoredWidth < 1 || authoredHeight < 1)
        return false;
    const double authored =
        static_cast<double>(authoredWidth) / static_cast<double>(authoredHeight);
    // A profile made on 1920 by 1080 (1.778) fits 1280 by 720 but not 1280 by 800 (1.6). Turning
    // the frame upright changes the ratio to 0.5625, so that does not fit either.
    return std::abs(authored - size.aspectRatio()) < 0.01;
}

Json Coding<SimFieldKind>::encode(const SimFieldKind& k)
{
    Json values;
    if (const auto* d = std::get_if<SimFieldKind::Decimal>(&k.value))
        values = ObjectEncoder()
                     .field("integerDigits", d->integerDigits)
                     .field("fractionDigits", d->fractionDigits)
                     .done();
    else if (const auto* i = std::get_if<SimFieldKind::Integer>(&k.value))
        values = ObjectEncoder().field("digits", i->digits).done();
    else if (const auto* s = std::get_if<SimFieldKind::Sided>(&k.value))
        values = ObjectEncoder()
                     .field("positive", s->positive)
                     .field("negative", s->negative)
                     .field("integerDigits", s->integerDigits)
                     .field("fractionDigits", s->fractionDigits)
                     .done();
    // The index must agree with the branch that filled `values`: an `Integer` has index 1 and is
    // written as "integer" around its `digits`.
    return singleCaseObject(kindCases[k.value.index()], std::move(values));
}

SimFieldKind Coding<SimFieldKind>::decode(const Decoder& d)
{
    using Digits = ClosedRange<std::int64_t>;
    auto [name, values] = d.singleCase({kindCases[0], kindCases[1], kindCases[2]});
    // Braced lists read their values in order, so the first fault in field order is reported.
    if (name == "decimal")
        return {SimFieldKind::Decimal{values.decode<Digits>("integerDigits"),
                                      values.decode<std::int64_t>("fractionDigits")}};
    if (name == "integer")
        return SimFieldKind::integer(values.decode<Digits>("digits"));
    return {SimFieldKind::Sided{
        values.decode<std::string>("positive"), values.decode<std::string>("negative"),
        values.decode<Digits>("integerDigits"), values.decode<std::int64_t>("fractionDigits")}};
}

Json Coding<SimField>::encode(const SimField& f)
{
    return ObjectEncoder()
        .field("id", f.id)
        .field("name", f.name)
        .optional("unit", f.unit)
        .field("kind", f.kind)
        .field("rect", f.rect)
        .done();
}

SimField Coding<SimField>::decode(const Decoder& d)
{
    return {d.decode<std::string>("id"), d.decode<std::string>("name"),
            d.decodeIfPresent<std::string>("unit"), d.decode<SimFieldKind>("kind"),
            d.decode<NormalizedRect>("rect")};
}

Json Coding<SimProfile>::encode(const SimProfile& p)
{
    return ObjectEncoder()
        .field("name", p.name)
        .field("authoredWidth", p.authoredWidth)
        .field("authoredHeight", p.authoredHeight)
        .field("fields", p.fields)
        .done();
}

SimProfile Coding<SimProfile>::decode(const Decoder& d)
{
    // The declared constructors rule out a braced list of members, so they are set one by one, in
    // the order of the keys. The sizes are stored as read; `fits` turns down sides below 1.
    SimProfile p;
    p.name = d.decode<std::string>("name");
    p.authoredWidth = d.decode<std::int64_t>("authoredWidth");
    p.authoredHeight = d.decode<std::int64_t>("authoredHeight");
    p.fields = d.decode<std::vector<SimField>>("fields");
    return p;
}

} // namespace SwingModel
