/*
 * Reads typed values out of JSON and writes them back, with errors that tell where in the document
 * they arose. A decoder pairs a JSON value with a chain of steps back to the root; going down to a
 * key or an element adds one step, and the chain becomes a readable path when an error needs it.
 * Encoding keeps no such chain: an error starts with an empty path and gains its steps through
 * `within`. The codings of the basic types at the end check each value before it passes in either
 * direction.
 */
#include "SwingModel/JsonCoding.h"

#include <unicode/utf8.h>

#include <algorithm>
#include <charconv>

namespace SwingModel {

// Steps are joined with dots: "faults", "Index 2", "title" becomes "faults.Index 2.title".
std::string describeCodingPath(const CodingPath& path)
{
    std::string out;
    for (const auto& step : path) {
        if (!out.empty())
            out += '.';
        out += step;
    }
    return out;
}

namespace {
std::string describeError(const CodingPath& path, const std::string& description)
{
    // An error at the root has no path to show.
    if (path.empty())
        return description;
    return description + " (at " + describeCodingPath(path) + ")";
}
} // namespace

std::string formatDouble(double v)
{
    // NaN and the infinities get fixed spellings here, so the conversion below sees finite values
    // only.
    if (std::isnan(v))
        return "nan";
    if (std::isinf(v))
        return v > 0 ? "inf" : "-inf";
    char buffer[64];
    // Without a format or precision, to_chars writes the shortest text that reads back as the same
    // double, so 0.1 stays "0.1"; 64 bytes are ample for that.
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, v);
    return std::string(buffer, ec == std::errc() ? end : buffer);
}

// The base is initialised before the members, so the message is built from the path and
// description before they are moved away.
DecodingError::DecodingError(Kind kind, CodingPath codingPath, std::string description)
    : std::runtime_error(describeError(codingPath, description)), kind_(kind),
      codingPath_(std::move(codingPath)), description_(std::move(description))
{
}

// Unlike a decoding error, the message leaves the path out, so it stays right when `within`
// lengthens the path.
EncodingError::EncodingError(Kind kind, CodingPath codingPath, std::string description)
    : std::runtime_error(std::move(description)), kind_(kind), codingPath_(std::move(codingPath))
{
}

// Puts the step in front because an encoding error travels from the inside out: a path of "drill"
// wrapped in "Index 2" becomes "Index 2", "drill". The kind and message stay as they were, and
// this error is not changed.
EncodingError EncodingError::within(std::string step) const
{
    CodingPath path;
    path.reserve(codingPath_.size() + 1);
    path.push_back(std::move(step));
    path.insert(path.end(), codingPath_.begin(), codingPath_.end());
    return EncodingError(kind_, std::move(path), what());
}

std::string describeJsonType(JsonValue value)
{
    switch (value.type()) {
    case JsonType::null:
        return "null";
    case JsonType::object:
        return "a dictionary";
    case JsonType::array:
        return "an array";
    case JsonType::string:
        return "a string";
    case JsonType::boolean:
        return "a boolean";
    case JsonType::integer:
    case JsonType::unsignedInteger:
    case JsonType::floating:
        return "a number";
    }
    return "an unsupported value";
}

/// One step of a decoder's path, shared by the decoders below it.
struct Decoder::Step {
    // Points towards the root and is null at the first step. Sharing it lets siblings use one
    // common prefix and keeps it alive as long as a decoder below needs it.
    std::shared_ptr<const Step> parent;
    std::string key;
    // Set for an array element, whose key is then empty; `codingPath` tells the two kinds of step
    // apart by it.
    std::optional<std::size_t> index;
};

CodingPath Decoder::codingPath() const
{
    CodingPath path;
    for (const Step* s = path_.get(); s; s = s->parent.get())
        path.push_back(s->index ? "Index " + std::to_string(*s->index) : s->key);
    // The walk goes from the innermost step to the root, so the path has to be turned round.
    std::reverse(path.begin(), path.end());
    return path;
}

std::shared_ptr<const Decoder::Step> Decoder::step(std::string_view key) const
{
    return std::make_shared<const Step>(Step{path_, std::string(key), std::nullopt});
}

std::shared_ptr<const Decoder::Step> Decoder::step(std::size_t index) const
{
    return std::make_shared<const Step>(Step{path_, {}, index});
}

