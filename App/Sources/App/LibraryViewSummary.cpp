// The session summary in the library window's detail column: its inputs drawn from the
// coordinators, and its actions.
#include "App/CoachingCoordinator.h"
#include "App/ImpactBackfill.h"
#include "App/LibraryPaths.h"
#include "App/LibraryView.h"
#include "App/LibraryViewModel.h"
#include "App/SessionSummaryCoordinator.h"
#include "Coaching/CoachingContract.h"
#include "ReviewUI/SessionSummaryView.h"

#include <QString>

namespace App {

// Supplies the session summary screen with its figures and carries out its actions. Making the
// screen loads the summary coordinator first, then gathers one Inputs value from the session
// record, the model and the coordinators for impacts, summary and coaching. Their change signals
// have that value gathered anew, while the callbacks inside it pass the user's actions back to
// them. A session without an entry counts as one with no swings.
std::vector<SwingModel::SwingRecord> LibraryView::swingsOf(const std::string& sessionID) const
{
    const auto found = model_->swingsBySession().find(sessionID);
    return found == model_->swingsBySession().end() ? std::vector<SwingModel::SwingRecord>{}
                                                    : found->second;
}

// The values are finished text, not numbers, and follow the summary coordinator's present state;
// the session itself is not an argument, so the caller must be asking about the one summarised
// last.
std::vector<Coaching::CoachingContract::Measurement> LibraryView::sessionMeasurements() const
{
    std::vector<Coaching::CoachingContract::Measurement> measurements;
    for (const auto& column : summary_->shotColumns()) {
        const auto range = column.rangeText();
        measurements.push_back(
            {column.name, range ? column.meanText() + " (" + *range + ")" : column.meanText()});
    }
    // A mean of 2.96 between 2.71 and 3.18 is written "3.0 : 1 (2.7–3.2)"; with no spread the list
    // holds shot columns only.
    if (const auto& spread = summary_->spread()) {
        measurements.push_back(
            {"Tempo", QString::number(spread->meanRatio, 'f', 1).toStdString() + " : 1 (" +
                          QString::number(spread->lowestRatio, 'f', 1).toStdString() + "–" +
                          QString::number(spread->highestRatio, 'f', 1).toStdString() + ")"});
    }
    return measurements;
}

// A snapshot: nothing in the returned figures follows later changes, so it has to be built again
// after each one. The callbacks are the exception, since they read the model when they run.
ReviewUI::SessionSummaryView::Inputs
LibraryView::summaryInputs(const SwingModel::SessionRecord& session)
{
    const auto swings = swingsOf(session.id);
    ReviewUI::SessionSummaryView::Inputs in;
    in.title = session.title;
    in.rows = summary_->rows();
    in.spread = summary_->spread();
    in.isLoading = summary_->isLoading();
    in.impactOffset = session.impactOffsetFrames;
    // The negated tests count what is missing: a swing with neither a club nor a known view adds
    // one to both untagged tallies.
    for (const auto& swing : swings) {
        in.undetectedImpacts += !swing.impactDetectedFrame;
        in.swingsRead += swing.coaching.has_value();
        in.untaggedSwings += !swing.club;
        in.untaggedViews += swing.view == SwingModel::ViewAngle::unknown;
    }
    // While no search reports progress, impactProgress is left as the Inputs type initialises it.
    if (const auto& progress = impactBackfill_->progress())
        in.impactProgress = ReviewUI::SessionSummaryView::Progress{progress->done, progress->total};
    in.impactSummary = impactBackfill_->lastSummary();
    const std::string id = session.id;
    // Holds the session's id by value because the session reference may no longer be valid when
    // the user acts.
    in.onFindImpacts = [this, id] {
        impactBackfill_->run(
            swingsOf(id),
            [root = environment_->libraryRoot()](const std::string& relative) {
                return LibraryPaths::mediaFile(root, relative);
            },
            [this] {
                model_->reload();
                summary_->invalidate();
            });
    };
    in.capture = model_->captureQuality(session);
    in.shotColumns = summary_->shotColumns();
    in.coaching = session.coaching;
    in.isAskingCoach = coaching_->isAsking();
    in.coachError = coaching_->errorMessage();
    in.onAskCoach = [this, id] {
        // A session removed since the screen was drawn ends the action here, before the coach's
        // save handler is touched.
        const auto current = model_->session(id);
        if (!current)
            return;
        coaching_->setOnSaved([this] { model_->reload(); });
        std::vector<std::string> notes;
        // Only the headline of each finding goes to the coach; with no findings the notes are
        // empty and the question is still asked.
        for (const auto& finding : model_->captureQuality(*current))
            notes.push_back(finding.headline);
        coaching_->askSession(*current, swingsOf(id), sessionMeasurements(), notes);
    };
    in.onTagSession = [this, id](SwingModel::Club club) { model_->applyClub(club, id); };
    in.onTagView = [this, id](SwingModel::ViewAngle view) { model_->applyView(view, id); };
    in.onSelectSwing = [this](const std::string& swingID) {
        model_->setSelection(SwingModel::LibrarySelection::forSwing(swingID));
    };
    return in;
}

// Loading precedes the reading of the inputs, so the first drawing reflects this session's load.
// The returned screen has no parent, which leaves its ownership to the caller.
QWidget* LibraryView::makeSummaryScreen(const SwingModel::SessionRecord& session)
{
    // Measured once per session: the coordinator skips a session it summarised last.
    summary_->load(session, swingsOf(session.id));
    auto* screen = new ReviewUI::SessionSummaryView(summaryInputs(session));
    const std::string id = session.id;
    // Fetches the record by id each time, so a new title or a stored report shows up. Passing the
    // screen as context to each connection stops these calls once it is destroyed.
    const auto refresh = [this, screen, id] {
        if (const auto current = model_->session(id))
            screen->setInputs(summaryInputs(*current));
    };
    for (auto signal :
         {&SessionSummaryCoordinator::rowsChanged, &SessionSummaryCoordinator::spreadChanged,
          &SessionSummaryCoordinator::shotColumnsChanged,
          &SessionSummaryCoordinator::isLoadingChanged})
        connect(summary_, signal, screen, refresh);
    connect(impactBackfill_, &ImpactBackfill::progressChanged, screen, refresh);
    connect(impactBackfill_, &ImpactBackfill::lastSummaryChanged, screen, refresh);
    connect(coaching_, &CoachingCoordinator::isAskingChanged, screen, refresh);
    connect(coaching_, &CoachingCoordinator::errorMessageChanged, screen, refresh);
    // The tallies come from the swings and the title and report from the session, so both of the
    // model's signals are needed.
    connect(model_, &LibraryViewModel::swingsBySessionChanged, screen, refresh);
    connect(model_, &LibraryViewModel::sessionsChanged, screen, refresh);
    return screen;
}

} // namespace App
