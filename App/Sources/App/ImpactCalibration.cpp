/*
 * Changes impact markers on request, either a whole session's through the offset repository or a
 * single swing's directly. Both ways turn an exception into an error text, so a caller learns of a
 * failure from the signal and not from a throw.
 */
#include "App/ImpactCalibration.h"

#include "App/FailureText.h"

#include "Persistence/MarkerRepository.h"
#include "Persistence/Timestamp.h"
#include "SwingModel/Uuid.h"

#include <algorithm>

namespace App {

ImpactCalibration::ImpactCalibration(const std::shared_ptr<AppEnvironment>& environment,
                                     QObject* parent)
    : ImpactCalibration(environment->database(), parent)
{
}

ImpactCalibration::ImpactCalibration(Persistence::LibraryDatabase database, QObject* parent)
    : Coordinator(parent), database_(std::move(database))
{
}

void ImpactCalibration::apply(std::int64_t offsetFrames, const SwingModel::SessionRecord& session)
{
    // Set before the attempt and from the caller's record, so it changes even when the move then
    // fails.
    assign(previousOffset_, session.impactOffsetFrames, &ImpactCalibration::previousOffsetChanged);
    try {
        const auto outcome =
            Persistence::ImpactOffsetRepository(database_).apply(offsetFrames, session.id, false);
        // Reached only when the move succeeded; after a failure the earlier outcome stays.
        assign(lastOutcome_, std::optional(outcome), &ImpactCalibration::lastOutcomeChanged);
    } catch (const std::exception& error) {
        assign(errorMessage_,
               std::optional<std::string>(std::string("Could not move the impact markers: ") +
                                          failureText(error)),
               &ImpactCalibration::errorMessageChanged);
    }
}

void ImpactCalibration::setMarker(std::int64_t frame, const SwingModel::SwingRecord& swing)
{
    try {
        const Persistence::MarkerRepository markers(database_);
        const auto all = markers.fetchAll(swing.id);
        const auto impact =
            std::find_if(all.begin(), all.end(), [](const auto& m) { return m.label == "Impact"; });
        // Only the frame of the marker as stored now changes; one deleted since the read is
        // not brought back, a new one is made instead.
        const bool moved =
            impact != all.end() &&
            markers
                .update(impact->id, [&](SwingModel::MarkerRecord& stored) { stored.frame = frame; })
                .has_value();
        // Covers both a swing that had no marker and one whose marker vanished before the update.
        if (!moved) {
            const auto now = Persistence::Timestamp::now();
            markers.save(SwingModel::MarkerRecord(SwingModel::Uuid::random(), swing.id, frame,
                                                  "Impact", now, now, std::nullopt));
        }
        // The counts describe a move of the whole session, which a marker set singly no longer
        // matches.
        assign(lastOutcome_, std::optional<Outcome>(), &ImpactCalibration::lastOutcomeChanged);
    } catch (const std::exception& error) {
        assign(errorMessage_,
               std::optional<std::string>(std::string("Could not set the impact marker: ") +
                                          failureText(error)),
               &ImpactCalibration::errorMessageChanged);
    }
}

} // namespace App
