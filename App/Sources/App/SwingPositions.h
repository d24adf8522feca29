#pragma once

#include "AnalysisCore/Handedness.h"
#include "AnalysisCore/PPosition.h"
#include "Persistence/LibraryDatabase.h"
#include "SwingModel/PoseTrack.h"
#include "SwingModel/Records.h"
#include "ZuruvEri/PoseDetector.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace App {

/// How the review derives a swing's key positions: from its trusted pose track, smoothed, and
/// the frame of its first "Impact" marker, with the application's standard settings. Nothing
/// here is stored; the positions are derived again whenever they are needed.
namespace SwingPositions {

/// What one derivation gives.
struct Derived {
    /// P1 to P10, or empty without a track or an impact frame.
    std::vector<AnalysisCore::PPosition> positions;
    /// The override when one is given, else the judged hand.
    std::optional<AnalysisCore::Handedness> handedness;
    /// At least 1; from the analysis without an override, whatever the override.
    std::int64_t topUncertainty = 1;

    bool operator==(const Derived&) const = default;
};

/// The swing's newest living track recorded by the detector model `model` (the current one
/// unless told); a track of another model, and a read that fails, count as none.
std::optional<SwingModel::PoseTrack>
trustedTrack(const Persistence::LibraryDatabase& database, const std::string& swingID,
             const std::string& model = ZuruvEri::PoseDetector::modelIdentifier);

/// How many tracks `trustedTrack` has read on the calling thread so far: what tests count to
/// see that a thread (the window's) reads none.
std::int64_t tracksReadOnThisThread();

/// Whether the swing still waits for its body to be tracked: it has no trusted track of
/// `model`, and the detector takes it. A swing the detector refuses (too long to track) never
/// gets a track, so nothing waits for one: it is not offered, planned or queued for detection.
bool awaitsTracking(const Persistence::LibraryDatabase& database,
                    const SwingModel::SwingRecord& swing,
                    const std::string& model = ZuruvEri::PoseDetector::modelIdentifier);

/// The frame of the first marker labelled "Impact" among the swing's living markers (by frame);
/// a read that fails counts as no marker.
std::optional<std::int64_t> impactMarkerFrame(const Persistence::LibraryDatabase& database,
                                              const std::string& swingID);

/// Why a swing has no key position with a frame, as far as the golfer can change it.
enum class Absence {
    /// The detector refuses the swing: it never gets a track.
    tooLongToTrack,
    /// No track yet, though the swing has its "Impact" marker.
    notTracked,
    /// No track yet, and no "Impact" marker either.
    notTrackedNorMarked,
    /// Tracked, and no body was found on any frame.
    noBodyFound,
    /// A body was tracked, and the swing has no "Impact" marker to place the positions by.
    noImpactMarker,
    /// Tracked and marked, and still none of the positions was found.
    notFound,
};

/// Why the swing of `track` (trusted, as loaded) has no position with a frame among
/// `positions`; nothing when one has a frame. `tooLong` is the detector's refusal of the swing.
std::optional<Absence> absence(const std::optional<SwingModel::PoseTrack>& track, bool tooLong,
                               std::optional<std::int64_t> impactFrame,
                               const std::vector<AnalysisCore::PPosition>& positions);

/// The absence in a sentence: what holds, then `consequence` (", so there are no positions to
/// send"), then what the golfer can do about it, where anything can be done.
std::string sentence(Absence absence, const std::string& consequence);

/// Positions, hand and top uncertainty of a smoothed track. With an override the positions
/// follow the override's lead arm.
Derived derive(const std::optional<SwingModel::PoseTrack>& smoothedTrack,
               std::optional<std::int64_t> impactFrame,
               std::optional<AnalysisCore::Handedness> override);

} // namespace SwingPositions

} // namespace App
