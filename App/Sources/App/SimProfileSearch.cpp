/*
 * Chooses the frames a search for on-screen numbers looks at and turns what was detected into
 * draft fields. The functions keep no state.
 */
#include "App/SimProfileSearch.h"

#include "SwingModel/Saturating.h"
#include "SwingModel/Uuid.h"

#include <algorithm>

namespace App::SimProfileSearch {

std::int64_t centre(std::optional<std::int64_t> impactMarkerFrame)
{
    // A marker at frame 300 gives 180; one at frame 50 would give -70 and is raised to 0.
    return impactMarkerFrame ? std::max<std::int64_t>(
                                   SwingModel::Saturating::subtract(*impactMarkerFrame, 120), 0)
                             : 40;
}

std::vector<std::int64_t> frames(std::int64_t around, std::int64_t frameCount)
{
    // With 600 frames the step is 10, so around 5 the candidates are -15, -5, 5, 15 and 25, of
    // which the last three are kept.
    const std::int64_t step = frameCount >= 60 ? frameCount / 60 : 1;
    std::vector<std::int64_t> result;
    for (std::int64_t k = -2; k <= 2; ++k) {
        // Stored frames and counts can lie anywhere in the 64-bit range.
        const std::int64_t frame = SwingModel::Saturating::add(around, k * step);
        if (frame >= 0 && frame < frameCount)
            result.push_back(frame);
    }
    if (result.empty())
        result.push_back(around);
    return result;
}

std::vector<SwingModel::SimField>
draftFields(const std::vector<AnalysisCore::DetectedField>& detected)
{
    std::vector<SwingModel::SimField> fields;
    fields.reserve(detected.size());
    for (std::size_t i = 0; i < detected.size(); ++i) {
        const auto& found = detected[i];
        // The placeholder is given the position counted from 0. Order and count match the input,
        // which callers rely on to pair fields with texts.
        fields.push_back({SwingModel::Uuid::random(),
                          found.label.value_or(
                              SwingModel::SimField::placeholderName(static_cast<std::int64_t>(i))),
                          found.unit, AnalysisCore::simFieldKind(found.kind), found.rect});
    }
    return fields;
}

} // namespace App::SimProfileSearch
