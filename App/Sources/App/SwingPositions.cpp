#include "App/SwingPositions.h"

#include "AnalysisCore/PPositionDetection.h"
#include "Persistence/MarkerRepository.h"
#include "Persistence/PoseRepository.h"
#include "ZuruvEri/PoseDetector.h"

namespace App::SwingPositions {

using AnalysisCore::PPositionDetection::standardSettings;

namespace {
thread_local std::int64_t tracksRead = 0;
}

std::int64_t tracksReadOnThisThread()
{
    return tracksRead;
}

std::optional<SwingModel::PoseTrack> trustedTrack(const Persistence::LibraryDatabase& database,
                                                  const std::string& swingID,
                                                  const std::string& model)
{
    ++tracksRead;
    try {
        return Persistence::PoseRepository(database).fetch(swingID, model);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

bool awaitsTracking(const Persistence::LibraryDatabase& database,
                    const SwingModel::SwingRecord& swing, const std::string& model)
{
    return !ZuruvEri::PoseDetector::refusal(swing.frameCount()) &&
           !trustedTrack(database, swing.id, model);
}

std::optional<std::int64_t> impactMarkerFrame(const Persistence::LibraryDatabase& database,
                                              const std::string& swingID)
{
    try {
        for (const auto& marker : Persistence::MarkerRepository(database).fetchAll(swingID))
            if (marker.label == "Impact")
                return marker.frame;
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

Derived derive(const std::optional<SwingModel::PoseTrack>& smoothedTrack,
               std::optional<std::int64_t> impactFrame,
               std::optional<AnalysisCore::Handedness> override)
{
    if (!smoothedTrack || !impactFrame)
        return {{}, override, 1};
    auto analysis = AnalysisCore::PPositionDetection::analyse(*smoothedTrack, *impactFrame,
                                                              std::nullopt, standardSettings);
    Derived derived;
    derived.topUncertainty = analysis.topUncertaintyFrames;
    if (override) {
        derived.positions = AnalysisCore::PPositionDetection::positions(
            *smoothedTrack, *impactFrame, *override, standardSettings);
        derived.handedness = override;
    } else {
        derived.positions = std::move(analysis.positions);
        derived.handedness = analysis.handedness;
    }
    return derived;
}

} // namespace App::SwingPositions
