/*
 * Hit-tests a press against the two ends of a drawn shaft and carries the held end along with the
 * pointer. `grab` records the end's position and the press point, and `applying` passes that
 * record to `moved` for each new pointer position. No state is kept between calls.
 */
#include "AnalysisCore/ShaftEditing.h"

#include <cmath>

namespace AnalysisCore::ShaftEditing {

using SwingModel::NormalizedPoint;
using SwingModel::ShaftPlacement;

namespace {

double distance(const NormalizedPoint& end, const NormalizedPoint& pointer, double aspectRatio)
{
    // Scaling x puts both offsets in frame heights, and the final division turns the result into
    // frame widths: at aspect ratio 2, a vertical offset of 0.1 gives 0.05.
    const double dx = (end.x - pointer.x) * aspectRatio;
    const double dy = end.y - pointer.y;
    return std::sqrt(dx * dx + dy * dy) / aspectRatio;
}

} // namespace

std::optional<Grab> grab(const NormalizedPoint& at, const ShaftPlacement& on, double aspectRatio,
                         double tolerance)
{
    const double toGrip = distance(on.grip, at, aspectRatio);
    const double toHead = distance(on.head, at, aspectRatio);
    if (toHead <= tolerance && toHead <= toGrip)
        return Grab{End::head, on.head, at};
    if (toGrip <= tolerance)
        return Grab{End::grip, on.grip, at};
    return std::nullopt;
}

NormalizedPoint moved(const Grab& grab, const NormalizedPoint& to)
{
    // Adding the pointer's travel to the origin keeps an end pressed slightly off its centre from
    // jumping to the pointer.
    return {grab.origin.x + (to.x - grab.from.x), grab.origin.y + (to.y - grab.from.y)};
}

ShaftPlacement applying(const Grab& grab, const ShaftPlacement& to, const NormalizedPoint& at)
{
    ShaftPlacement edited = to;
    (grab.end == End::grip ? edited.grip : edited.head) = moved(grab, at);
    edited.isSuggested = false;
    return edited;
}

} // namespace AnalysisCore::ShaftEditing
