/*
 * Turns drawn shafts into suggested ones on frames where both wrists are detected with enough
 * confidence. `anchors` reduces the drawn placements to angle and length, `grips` supplies wrist
 * midpoints, and `placements` projects a head from each grip using values blended between the
 * anchors that `neighbours` finds. Angles and lengths live in a plane with x scaled by the aspect
 * ratio, so `anchors` and `placements` must be given the same ratio.
 */
#include "AnalysisCore/ShaftSuggestion.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace AnalysisCore::ShaftSuggestion {

using SwingModel::NormalizedPoint;
using SwingModel::PoseJointName;
using SwingModel::ShaftPlacement;

namespace {

/// The anchors around `frame` in a list sorted by frame (never empty): the one on it, else the
/// nearest before and after. A frame outside the anchors holds the nearest end's value.
struct Neighbours {
    // Either this is set and the other two stay null, or both others are set and `t` is the share
    // of the way between them: frame 15 between 10 and 30 gives 0.25. The pointers refer into the
    // searched list, which must outlive them.
    const Anchor* exact = nullptr;
    const Anchor* before = nullptr;
    const Anchor* after = nullptr;
    double t = 0;
};

Neighbours neighbours(std::int64_t frame, const std::vector<Anchor>& among)
{
    Neighbours n;
    // When several anchors share a frame, the first answers for that frame and for the blend
    // leading up to it, the last for the frames after it.
    auto on =
        std::find_if(among.begin(), among.end(), [&](const Anchor& a) { return a.frame == frame; });
    if (on != among.end()) {
        n.exact = &*on;
        return n;
    }
    auto after =
        std::find_if(among.begin(), among.end(), [&](const Anchor& a) { return a.frame > frame; });
    if (after == among.end()) {
        n.exact = &among.back();
        return n;
    }
    if (after == among.begin()) {
        n.exact = &among.front();
        return n;
    }
    n.before = &*std::prev(after);
    n.after = &*after;
    // In doubles: anchors may lie farther apart than an integer holds.
    n.t = (static_cast<double>(frame) - static_cast<double>(n.before->frame)) /
          (static_cast<double>(n.after->frame) - static_cast<double>(n.before->frame));
    return n;
}

double length(std::int64_t at, const std::vector<Anchor>& among)
{
    const auto n = neighbours(at, among);
    if (n.exact)
        return n.exact->length;
    return n.before->length + n.t * (n.after->length - n.before->length);
}

double angle(std::int64_t at, const std::vector<Anchor>& among)
{
    const auto n = neighbours(at, among);
    if (n.exact)
        return n.exact->angle;
    // Along the shorter arc, so 170 and -170 meet at 180 rather than passing through 0.
    double delta = std::fmod(n.after->angle - n.before->angle, 360.0);
    // The remainder lies strictly between -360 and 360, so one correction is enough: from 170 to
    // -170, -340 becomes 20.
    if (delta > 180)
        delta -= 360;
    if (delta < -180)
        delta += 360;
    // May leave the -180 to 180 range, such as 185 at three quarters of that arc; `placements`
    // only takes its sine and cosine, so it needs no wrapping.
    return n.before->angle + n.t * delta;
}

} // namespace

Grips grips(const SwingModel::PoseTrack& from, Handedness hand, std::int64_t frameCount,
            double minimumConfidence)
{
    Grips out;
    const PoseJointName lead = leadArm(hand).wrist;
    const PoseJointName trail = trailArm(hand).wrist;
    for (std::int64_t f = 0; f < frameCount; ++f) {
        const auto pose = from.pose(f);
        if (!pose)
            continue;
        const auto leadWrist = pose->joints.find(lead);
        const auto trailWrist = pose->joints.find(trail);
        if (leadWrist == pose->joints.end() || trailWrist == pose->joints.end())
            continue;
        // The negated comparison also drops a frame whose confidence is NaN.
        if (!(leadWrist->second.confidence >= minimumConfidence) ||
            !(trailWrist->second.confidence >= minimumConfidence))
            continue;
        const auto& a = leadWrist->second.point;
        const auto& b = trailWrist->second.point;
        out.emplace(f, NormalizedPoint{(a.x + b.x) * 0.5, (a.y + b.y) * 0.5});
    }
    return out;
}

std::vector<Anchor> anchors(const std::vector<ShaftPlacement>& from, double aspectRatio)
{
    std::vector<Anchor> out;
    for (const auto& p : from) {
        // Skipping these keeps earlier output of `placements` from feeding back in as anchors.
        if (p.isSuggested)
            continue;
        const double dx = (p.head.x - p.grip.x) * aspectRatio;
        const double dy = p.head.y - p.grip.y;
        out.push_back(
            {p.frame, std::atan2(dy, dx) * 180 / std::numbers::pi, std::sqrt(dx * dx + dy * dy)});
    }
    return out;
}

std::vector<ShaftPlacement> placements(const std::vector<Anchor>& anchors, const Grips& grips,
                                       double aspectRatio)
{
    const double r = aspectRatio;
    if (anchors.empty() || !(r > 0))
        return {};
    std::vector<Anchor> sorted = anchors;
    // `neighbours` relies on ascending frames, and a stable sort lets the first given anchor
    // decide a shared frame.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const Anchor& a, const Anchor& b) { return a.frame < b.frame; });

    std::vector<ShaftPlacement> out;
    out.reserve(grips.size());
    for (const auto& [frame, grip] : grips) {
        const double theta = angle(frame, sorted) * std::numbers::pi / 180;
        const double l = length(frame, sorted);
        // Only x is divided, undoing the scaling: with ratio 2, angle 0 and length 0.4, the head
        // lies 0.2 right of the grip.
        out.push_back(
            {frame, grip, {grip.x + l * std::cos(theta) / r, grip.y + l * std::sin(theta)}, true});
    }
    return out;
}

} // namespace AnalysisCore::ShaftSuggestion
