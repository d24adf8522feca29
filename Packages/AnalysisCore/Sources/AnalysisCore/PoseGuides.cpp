/*
 * Builds the guide drawings for one pose: the caller picks a steady pose with `reference`, then
 * passes it with the pose on show to `marks`. For each wanted layer, `marks` chooses between the
 * two poses, checks the required joints, derives an opacity and asks `shapes` for the geometry.
 * The helpers work in normalised coordinates and return nothing when a joint they need is absent,
 * so a layer can end up without marks at any of these stages. A shape is two points, read as a
 * line's ends or as a box's opposite corners.
 */
#include "AnalysisCore/PoseGuides.h"

#include "AnalysisCore/TorsoMidpoints.h"
#include "SwingModel/PoseConfidence.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace AnalysisCore::PoseGuides {

using SwingModel::Annotation;
using SwingModel::NormalizedPoint;
using SwingModel::PoseFrame;
using SwingModel::PoseJointName;

namespace {

using Shape = std::vector<NormalizedPoint>;

std::optional<NormalizedPoint> point(const PoseFrame& pose, PoseJointName name)
{
    auto it = pose.joints.find(name);
    if (it == pose.joints.end())
        return std::nullopt;
    return it->second.point;
}

std::optional<Shape> segment(PoseJointName from, PoseJointName to, const PoseFrame& pose)
{
    auto a = point(pose, from);
    auto b = point(pose, to);
    if (!a || !b)
        return std::nullopt;
    return Shape{*a, *b};
}

// A box around the face sized by the face-to-neck distance, so it is the same shape on the
// picture whatever the frame's proportions: distances are taken with x scaled to the height's
// units and brought back to width units.
std::optional<Shape> headBox(const PoseFrame& pose, double aspectRatio)
{
    // A ratio that is not a positive number would turn the box into not-a-number corners.
    if (!(aspectRatio > 0) || !std::isfinite(aspectRatio))
        return std::nullopt;
    double sumX = 0, sumY = 0;
    int count = 0;
    for (auto name : {PoseJointName::nose, PoseJointName::leftEye, PoseJointName::rightEye,
                      PoseJointName::leftEar, PoseJointName::rightEar}) {
        if (auto p = point(pose, name)) {
            sumX += p->x;
            sumY += p->y;
            ++count;
        }
    }
    // One face joint is enough for the centre, but the neck is essential because its distance sets
    // the box's size.
    auto neck = point(pose, PoseJointName::neck);
    if (count == 0 || !neck)
        return std::nullopt;
    const double cx = sumX / count;
    const double cy = sumY / count;
    const double dx = aspectRatio * (neck->x - cx);
    const double dy = neck->y - cy;
    // With an aspect ratio of 0.5, a face centre at (0.5, 0.3) and the neck at (0.5, 0.5), dx is 0
    // and dy 0.2, so d is 0.2 / 0.5 = 0.4 in width units.
    const double d = std::sqrt(dx * dx + dy * dy) / aspectRatio;
    // The vertical half-size is multiplied by the ratio to return to height units. For d = 0.4 and
    // ratio 0.5 the half-sizes are 0.22 across and 0.106 down; 0.22 of the width equals 0.11 of
    // the height, so the box looks nearly square.
    return Shape{{cx - 0.55 * d, cy - 0.53 * aspectRatio * d},
                 {cx + 0.55 * d, cy + 0.53 * aspectRatio * d}};
}

std::optional<double> torsoLength(const PoseFrame& pose)
{
    auto torso = TorsoMidpoints::in(pose);
    if (!torso)
        return std::nullopt;
    const double dx = torso->shoulders.x - torso->hips.x;
    const double dy = torso->shoulders.y - torso->hips.y;
    // Midpoints that coincide give no length to scale by, and the negated test also rejects
    // not-a-number coordinates.
    if (!(dx * dx + dy * dy > 0))
        return std::nullopt;
    return std::sqrt(dx * dx + dy * dy);
}

// A vertical behind the pelvis, on the side away from the face: hips that move towards it
// through the downswing show early extension.
std::optional<Shape> tushLine(const PoseFrame& pose)
{
    auto root = point(pose, PoseJointName::root);
    auto nose = point(pose, PoseJointName::nose);
    auto length = torsoLength(pose);
    if (!root || !nose || !length)
        return std::nullopt;
    // The offset is 0.45 of the torso length, so it grows and shrinks with the golfer's size in
    // the picture. A root at x 0.5, a nose at 0.6 and a length of 0.2 put the line at 0.5 - 0.09 =
    // 0.41. Equal x values take the plus side.
    const double x = root->x < nose->x ? root->x - 0.45 * *length : root->x + 0.45 * *length;
    return Shape{{x, 0}, {x, 1}};
}

std::optional<Shape> coreBox(const PoseFrame& pose)
{
    std::vector<NormalizedPoint> corners;
    for (auto name : {PoseJointName::leftShoulder, PoseJointName::rightShoulder,
                      PoseJointName::leftHip, PoseJointName::rightHip}) {
        auto p = point(pose, name);
        if (!p)
            return std::nullopt;
        corners.push_back(*p);
    }
    // Left joints may lie on either side of right ones, so the extremes are gathered per axis
    // instead of trusting any joint to be a given corner.
    NormalizedPoint low = corners[0], high = corners[0];
    for (const auto& p : corners) {
        low = {std::min(low.x, p.x), std::min(low.y, p.y)};
        high = {std::max(high.x, p.x), std::max(high.y, p.y)};
    }
    return Shape{low, high};
}

std::vector<Shape> shapes(GuideLayer layer, const PoseFrame& pose, double aspectRatio)
{
    std::vector<Shape> out;
    // Lets each helper's empty result simply leave the list as it is.
    auto add = [&out](std::optional<Shape> shape) {
        if (shape)
            out.push_back(std::move(*shape));
    };
    using enum PoseJointName;
    switch (layer) {
    case GuideLayer::shoulders:
        add(segment(leftShoulder, rightShoulder, pose));
        break;
    case GuideLayer::hips:
        add(segment(leftHip, rightHip, pose));
        break;
    case GuideLayer::spine:
        add(segment(root, neck, pose));
        break;
    case GuideLayer::knees:
        add(segment(leftKnee, rightKnee, pose));
        break;
    case GuideLayer::stance:
        add(segment(leftAnkle, rightAnkle, pose));
        break;
    case GuideLayer::head:
        add(headBox(pose, aspectRatio));
        break;
    case GuideLayer::tushLine:
        add(tushLine(pose));
        break;
    case GuideLayer::hipLines:
        // Each hip stands alone here, so two hips give two shapes with indexes 0 and 1.
        for (auto hip : {leftHip, rightHip})
            if (auto p = point(pose, hip))
                out.push_back({{p->x, 0}, {p->x, 1}});
        break;
    case GuideLayer::coreBox:
        add(coreBox(pose));
        break;
    }
    return out;
}

} // namespace

