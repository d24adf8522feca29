#include "AnalysisCore/ShotReadingBuilder.h"

#include "AnalysisCore/TextCharacters.h"

#include <algorithm>
#include <charconv>

namespace AnalysisCore::ShotReadingBuilder {

namespace {

using SwingModel::ShotReading;

struct Tally {
    ShotValue value;
    std::int64_t count = 0;
    double confidenceSum = 0;
};

std::string_view trim(std::string_view text)
{
    constexpr std::string_view spaceOrTab = " \t";
    const auto first = text.find_first_not_of(spaceOrTab);
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(spaceOrTab) - first + 1);
}

/// A typed number of any length: exact through the digits when they fit 64 bits, otherwise the
/// nearest double.
std::optional<double> typedMagnitude(std::string_view integerPart, std::string_view fractionPart)
{
    if (const auto exact = digitsValue(integerPart, fractionPart))
        return exact;
    const std::string text = std::string(integerPart) + "." + std::string(fractionPart) + "0";
    double value = 0;
    const auto [end, error] =
        std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

std::string firstCharacter(const std::string& side, const std::string& fallback)
{
    const auto characters = TextCharacters::characters(side);
    return characters.empty() ? fallback : std::string(characters.front());
}

} // namespace

ShotReading reading(const std::string& fieldID, const std::string& fieldName,
                    const std::optional<std::string>& unit, const ShotFieldKind& kind,
                    const SwingModel::NormalizedRect& rect,
                    const std::vector<std::string>& rawStrings,
                    const std::vector<double>& confidences)
{
    ShotReading result;
    result.fieldID = fieldID;
    result.fieldName = fieldName;
    result.unit = unit;
    result.rect = rect;

    std::int64_t sampled = 0;
    // In order of first vote, so that a tie goes to the text seen first.
    std::vector<Tally> tallies;
    for (std::size_t i = 0; i < rawStrings.size(); ++i) {
        if (trimmingWhitespace(rawStrings[i]).empty())
            continue;
        ++sampled;
        auto value = kind.parse(rawStrings[i]);
        if (!value)
            continue;
        const double confidence = i < confidences.size() ? confidences[i] : 0;
        auto entry = std::find_if(tallies.begin(), tallies.end(), [&](const Tally& t) {
            return t.value.normalised == value->normalised;
        });
        if (entry == tallies.end())
            entry = tallies.insert(tallies.end(), Tally{std::move(*value), 0, 0});
        ++entry->count;
        entry->confidenceSum += confidence;
    }
    result.sampledFrames = sampled;

    if (tallies.empty()) {
        const auto firstText = std::find_if(rawStrings.begin(), rawStrings.end(),
                                            [](const std::string& s) { return !s.empty(); });
        result.rawString = firstText == rawStrings.end() ? std::string() : *firstText;
        result.confidence =
            confidences.empty() ? 0 : *std::max_element(confidences.begin(), confidences.end());
        result.agreedFrames = 0;
        result.state = ShotReading::State::unreadable;
        return result;
    }

    // The first of equally frequent texts wins; a tie is never unanimous, so it reads as
    // disagreed below.
    const auto winner =
        std::max_element(tallies.begin(), tallies.end(),
                         [](const Tally& a, const Tally& b) { return a.count < b.count; });
    result.rawString = winner->value.normalised;
    result.value = winner->value.number;
    result.suffix = winner->value.suffix;
    result.confidence = winner->confidenceSum / static_cast<double>(winner->count);
    result.agreedFrames = winner->count;
    result.state =
        winner->count == sampled ? ShotReading::State::read : ShotReading::State::disagreed;
    return result;
}

std::optional<ShotReading> corrected(std::string_view text, const std::string& fieldID,
                                     const std::string& fieldName,
                                     const std::optional<std::string>& unit,
                                     const std::optional<ShotFieldKind>& kind,
                                     const SwingModel::NormalizedRect& rect)
{
    const std::string cleaned = replacingCommaWithPoint(trim(text));
    if (cleaned.empty())
        return std::nullopt;

    double sign = 1;
    std::optional<std::string> suffix;
    std::string_view numberPart = cleaned;
    const auto last = TextCharacters::lastCharacter(cleaned);
    if (TextCharacters::isLetter(last)) {
        numberPart.remove_suffix(last.size());
        suffix = std::string(last);
        if (kind) {
            if (const auto* sided = std::get_if<ShotFieldKind::Sided>(&kind->value)) {
                const auto letter = TextCharacters::uppercased(last);
                if (letter == TextCharacters::uppercased(sided->negative))
                    sign = -1;
                else if (letter != TextCharacters::uppercased(sided->positive))
                    return std::nullopt;
            }
        }
    }
    if (numberPart.starts_with('-')) {
        numberPart.remove_prefix(1);
        sign = -sign;
    }

    const auto point = numberPart.find('.');
    const auto integerPart = numberPart.substr(0, point);
    const auto fractionPart =
        point == std::string_view::npos ? std::string_view() : numberPart.substr(point + 1);
    const auto isDigits = [](std::string_view s) {
        return !s.empty() &&
               std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    if (!isDigits(integerPart) || (point != std::string_view::npos && !isDigits(fractionPart)))
        return std::nullopt;
    const auto magnitude = typedMagnitude(integerPart, fractionPart);
    if (!magnitude)
        return std::nullopt;

    ShotReading result;
    result.fieldID = fieldID;
    result.fieldName = fieldName;
    result.unit = unit;
    result.rawString = cleaned;
    result.value = sign * *magnitude;
    result.suffix = std::move(suffix);
    result.confidence = 1;
    result.agreedFrames = 0;
    result.sampledFrames = 0;
    result.rect = rect;
    result.state = ShotReading::State::corrected;
    return result;
}

ShotFieldKind kind(const SwingModel::SimFieldKind& stored)
{
    using SwingModel::SimFieldKind;
    return std::visit(
        [standard = SidePair::standard()](const auto& k) -> ShotFieldKind {
            using K = std::decay_t<decltype(k)>;
            if constexpr (std::is_same_v<K, SimFieldKind::Decimal>)
                return ShotFieldKind::decimal(k.integerDigits, k.fractionDigits);
            else if constexpr (std::is_same_v<K, SimFieldKind::Integer>)
                return ShotFieldKind::integer(k.digits);
            else
                return ShotFieldKind::sided(firstCharacter(k.positive, standard.positive),
                                            firstCharacter(k.negative, standard.negative),
                                            k.integerDigits, k.fractionDigits);
        },
        stored.value);
}

} // namespace AnalysisCore::ShotReadingBuilder
