/*
 * Turns a pose track into per-frame series of the lead wrist and the lead arm's angle, then reads
 * the key positions from them. The public entries analyse and positions both end in positionsFrom,
 * which finds the top first because the other searches before impact are bounded by it. Peaks are
 * sought in median-filtered heights, while the address walk and the top's uncertainty use raw
 * wrists. A smaller y means higher hands throughout. Frames without data stay as empty entries, so
 * an index means the same frame in every series.
 */
#include "AnalysisCore/PPositionDetection.h"

#include "AnalysisCore/SwingGeometry.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace AnalysisCore::PPositionDetection {

namespace {

using SwingModel::NormalizedPoint;
using SwingModel::PoseJointName;
using SwingModel::PoseTrack;

/// The least difference between the two elbow angles, in degrees, that decides the hand.
constexpr double handednessMinimumDifference = 15;
/// How near horizontal, in degrees, the lead arm must be to count as parallel.
constexpr double horizontalBand = 10;
/// How far either side of the highest hands the wrist must be strictly lower.
constexpr std::int64_t peakReach = 5;
/// The least confidence of a shoulder or hip that measures the torso.
constexpr double torsoConfidence = 0.5;

std::int64_t count(const auto& series)
{
    return static_cast<std::int64_t>(series.size());
}

// The index is not checked, so callers must clamp or test it first.
template <class T>
const std::optional<T>& at(const std::vector<std::optional<T>>& s, std::int64_t i)
{
    return s[static_cast<std::size_t>(i)];
}

double distance(const NormalizedPoint& a, const NormalizedPoint& b)
{
    return std::hypot(a.x - b.x, a.y - b.y);
}

/// The five-point median of the wrist heights.
Series smoothedHeights(const WristSeries& wrists)
{
    Series heights(wrists.size());
    for (std::size_t i = 0; i < wrists.size(); ++i)
        if (wrists[i])
            heights[i] = wrists[i]->y;
    return medianFiltered(heights);
}

// Takes the smallest y in the range, the earliest of equals, and accepts it only if the hands are
// lower on both sides. The bounds are clamped to the series first, and a range under six frames
// gives nothing.
std::optional<std::int64_t> highestHandsIn(const Series& heights, std::int64_t lower,
                                           std::int64_t upper)
{
    const std::int64_t n = count(heights);
    lower = std::clamp<std::int64_t>(lower, 0, n);
    upper = std::clamp<std::int64_t>(upper, 0, n);
    if (upper - lower < 6)
        return std::nullopt;

    std::optional<std::int64_t> m;
    for (std::int64_t i = lower; i < upper; ++i)
        if (const auto& y = at(heights, i); y && (!m || *y < *at(heights, *m)))
            m = i;
    if (!m)
        return std::nullopt;

    const double peak = *at(heights, *m);
    // Near an end of the range the end itself is compared: from 0 up to 20, a peak at 8 is checked
    // against 3 and 13, a peak at 2 against 0 and 7. A peak on the first or last frame meets
    // itself and fails the strict test, and an absent height on either side fails too.
    const std::int64_t a = std::max(*m - peakReach, lower);
    const std::int64_t b = std::min(*m + peakReach, upper - 1);
    const auto& ya = at(heights, a);
    const auto& yb = at(heights, b);
    if (ya && yb && *ya > peak && *yb > peak)
        return m;
    return std::nullopt;
}

// Widens the highest frame to the run of similar heights around it and returns the middle, so a
// flat top does not hinge on which of its frames was highest. Without a torso length the tolerance
// has no scale, and the highest frame itself is returned.
std::optional<std::int64_t> topIn(const Series& heights, std::int64_t before, double torso,
                                  const Settings& settings)
{
    const std::int64_t bound = std::min(before, count(heights));
    const auto m = highestHandsIn(heights, 0, bound);
    if (!m)
        return std::nullopt;
    if (torso <= 0 || !at(heights, *m))
        return m;

    // The tolerance is added because larger y is lower: a peak at 0.30 with torso 0.2 and
    // tolerance 0.05 admits heights up to 0.31.
    const double threshold = *at(heights, *m) + settings.topPlateauTolerance * torso;
    auto high = [&](std::int64_t i) { return at(heights, i) && *at(heights, i) <= threshold; };
    std::int64_t start = *m;
    while (start > 0 && high(start - 1))
        --start;
    std::int64_t end = *m;
    // Stopping below bound keeps the plateau before impact. An absent height ends the run on
    // either side. A run from 40 to 47 gives 43.
    while (end + 1 < bound && high(end + 1))
        ++end;
    return (start + end) / 2;
}

/// Whether the k frames ending at `end` all hold a wrist whose bounding box has a diagonal of at
/// most the stillness threshold.
bool isStill(const WristSeries& wrists, std::int64_t end, double torso, const Settings& settings)
{
    if (settings.stillnessFrames < 1 || end < 0 || end >= count(wrists))
        return false;
    // The window includes its last frame: 12 frames ending at 20 start at 9.
    const std::int64_t first = end - settings.stillnessFrames + 1;
    if (first < 0)
        return false;
    // The inverted infinite corners make the first wrist set both low and high.
    NormalizedPoint low{INFINITY, INFINITY};
    NormalizedPoint high{-INFINITY, -INFINITY};
    for (std::int64_t i = first; i <= end; ++i) {
        const auto& w = at(wrists, i);
        if (!w)
            return false;
        low = {std::min(low.x, w->x), std::min(low.y, w->y)};
        high = {std::max(high.x, w->x), std::max(high.y, w->y)};
    }
    return distance(low, high) <= settings.stillnessThreshold * torso;
}

std::vector<PPosition> positionsFrom(const WristSeries& wrists, const Series& angles, double torso,
                                     std::int64_t impactFrame, const Settings& settings)
{
    const std::int64_t n = count(wrists);
    const Series heights = smoothedHeights(wrists);
    // The order matters: the address search takes the top, and the P3 and P9 searches take the
    // address and the finish.
    const auto top = topIn(heights, impactFrame, torso, settings);
    const auto p1 = address(wrists, top, impactFrame, torso, settings);
    const auto p10 = highestHandsIn(heights, impactFrame, n);
    // A missing P1 starts the P3 search at frame 0. A missing top lets that search run to impact
    // and starts the P5 search at frame 0.
    const auto p3 = crossing(angles, p1.value_or(0), top.value_or(impactFrame));
    const auto p5 = crossing(angles, top.value_or(0), impactFrame);
    const auto p9 = crossing(angles, impactFrame, p10.value_or(n));

    auto position = [](PPositionName name, std::optional<std::int64_t> frame) {
        return frame ? PPosition::found(name, *frame)
                     : PPosition::missing(name, PPosition::Reason::notFoundInThisSwing);
    };
    auto shaft = [](PPositionName name) {
        return PPosition::missing(name, PPosition::Reason::needsClubTracking);
    };
    return {position(PPositionName::p1, p1),
            shaft(PPositionName::p2),
            position(PPositionName::p3, p3),
            position(PPositionName::p4, top),
            position(PPositionName::p5, p5),
            shaft(PPositionName::p6),
            PPosition::found(PPositionName::p7, impactFrame),
            shaft(PPositionName::p8),
            position(PPositionName::p9, p9),
            position(PPositionName::p10, p10)};
}

} // namespace

