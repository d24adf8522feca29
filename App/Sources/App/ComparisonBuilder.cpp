/*
 * Gathers what one side of a swing comparison needs from the library: labels, media path, timing,
 * shape, pose track and swing positions. The pose and the impact marker are optional inputs read
 * from the database, and a failure to read either is swallowed, so the side is still built with
 * less in it. Positions depend on both, since detection works on the smoothed pose and starts from
 * the impact frame.
 */
#include "App/ComparisonBuilder.h"

#include "AnalysisCore/PPositionDetection.h"
#include "AnalysisCore/PoseSmoothing.h"
#include "App/LibraryPaths.h"
#include "App/PhoneVideo.h"
#include "Persistence/PoseRepository.h"
#include "SwingModel/Club.h"
#include "ZuruvEri/PoseDetector.h"

#include <algorithm>

namespace App::ComparisonBuilder {

namespace {

std::optional<SwingModel::PoseTrack> smoothedPose(const std::string& swingID,
                                                  const AppEnvironment& environment)
{
    try {
        const Persistence::PoseRepository poses(environment.database());
        // Only a track made by the current detector model is asked for, so a swing with a track
        // from another model counts as having none.
        if (auto track = poses.fetch(swingID, ZuruvEri::PoseDetector::modelIdentifier))
            return AnalysisCore::PoseSmoothing::medianOfThree(std::move(*track));
    } catch (const std::exception&) {
        // An unreadable track compares like a swing without one.
    }
    return std::nullopt;
}

std::optional<std::int64_t> impactFrame(const std::string& swingID,
                                        const AppEnvironment& environment)
{
    try {
        const auto markers = environment.markers().fetchAll(swingID);
        // The label must match exactly, capital included, and the first such marker wins if there
        // are several.
        const auto impact = std::find_if(markers.begin(), markers.end(),
                                         [](const auto& m) { return m.label == "Impact"; });
        if (impact != markers.end())
            return impact->frame;
    } catch (const std::exception&) {
        // Without its markers the swing has no impact to find positions from.
    }
    return std::nullopt;
}

std::string subtitleOf(const SwingModel::SwingRecord& swing,
                       const std::optional<std::string>& sessionTitle)
{
    std::vector<std::string> parts;
    if (sessionTitle)
        parts.push_back(*sessionTitle);
    if (swing.club)
        parts.emplace_back(SwingModel::title(*swing.club));
    std::string joined;
    // The separator goes before each part but the first, so "Range" and "Driver" give "Range ·
    // Driver", one part stands alone and none gives an empty string.
    for (std::size_t i = 0; i < parts.size(); ++i)
        joined += (i == 0 ? "" : " · ") + parts[i];
    return joined;
}

} // namespace

ReviewUI::ComparisonSide side(const SwingModel::SwingRecord& swing,
                              const std::optional<std::string>& sessionTitle,
                              const AppEnvironment& environment)
{
    auto pose = smoothedPose(swing.id, environment);
    std::vector<AnalysisCore::PPosition> positions;
    // Detection reads the pose here, before it is moved into the result below.
    if (pose) {
        if (const auto impact = impactFrame(swing.id, environment))
            positions = AnalysisCore::PPositionDetection::analyse(
                            *pose, *impact, std::nullopt,
                            AnalysisCore::PPositionDetection::standardSettings)
                            .positions;
    }
    const double width = static_cast<double>(swing.displaySize.width());
    // Keeps the division below from dividing by zero: 1920 by 1080 gives about 1.78, while a
    // height of 0 counts as 1.
    const double height = std::max(static_cast<double>(swing.displaySize.height()), 1.0);
    // The values are matched to the fields by position, so their order must follow the struct. A
    // swing without a media file gets an empty path.
    return ReviewUI::ComparisonSide{
        swing.id,
        "Swing " + std::to_string(swing.ordinal + 1),
        subtitleOf(swing, sessionTitle),
        LibraryPaths::mediaFile(environment.libraryRoot(), swing.proxyPath).value_or(""),
        swing.frameCount(),
        swing.frameDuration,
        width / height,
        std::move(pose),
        std::move(positions),
        waitsForPhoneVideo(environment, swing),
    };
}

} // namespace App::ComparisonBuilder
