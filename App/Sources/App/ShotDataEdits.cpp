/*
 * Works out typed corrections and message lines on plain values, without storing anything.
 * `corrected` trims the text, takes name, unit, kind and rectangle from the profile's field when
 * there is one, lets `ShotReadingBuilder` judge the text, and swaps the new reading in for the
 * field's old ones. It works on a copy, so a refusal leaves the caller's data as it was.
 */
#include "App/ShotDataEdits.h"

#include "AnalysisCore/ShotReadingBuilder.h"

#include <algorithm>
#include <vector>

namespace App::ShotDataEdits {

using SwingModel::ShotData;
using SwingModel::ShotReading;

std::string NotANumber::message() const
{
    return "\u201C" + text + "\u201D is not a number.";
}

std::string_view trimmedSpaces(std::string_view text)
{
    constexpr std::string_view spaces = " \t";
    auto first = text.find_first_not_of(spaces);
    if (first == std::string_view::npos)
        return {};
    auto last = text.find_last_not_of(spaces);
    // The view points into the caller's text. For a space, a tab, 152 and a space, `first` is 2
    // and `last` is 4, so 3 characters remain.
    return text.substr(first, last - first + 1);
}

namespace {

void removeField(ShotData& data, const std::string& fieldID)
{
    std::erase_if(data.readings,
                  [&](const ShotReading& reading) { return reading.fieldID == fieldID; });
}

std::optional<std::string> existingName(const ShotData& data, const std::string& fieldID)
{
    for (const auto& reading : data.readings)
        if (reading.fieldID == fieldID)
            return reading.fieldName;
    return std::nullopt;
}

void sortInProfileOrder(ShotData& data, const SwingModel::SimProfile& profile)
{
    auto rank = [&](const ShotReading& reading) {
        auto found = std::find_if(profile.fields.begin(), profile.fields.end(),
                                  [&](const auto& field) { return field.id == reading.fieldID; });
        // A field the profile does not hold ranks as `fields.size()` and goes last. With profile
        // fields A, B and readings X, B, A the ranks are 2, 1, 0, giving A, B, X; equal ranks keep
        // their order.
        return found - profile.fields.begin();
    };
    std::stable_sort(data.readings.begin(), data.readings.end(),
                     [&](const ShotReading& a, const ShotReading& b) { return rank(a) < rank(b); });
}

} // namespace

std::variant<ShotData, NotANumber> corrected(const std::optional<ShotData>& current,
                                             const std::string& fieldID, std::string_view typed,
                                             const std::optional<SwingModel::SimProfile>& profile)
{
    const std::string text(trimmedSpaces(typed));
    ShotData data =
        current.value_or(ShotData{{}, std::nullopt, std::nullopt, ShotData::Attribution::manual()});
    const SwingModel::SimField* field = nullptr;
    if (profile)
        for (const auto& candidate : profile->fields)
            if (candidate.id == fieldID) {
                field = &candidate;
                break;
            }

    if (text.empty()) {
        // With no shot data before, this returns data without readings, not an absent value;
        // existing data keeps its attribution.
        removeField(data, fieldID);
        return data;
    }

    std::optional<AnalysisCore::ShotFieldKind> kind;
    std::string name = "Field";
    std::optional<std::string> unit;
    SwingModel::NormalizedRect rect{0, 0, 0.01, 0.01};
    if (field) {
        kind = AnalysisCore::ShotReadingBuilder::kind(field->kind);
        name = field->name;
        unit = field->unit;
        rect = field->rect;
    } else if (auto existing = existingName(data, fieldID)) {
        // The name has to be looked up before `removeField` drops the reading that holds it.
        name = *existing;
    }
    auto reading =
        AnalysisCore::ShotReadingBuilder::corrected(text, fieldID, name, unit, kind, rect);
    if (!reading)
        return NotANumber{text};
    removeField(data, fieldID);
    data.readings.push_back(std::move(*reading));
    if (profile)
        sortInProfileOrder(data, *profile);
    return data;
}

std::string readSummary(std::int64_t read, std::int64_t nothingToReadFrom)
{
    // Counts of 3 and 2 give "Read 3 swings, 2 had nothing to read from."; 1 and 0 give "Read 1
    // swing."
    std::string line = "Read " + std::to_string(read) + " swing" + (read == 1 ? "" : "s");
    if (nothingToReadFrom < 1)
        return line + ".";
    return line + ", " + std::to_string(nothingToReadFrom) + " had nothing to read from.";
}

std::string notSaved(std::int64_t count, const std::string& why)
{
    return "Could not save the numbers of " + std::to_string(count) + " swing" +
           (count == 1 ? "" : "s") + ": " + why;
}

} // namespace App::ShotDataEdits