// Copies the lead wrist's point whatever its confidence; a frame without that joint keeps an empty
// entry.
WristSeries wristSeries(const PoseTrack& track, Handedness hand)
{
    const PoseJointName wrist = leadArm(hand).wrist;
    WristSeries series(track.frames.size());
    for (std::size_t i = 0; i < track.frames.size(); ++i) {
        const auto& joints = track.frames[i].joints;
        if (auto it = joints.find(wrist); it != joints.end())
            series[i] = it->second.point;
    }
    return series;
}

Series leadArmAngleSeries(const PoseTrack& track, Handedness hand)
{
    Series series(track.frames.size());
    for (std::size_t i = 0; i < track.frames.size(); ++i)
        series[i] = SwingGeometry::leadArmAngle(track.frames[i], hand);
    return series;
}

double torsoLength(const PoseTrack& track)
{
    std::vector<double> samples;
    samples.reserve(track.frames.size());
    for (const auto& frame : track.frames) {
        std::array<NormalizedPoint, 4> points;
        bool confident = true;
        const std::array names{PoseJointName::leftShoulder, PoseJointName::rightShoulder,
                               PoseJointName::leftHip, PoseJointName::rightHip};
        // The first absent or uncertain joint ends the loop, and the whole frame is then left out
        // rather than measured from the remaining points.
        for (std::size_t j = 0; j < names.size() && confident; ++j) {
            auto it = frame.joints.find(names[j]);
            confident = it != frame.joints.end() && it->second.confidence >= torsoConfidence;
            if (confident)
                points[j] = it->second.point;
        }
        if (!confident)
            continue;
        const NormalizedPoint shoulders{(points[0].x + points[1].x) / 2,
                                        (points[0].y + points[1].y) / 2};
        const NormalizedPoint hips{(points[2].x + points[3].x) / 2,
                                   (points[2].y + points[3].y) / 2};
        samples.push_back(distance(shoulders, hips));
    }
    if (samples.empty())
        return 0;
    // nth_element puts the right value at the middle index without a full sort; four samples give
    // index 2, the third smallest.
    const auto middle = samples.begin() + static_cast<std::ptrdiff_t>(samples.size() / 2);
    std::nth_element(samples.begin(), middle, samples.end());
    return *middle;
}

