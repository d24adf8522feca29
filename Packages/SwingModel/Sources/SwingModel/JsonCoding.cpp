#include "SwingModel/JsonCoding.h"

#include <unicode/utf8.h>

#include <charconv>

namespace SwingModel {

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
    if (path.empty())
        return description;
    return description + " (at " + describeCodingPath(path) + ")";
}
} // namespace

std::string formatDouble(double v)
{
    if (std::isnan(v))
        return "nan";
    if (std::isinf(v))
        return v > 0 ? "inf" : "-inf";
    char buffer[64];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, v);
    return std::string(buffer, ec == std::errc() ? end : buffer);
}

DecodingError::DecodingError(Kind kind, CodingPath codingPath, std::string description)
    : std::runtime_error(describeError(codingPath, description)), kind_(kind),
      codingPath_(std::move(codingPath)), description_(std::move(description))
{
}

EncodingError::EncodingError(CodingPath codingPath, std::string description)
    : std::runtime_error(std::move(description)), codingPath_(std::move(codingPath))
{
}

std::string describeJsonType(const Json& value)
{
    switch (value.type()) {
    case Json::value_t::null:
        return "null";
    case Json::value_t::object:
        return "a dictionary";
    case Json::value_t::array:
        return "an array";
    case Json::value_t::string:
        return "a string";
    case Json::value_t::boolean:
        return "a boolean";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float:
        return "a number";
    default:
        return "an unsupported value";
    }
}

CodingPath Decoder::appended(std::string step) const
{
    CodingPath p = path_;
    p.push_back(std::move(step));
    return p;
}

const Json& Decoder::requireObject() const
{
    if (value_->is_null())
        throw DecodingError(DecodingError::Kind::valueNotFound, path_,
                            "Expected a dictionary but found null instead.");
    if (!value_->is_object())
        throwTypeMismatch("a dictionary");
    return *value_;
}

const Json& Decoder::requireArray() const
{
    if (value_->is_null())
        throw DecodingError(DecodingError::Kind::valueNotFound, path_,
                            "Expected an array but found null instead.");
    if (!value_->is_array())
        throwTypeMismatch("an array");
    return *value_;
}

bool Decoder::contains(std::string_view key) const
{
    const Json& object = requireObject();
    auto it = object.find(key);
    return it != object.end() && !it->is_null();
}

Decoder Decoder::child(std::string_view key) const
{
    const Json& object = requireObject();
    auto it = object.find(key);
    if (it == object.end())
        throw DecodingError(DecodingError::Kind::keyNotFound, path_,
                            "No value associated with key \"" + std::string(key) + "\".");
    if (it->is_null())
        throw DecodingError(DecodingError::Kind::valueNotFound, appended(std::string(key)),
                            "Expected a value for key \"" + std::string(key) +
                                "\" but found null instead.");
    return Decoder(*it, appended(std::string(key)));
}

std::vector<Decoder> Decoder::elements() const
{
    const Json& array = requireArray();
    std::vector<Decoder> out;
    out.reserve(array.size());
    for (std::size_t i = 0; i < array.size(); ++i)
        out.emplace_back(array[i], appended("Index " + std::to_string(i)));
    return out;
}

std::pair<std::string, Decoder>
Decoder::singleCase(std::initializer_list<std::string_view> cases) const
{
    const Json& object = requireObject();
    const Json* found = nullptr;
    std::string name;
    std::size_t count = 0;
    for (auto it = object.begin(); it != object.end(); ++it) {
        for (auto c : cases) {
            if (it.key() == c) {
                ++count;
                found = &it.value();
                name = it.key();
            }
        }
    }
    if (count != 1)
        throw DecodingError(DecodingError::Kind::typeMismatch, path_,
                            "Invalid number of keys found, expected one.");
    return {name, Decoder(*found, appended(name))};
}

void Decoder::throwDataCorrupted(std::string_view key, std::string description) const
{
    throw DecodingError(DecodingError::Kind::dataCorrupted, appended(std::string(key)),
                        std::move(description));
}

