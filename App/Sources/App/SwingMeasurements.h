#pragma once

#include "AnalysisCore/SwingTempo.h"
#include "AnalysisCore/TrendSource.h"
#include "Persistence/LibraryDatabase.h"
#include "SwingModel/FrameDuration.h"
#include "SwingModel/Records.h"

#include <optional>
#include <string>

namespace App {

class AppEnvironment;

/// The body measures of one swing, read from the library: the tempo of the session summary and
/// the tempo and posture of the trends. Positions are derived exactly as on the review screen.
namespace SwingMeasurements {

/// What measuring one swing found.
struct Measurement {
    bool hasTrack = false;
    /// Not looked for without a track.
    std::optional<std::int64_t> impactFrame;
    std::optional<AnalysisCore::SwingTempo> tempo;
    /// Degrees of spine tilt lost from address to impact; see `of`.
    std::optional<double> postureLost;
};

/// Reads the swing's trusted track and, with one, its "Impact" marker, and measures. Reads that
/// fail count as nothing found.
Measurement measure(const Persistence::LibraryDatabase& database, const std::string& swingID,
                    const SwingModel::FrameDuration& frameDuration);

/// The trends' measures of one swing: nothing without a trusted track or an "Impact" marker;
/// `postureLost` is nothing when address or impact has no pose, 0 when the spine cannot be
/// measured on either or changed by less than a degree.
std::optional<AnalysisCore::TrendSource::Measured> of(const SwingModel::SwingRecord& swing,
                                                      const Persistence::LibraryDatabase& database);
/// The same in the open library: the trends screen's measure of a swing.
std::optional<AnalysisCore::TrendSource::Measured> of(const SwingModel::SwingRecord& swing,
                                                      const AppEnvironment& environment);

} // namespace SwingMeasurements

} // namespace App