Decoder Decoder::Elements::Iterator::operator*() const
{
    // Stores just the index; its "Index n" text is made when a path is asked for, which keeps
    // plain iteration free of that work.
    return Decoder(*at_, std::make_shared<const Step>(Step{parent_, {}, index_}));
}

JsonValue Decoder::requireObject() const
{
    // Null is told apart from a wrong type, so a caller can tell an absent value from a malformed
    // one.
    if (value_.isNull())
        throw DecodingError(DecodingError::Kind::valueNotFound, codingPath(),
                            "Expected a dictionary but found null instead.");
    if (!value_.isObject())
        throwTypeMismatch("a dictionary");
    return value_;
}

JsonValue Decoder::requireArray() const
{
    if (value_.isNull())
        throw DecodingError(DecodingError::Kind::valueNotFound, codingPath(),
                            "Expected an array but found null instead.");
    if (!value_.isArray())
        throwTypeMismatch("an array");
    return value_;
}

bool Decoder::contains(std::string_view key) const
{
    auto found = requireObject().find(key);
    // A key holding null counts as not contained, the same as a missing key. A value that is no
    // object throws instead of giving false.
    return found && !found->isNull();
}

// A missing key is reported at the path of this object, a null one at the path of the key itself,
// since that key does exist.
Decoder Decoder::child(std::string_view key) const
{
    auto found = requireObject().find(key);
    if (!found)
        throw DecodingError(DecodingError::Kind::keyNotFound, codingPath(),
                            "No value associated with key \"" + std::string(key) + "\".");
    Decoder child(*found, step(key));
    if (found->isNull())
        throw DecodingError(DecodingError::Kind::valueNotFound, child.codingPath(),
                            "Expected a value for key \"" + std::string(key) +
                                "\" but found null instead.");
    return child;
}

Decoder::Elements Decoder::elements() const
{
    return Elements(requireArray(), path_);
}

std::vector<std::pair<std::string, Decoder>> Decoder::members() const
{
    const auto object = requireObject();
    std::vector<std::pair<std::string, Decoder>> out;
    // Everything below relies on the check above having thrown for a value that is not an object.
    out.reserve(object.size());
    for (auto it = object.begin(); it != object.end(); ++it)
        out.emplace_back(std::string(it.key()), Decoder(*it, step(it.key())));
    return out;
}

// Reads a value stored as an object whose key names its case. Keys outside `cases` are not
// counted, so an unknown extra key does no harm, but none or two of the known ones throw.
std::pair<std::string, Decoder>
Decoder::singleCase(std::initializer_list<std::string_view> cases) const
{
    const auto object = requireObject();
    std::optional<JsonValue> found;
    std::string_view name;
    std::size_t count = 0;
    for (auto c : cases) {
        // Tests that the key is present, not what it holds, so a case with a null value still
        // counts as found.
        if (auto value = object.find(c)) {
            ++count;
            found = value;
            name = c;
        }
    }
    if (count != 1)
        throw DecodingError(DecodingError::Kind::typeMismatch, codingPath(),
                            "Invalid number of keys found, expected one.");
    return {std::string(name), Decoder(*found, step(name))};
}

void Decoder::throwDataCorrupted(std::string_view key, std::string description) const
{
    // The temporary decoder serves only to extend the path by the key; its value is not read, so
    // the key need not be present.
    throw DecodingError(DecodingError::Kind::dataCorrupted, Decoder(value_, step(key)).codingPath(),
                        std::move(description));
}

void Decoder::throwDataCorrupted(std::string description) const
{
    throw DecodingError(DecodingError::Kind::dataCorrupted, codingPath(), std::move(description));
}

void Decoder::throwTypeMismatch(std::string_view expected) const
{
    // Null is reported as a missing value, which spares the codings that call this a null check of
    // their own.
    if (value_.isNull())
        throw DecodingError(DecodingError::Kind::valueNotFound, codingPath(),
                            "Expected " + std::string(expected) + " but found null instead.");
    throw DecodingError(DecodingError::Kind::typeMismatch, codingPath(),
                        "Expected to decode " + std::string(expected) + " but found " +
                            describeJsonType(value_) + " instead.");
}

