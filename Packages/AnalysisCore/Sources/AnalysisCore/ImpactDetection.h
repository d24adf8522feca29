#pragma once

#include "SwingModel/CodingDeclarations.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace AnalysisCore {

/// A strike heard in a sound envelope.
struct ImpactCandidate {
    /// The envelope window at which the strike is reported.
    std::int64_t windowIndex = 0;
    /// The strike's loudest value over the background at its onset.
    double strength = 0;
    bool operator==(const ImpactCandidate&) const = default;
};

/// Finds club strikes in a loudness envelope (one non-negative value per window, in window
/// order). Pure functions: no state, never fails; degenerate input gives an empty result.
namespace ImpactDetection {

struct Settings {
    /// A window starts a strike when it is louder than this multiple of the background.
    double thresholdMultiple = 0;
    /// Length of the blocks whose medians make the background.
    double backgroundMilliseconds = 0;
    /// After a strike's loudest window, this long is skipped before a new strike can start.
    double refractoryMilliseconds = 0;
    /// A strike lasts while the envelope stays above this multiple of the background.
    double floorMultiple = 0;
    /// A strike whose opening rise reaches this share of its peak is reported at its onset,
    /// otherwise at its loudest window.
    double onsetShareOfPeak = 0;
    bool operator==(const Settings&) const = default;
};

/// What every caller that looks for strikes in a recording's sound passes: the media
/// pipeline's swing finder and the impact backfill share this one source.
inline constexpr Settings recordingSettings{100, 1000, 1000, 5, 0.5};

/// Strikes in increasing window order. Window k covers k × windowMilliseconds onward.
std::vector<ImpactCandidate> impacts(const std::vector<double>& envelope, double windowMilliseconds,
                                     const Settings& settings);

/// The median of each consecutive block (the last may be shorter): the element at index
/// length / 2 of the sorted block. Empty for a block size below 1.
std::vector<double> medians(const std::vector<double>& values, std::int64_t blockSize);

/// The strike inside `within`, as an offset from its lower bound: the earliest without an
/// anchor, otherwise the one nearest the anchor (the first listed on a tie).
std::optional<std::int64_t> impact(const SwingModel::ClosedRange<std::int64_t>& within,
                                   const std::vector<std::int64_t>& among,
                                   std::optional<std::int64_t> anchoredTo);

/// The most frequent offset; among equally frequent ones the smallest in magnitude, and of a
/// value and its negation the positive one.
std::optional<std::int64_t> consensusOffset(const std::vector<std::int64_t>& offsets);

} // namespace ImpactDetection
} // namespace AnalysisCore
