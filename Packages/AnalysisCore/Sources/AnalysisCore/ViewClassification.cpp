/*
 * Measures how narrow the shoulders look against the torso over the opening poses, then compares
 * the median with a fixed ceiling to suggest a view.
 */
#include "AnalysisCore/ViewClassification.h"

#include "AnalysisCore/TorsoMidpoints.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace AnalysisCore::ViewClassification {

using SwingModel::PoseJointName;

std::optional<double> shoulderForeshortening(const SwingModel::PoseTrack& track,
                                             std::int64_t addressFrames)
{
    // A negative frame count is raised to 0 before the unsigned cast, which would otherwise turn
    // it into a huge number.
    const auto count = std::min<std::size_t>(
        track.frames.size(), static_cast<std::size_t>(std::max<std::int64_t>(addressFrames, 0)));
    std::vector<double> values;
    for (std::size_t i = 0; i < count; ++i) {
        const auto& pose = track.frames[i];
        auto torso = TorsoMidpoints::in(pose);
        if (!torso)
            continue;
        const double length = torso->length();
        // Coinciding midpoints would divide by zero.
        if (!(length > 0))
            continue;
        // Both lookups succeed because the torso was found from these same joints.
        const double spread = std::abs(pose.joints.at(PoseJointName::leftShoulder).point.x -
                                       pose.joints.at(PoseJointName::rightShoulder).point.x);
        // Sorting needs comparable values; a pose of unbounded coordinates says nothing anyway.
        if (std::isfinite(spread / length))
            values.push_back(spread / length);
    }
    if (values.empty())
        return std::nullopt;
    std::sort(values.begin(), values.end());
    // Four values 0.1, 0.2, 0.3, 0.4 give index 2, so 0.3.
    return values[values.size() / 2];
}

std::optional<SwingModel::ViewAngle> suggest(const SwingModel::PoseTrack& track)
{
    auto foreshortening = shoulderForeshortening(track, 40);
    // A missing measurement and a wide one end alike, with no suggestion.
    if (foreshortening && *foreshortening < downTheLineCeiling)
        return SwingModel::ViewAngle::downTheLine;
    return std::nullopt;
}

} // namespace AnalysisCore::ViewClassification
