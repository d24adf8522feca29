#pragma once

// What a header needs to declare a coded type without the JSON library itself: the `Json` name,
// the `Coding<T>` and `Decoder` declarations, `ClosedRange` and the raw-value enumerations. The
// codings' bodies, and everything that reads or builds JSON, are in "SwingModel/JsonCoding.h",
// which only the files that encode or decode include.

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace SwingModel {

/// The encoded form: keys stay in the order they were added.
using Json = nlohmann::ordered_json;

class Decoder;

template <class T> struct Coding; // specialised per coded type

/// A closed range `lower...upper`; coded as a two-element array, lower bound first.
template <class T> struct ClosedRange {
    T lowerBound{};
    T upperBound{};
    bool contains(const T& v) const { return lowerBound <= v && v <= upperBound; }
    bool operator==(const ClosedRange&) const = default;
};

// ---- enumerations with text raw values ----------------------------------------------------

/// Specialise with `static constexpr std::string_view typeName` and
/// `static constexpr std::array<std::pair<E, std::string_view>, N> cases` (in case order).
template <class E> struct RawEnum;

template <class E>
concept RawEnumeration = requires
{
    RawEnum<E>::cases;
    RawEnum<E>::typeName;
};

template <RawEnumeration E> constexpr std::string_view rawValue(E value)
{
    for (const auto& [c, raw] : RawEnum<E>::cases)
        if (c == value)
            return raw;
    return {};
}

template <RawEnumeration E> constexpr std::optional<E> fromRaw(std::string_view raw)
{
    for (const auto& [c, r] : RawEnum<E>::cases)
        if (r == raw)
            return c;
    return std::nullopt;
}

/// Every case in declaration order.
template <RawEnumeration E> std::vector<E> allCases()
{
    std::vector<E> out;
    for (const auto& [c, raw] : RawEnum<E>::cases)
        out.push_back(c);
    return out;
}

} // namespace SwingModel