Series medianFiltered(const Series& values)
{
    const std::int64_t n = count(values);
    Series out(values.size());
    for (std::int64_t i = 0; i < n; ++i) {
        if (!at(values, i))
            continue;
        std::array<double, 5> window{};
        std::size_t present = 0;
        // The window shrinks at the ends of the series and skips absent entries. For 1, 9, absent,
        // 2, the entry at index 1 sees 1, 2 and 9 and becomes 2. The entry itself is present, so
        // the window holds at least one value.
        for (std::int64_t j = std::max<std::int64_t>(i - 2, 0); j <= std::min(i + 2, n - 1); ++j)
            if (const auto& v = at(values, j)) {
                // Insertion keeps the at most five values sorted as they arrive.
                std::size_t k = present++;
                for (; k > 0 && window[k - 1] > *v; --k)
                    window[k] = window[k - 1];
                window[k] = *v;
            }
        out[static_cast<std::size_t>(i)] = window[present / 2];
    }
    return out;
}

std::optional<std::int64_t> highestHands(const WristSeries& wrists, std::int64_t lower,
                                         std::int64_t upper)
{
    return highestHandsIn(smoothedHeights(wrists), lower, upper);
}

std::optional<std::int64_t> topOfBackswing(const WristSeries& wrists, std::int64_t before,
                                           double torso, const Settings& settings)
{
    return topIn(smoothedHeights(wrists), before, torso, settings);
}

// Works on raw heights, since filtering would flatten the small movements being measured. A
// stretch from 47 to 54 is 7 wide and gives 3; a width of 0 or 1 gives 1.
std::int64_t topUncertainty(const WristSeries& wrists, std::int64_t top, const Settings& settings)
{
    const std::int64_t n = count(wrists);
    if (top < 0 || top >= n || !at(wrists, top))
        return 1;
    const double threshold = at(wrists, top)->y + settings.topTolerance;
    auto atTop = [&](std::int64_t i) { return at(wrists, i) && at(wrists, i)->y <= threshold; };
    std::int64_t start = top;
    while (start > 0 && atTop(start - 1))
        --start;
    std::int64_t end = top;
    while (end + 1 < n && atTop(end + 1))
        ++end;
    const std::int64_t width = end - start;
    return width > 1 ? width / 2 : 1;
}

// Scans forward and keeps the smallest deviation from horizontal, the earlier frame on a tie.
// Reversed bounds or fewer than two frames give nothing.
std::optional<std::int64_t> crossing(const Series& angles, std::int64_t lower, std::int64_t upper)
{
    const std::int64_t n = count(angles);
    lower = std::clamp<std::int64_t>(lower, 0, n);
    upper = std::clamp<std::int64_t>(upper, 0, n);
    if (upper - lower < 2)
        return std::nullopt;

    std::optional<std::int64_t> best;
    double bestDelta = 0;
    for (std::int64_t i = lower; i < upper; ++i) {
        const auto& a = at(angles, i);
        if (!a)
            continue;
        // An arm pointing either way along the horizontal counts: 172 deviates by 8, and -4 by 4.
        const double delta = std::min(std::abs(*a), std::abs(180 - std::abs(*a)));
        if (delta <= horizontalBand) {
            if (!best || delta < bestDelta) {
                best = i;
                bestDelta = delta;
            }
        } else if (best) {
            // Leaving the band after a run has begun ends the search, so a later, flatter crossing
            // cannot win. With 20, 8, 3, 6, 15, 1 the frame of 3 is returned.
            break;
        }
    }
    return best;
}

