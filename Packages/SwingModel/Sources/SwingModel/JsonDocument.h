#pragma once

// JSON as it is read: a parsed document that answers the decoders' questions (a member by key, the
// elements in order, the scalars) and costs O(n log n) to build, a few bytes per value, whatever
// the text holds. Encoding builds `Json` (ordered, so keys come out in field order); reading
// never does, since inserting a key into an ordered object is a linear search.

#include "SwingModel/CodingDeclarations.h"

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace SwingModel {

enum class JsonType : std::uint8_t {
    null,
    boolean,
    /// A negative integer that fits 64 bits.
    integer,
    /// A non-negative integer that fits 64 bits unsigned.
    unsignedInteger,
    /// Any other number (a fraction, an exponent, or an integer too long for 64 bits).
    floating,
    string,
    array,
    object,
};

class JsonDocument;

/// One value of a document: a small handle, valid while its document lives.
class JsonValue {
public:
    JsonType type() const;
    bool isNull() const { return type() == JsonType::null; }
    bool isBoolean() const { return type() == JsonType::boolean; }
    bool isString() const { return type() == JsonType::string; }
    bool isArray() const { return type() == JsonType::array; }
    bool isObject() const { return type() == JsonType::object; }
    bool isNumber() const
    {
        auto t = type();
        return t == JsonType::integer || t == JsonType::unsignedInteger || t == JsonType::floating;
    }

    /// The scalars; each is asked only of a value of its type.
    bool boolean() const;
    std::int64_t integer() const;
    std::uint64_t unsignedInteger() const;
    /// Any number, as the nearest double.
    double number() const;
    std::string_view string() const;

    /// The count of an array's elements or an object's members; 0 for any other value.
    std::size_t size() const;
    /// The value of an object's key, in O(log n); nothing when absent or not an object.
    std::optional<JsonValue> find(std::string_view key) const;

    /// Walks an array's elements, or an object's members (key, value) in the text's order.
    class Iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = JsonValue;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = JsonValue;

        Iterator() = default;
        /// The element, or the member's value.
        JsonValue operator*() const { return {document_, at_ + (member_ ? 1 : 0)}; }
        /// The member's key (objects only).
        std::string_view key() const;
        Iterator& operator++();
        Iterator operator++(int)
        {
            auto old = *this;
            ++*this;
            return old;
        }
        bool operator==(const Iterator& other) const { return at_ == other.at_; }

    private:
        friend class JsonValue;
        Iterator(const JsonDocument* document, std::uint32_t at, bool member)
            : document_(document), at_(at), member_(member)
        {
        }
        const JsonDocument* document_ = nullptr;
        std::uint32_t at_ = 0;
        bool member_ = false;
    };
    /// Empty for a value that is neither an array nor an object.
    Iterator begin() const;
    Iterator end() const;

private:
    friend class JsonDocument;
    JsonValue(const JsonDocument* document, std::uint32_t index)
        : document_(document), index_(index)
    {
    }
    std::uint64_t payload() const;

    const JsonDocument* document_;
    std::uint32_t index_;
};

/// A parsed JSON text. Values sit one after another in the text's order (9 bytes each), strings
/// in one buffer, and each object keeps its keys sorted for lookups. Parsing refuses duplicate
/// keys and nesting deeper than `maximumDepth`, so what a document holds is what any reader of
/// the same text sees.
class JsonDocument {
public:
    /// Far deeper than any document of ours (a sync offer nests about ten levels).
    static constexpr std::size_t maximumDepth = 32;

    /// Throws `DecodingError` (dataCorrupted) for text that is not JSON, nests deeper than
    /// `maximumDepth` or repeats a key within one object.
    static JsonDocument parse(std::string_view text);
    /// The same document as an encoded value (for reading back what was just encoded).
    static JsonDocument of(const Json& encoded);

    JsonValue root() const { return {this, 0}; }
    /// The bytes the document holds, for measurements.
    std::size_t bytesHeld() const;

    JsonDocument(JsonDocument&&) noexcept = default;
    JsonDocument& operator=(JsonDocument&&) noexcept = default;
    JsonDocument(const JsonDocument&) = delete;
    JsonDocument& operator=(const JsonDocument&) = delete;

private:
    friend class JsonValue;
    friend class JsonDocumentBuilder;
    JsonDocument() = default;

    /// One byte of `JsonType` per value.
    std::vector<std::uint8_t> types_;
    /// Per value: the scalar's bits; a string's offset and length in `strings_`; an array's end
    /// (the index after its last descendant) and count; an object's end and the offset in
    /// `keys_` of its count followed by its key indexes sorted by key.
    std::vector<std::uint64_t> payload_;
    std::vector<std::uint32_t> keys_;
    std::string strings_;
};

} // namespace SwingModel
