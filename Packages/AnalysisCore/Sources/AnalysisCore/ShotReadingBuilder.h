#pragma once

#include "AnalysisCore/ShotFieldKind.h"

#include "SwingModel/NormalizedRect.h"
#include "SwingModel/ShotData.h"
#include "SwingModel/SimProfile.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace AnalysisCore {

/// Makes a field's shot reading from the texts read on several frames (by a vote) or from a
/// value the user typed.
namespace ShotReadingBuilder {

/// The vote over the texts read in one field's rectangle, one per frame; `confidences[i]`
/// belongs to `rawStrings[i]` and a missing confidence counts as 0. Blank texts are frames
/// that showed nothing; texts that are not numbers of the field's shape count as frames that
/// disagree. Always gives a reading.
SwingModel::ShotReading reading(const std::string& fieldID, const std::string& fieldName,
                                const std::optional<std::string>& unit, const ShotFieldKind& kind,
                                const SwingModel::NormalizedRect& rect,
                                const std::vector<std::string>& rawStrings,
                                const std::vector<double>& confidences);

/// A typed value as a correction: spaces and tabs around it are ignored, a comma reads as the
/// point, and a letter at the end becomes the suffix (for a sided field it must name a side, in
/// either case; a minus before a negative side makes the value positive). Any count of digits
/// is accepted. Nothing when the text is not a number.
std::optional<SwingModel::ShotReading> corrected(std::string_view text, const std::string& fieldID,
                                                 const std::string& fieldName,
                                                 const std::optional<std::string>& unit,
                                                 const std::optional<ShotFieldKind>& kind,
                                                 const SwingModel::NormalizedRect& rect);

/// The analysis kind of a stored kind: each side's first character, "R" and "L" for empty
/// sides.
ShotFieldKind kind(const SwingModel::SimFieldKind& stored);

} // namespace ShotReadingBuilder
} // namespace AnalysisCore
