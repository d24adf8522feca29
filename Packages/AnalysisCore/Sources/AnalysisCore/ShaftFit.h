#pragma once

#include "SwingModel/MovedPoint.h"
#include "SwingModel/NormalizedPoint.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace AnalysisCore {

/// Finds the club shaft on one frame from the points that moved: rays are cast from the grip in
/// every whole degree, and the direction with the longest stretch covered by moved points wins.
/// Distances are in frame heights (x scaled by the aspect ratio); angles are degrees of
/// atan2(dy, dx) in those units, y growing downwards.
namespace ShaftFit {

struct Settings {
    /// Probes along a ray stay below this distance from the grip.
    double searchRadius = 0;
    /// A probe hits when a moved point lies within this distance. The first probe lies at four
    /// times this distance from the grip, so the hands themselves are not taken for the shaft.
    double corridorHalfWidth = 0;
    /// Distance between consecutive probes on a ray.
    double step = 0;
    /// Least support a result needs.
    double minimumSupport = 0;
    /// Largest allowed difference from the previous shaft's angle.
    double maximumTurnDegrees = 0;
    /// Directions closer than this to an avoided angle are not tried.
    double avoidHalfWidth = 0;
    /// Consecutive missed probes that a covered stretch may bridge.
    std::int64_t gapTolerance = 0;

    bool operator==(const Settings&) const = default;
};

struct Shaft {
    SwingModel::NormalizedPoint grip;
    /// The grip moved by `support` along `angle`.
    SwingModel::NormalizedPoint head;
    /// The longest covered stretch of the chosen direction, in frame heights.
    double support = 0;
    /// A whole number of degrees from -180 to 179.
    double angle = 0;

    bool operator==(const Shaft&) const = default;
};

/// The best-covered direction from the grip, or nothing when no moved points are given, the
/// aspect ratio is not positive, or no direction reaches `minimumSupport` (a direction with no
/// covered stretch never counts). With `previous`, only directions within `maximumTurnDegrees`
/// of its angle are tried; directions nearer than `avoidHalfWidth` to an `avoid` angle never
/// are. Equal support keeps the smaller angle. A ray whose probes could never reach the search
/// radius (a `step` that is not a positive finite number, an infinite radius, a step lost in
/// rounding) has no support.
std::optional<Shaft> fit(const std::vector<SwingModel::MovedPoint>& moved,
                         const SwingModel::NormalizedPoint& grip, double aspectRatio,
                         const std::optional<Shaft>& previous, const std::vector<double>& avoid,
                         const Settings& settings);

/// The smallest difference of two angles around the circle, 0 to 180 degrees.
double angleDistance(double a, double b);

} // namespace ShaftFit

} // namespace AnalysisCore
