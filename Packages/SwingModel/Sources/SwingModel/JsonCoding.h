#pragma once

// The one JSON coding layer of the project. Every coded type specialises `Coding<T>`:
//
//     template <> struct Coding<Foo> {
//         static Json encode(const Foo& v);            // usually through ObjectEncoder
//         static Foo decode(const Decoder& d);         // usually through d.decode<T>("key")
//     };
//
// Readers are strict: an integer must be a JSON integer that fits the field, a double any JSON
// number, a Boolean only a Boolean, a string only a string. Required keys that are missing or
// null fail; optional keys that are missing or null read as absent; unknown keys are ignored;
// nothing is defaulted. Encoding writes keys in the order they are added and refuses a
// non-finite number instead of writing null.

#include "SwingModel/CodingDeclarations.h"
#include "SwingModel/JsonDocument.h"

#include <nlohmann/json.hpp>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace SwingModel {

/// One step of a coding path: an object key, or an array index (shown as "Index N").
using CodingPath = std::vector<std::string>;

std::string describeCodingPath(const CodingPath& path);

class DecodingError : public std::runtime_error {
public:
    enum class Kind { keyNotFound, valueNotFound, typeMismatch, dataCorrupted };

    DecodingError(Kind kind, CodingPath codingPath, std::string description);

    Kind kind() const { return kind_; }
    const CodingPath& codingPath() const { return codingPath_; }
    /// The description alone; `what()` adds the coding path when there is one.
    const std::string& description() const { return description_; }

private:
    Kind kind_;
    CodingPath codingPath_;
    std::string description_;
};

/// A value with no JSON form. `what()` is the description alone; the coding path says which
/// field of the encoded value holds it.
class EncodingError : public std::runtime_error {
public:
    enum class Kind {
        /// A text that is not valid UTF-8.
        invalidText,
        /// A number that is not finite.
        invalidNumber,
    };

    EncodingError(Kind kind, CodingPath codingPath, std::string description);
    Kind kind() const { return kind_; }
    const CodingPath& codingPath() const { return codingPath_; }
    /// The same error, found under `step` (a key or "Index n") of the value being encoded.
    EncodingError within(std::string step) const;

private:
    Kind kind_;
    CodingPath codingPath_;
};

/// A value being decoded, with where it sits in the document. Cheap to copy: the path is shared
/// with the parent and spelled out only for an error.
class Decoder {
    struct Step;

public:
    /// The document's root.
    explicit Decoder(JsonValue value) : value_(value) {}

    JsonValue json() const { return value_; }
    CodingPath codingPath() const;

    /// Decodes this value itself as T.
    template <class T> T decodeValue() const { return Coding<T>::decode(*this); }

    /// A required key: missing fails with keyNotFound, null with valueNotFound.
    template <class T> T decode(std::string_view key) const
    {
        return Coding<T>::decode(child(key));
    }

    /// An optional key: missing or null reads as absent.
    template <class T> std::optional<T> decodeIfPresent(std::string_view key) const
    {
        auto found = requireObject().find(key);
        if (!found || found->isNull())
            return std::nullopt;
        return Coding<T>::decode(Decoder(*found, step(key)));
    }

    bool contains(std::string_view key) const;

    /// The decoder of a required key, checked present and not null.
    Decoder child(std::string_view key) const;

    /// The elements of an array value, each with its index in the path, made one at a time as
    /// they are walked.
    class Elements {
    public:
        class Iterator {
        public:
            using iterator_category = std::forward_iterator_tag;
            using value_type = Decoder;
            using difference_type = std::ptrdiff_t;
            using pointer = void;
            using reference = Decoder;

            Iterator() = default;
            Decoder operator*() const;
            Iterator& operator++()
            {
                ++at_;
                ++index_;
                return *this;
            }
            Iterator operator++(int)
            {
                auto old = *this;
                ++*this;
                return old;
            }
            bool operator==(const Iterator& other) const { return at_ == other.at_; }