// Tries the backward walk from the top first, and falls back to still windows when there is no
// usable top or the walk accepts no frame.
std::optional<std::int64_t> address(const WristSeries& wrists, std::optional<std::int64_t> top,
                                    std::int64_t impactFrame, double torso,
                                    const Settings& settings)
{
    const std::int64_t n = count(wrists);
    // The walk reads the wrist at each index without a test, so the frame before the top must hold
    // one; the check at the loop's end covers every further step.
    if (top && *top >= 1 && *top < n && torso > 0 && at(wrists, *top) && at(wrists, *top - 1)) {
        // Walk back in time from the top while the wrist keeps moving away from its top point:
        // the walk ends where the golfer was at rest or where the wrist came back toward the top.
        const NormalizedPoint topPoint = *at(wrists, *top);
        const double returnAllowance = settings.takeawayReturnTolerance * torso;
        double farthest = 0;
        std::optional<std::int64_t> candidate;
        for (std::int64_t i = *top - 1;; --i) {
            // With torso 0.2 and a return tolerance of 0.05 the allowance is 0.01: once the wrist
            // has been 0.30 away, 0.295 continues the walk and 0.28 stops it. The stopping frame
            // is not accepted, so the result is the frame after it in time.
            const double d = distance(*at(wrists, i), topPoint);
            if (d < farthest - returnAllowance || isStill(wrists, i, torso, settings))
                break;
            candidate = i;
            farthest = std::max(farthest, d);
            if (i == 0 || !at(wrists, i - 1))
                break;
        }
        if (candidate)
            return candidate;
    }

    // Frames from the top onward are excluded, or from impact when there is no top. Later still
    // windows overwrite earlier ones, leaving the last.
    const std::int64_t bound = std::min(top.value_or(impactFrame), n);
    const std::int64_t k = settings.stillnessFrames;
    if (k < 1 || k >= bound || torso <= 0)
        return std::nullopt;
    std::optional<std::int64_t> lastStill;
    for (std::int64_t i = k; i < bound; ++i)
        if (isStill(wrists, i, torso, settings))
            lastStill = i;
    return lastStill;
}

// Uses the given hand as it is; judging the hand happens only in analyse.
std::vector<PPosition> positions(const PoseTrack& track, std::int64_t impactFrame, Handedness hand,
                                 const Settings& settings)
{
    return positionsFrom(wristSeries(track, hand), leadArmAngleSeries(track, hand),
                         torsoLength(track), impactFrame, settings);
}

Analysis analyse(const PoseTrack& track, std::int64_t impactFrame,
                 std::optional<Handedness> handedness, const Settings& settings)
{
    // A right-handed golfer leads with the left wrist. Both series are built because the hand may
    // not be known yet.
    const WristSeries leftWrist = wristSeries(track, Handedness::right);
    const WristSeries rightWrist = wristSeries(track, Handedness::left);
    const double torso = torsoLength(track);

    // The top is needed before the hand can be judged, so it is sought on the left wrist and,
    // failing that, on the right.
    auto top = topOfBackswing(leftWrist, impactFrame, torso, settings);
    if (!top)
        top = topOfBackswing(rightWrist, impactFrame, torso, settings);

    // Both hands are on the club at the top; the lead arm is the one held straight.
    std::optional<Handedness> hand = handedness;
    if (!hand && top)
        if (const auto pose = track.pose(*top))
            hand = SwingGeometry::leadSide(*pose, handednessMinimumDifference);

    // The fallback to right only steers the series used; the reported handedness stays empty when
    // undecided.
    const Handedness lead = hand.value_or(Handedness::right);
    const WristSeries& leadWrist = lead == Handedness::left ? rightWrist : leftWrist;
    Analysis analysis;
    analysis.topUncertaintyFrames = top ? topUncertainty(leadWrist, *top, settings) : 1;
    // positionsFrom seeks the top again on the lead wrist, so P4 follows the chosen hand even when
    // the top above came from the other wrist.
    analysis.positions =
        positionsFrom(leadWrist, leadArmAngleSeries(track, lead), torso, impactFrame, settings);
    analysis.handedness = hand;
    return analysis;
}

} // namespace AnalysisCore::PPositionDetection
