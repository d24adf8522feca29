#pragma once

#include "AnalysisCore/Handedness.h"
#include "AnalysisCore/PPosition.h"
#include "SwingModel/NormalizedPoint.h"
#include "SwingModel/PoseTrack.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace AnalysisCore {

/// Finds the key positions P1 to P10 of a swing from its (smoothed) pose track and impact frame,
/// judges the golfer's hand and how sharply the top of the backswing is defined. Only the lead
/// wrist and lead arm are used; the shaft-defined P2, P6 and P8 are never found, and P7 is the
/// impact frame given. Frames are indexes into the track's `frames`.
namespace PPositionDetection {

/// Tuning numbers, all from the caller. Distances are in plain normalised frame units (x is not
/// scaled by the aspect ratio); those marked "× torso" are fractions of the torso length.
struct Settings {
    /// × torso: the lead wrist is still over a window when the diagonal of its positions'
    /// bounding box is at most this.
    double stillnessThreshold = 0;
    /// Frames in a stillness window; at least 1.
    std::int64_t stillnessFrames = 1;
    /// Normalised height (not × torso): how far below its height at the top the wrist may be and
    /// still count as at the top when measuring the top's uncertainty.
    double topTolerance = 0;
    /// × torso: how far the wrist may come back toward its top point, walking back in time from
    /// the top, before the walk for the address stops.
    double takeawayReturnTolerance = 0;
    /// × torso: how far below the highest smoothed wrist height the plateau of the top reaches.
    double topPlateauTolerance = 0;

    bool operator==(const Settings&) const = default;
};

/// The settings every part of the application analyses swings with.
inline constexpr Settings standardSettings{0.03, 12, 0.0015, 0.05, 0.05};

struct Analysis {
    /// Ten positions, p1 to p10.
    std::vector<PPosition> positions;
    /// The hand given, else the judged hand, else nothing.
    std::optional<Handedness> handedness;
    /// At least 1: half the width of the stretch around the top where the hands stay within
    /// `topTolerance` of their height at the top.
    std::int64_t topUncertaintyFrames = 1;

    bool operator==(const Analysis&) const = default;
};

/// One optional wrist point per entry of a track's frames.
using WristSeries = std::vector<std::optional<SwingModel::NormalizedPoint>>;
/// One optional value (a height or an angle in degrees) per entry of a track's frames.
using Series = std::vector<std::optional<double>>;

/// Positions, hand and top uncertainty. Without a given hand, the hand is judged by which arm is
/// straighter at the top (by at least 15 degrees); the positions then follow the judged hand, or
/// the right hand when undecided. Expects 0 ≤ impactFrame ≤ the number of frames.
Analysis analyse(const SwingModel::PoseTrack& track, std::int64_t impactFrame,
                 std::optional<Handedness> handedness, const Settings& settings);

/// The ten positions, p1 to p10, following the lead arm of `hand`.
std::vector<PPosition> positions(const SwingModel::PoseTrack& track, std::int64_t impactFrame,
                                 Handedness hand, const Settings& settings);

// ---- the steps ------------------------------------------------------------------------------

WristSeries wristSeries(const SwingModel::PoseTrack& track, Handedness hand);
Series leadArmAngleSeries(const SwingModel::PoseTrack& track, Handedness hand);

/// The upper median of the shoulder-centre to hip-centre distance over the frames where both
/// shoulders and both hips are seen with confidence 0.5 or more; 0 when there are none.
double torsoLength(const SwingModel::PoseTrack& track);

/// Each present value replaced by the median of the present values up to two entries either
/// side (the upper median of an even count); absent values stay absent.
Series medianFiltered(const Series& values);

/// The frame in lower..<upper with the highest (five-point median) wrist, when it is strictly
/// higher than the frames five either side, or than the range's ends where those are nearer.
std::optional<std::int64_t> highestHands(const WristSeries& wrists, std::int64_t lower,
                                         std::int64_t upper);

/// P4: the middle of the plateau of high hands before `before` (the impact frame).
std::optional<std::int64_t> topOfBackswing(const WristSeries& wrists, std::int64_t before,
                                           double torso, const Settings& settings);

/// Half the width of the stretch of raw wrist heights within `topTolerance` of the top's; 1 at
/// least, and 1 when the top has no wrist.
std::int64_t topUncertainty(const WristSeries& wrists, std::int64_t top, const Settings& settings);

/// The most nearly horizontal frame of the first run of angles within 10 degrees of horizontal in
/// lower..<upper; frames without an angle do not break a run.
std::optional<std::int64_t> crossing(const Series& angles, std::int64_t lower, std::int64_t upper);

/// P1: the start of the unbroken movement of the lead wrist that leads to the top, else the end
/// of the last still window before the top (or impact).
std::optional<std::int64_t> address(const WristSeries& wrists, std::optional<std::int64_t> top,
                                    std::int64_t impactFrame, double torso,
                                    const Settings& settings);

} // namespace PPositionDetection

} // namespace AnalysisCore
