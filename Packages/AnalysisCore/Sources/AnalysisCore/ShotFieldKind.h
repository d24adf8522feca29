#pragma once

#include "SwingModel/CodingDeclarations.h"
#include "SwingModel/SimProfile.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace AnalysisCore {

/// The two letters that end a sided number: `positive` keeps the value as written, `negative`
/// negates it. Each is one user-perceived character (UTF-8).
struct SidePair {
    std::string positive = "R";
    std::string negative = "L";

    /// "R" for right (positive) and "L" for left (negative).
    static SidePair standard() { return {}; }

    bool operator==(const SidePair&) const = default;
};

/// One number read off a launch-monitor screen.
struct ShotValue {
    /// The signed value; negative zero when a minus or negative side letter stood before zero.
    double number = 0;
    /// The side letter that ended the text; sided kinds only.
    std::optional<std::string> suffix;
    /// The cleaned text that was parsed, with its minus sign and side letter. Readings are
    /// counted by this text, so 012 and 12 are different readings.
    std::string normalised;

    bool operator==(const ShotValue&) const = default;
};

/// The shape in which a launch monitor shows one number: a decimal with a fixed number of
/// fraction digits, a whole number, or an unsigned decimal followed by a side letter.
/// Digit counts are limited to 18 so that every value's digits fit a signed 64-bit integer.
struct ShotFieldKind {
    using DigitRange = SwingModel::ClosedRange<std::int64_t>;

    struct Decimal {
        DigitRange integerDigits;
        std::int64_t fractionDigits = 0;
        bool operator==(const Decimal&) const = default;
    };
    struct Integer {
        DigitRange digits;
        bool operator==(const Integer&) const = default;
    };
    struct Sided {
        std::string positive;
        std::string negative;
        DigitRange integerDigits;
        std::int64_t fractionDigits = 0;
        bool operator==(const Sided&) const = default;
    };

    std::variant<Decimal, Integer, Sided> value;

    static ShotFieldKind decimal(DigitRange integerDigits, std::int64_t fractionDigits)
    {
        return {Decimal{integerDigits, fractionDigits}};
    }
    static ShotFieldKind integer(DigitRange digits) { return {Integer{digits}}; }
    static ShotFieldKind sided(std::string positive, std::string negative, DigitRange integerDigits,
                               std::int64_t fractionDigits)
    {
        return {Sided{std::move(positive), std::move(negative), integerDigits, fractionDigits}};
    }

    /// The value of one text read on one frame, or nothing when the text is not of this shape.
    /// Surrounding spaces, tabs and line breaks are ignored and a comma reads as the point.
    std::optional<ShotValue> parse(std::string_view text) const;

    /// The shape of a sample text, with room for one digit fewer and two more in the integer
    /// part; nothing when the sample is not a plain number.
    static std::optional<ShotFieldKind> inferred(std::string_view sample,
                                                 const SidePair& sidePair = SidePair::standard());

    /// Every character a text of this shape can hold: the ASCII digits and the $ that reads as an
    /// 8, the minus where one is allowed, the point and the comma that reads as one where there
    /// is a fraction, and the side letters. What recognises a value of this shape need consider
    /// no other.
    std::string characters() const;

    /// `value` written in this shape.
    std::string describe(double value) const;

    /// `value` with `places` decimals, halves away from zero, and never a minus before a value
    /// that is written as zero.
    static std::string fixed(double value, std::int64_t places);

    bool operator==(const ShotFieldKind&) const = default;
};

/// The stored form of a kind; side letters become one-character strings.
SwingModel::SimFieldKind simFieldKind(const ShotFieldKind& kind);

/// `text` without spaces, tabs, line feeds and carriage returns at either end; nothing else
/// counts as white space here.
std::string_view trimmingWhitespace(std::string_view text);

/// `text` with every comma turned into a point: screens that use a decimal comma read the same.
/// There is no thousands separator.
std::string replacingCommaWithPoint(std::string_view text);

/// Integer digits followed by fraction digits read as one number, divided by ten to the power of
/// the fraction's length; nothing unless both hold only ASCII digits and together fit a signed
/// 64-bit integer with at most 18 fraction digits.
std::optional<double> digitsValue(std::string_view integerPart, std::string_view fractionPart);

} // namespace AnalysisCore