std::optional<PoseFrame> reference(const SwingModel::PoseTrack& track,
                                   std::optional<std::int64_t> addressFrame)
{
    if (addressFrame) {
        if (auto pose = track.pose(*addressFrame); pose && pose->hasObservation())
            return pose;
    }
    // Searches in the track's stored order, which need not be the order of the frame numbers.
    for (const auto& pose : track.frames)
        if (pose.hasObservation())
            return pose;
    return std::nullopt;
}

std::vector<Annotation> marks(const PoseFrame& current, const std::optional<PoseFrame>& reference,
                              const std::set<GuideLayer>& layers, double aspectRatio)
{
    std::vector<Annotation> result;
    // Walking the full list of layers, not the set, makes the list decide the order of the marks.
    for (auto layer : SwingModel::allCases<GuideLayer>()) {
        if (!layers.contains(layer))
            continue;
        const bool fixed = isReference(layer);
        // Without a reference pose a fixed layer is drawn from the current pose, yet it is still
        // bound to every frame below.
        const PoseFrame& pose = fixed && reference ? *reference : current;

        // The least confident required joint sets the opacity of the whole layer, so one doubtful
        // joint affects all its shapes.
        double weakest = 1.0;
        bool complete = true;
        for (auto name : requiredJoints(layer)) {
            auto it = pose.joints.find(name);
            if (it == pose.joints.end()) {
                complete = false;
                break;
            }
            weakest = std::min(weakest, it->second.confidence);
        }
        if (!complete)
            continue;
        const double opacity = SwingModel::PoseConfidence::opacity(weakest);
        if (opacity == 0)
            continue;

        const auto layerShapes = shapes(layer, pose, aspectRatio);
        for (std::size_t j = 0; j < layerShapes.size(); ++j) {
            Annotation mark;
            // Uses the source pose's frame, so a fixed layer drawn from the same reference keeps
            // its id while the current frame changes.
            mark.id = "guide-" + std::string(SwingModel::rawValue(layer)) + "-" +
                      std::to_string(pose.frame) + "-" + std::to_string(j);
            mark.kind = layer == GuideLayer::head || layer == GuideLayer::coreBox
                            ? Annotation::Kind::rect
                            : Annotation::Kind::line;
            mark.points = layerShapes[j];
            mark.style = style(layer);
            mark.binding =
                fixed ? Annotation::Binding::all() : Annotation::Binding::single(current.frame);
            mark.sourceFrame = pose.frame;
            mark.opacity = opacity;
            result.push_back(std::move(mark));
        }
    }
    return result;
}

} // namespace AnalysisCore::PoseGuides
