/*
 * Works out what a press on the picture grabs and shifts whole shapes. `target` narrows the list
 * to the annotations bound to the frame, asks AnnotationHitTest::handleIndex about the selected
 * one, then falls back to AnnotationHitTest::topmost over the same narrowed list. Nothing is kept
 * between calls.
 */
#include "AnalysisCore/AnnotationEditing.h"

#include "AnalysisCore/AnnotationHitTest.h"

#include <algorithm>

namespace AnalysisCore::AnnotationEditing {

using SwingModel::Annotation;
using SwingModel::NormalizedPoint;

Target target(const NormalizedPoint& at, const std::vector<Annotation>& in, std::int64_t frame,
              const std::optional<std::string>& selectedID, double aspectRatio, double tolerance)
{
    // topmost ignores bindings, so the frame filter has to happen here; copy_if keeps the list
    // order, which topmost relies on to prefer later annotations.
    std::vector<Annotation> visible;
    std::copy_if(in.begin(), in.end(), std::back_inserter(visible),
                 [&](const Annotation& a) { return a.binding.covers(frame); });

    if (selectedID) {
        auto selected = std::find_if(visible.begin(), visible.end(),
                                     [&](const Annotation& a) { return a.id == *selectedID; });
        if (selected != visible.end())
            if (auto index = AnnotationHitTest::handleIndex(at, *selected, aspectRatio, tolerance))
                return Target::handle(*selectedID, *index);
    }

    if (auto hit = AnnotationHitTest::topmost(visible, at, aspectRatio, tolerance))
        return Target::body(hit->id);
    return Target::nothing();
}

std::vector<NormalizedPoint> moved(const std::vector<NormalizedPoint>& points, const Offset& by)
{
    std::vector<NormalizedPoint> out;
    out.reserve(points.size());
    for (const auto& p : points)
        out.push_back({p.x + by.x, p.y + by.y});
    return out;
}

} // namespace AnalysisCore::AnnotationEditing
