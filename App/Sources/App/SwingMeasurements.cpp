/*
 * Measures one swing in a fixed chain: load its track, find its impact frame, smooth the track,
 * detect the positions, then take tempo and posture from that same analysis. `measure` returns
 * what it has as soon as the track or the impact frame is missing, and the fields filled so far
 * show how far it came. Both `of` overloads end in that function and turn a swing without either
 * input into nothing.
 */
#include "App/SwingMeasurements.h"

#include "AnalysisCore/PPositionDetection.h"
#include "AnalysisCore/PoseSmoothing.h"
#include "AnalysisCore/PostureMetrics.h"
#include "App/AppEnvironment.h"
#include "App/SwingPositions.h"

#include <cmath>

namespace App::SwingMeasurements {

namespace {

using AnalysisCore::PPositionDetection::Analysis;

// Takes the spine angle at the first P1 and at the impact frame and subtracts, so the result is
// positive when the angle shrinks. Angles of 32 and 27.5 give 4.5; 32 and 32.6 differ by less than
// 1, so the result is 0.0.
std::optional<double> postureLost(const SwingModel::PoseTrack& smoothed, const Analysis& analysis,
                                  std::int64_t impactFrame)
{
    std::optional<std::int64_t> address;
    for (const auto& position : analysis.positions)
        if (position.name == AnalysisCore::PPositionName::p1) {
            address = position.frame;
            break;
        }
    if (!address)
        return std::nullopt;
    auto atAddress = smoothed.pose(*address);
    auto atImpact = smoothed.pose(impactFrame);
    if (!atAddress || !atImpact)
        return std::nullopt;
    auto before = AnalysisCore::PostureMetrics::spineAngle(*atAddress);
    auto after = AnalysisCore::PostureMetrics::spineAngle(*atImpact);
    if (!before || !after)
        return 0.0;
    double lost = *before - *after;
    return std::abs(lost) >= 1 ? lost : 0.0;
}

} // namespace

Measurement measure(const Persistence::LibraryDatabase& database, const std::string& swingID,
                    const SwingModel::FrameDuration& frameDuration)
{
    Measurement result;
    auto track = SwingPositions::trustedTrack(database, swingID);
    if (!track)
        return result;
    result.hasTrack = true;
    result.impactFrame = SwingPositions::impactMarkerFrame(database, swingID);
    if (!result.impactFrame)
        return result;
    // The track is moved into the smoothing, so `track` must not be read below this line.
    auto smoothed = AnalysisCore::PoseSmoothing::medianOfThree(std::move(*track));
    // These are the arguments `SwingPositions::derive` uses without an override; changing them in
    // one place only would make the trends disagree with the review.
    auto analysis = AnalysisCore::PPositionDetection::analyse(
        smoothed, *result.impactFrame, std::nullopt,
        AnalysisCore::PPositionDetection::standardSettings);
    result.tempo = AnalysisCore::SwingTempo::measure(analysis.positions, frameDuration,
                                                     analysis.topUncertaintyFrames);
    result.postureLost = postureLost(smoothed, analysis, *result.impactFrame);
    return result;
}

std::optional<AnalysisCore::TrendSource::Measured> of(const SwingModel::SwingRecord& swing,
                                                      const Persistence::LibraryDatabase& database)
{
    auto measurement = measure(database, swing.id, swing.frameDuration);
    if (!measurement.hasTrack || !measurement.impactFrame)
        return std::nullopt;
    AnalysisCore::TrendSource::Measured measured;
    // A swing without a tempo still gives a result, with `tempoRatio` left unset.
    if (measurement.tempo)
        measured.tempoRatio = measurement.tempo->ratio;
    measured.postureLost = measurement.postureLost;
    return measured;
}

std::optional<AnalysisCore::TrendSource::Measured> of(const SwingModel::SwingRecord& swing,
                                                      const AppEnvironment& environment)
{
    return of(swing, environment.database());
}

} // namespace App::SwingMeasurements
