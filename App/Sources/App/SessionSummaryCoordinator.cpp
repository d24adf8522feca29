/*
 * Builds the figures of the session summary on a worker and hands them to the coordinator's
 * members. Both load and refresh go through summarise, which copies what the worker needs,
 * measures each swing, derives the tempo spread and the shot columns, and posts the lot back. Two
 * session ids steer this: loadedSessionID_ decides whether a load must measure and whether posted
 * results still count, and shownSessionID_ decides whether a refresh may leave the present figures
 * up.
 */
#include "App/SessionSummaryCoordinator.h"

#include "App/AppEnvironment.h"
#include "App/SwingMeasurements.h"

#include "AnalysisCore/ShotReadingBuilder.h"

namespace App {

namespace {

/// What the worker needs of a swing: copies, never the records' owner.
struct SwingInput {
    std::string id;
    std::int64_t ordinal = 0;
    SwingModel::FrameDuration frameDuration;
    std::optional<SwingModel::ShotData> shotData;
};

// Makes one row per input, in the same order, even when nothing could be measured. The tests run
// from the most basic need upwards, so a row names the first thing lacking: a swing with neither
// track nor impact frame reports noPose, not noImpact. Shot readings are copied whatever the
// tempo's outcome.
std::vector<SessionTempoRow> measure(const std::vector<SwingInput>& inputs,
                                     const Persistence::LibraryDatabase& database)
{
    std::vector<SessionTempoRow> rows;
    rows.reserve(inputs.size());
    for (const auto& input : inputs) {
        SessionTempoRow row;
        row.id = input.id;
        row.ordinal = input.ordinal;
        if (input.shotData)
            row.readings = input.shotData->readings;
        auto measurement = SwingMeasurements::measure(database, input.id, input.frameDuration);
        if (!measurement.hasTrack)
            row.missing = SessionTempoRow::Missing::noPose;
        else if (!measurement.impactFrame)
            row.missing = SessionTempoRow::Missing::noImpact;
        else if (!measurement.tempo)
            row.missing = SessionTempoRow::Missing::noTempo;
        else
            row.tempo = measurement.tempo;
        rows.push_back(std::move(row));
    }
    return rows;
}

} // namespace

SessionSummaryCoordinator::SessionSummaryCoordinator(const AppEnvironment& environment,
                                                     QObject* parent)
    : Coordinator(parent), database_(environment.database())
{
}

void SessionSummaryCoordinator::load(const SwingModel::SessionRecord& session,
                                     const std::vector<SwingModel::SwingRecord>& swings)
{
    if (loadedSessionID_ != session.id)
        summarise(session, swings, false);
}

void SessionSummaryCoordinator::refresh(const SwingModel::SessionRecord& session,
                                        const std::vector<SwingModel::SwingRecord>& swings)
{
    // The shown id is compared here, not the loaded one: after invalidate() the loaded id is
    // empty, yet the figures on screen still belong to this session and should not blank.
    summarise(session, swings, shownSessionID_ == session.id);
}

void SessionSummaryCoordinator::summarise(const SwingModel::SessionRecord& session,
                                          const std::vector<SwingModel::SwingRecord>& swings,
                                          bool keepShown)
{
    // Both ids are set before the task starts, because the posted results are accepted only while
    // loadedSessionID_ still names the session they were measured for.
    loadedSessionID_ = session.id;
    shownSessionID_ = session.id;
    cancelTask();
    if (!keepShown) {
        assign(rows_, std::vector<SessionTempoRow>{}, &SessionSummaryCoordinator::rowsChanged);
        assign(spread_, std::optional<AnalysisCore::TempoSpread>(),
               &SessionSummaryCoordinator::spreadChanged);
        assign(shotColumns_, std::vector<AnalysisCore::ShotSpread>{},
               &SessionSummaryCoordinator::shotColumnsChanged);
        // With keepShown the flag is left as it was, so a refresh over finished figures does not
        // show as loading.
        assign(isLoading_, true, &SessionSummaryCoordinator::isLoadingChanged);
    }

    // The caller's records are only borrowed for this call and the worker runs on after it, so
    // everything it reads is copied first.
    std::vector<SwingInput> inputs;
    inputs.reserve(swings.size());
    for (const auto& swing : swings)
        inputs.push_back({swing.id, swing.ordinal, swing.frameDuration, swing.shotData});
    std::vector<SwingModel::SimField> namedFields;
    if (session.simProfile)
        for (const auto& field : session.simProfile->fields)
            if (field.isNamed())
                namedFields.push_back(field);

    auto database = database_;
    startTask(
        [this, sessionID = session.id, inputs = std::move(inputs),
         namedFields = std::move(namedFields), database](TaskContext& task) {
            auto rows = measure(inputs, database);
            // Swings without a tempo are left out of the spread but keep their rows: of five
            // swings with two lacking an impact frame, the spread covers three.
            std::vector<AnalysisCore::SwingTempo> tempos;
            for (const auto& row : rows)
                if (row.tempo)
                    tempos.push_back(*row.tempo);
            auto spread = AnalysisCore::TempoSpread::across(tempos);
            std::vector<std::optional<SwingModel::ShotData>> shots;
            shots.reserve(inputs.size());
            for (const auto& input : inputs)
                shots.push_back(input.shotData);
            std::vector<AnalysisCore::ShotSpread> columns;
            // Columns follow the profile's field order. A field for which across() returns nothing
            // gets no column, so column positions need not match field positions.
            for (const auto& field : namedFields)
                if (auto column = AnalysisCore::ShotSpread::across(
                        shots, field.id, field.name, field.unit,
                        AnalysisCore::ShotReadingBuilder::kind(field.kind)))
                    columns.push_back(std::move(*column));
            task.postIfCurrent([this, sessionID, rows = std::move(rows), spread,
                                columns = std::move(columns)]() mutable {
                // An invalidate() during the measuring empties the loaded id, and the results are
                // then dropped, since they may rest on data that has changed. The task's end
                // handler below still clears the loading flag.
                if (loadedSessionID_ != sessionID)
                    return;
                assign(rows_, std::move(rows), &SessionSummaryCoordinator::rowsChanged);
                assign(spread_, spread, &SessionSummaryCoordinator::spreadChanged);
                assign(shotColumns_, std::move(columns),
                       &SessionSummaryCoordinator::shotColumnsChanged);
                assign(isLoading_, false, &SessionSummaryCoordinator::isLoadingChanged);
            });
        },
        [this](bool wasCurrent) {
            // A load whose results were dropped (invalidated meanwhile) still ends.
            if (wasCurrent)
                assign(isLoading_, false, &SessionSummaryCoordinator::isLoadingChanged);
        });
}

// Neither stops a running measurement nor clears the figures. The next load finds no matching id
// and starts over, which also clears what was shown; a refresh of the same session keeps it until
// the new figures arrive.
void SessionSummaryCoordinator::invalidate()
{
    loadedSessionID_.reset();
}

} // namespace App