        private:
            friend class Elements;
            Iterator(std::shared_ptr<const Step> parent, JsonValue::Iterator at)
                : parent_(std::move(parent)), at_(at)
            {
            }
            std::shared_ptr<const Step> parent_;
            JsonValue::Iterator at_;
            std::size_t index_ = 0;
        };
        std::size_t size() const { return array_.size(); }
        Iterator begin() const { return Iterator(path_, array_.begin()); }
        Iterator end() const { return Iterator(path_, array_.end()); }

    private:
        friend class Decoder;
        Elements(JsonValue array, std::shared_ptr<const Step> path)
            : array_(array), path_(std::move(path))
        {
        }
        JsonValue array_;
        std::shared_ptr<const Step> path_;
    };
    Elements elements() const;

    /// The members of an object value as (key, decoder), in the text's order.
    std::vector<std::pair<std::string, Decoder>> members() const;

    /// For enumerations with associated values: exactly one of the known case keys must be
    /// present (unknown keys are ignored). Returns the case name and the decoder of its value.
    std::pair<std::string, Decoder> singleCase(std::initializer_list<std::string_view> cases) const;

    JsonValue requireObject() const;
    JsonValue requireArray() const;

    [[noreturn]] void throwDataCorrupted(std::string_view key, std::string description) const;
    [[noreturn]] void throwDataCorrupted(std::string description) const;
    [[noreturn]] void throwTypeMismatch(std::string_view expected) const;

private:
    Decoder(JsonValue value, std::shared_ptr<const Step> path)
        : value_(value), path_(std::move(path))
    {
    }
    std::shared_ptr<const Step> step(std::string_view key) const;
    std::shared_ptr<const Step> step(std::size_t index) const;

    JsonValue value_;
    std::shared_ptr<const Step> path_;
};

/// The JSON type word used in type-mismatch descriptions ("a string", "a number", …).
std::string describeJsonType(JsonValue value);

/// The shortest text that reads back as the same double, never following the locale ("0.1",
/// "-2", "1e+20", "nan", "inf"); for descriptions of offending values.
std::string formatDouble(double v);

/// Builds one JSON object in field order; absent optionals are left out.
class ObjectEncoder {
public:
    template <class T> ObjectEncoder& field(std::string_view key, const T& value)
    {
        try {
            object_[std::string(key)] = Coding<T>::encode(value);
        } catch (const EncodingError& e) {
            throw e.within(std::string(key));
        }
        return *this;
    }

    template <class T> ObjectEncoder& optional(std::string_view key, const std::optional<T>& value)
    {
        if (value)
            field(key, *value);
        return *this;
    }

    /// Writes an already encoded value.
    ObjectEncoder& raw(std::string_view key, Json value)
    {
        object_[std::string(key)] = std::move(value);
        return *this;
    }

    Json done() { return std::move(object_); }

private:
    Json object_ = Json::object();
};

/// An enumeration with associated values is an object with one key, the case name.
Json singleCaseObject(std::string_view caseName, Json values = Json::object());

// ---- entry points -------------------------------------------------------------------------

template <class T> Json toJson(const T& value)
{
    return Coding<T>::encode(value);
}

template <class T> T fromJson(const JsonDocument& document)
{
    return Coding<T>::decode(Decoder(document.root()));
}

/// Reads back an encoded value (tests, and values built in memory).
template <class T> T fromJson(const Json& json)
{
    return fromJson<T>(JsonDocument::of(json));
}

/// Compact JSON text; throws EncodingError for a non-finite number.
template <class T> std::string encodeJsonText(const T& value)
{
    return toJson(value).dump();
}

/// Parses JSON from anywhere: text that is not JSON, nests too deep or repeats a key fails with
/// dataCorrupted (see `JsonDocument::parse`).
JsonDocument parseJsonText(std::string_view text);
/// Parses and decodes.
template <class T> T decodeJsonText(std::string_view text)
{
    return fromJson<T>(parseJsonText(text));
}

// ---- scalars ------------------------------------------------------------------------------

template <> struct Coding<bool> {
    static Json encode(bool v) { return v; }
    static bool decode(const Decoder& d);
};

/// Text is written as it is; text that is not UTF-8 has no JSON form and fails encoding.
template <> struct Coding<std::string> {
    static Json encode(const std::string& v);
    static std::string decode(const Decoder& d);
};