// The counterpart of `Decoder::singleCase`: the case name becomes the object's one key.
Json singleCaseObject(std::string_view caseName, Json values)
{
    Json object = Json::object();
    object[std::string(caseName)] = std::move(values);
    return object;
}

JsonDocument parseJsonText(std::string_view text)
{
    return JsonDocument::parse(text);
}

bool Coding<bool>::decode(const Decoder& d)
{
    if (!d.json().isBoolean())
        d.throwTypeMismatch("Bool");
    return d.json().boolean();
}

namespace detail {
void requireUtf8(std::string_view text)
{
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    for (std::int32_t at = 0; at < length;) {
        // U8_NEXT moves `at` past what it read, so the start is kept for the message: for "ab"
        // followed by the byte 0xFF it is 2. An empty text passes.
        const std::int32_t start = at;
        UChar32 c;
        U8_NEXT(bytes, at, length, c);
        // ICU sets the code point negative for an ill-formed sequence.
        if (c < 0)
            throw EncodingError(EncodingError::Kind::invalidText, {},
                                "Unable to encode a text that is not valid UTF-8 (invalid byte "
                                "at offset " +
                                    std::to_string(start) + ").");
    }
}
} // namespace detail

Json Coding<std::string>::encode(const std::string& v)
{
    // Checked here so that bad text fails as an EncodingError while its place can still be added,
    // not later when the JSON is written out.
    detail::requireUtf8(v);
    return v;
}

std::string Coding<std::string>::decode(const Decoder& d)
{
    if (!d.json().isString())
        d.throwTypeMismatch("String");
    return std::string(d.json().string());
}

Json Coding<double>::encode(double v)
{
    // JSON has no spelling for NaN or the infinities.
    if (!std::isfinite(v))
        throw EncodingError(EncodingError::Kind::invalidNumber, {},
                            "Unable to encode Double." + formatDouble(v) + " directly in JSON.");
    return v;
}

double Coding<double>::decode(const Decoder& d)
{
    if (!d.json().isNumber())
        d.throwTypeMismatch("Double");
    return d.json().number();
}

namespace detail {
// Reads an integer within `min` to `max`, both included. A whole number outside them is corrupted
// data; something that is no integer is a type mismatch.
std::int64_t decodeInteger(const Decoder& d, std::int64_t min, std::int64_t max,
                           std::string_view typeName)
{
    const JsonValue j = d.json();
    if (j.type() == JsonType::unsignedInteger) {
        auto u = j.unsignedInteger();
        // Compared as unsigned, so a value above the signed 64-bit range cannot turn negative and
        // slip through; `max` must not be negative. With a 32-bit maximum, 3000000000 exceeds
        // 2147483647 and throws. The lower bound is not tested here.
        if (u > static_cast<std::uint64_t>(max))
            d.throwDataCorrupted("Parsed JSON number <" + std::to_string(u) + "> does not fit in " +
                                 std::string(typeName) + ".");
        return static_cast<std::int64_t>(u);
    }
    if (j.type() == JsonType::integer) {
        auto v = j.integer();
        if (v < min || v > max)
            d.throwDataCorrupted("Parsed JSON number <" + std::to_string(v) + "> does not fit in " +
                                 std::string(typeName) + ".");
        return v;
    }
    // The parser keeps integers from -2^63 to 2^64 - 1 exact and turns longer ones into floats.
    // A whole float beyond that span may be such an integer, which fits no field (shown
    // approximately, in scientific form); any other float is no integer at all.
    if (j.type() == JsonType::floating) {
        const double v = j.number();
        // The lower limit is inclusive because -2^63 - 1 rounds to -2^63 as a double. So 1e20 is
        // reported as not fitting, while 1.5 and 3.0 go on to the type mismatch.
        if (std::isfinite(v) && std::trunc(v) == v && (v <= -0x1p63 || v >= 0x1p64)) {
            char buffer[64];
            auto [end, ec] =
                std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::scientific);
            d.throwDataCorrupted("Parsed JSON number <" +
                                 std::string(buffer, ec == std::errc() ? end : buffer) +
                                 "> does not fit in " + std::string(typeName) + ".");
        }
    }
    // Strings, booleans, null and the remaining floats end here; null is then reported as a
    // missing value.
    d.throwTypeMismatch(typeName);
}
} // namespace detail

} // namespace SwingModel
