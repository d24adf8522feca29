#pragma once

#include "AnalysisCore/ShotFieldKind.h"
#include "AnalysisCore/TextObservation.h"

#include "SwingModel/NormalizedRect.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace AnalysisCore {

/// One number field found on a launch-monitor screen.
struct DetectedField {
    /// Where the value is read: the union of the value's boxes over the frames, padded. Its
    /// origin lies inside the frame; its right and bottom edges may lie past it.
    SwingModel::NormalizedRect rect;
    ShotFieldKind kind;
    /// One recognised text of the value, as recognised.
    std::string sample;
    /// From the caption above the value; absent when there is none or it is shared.
    std::optional<std::string> label;
    /// From the caption below the value.
    std::optional<std::string> unit;
    /// On how many of the given frames the value was seen.
    std::int64_t seenInFrames = 0;
    /// How many frames were given, frames without text included.
    std::int64_t sampledFrames = 0;

    bool operator==(const DetectedField&) const = default;
};

/// Finds a launch monitor's number fields in the text recognised on a few frames of a swing:
/// values that recur in one place on enough frames, each with its shape, a sample, and the
/// captions above (name) and below (unit) it, in reading order.
namespace PanelFieldDetector {

struct Settings {
    /// Share of the given frames on which a value or caption must be seen.
    double minimumFrameShare = 0.6;
    /// Least overlap (intersection over the smaller area) for two boxes to be one place.
    double minimumOverlap = 0.5;
    /// How much each value box grows on each side, as a share of its own size.
    double padding = 0.35;
    /// How far from the value, in value heights, a caption may lie.
    double captionReach = 2;

    bool operator==(const Settings&) const = default;
};

/// Observations grouped across frames by place.
struct Clusters {
    /// One list per cluster, in creation order; the first member is the cluster's place.
    std::vector<std::vector<TextObservation>> members;
    /// Per cluster, the indexes of the frames it was seen on.
    std::vector<std::set<std::int64_t>> appearances;
};

/// The fields seen on enough of `frames` (one observation list per frame, in frame order),
/// top to bottom and left to right. Empty when nothing qualifies.
std::vector<DetectedField> fields(const std::vector<std::vector<TextObservation>>& frames,
                                  const Settings& settings);

/// Overlapping square tiles covering the frame, row by row, in which text is recognised again
/// when whole frames gave too little; the last row and column end at the frame's edge.
std::vector<SwingModel::NormalizedRect> searchGrid(std::int64_t divisions, double overlap);

/// The height of the text inside a padded field box (as long as the padded height was not capped
/// at the frame's).
double textHeight(double paddedHeight, const Settings& settings);

/// Each observation joins the first cluster whose first member it overlaps enough; clusters
/// never widen.
Clusters cluster(const std::vector<std::vector<TextObservation>>& frames, const Settings& settings);

/// The most frequent text, exactly as recognised; the first in string order among equally
/// frequent ones; empty for no observations.
std::string commonText(const std::vector<TextObservation>& observations);

/// The most frequent inferred shape (side letters R and L); the first seen among equally
/// frequent ones; nothing when no text has a shape.
std::optional<ShotFieldKind> commonKind(const std::vector<TextObservation>& observations);

/// A caption as a label or unit: letters (of any script), spaces and slashes only, words
/// joined by single spaces, lower case with a capital first letter; empty when the first word
/// is shorter than two letters.
std::string tidy(std::string_view caption);

/// Whether two boxes overlap by at least `share` of the smaller one's area.
bool overlaps(const SwingModel::NormalizedRect& a, const SwingModel::NormalizedRect& b,
              double share);

} // namespace PanelFieldDetector
} // namespace AnalysisCore