namespace detail {
/// Throws EncodingError unless `text` is well-formed UTF-8 (no overlong forms, surrogates or
/// scalars above U+10FFFF).
void requireUtf8(std::string_view text);
} // namespace detail

template <> struct Coding<double> {
    static Json encode(double v);
    static double decode(const Decoder& d);
};

namespace detail {
std::int64_t decodeInteger(const Decoder& d, std::int64_t min, std::int64_t max,
                           std::string_view typeName);
}

template <class I>
requires(std::is_integral_v<I>&& std::is_signed_v<I> && !std::is_same_v<I, bool>) struct Coding<I> {
    static Json encode(I v) { return static_cast<std::int64_t>(v); }
    static I decode(const Decoder& d)
    {
        constexpr std::string_view name = sizeof(I) == 8   ? "Int64"
                                          : sizeof(I) == 4 ? "Int32"
                                                           : "Int";
        return static_cast<I>(detail::decodeInteger(d, std::numeric_limits<I>::min(),
                                                    std::numeric_limits<I>::max(), name));
    }
};

template <class T> struct Coding<std::vector<T>> {
    static Json encode(const std::vector<T>& values)
    {
        Json array = Json::array();
        for (std::size_t i = 0; i < values.size(); ++i) {
            try {
                array.push_back(Coding<T>::encode(values[i]));
            } catch (const EncodingError& e) {
                throw e.within("Index " + std::to_string(i));
            }
        }
        return array;
    }
    static std::vector<T> decode(const Decoder& d)
    {
        std::vector<T> out;
        auto elements = d.elements();
        // Sized at once only where an element is never much larger than its shortest text.
        if constexpr (std::is_arithmetic_v<T>)
            out.reserve(elements.size());
        for (const auto& element : elements)
            out.push_back(Coding<T>::decode(element));
        return out;
    }
};

/// A dictionary keyed by text is a JSON object.
template <class T> struct Coding<std::map<std::string, T>> {
    static Json encode(const std::map<std::string, T>& values)
    {
        Json object = Json::object();
        for (const auto& [k, v] : values) {
            detail::requireUtf8(k);
            try {
                object[k] = Coding<T>::encode(v);
            } catch (const EncodingError& e) {
                throw e.within(k);
            }
        }
        return object;
    }
    static std::map<std::string, T> decode(const Decoder& d)
    {
        std::map<std::string, T> out;
        for (const auto& [k, v] : d.members())
            out.emplace(k, Coding<T>::decode(v));
        return out;
    }
};

template <class T> struct Coding<ClosedRange<T>> {
    static Json encode(const ClosedRange<T>& r)
    {
        return Json::array({Coding<T>::encode(r.lowerBound), Coding<T>::encode(r.upperBound)});
    }
    static ClosedRange<T> decode(const Decoder& d)
    {
        auto elements = d.elements();
        if (elements.size() != 2)
            d.throwDataCorrupted("Range requires exactly two elements, lower bound first.");
        auto element = elements.begin();
        ClosedRange<T> r;
        r.lowerBound = Coding<T>::decode(*element);
        r.upperBound = Coding<T>::decode(*++element);
        if (r.upperBound < r.lowerBound)
            d.throwDataCorrupted(
                "Cannot initialize ClosedRange with a lowerBound greater than upperBound, got " +
                describe(r.lowerBound) + "..." + describe(r.upperBound));
        return r;
    }

private:
    static std::string describe(const T& bound)
    {
        if constexpr (std::is_integral_v<T>)
            return std::to_string(bound);
        else
            return formatDouble(static_cast<double>(bound));
    }
};

// ---- enumerations with text raw values ----------------------------------------------------

template <RawEnumeration E> struct Coding<E> {
    static Json encode(E v) { return std::string(rawValue(v)); }
    static E decode(const Decoder& d)
    {
        auto raw = Coding<std::string>::decode(d);
        if (auto v = fromRaw<E>(raw))
            return *v;
        d.throwDataCorrupted("Cannot initialize " + std::string(RawEnum<E>::typeName) +
                             " from invalid String value " + raw);
    }
};

} // namespace SwingModel
