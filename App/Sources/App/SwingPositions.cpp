/*
 * Reads a swing's track and impact frame from the library, derives its key positions from them,
 * and words the reason when none has a frame. The two reads turn exceptions into an empty result,
 * so a failed read and a missing record look alike to callers. `derive` and `absence` work only on
 * the values passed in, so a caller loads and smooths first, then derives, then asks for the
 * absence with the derived positions.
 */
#include "App/SwingPositions.h"

#include "AnalysisCore/PPositionDetection.h"
#include "Persistence/MarkerRepository.h"
#include "Persistence/PoseRepository.h"
#include "ZuruvEri/PoseDetector.h"

#include <algorithm>

namespace App::SwingPositions {

using AnalysisCore::PPositionDetection::standardSettings;

namespace {
// One counter per thread, so it needs no lock and reads on one thread do not show in another's
// count.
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
    // Counted before the read, so a read that throws counts too.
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
    // The refusal is asked first and needs only the frame count, so a refused swing costs no track
    // read.
    return !ZuruvEri::PoseDetector::refusal(swing.frameCount()) &&
           !trustedTrack(database, swing.id, model);
}

std::optional<std::int64_t> impactMarkerFrame(const Persistence::LibraryDatabase& database,
                                              const std::string& swingID)
{
    try {
        // The label must match exactly, and the first match in the order of `fetchAll` wins.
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
    // The analysis runs even with an override, because the top uncertainty comes from it; the
    // override then replaces only the positions and the hand.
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

std::optional<Absence> absence(const std::optional<SwingModel::PoseTrack>& track, bool tooLong,
                               std::optional<std::int64_t> impactFrame,
                               const std::vector<AnalysisCore::PPosition>& positions)
{
    if (std::ranges::any_of(positions, &AnalysisCore::PPosition::isAvailable))
        return std::nullopt;
    // The order of these tests decides the answer. A refused swing has no track either, so testing
    // the track first would report it as merely not tracked yet. Likewise a swing with neither a
    // body nor a marker is told about the body, since setting a marker would not help it.
    if (tooLong)
        return Absence::tooLongToTrack;
    if (!track)
        return impactFrame ? Absence::notTracked : Absence::notTrackedNorMarked;
    if (track->detectedFrameCount < 1)
        return Absence::noBodyFound;
    if (!impactFrame)
        return Absence::noImpactMarker;
    return Absence::notFound;
}

// `consequence` is put in just before the full stop, so it must bring its own leading comma and
// space, or be empty.
std::string sentence(Absence absence, const std::string& consequence)
{
    // The controls named are the review screen's own: the body pose section's button and the
    // impact section's.
    constexpr const char* detect = " Choose Detect Pose under Body pose to track it.";
    constexpr const char* mark =
        " Scrub to the strike and choose Set impact marker here under Impact.";
    switch (absence) {
    case Absence::tooLongToTrack:
        return "This swing is too long to track" + consequence + ".";
    case Absence::notTracked:
        return "The body has not been tracked in this swing yet" + consequence + "." + detect;
    case Absence::notTrackedNorMarked:
        return "The body has not been tracked in this swing yet, and it has no impact marker" +
               consequence + "." + detect + mark;
    case Absence::noBodyFound:
        return "No body was found in this swing" + consequence + ".";
    case Absence::noImpactMarker:
        return "This swing has no impact marker" + consequence + "." + mark;
    case Absence::notFound:
        return "None of the named positions was found in this swing's tracked body" + consequence +
               ".";
    }
    // Reached only by a value outside the enumeration. Without a `default` label, a compiler can
    // warn when a new case is not handled above.
    return {};
}

} // namespace App::SwingPositions
