#pragma once

#include "SwingModel/CodingDeclarations.h"
#include "SwingModel/DisplaySize.h"
#include "SwingModel/NormalizedRect.h"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace SwingModel {

/// The stored shape of a launch-monitor number. Side letters are strings, normally of one
/// character each.
struct SimFieldKind {
    struct Decimal {
        ClosedRange<std::int64_t> integerDigits;
        std::int64_t fractionDigits = 0;
        bool operator==(const Decimal&) const = default;
    };
    struct Integer {
        ClosedRange<std::int64_t> digits;
        bool operator==(const Integer&) const = default;
    };
    struct Sided {
        std::string positive;
        std::string negative;
        ClosedRange<std::int64_t> integerDigits;
        std::int64_t fractionDigits = 0;
        bool operator==(const Sided&) const = default;
    };

    std::variant<Decimal, Integer, Sided> value;

    static SimFieldKind decimal(ClosedRange<std::int64_t> integerDigits,
                                std::int64_t fractionDigits)
    {
        return {Decimal{integerDigits, fractionDigits}};
    }
    static SimFieldKind integer(ClosedRange<std::int64_t> digits) { return {Integer{digits}}; }
    static SimFieldKind sided(std::string positive, std::string negative,
                              ClosedRange<std::int64_t> integerDigits, std::int64_t fractionDigits)
    {
        return {Sided{std::move(positive), std::move(negative), integerDigits, fractionDigits}};
    }

    bool operator==(const SimFieldKind&) const = default;
};

/// One number on the simulator screen: where it stands on the frame, its name, unit and shape.
struct SimField {
    /// A UUID text made when the field is created; readings refer to it.
    std::string id;
    std::string name;
    /// As found or typed; never converted.
    std::optional<std::string> unit;
    SimFieldKind kind;
    /// Top-left origin, in fractions of the frame's width and height.
    NormalizedRect rect;

    /// "Field 1" for position 0.
    static std::string placeholderName(std::int64_t position);

    /// False for an empty name and for a placeholder ("Field " and only numeric characters
    /// after it), leading spaces ignored.
    bool isNamed() const;

    bool operator==(const SimField&) const = default;
};

/// Where a session's simulator screen shows its numbers. A profile without fields means the
/// session was searched and no screen was found.
struct SimProfile {
    std::string name;
    /// The pixel size of the frames the rectangles were made on; not validated when decoded.
    std::int64_t authoredWidth = 0;
    std::int64_t authoredHeight = 0;
    /// Reading order when detected, drawing order when drawn by hand.
    std::vector<SimField> fields;

    SimProfile() = default;
    SimProfile(std::string name, const DisplaySize& authoredAgainst, std::vector<SimField> fields)
        : name(std::move(name)), authoredWidth(authoredAgainst.width()),
          authoredHeight(authoredAgainst.height()), fields(std::move(fields))
    {
    }

    bool isEmpty() const { return fields.empty(); }
    /// Nothing when a stored side is below 1.
    std::optional<DisplaySize> authoredAgainst() const
    {
        return DisplaySize::make(authoredWidth, authoredHeight);
    }
    /// Whether frames of `size` have the authored aspect ratio (within 0.01); the rectangles
    /// are fractions of the frame, so the pixel size does not matter.
    bool fits(const DisplaySize& size) const;

    bool operator==(const SimProfile&) const = default;
};

template <> struct Coding<SimFieldKind> {
    static Json encode(const SimFieldKind& k);
    static SimFieldKind decode(const Decoder& d);
};

template <> struct Coding<SimField> {
    static Json encode(const SimField& f);
    static SimField decode(const Decoder& d);
};

template <> struct Coding<SimProfile> {
    static Json encode(const SimProfile& p);
    static SimProfile decode(const Decoder& d);
};

} // namespace SwingModel