void Decoder::throwDataCorrupted(std::string description) const
{
    throw DecodingError(DecodingError::Kind::dataCorrupted, path_, std::move(description));
}

void Decoder::throwTypeMismatch(std::string_view expected) const
{
    if (value_->is_null())
        throw DecodingError(DecodingError::Kind::valueNotFound, path_,
                            "Expected " + std::string(expected) + " but found null instead.");
    throw DecodingError(DecodingError::Kind::typeMismatch, path_,
                        "Expected to decode " + std::string(expected) + " but found " +
                            describeJsonType(*value_) + " instead.");
}

Json singleCaseObject(std::string_view caseName, Json values)
{
    Json object = Json::object();
    object[std::string(caseName)] = std::move(values);
    return object;
}

Json parseJsonText(std::string_view text)
{
    Json parsed = Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
    if (parsed.is_discarded())
        throw DecodingError(DecodingError::Kind::dataCorrupted, {},
                            "The given data was not valid JSON.");
    return parsed;
}

bool Coding<bool>::decode(const Decoder& d)
{
    if (!d.json().is_boolean())
        d.throwTypeMismatch("Bool");
    return d.json().get<bool>();
}

namespace detail {
void requireUtf8(std::string_view text)
{
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    for (std::int32_t at = 0; at < length;) {
        const std::int32_t start = at;
        UChar32 c;
        U8_NEXT(bytes, at, length, c);
        if (c < 0)
            throw EncodingError({}, "Unable to encode a text that is not valid UTF-8 (invalid byte "
                                    "at offset " +
                                        std::to_string(start) + ").");
    }
}
} // namespace detail

Json Coding<std::string>::encode(const std::string& v)
{
    detail::requireUtf8(v);
    return v;
}

std::string Coding<std::string>::decode(const Decoder& d)
{
    if (!d.json().is_string())
        d.throwTypeMismatch("String");
    return d.json().get<std::string>();
}

Json Coding<double>::encode(double v)
{
    if (!std::isfinite(v))
        throw EncodingError({},
                            "Unable to encode Double." + formatDouble(v) + " directly in JSON.");
    return v;
}

double Coding<double>::decode(const Decoder& d)
{
    if (!d.json().is_number())
        d.throwTypeMismatch("Double");
    return d.json().get<double>();
}

namespace detail {
std::int64_t decodeInteger(const Decoder& d, std::int64_t min, std::int64_t max,
                           std::string_view typeName)
{
    const Json& j = d.json();
    if (j.is_number_unsigned()) {
        auto u = j.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(max))
            d.throwDataCorrupted("Parsed JSON number <" + std::to_string(u) + "> does not fit in " +
                                 std::string(typeName) + ".");
        return static_cast<std::int64_t>(u);
    }
    if (j.is_number_integer()) {
        auto v = j.get<std::int64_t>();
        if (v < min || v > max)
            d.throwDataCorrupted("Parsed JSON number <" + std::to_string(v) + "> does not fit in " +
                                 std::string(typeName) + ".");
        return v;
    }
    // The parser keeps integers from -2^63 to 2^64 - 1 exact and turns longer ones into floats.
    // A whole float beyond that span may be such an integer, which fits no field (shown
    // approximately, in scientific form); any other float is no integer at all.
    if (j.is_number_float()) {
        const double v = j.get<double>();
        if (std::isfinite(v) && std::trunc(v) == v && (v <= -0x1p63 || v >= 0x1p64)) {
            char buffer[64];
            auto [end, ec] =
                std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::scientific);
            d.throwDataCorrupted("Parsed JSON number <" +
                                 std::string(buffer, ec == std::errc() ? end : buffer) +
                                 "> does not fit in " + std::string(typeName) + ".");
        }
    }
    d.throwTypeMismatch(typeName);
}
} // namespace detail

} // namespace SwingModel
