#pragma once

#include "SwingModel/ShotData.h"
#include "SwingModel/SimProfile.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace App {

/// The pure steps of what the user does to launch-monitor numbers: a typed correction of one
/// field, and the line that sums up a read.
namespace ShotDataEdits {

/// A typed value refused because it is not a number of the field's shape.
struct NotANumber {
    /// The typed text, trimmed.
    std::string text;
    /// “text” is not a number.
    std::string message() const;
    bool operator==(const NotANumber&) const = default;
};

/// `text` without spaces and tabs at either end; line breaks stay.
std::string_view trimmedSpaces(std::string_view text);

/// The swing's shot data after the user typed `typed` into field `fieldID`. An empty (trimmed)
/// text removes the field's readings. Otherwise the field's readings give way to one corrected
/// reading, named and shaped after the profile's field (else the name of the reading it
/// replaces, else "Field"), and with a profile the readings are put back in profile order.
/// Shot data that did not exist starts empty and attributed `manual`.
std::variant<SwingModel::ShotData, NotANumber>
corrected(const std::optional<SwingModel::ShotData>& current, const std::string& fieldID,
          std::string_view typed, const std::optional<SwingModel::SimProfile>& profile);

/// "Read N swing(s)." or "Read N swing(s), M had nothing to read from."
std::string readSummary(std::int64_t read, std::int64_t nothingToReadFrom);

/// "Could not save the numbers of N swing(s): " followed by why the first failed.
std::string notSaved(std::int64_t count, const std::string& why);

} // namespace ShotDataEdits

} // namespace App
