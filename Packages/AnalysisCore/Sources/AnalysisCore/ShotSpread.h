#pragma once

#include "AnalysisCore/ShotFieldKind.h"
#include "SwingModel/ShotData.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace AnalysisCore {

/// How one launch-monitor number varied across a session's swings, with its display texts in
/// the field's own shape.
struct ShotSpread {
    std::string fieldID;
    std::string name;
    std::optional<std::string> unit;
    ShotFieldKind kind;
    /// Swings with a value for the field; at least 1.
    std::int64_t count = 0;
    double mean = 0;
    double lowest = 0;
    double highest = 0;
    /// Counted values that come from a reading whose frames disagreed.
    std::int64_t doubtful = 0;
    /// Swings without a value: no shot data, no reading for the field, or a reading without one.
    std::int64_t missing = 0;

    const std::string& id() const { return fieldID; }
    bool isSpread() const { return count > 1; }
    std::string meanText() const;
    /// Lowest and highest joined by an en dash without spaces; nothing for a single value.
    std::optional<std::string> rangeText() const;

    /// The spread of field `fieldID` over the swings' shot data, one entry per swing (nothing
    /// for a swing without shot data); a swing's first reading of the field counts. Nothing when
    /// no swing has a value.
    static std::optional<ShotSpread>
    across(const std::vector<std::optional<SwingModel::ShotData>>& shots,
           const std::string& fieldID, const std::string& name,
           const std::optional<std::string>& unit, const ShotFieldKind& kind);

    bool operator==(const ShotSpread&) const = default;
};

} // namespace AnalysisCore
