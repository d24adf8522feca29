/*
 * Turns one frame's detected joints into a list of shapes and paints that list. items() looks up
 * the pose for the frame, maps its joints into the fitted video rectangle, and appends bones
 * before joint dots. paint() only hands that list to the painter, so what can be measured from
 * items() is what gets drawn. Nothing is cached between calls.
 */
#include "OverlayKit/PoseOverlay.h"

#include "OverlayKit/HexColor.h"
#include "OverlayKit/OverlayPainter.h"
#include "OverlayKit/SystemColors.h"
#include "OverlayKit/VideoMapping.h"
#include "SwingModel/PoseConfidence.h"
#include "SwingModel/PoseSkeleton.h"

namespace OverlayKit {

using Form = OverlayShape::Form;

namespace {

constexpr double boneWidth = 3;
constexpr double dotRadius = 4;

} // namespace

std::vector<OverlayItem> PoseOverlay::items(const QRectF& bounds) const
{
    std::vector<OverlayItem> out;
    if (!isVisible || !track)
        return out;
    const auto pose = track->pose(frame);
    // A frame without a pose gives an empty list, just as a hidden overlay does.
    if (!pose || pose->joints.empty())
        return out;
    const QRectF video = fittedVideoRect(aspectRatio, bounds);
    // The registration acts on normalised coordinates, before the mapping, so it shifts the
    // skeleton while the video rectangle stays put.
    const auto place = [&](const SwingModel::PoseJoint& joint) {
        return mapToVideo(registration ? registration->apply(joint.point) : joint.point, video);
    };
    const auto opacity = [](const SwingModel::PoseJoint& joint) {
        return SwingModel::PoseConfidence::opacity(joint.confidence);
    };

    for (const auto& bone : SwingModel::PoseSkeleton::bones()) {
        const auto from = pose->joints.find(bone.from);
        const auto to = pose->joints.find(bone.to);
        if (from == pose->joints.end() || to == pose->joints.end())
            continue;
        // The weaker end decides: if one joint's opacity is 0, the bone is dropped, while the
        // other joint can still get its dot.
        const double alpha = std::min(opacity(from->second), opacity(to->second));
        if (alpha <= 0)
            continue;
        out.emplace_back(OverlayShape{Form::path,
                                      {place(from->second), place(to->second)},
                                      {},
                                      Stroke{withOpacity(SystemColors::cyan(), alpha),
                                             boneWidth,
                                             Qt::RoundCap,
                                             Qt::MiterJoin,
                                             10,
                                             {}}});
    }
    for (const auto& name : SwingModel::PoseSkeleton::drawnJoints()) {
        const auto joint = pose->joints.find(name);
        if (joint == pose->joints.end())
            continue;
        const double alpha = opacity(joint->second);
        if (alpha <= 0)
            continue;
        const QPointF centre = place(joint->second);
        // The ellipse is given by its bounding box: a centre at (100, 50) gives a box from (96,
        // 46), 8 points wide and high.
        out.emplace_back(OverlayShape{
            Form::ellipse,
            {},
            {centre.x() - dotRadius, centre.y() - dotRadius, 2 * dotRadius, 2 * dotRadius},
            Fill{withOpacity(SystemColors::cyan(), alpha)}});
    }
    return out;
}

void PoseOverlay::paint(QPainter& painter, const QRectF& bounds) const
{
    const auto list = items(bounds);
    paintItems(painter, list);
}

} // namespace OverlayKit
