#pragma once

#include "SwingModel/NormalizedRect.h"
#include "SwingModel/SimProfile.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace AnalysisCore {

/// Matches two screen layouts box to box by overlap and copies field names and units along the
/// matches, so that sessions filmed in front of the same screen share the names given once.
namespace PanelLayout {

struct Settings {
    /// Least overlap (intersection over the smaller area) for two boxes to be a possible match.
    double minimumOverlap = 0.5;
    /// Share of the smaller list that must be matched.
    double minimumMatchedShare = 0.6;
    /// Least number of matches in any case.
    std::int64_t minimumMatchedTiles = 3;

    bool operator==(const Settings&) const = default;
};

/// For each box of `boxes`, the index of its partner in `reference` or nothing; the best
/// overlaps are matched first, one to one. Nothing when too few boxes were matched.
std::optional<std::vector<std::optional<std::size_t>>>
alignment(const std::vector<SwingModel::NormalizedRect>& boxes,
          const std::vector<SwingModel::NormalizedRect>& reference, const Settings& settings);

/// `fields` with the donor's names given to unnamed fields and its units to fields without
/// one; names and units already there are kept. Nothing when the layouts do not match or
/// nothing was copied.
std::optional<std::vector<SwingModel::SimField>>
named(const std::vector<SwingModel::SimField>& fields,
      const std::vector<SwingModel::SimField>& donor, const Settings& settings);

} // namespace PanelLayout
} // namespace AnalysisCore
