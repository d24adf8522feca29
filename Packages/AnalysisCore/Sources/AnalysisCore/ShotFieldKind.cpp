#include "AnalysisCore/ShotFieldKind.h"

#include "AnalysisCore/TextCharacters.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

namespace AnalysisCore {

namespace {

constexpr std::int64_t maximumPlaces = 18;

constexpr std::array<std::int64_t, maximumPlaces + 1> powersOfTen = [] {
    std::array<std::int64_t, maximumPlaces + 1> powers{};
    powers[0] = 1;
    for (std::size_t i = 1; i < powers.size(); ++i)
        powers[i] = powers[i - 1] * 10;
    return powers;
}();

bool isAsciiDigits(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

/// Splits at every point, keeping empty pieces.
std::vector<std::string_view> pieces(std::string_view text)
{
    std::vector<std::string_view> result;
    for (std::size_t start = 0;;) {
        const auto point = text.find('.', start);
        if (point == std::string_view::npos) {
            result.push_back(text.substr(start));
            return result;
        }
        result.push_back(text.substr(start, point - start));
        start = point + 1;
    }
}

std::optional<double> number(std::string_view text, const ShotFieldKind::DigitRange& integerDigits,
                             std::int64_t fractionDigits, bool allowingLeadingMinus)
{
    bool negative = false;
    if (allowingLeadingMinus && text.starts_with('-')) {
        text.remove_prefix(1);
        negative = true;
    }
    const auto parts = pieces(text);
    std::string_view integerPart;
    std::string_view fractionPart;
    if (parts.size() == 2) {
        if (fractionDigits < 1)
            return std::nullopt;
        integerPart = parts[0];
        fractionPart = parts[1];
    } else if (parts.size() == 1) {
        if (fractionDigits != 0)
            return std::nullopt;
        integerPart = parts[0];
    } else {
        return std::nullopt;
    }
    if (!integerDigits.contains(static_cast<std::int64_t>(integerPart.size())) ||
        static_cast<std::int64_t>(fractionPart.size()) != fractionDigits)
        return std::nullopt;
    const auto value = digitsValue(integerPart, fractionPart);
    if (!value)
        return std::nullopt;
    return negative ? -*value : *value;
}

/// `text` with each sign the recogniser takes for a digit turned back into it: L, l, I and |
/// are the upright stroke of a 1, O the ring of a 0, $ the two rings of an 8 with the stroke
/// through them. Only where a digit stands beside them: a text of such signs alone is a word or
/// a caption's currency, not a number, and is returned as it is.
std::string withLookalikeDigits(std::string_view text)
{
    std::string result(text);
    if (std::none_of(result.begin(), result.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return result;
    for (char& c : result) {
        if (c == 'L' || c == 'l' || c == 'I' || c == '|')
            c = '1';
        else if (c == 'O')
            c = '0';
        else if (c == '$')
            c = '8';
    }
    return result;
}

/// The cleaned text that parsing and inference start from; nothing when it is empty.
std::optional<std::string> cleaned(std::string_view text)
{
    auto result = replacingCommaWithPoint(trimmingWhitespace(text));
    if (result.empty())
        return std::nullopt;
    return result;
}

std::string fixedBeyondIntegers(double value, std::int64_t places)
{
    // Too large (or too many places) for exact integer scaling: the shortest correct digits of
    // the double itself, without a minus before an all-zero result.
    std::array<char, 512> buffer{};
    const auto precision = static_cast<int>(std::min<std::int64_t>(places, 300));
    const auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                            std::chars_format::fixed, std::max(precision, 0));
    std::string text = error == std::errc() ? std::string(buffer.data(), end) : std::string();
    if (text.starts_with('-') && text.find_first_of("123456789") == std::string::npos)
        text.erase(0, 1);
    return text;
}

} // namespace

std::string_view trimmingWhitespace(std::string_view text)
{
    constexpr std::string_view whitespace = " \t\n\r";
    const auto first = text.find_first_not_of(whitespace);
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(whitespace);
    return text.substr(first, last - first + 1);
}

std::string replacingCommaWithPoint(std::string_view text)
{
    std::string result(text);
    std::replace(result.begin(), result.end(), ',', '.');
    return result;
}

std::optional<double> digitsValue(std::string_view integerPart, std::string_view fractionPart)
{
    if (!isAsciiDigits(integerPart) || !isAsciiDigits(fractionPart) ||
        static_cast<std::int64_t>(fractionPart.size()) > maximumPlaces)
        return std::nullopt;
    std::int64_t whole = 0;
    for (const char c : std::string(integerPart) + std::string(fractionPart)) {
        if (__builtin_mul_overflow(whole, 10, &whole) ||
            __builtin_add_overflow(whole, c - '0', &whole))
            return std::nullopt;
    }
    return static_cast<double>(whole) / static_cast<double>(powersOfTen[fractionPart.size()]);
}

std::optional<ShotValue> ShotFieldKind::parse(std::string_view text) const
{
    const auto clean = cleaned(text);
    if (!clean)
        return std::nullopt;
    return std::visit(
        [&](const auto& kind) -> std::optional<ShotValue> {
            using K = std::decay_t<decltype(kind)>;
            if constexpr (std::is_same_v<K, Decimal> || std::is_same_v<K, Integer>) {
                const auto [range, fraction] = [&] {
                    if constexpr (std::is_same_v<K, Decimal>)
                        return std::pair(kind.integerDigits, kind.fractionDigits);
                    else
                        return std::pair(kind.digits, std::int64_t{0});
                }();
                if (const auto n = number(*clean, range, fraction, true))
                    return ShotValue{*n, std::nullopt, *clean};
                // Only a text that is no number as read is taken for one with letters in it.
                const auto digits = withLookalikeDigits(*clean);
                const auto n = number(digits, range, fraction, true);
                if (!n)
                    return std::nullopt;
                return ShotValue{*n, std::nullopt, digits};
            } else {
                // The side letter stands at one end, the end first: any other letter stands where
                // a digit must, so "L.5R" is 1.5 right. The value is written the screen's usual
                // way round, so the frames that read the letter in front count with the others.
                const auto characters = TextCharacters::characters(*clean);
                const std::string_view last = characters.back();
                const std::string_view first = characters.front();
                const bool atEnd = last == kind.positive || last == kind.negative;
                if (!atEnd && first != kind.positive && first != kind.negative)
                    return std::nullopt;
                const auto letter = atEnd ? last : first;
                const auto body =
                    atEnd ? std::string_view(*clean).substr(0, clean->size() - letter.size())
                          : std::string_view(*clean).substr(letter.size());
                const bool isNegative = letter == kind.negative;
                if (atEnd) {
                    if (const auto n = number(body, kind.integerDigits, kind.fractionDigits, false))
                        return ShotValue{isNegative ? -*n : *n, std::string(letter), *clean};
                }
                const auto digits = withLookalikeDigits(body);
                const auto n = number(digits, kind.integerDigits, kind.fractionDigits, false);
                if (!n)
                    return std::nullopt;
                return ShotValue{isNegative ? -*n : *n, std::string(letter),
                                 digits + std::string(letter)};
            }
        },
        value);
}

std::string ShotFieldKind::characters() const
{
    // The $ the recogniser takes an 8 for stays a choice: without it, it drops the 8 and reads
    // 81.1 as a plausible 1.1.
    std::string result = "0123456789$";
    const auto separators = [&](std::int64_t fractionDigits) {
        if (fractionDigits > 0)
            result += ".,";
    };
    std::visit(
        [&](const auto& kind) {
            using K = std::decay_t<decltype(kind)>;
            if constexpr (std::is_same_v<K, Decimal>) {
                separators(kind.fractionDigits);
                result += '-';
            } else if constexpr (std::is_same_v<K, Integer>) {
                result += '-';
            } else {
                separators(kind.fractionDigits);
                result += kind.positive;
                if (kind.negative != kind.positive)
                    result += kind.negative;
            }
        },
        value);
    return result;
}

std::optional<ShotFieldKind> ShotFieldKind::inferred(std::string_view sample,
                                                     const SidePair& sidePair)
{
    const auto clean = cleaned(sample);
    if (!clean)
        return std::nullopt;
    std::string_view body = *clean;
    const auto letter = TextCharacters::lastCharacter(body);
    const bool sided = letter == sidePair.positive || letter == sidePair.negative;
    if (sided)
        body.remove_suffix(letter.size());
    // A sample's shape is ended by its side letter; every letter before it stands for a digit.
    const auto digits = withLookalikeDigits(body);
    std::string_view text = digits;
    if (text.starts_with('-'))
        text.remove_prefix(1);
    const auto parts = pieces(text);
    if (parts.size() > 2)
        return std::nullopt;
    if (parts[0].empty() || !isAsciiDigits(parts[0]))
        return std::nullopt;
    if (parts.size() == 2 && (parts[1].empty() || !isAsciiDigits(parts[1])))
        return std::nullopt;
    const auto integerCount = static_cast<std::int64_t>(parts[0].size());
    const auto fractionCount = parts.size() == 2 ? static_cast<std::int64_t>(parts[1].size()) : 0;
    const DigitRange range{std::max<std::int64_t>(integerCount - 1, 1), integerCount + 2};
    // Digits beyond what a number holds would give a kind whose parsing refuses the very
    // sample it came from.
    if (!digitsValue(parts[0], parts.size() == 2 ? parts[1] : std::string_view()))
        return std::nullopt;
    if (sided)
        return ShotFieldKind::sided(sidePair.positive, sidePair.negative, range, fractionCount);
    if (fractionCount == 0)
        return integer(range);
    return decimal(range, fractionCount);
}

std::string ShotFieldKind::describe(double number) const
{
    return std::visit(
        [&](const auto& kind) -> std::string {
            using K = std::decay_t<decltype(kind)>;
            if constexpr (std::is_same_v<K, Decimal>) {
                return fixed(number, kind.fractionDigits);
            } else if constexpr (std::is_same_v<K, Integer>) {
                return fixed(number, 0);
            } else {
                return fixed(std::fabs(number), kind.fractionDigits) +
                       (number < 0 ? kind.negative : kind.positive);
            }
        },
        value);
}

std::string ShotFieldKind::fixed(double value, std::int64_t places)
{
    if (!std::isfinite(value) || places > maximumPlaces)
        return fixedBeyondIntegers(value, places);
    const std::int64_t scale = places >= 1 ? powersOfTen[static_cast<std::size_t>(places)] : 1;
    const double scaled = std::round(std::fabs(value) * static_cast<double>(scale));
    // 2^63 is the first double beyond the signed 64-bit range.
    if (!(scaled < 9223372036854775808.0))
        return fixedBeyondIntegers(value, places);
    const auto m = static_cast<std::int64_t>(scaled);
    std::string text = value < 0 && m != 0 ? "-" : "";
    if (places < 1)
        return text + std::to_string(m);
    std::string fraction = std::to_string(m % scale);
    fraction.insert(0, static_cast<std::size_t>(places) - fraction.size(), '0');
    return text + std::to_string(m / scale) + "." + fraction;
}

SwingModel::SimFieldKind simFieldKind(const ShotFieldKind& kind)
{
    return std::visit(
        [](const auto& k) -> SwingModel::SimFieldKind {
            using K = std::decay_t<decltype(k)>;
            if constexpr (std::is_same_v<K, ShotFieldKind::Decimal>)
                return SwingModel::SimFieldKind::decimal(k.integerDigits, k.fractionDigits);
            else if constexpr (std::is_same_v<K, ShotFieldKind::Integer>)
                return SwingModel::SimFieldKind::integer(k.digits);
            else
                return SwingModel::SimFieldKind::sided(k.positive, k.negative, k.integerDigits,
                                                       k.fractionDigits);
        },
        kind.value);
}

} // namespace AnalysisCore
