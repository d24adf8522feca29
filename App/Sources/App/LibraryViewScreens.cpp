// The session summary and the trends in the library window's detail column: their inputs
// drawn from the coordinators, and their actions.
#include "AnalysisCore/TrendSource.h"
#include "App/CoachingCoordinator.h"
#include "App/ImpactBackfill.h"
#include "App/LibraryPaths.h"
#include "App/LibraryView.h"
#include "App/LibraryViewModel.h"
#include "App/SessionSummaryCoordinator.h"
#include "App/SwingMeasurements.h"
#include "Coaching/CoachingContract.h"
#include "ReviewUI/SessionSummaryView.h"
#include "ReviewUI/SwingProgressView.h"

#include <QString>

#include <algorithm>
#include <set>

namespace App {

// Builds the session summary and the trends screen and keeps each supplied with fresh data. A
// screen receives one Inputs value, holding figures read from the model and the coordinators along
// with callbacks for its actions. Those callbacks go back to the same objects, whose change
// signals make the screen's inputs be drawn again as a whole. The session callbacks keep an id,
// not a record, and look the data up when they run. Swings are handed out as copies, with an empty
// list for a session that has no entry.
std::vector<SwingModel::SwingRecord> LibraryView::swingsOf(const std::string& sessionID) const
{
    const auto found = model_->swingsBySession().find(sessionID);
    return found == model_->swingsBySession().end() ? std::vector<SwingModel::SwingRecord>{}
                                                    : found->second;
}

// Formats whatever figures the summary coordinator holds at the time of the call. It takes no
// session, so the summary must already be loaded for the session the coach is asked about.
std::vector<Coaching::CoachingContract::Measurement> LibraryView::sessionMeasurements() const
{
    std::vector<Coaching::CoachingContract::Measurement> measurements;
    for (const auto& column : summary_->shotColumns()) {
        const auto range = column.rangeText();
        // A mean text of "150" with a range text of "140-160" becomes "150 (140-160)"; a column
        // without a range gives its mean alone.
        measurements.push_back(
            {column.name, range ? column.meanText() + " (" + *range + ")" : column.meanText()});
    }
    // Without a spread there is no tempo entry at all. A mean of 3.04 with extremes of 2.84 and
    // 3.26 reads "3.0 : 1 (2.8–3.3)", as each number is rounded to one decimal.
    if (const auto& spread = summary_->spread()) {
        measurements.push_back(
            {"Tempo", QString::number(spread->meanRatio, 'f', 1).toStdString() + " : 1 (" +
                          QString::number(spread->lowestRatio, 'f', 1).toStdString() + "–" +
                          QString::number(spread->highestRatio, 'f', 1).toStdString() + ")"});
    }
    return measurements;
}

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
    // Each condition adds 0 or 1, and one swing may count in several tallies. Of three swings, two
    // with a club and one with coaching, untaggedSwings gains 1 and swingsRead gains 1.
    for (const auto& swing : swings) {
        in.undetectedImpacts += !swing.impactDetectedFrame;
        in.swingsRead += swing.coaching.has_value();
        in.untaggedSwings += !swing.club;
        in.untaggedViews += swing.view == SwingModel::ViewAngle::unknown;
    }
    if (const auto& progress = impactBackfill_->progress())
        in.impactProgress = ReviewUI::SessionSummaryView::Progress{progress->done, progress->total};
    in.impactSummary = impactBackfill_->lastSummary();
    const std::string id = session.id;
    // The swings are fetched when the search is started, not when these inputs were drawn, so
    // changes made in between are included. The library root is held by the path function itself,
    // which therefore needs nothing from this view.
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
    in.capture = model_->captureQuality(session, impactBackfill_->heardNotStored());
    in.shotColumns = summary_->shotColumns();
    // The report stored with the session is the starting value; an unsaved one for the same
    // session replaces it further down.
    in.coaching = session.coaching;
    // The coach's state is its last question's: a swing's or another session's is not this
    // session's.
    const bool askedHere = coaching_->subjectID() == session.id;
    // If the coach was last asked about another session, this one shows neither a running question
    // nor an error.
    in.isAskingCoach = askedHere && coaching_->isAsking();
    in.coachError = askedHere ? coaching_->errorMessage() : std::nullopt;
    // A paid answer the library refused stays on show here, beside the reason, until the coach
    // is asked again or about something else.
    if (askedHere && coaching_->isReportUnsaved() && coaching_->report()) {
        in.coaching = coaching_->report();
        in.isCoachingUnsaved = true;
    }
    in.onAskCoach = [this, id] {
        // The session is looked up again because the record these inputs were drawn from may have
        // changed or gone since; if the id is no longer found, nothing is asked.
        const auto current = model_->session(id);
        if (!current)
            return;
        // Set before the question goes out, so that the handler is in place when its answer is
        // saved. The reload then brings the stored report into the session record that
        // summaryInputs reads.
        coaching_->setOnSaved([this] { model_->reload(); });
        std::vector<std::string> notes;
        for (const auto& finding :
             model_->captureQuality(*current, impactBackfill_->heardNotStored()))
            notes.push_back(finding.headline);
        // The notes come from the same captureQuality call that fills the screen's capture
        // findings, so the coach is told the headlines the user can see.
        coaching_->askSession(*current, swingsOf(id), sessionMeasurements(), notes);
    };
    in.onTagSession = [this, id](SwingModel::Club club) { model_->applyClub(club, id); };
    in.onTagView = [this, id](SwingModel::ViewAngle view) { model_->applyView(view, id); };
    in.onSelectSwing = [this](const std::string& swingID) {
        model_->setSelection(SwingModel::LibrarySelection::forSwing(swingID));
    };
    return in;
}

// The load must come before summaryInputs, which reads its rows, spread and columns from the
// coordinator; otherwise the first drawing would take the figures of whichever session was
// summarised before. The screen is created without a parent, so the caller has to give it one or
// delete it.
QWidget* LibraryView::makeSummaryScreen(const SwingModel::SessionRecord& session)
{
    // Measured once per session and again after a change to its swings (each reload
    // invalidates the summary): the coordinator skips a session it summarised last.
    summary_->load(session, swingsOf(session.id));
    auto* screen = new ReviewUI::SessionSummaryView(summaryInputs(session));
    const std::string id = session.id;
    // Redraws from the current record, and leaves the last inputs standing if the session is gone.
    // The connections below name the screen as their context, so they end with it and the captured
    // pointer is not used afterwards.
    const auto refresh = [this, screen, id] {
        if (const auto current = model_->session(id))
            screen->setInputs(summaryInputs(*current));
    };
    // The list compiles only while these signals share one signature, since the loop variable has
    // a single type.
    for (auto signal :
         {&SessionSummaryCoordinator::rowsChanged, &SessionSummaryCoordinator::spreadChanged,
          &SessionSummaryCoordinator::shotColumnsChanged,
          &SessionSummaryCoordinator::isLoadingChanged})
        connect(summary_, signal, screen, refresh);
    connect(impactBackfill_, &ImpactBackfill::progressChanged, screen, refresh);
    connect(impactBackfill_, &ImpactBackfill::lastSummaryChanged, screen, refresh);
    connect(coaching_, &CoachingCoordinator::isAskingChanged, screen, refresh);
    connect(coaching_, &CoachingCoordinator::errorMessageChanged, screen, refresh);
    // summaryInputs compares the coach's subject with this session and may show the coach's own
    // report, so a change of either can alter the screen while the asking state stays the same.
    connect(coaching_, &CoachingCoordinator::subjectIDChanged, screen, refresh);
    connect(coaching_, &CoachingCoordinator::reportChanged, screen, refresh);
    connect(model_, &LibraryViewModel::swingsBySessionChanged, screen, refresh);
    connect(model_, &LibraryViewModel::sessionsChanged, screen, refresh);
    // On show, the summary is measured again at once, keeping its figures meanwhile.
    connect(model_, &LibraryViewModel::reloaded, screen, [this, id] {
        if (const auto current = model_->session(id))
            summary_->refresh(*current, swingsOf(id));
    });
    return screen;
}

// Collects what the trends screen offers and the user's current choices. The choices live in this
// view, not in the screen, so they survive both a refresh and a new screen.
ReviewUI::SwingProgressView::Inputs LibraryView::progressInputs()
{
    ReviewUI::SwingProgressView::Inputs in;
    const auto& sessions = model_->sessions();
    in.metrics = AnalysisCore::TrendSource::metrics(sessions);
    std::set<SwingModel::Club> seen;
    for (const auto& session : sessions) {
        for (const auto& swing : swingsOf(session.id)) {
            in.untaggedSwings += !swing.club;
            // The insertion succeeds only the first time a club is seen, so swings with driver,
            // putter and driver again list two clubs. The tag is tested first because an untagged
            // swing has nothing to dereference.
            if (swing.club && seen.insert(*swing.club).second)
                in.clubs.push_back(*swing.club);
        }
    }
    // By title as plain text ("2 hybrid" before "Driver"), not in the clubs' own order.
    std::stable_sort(in.clubs.begin(), in.clubs.end(), [](SwingModel::Club a, SwingModel::Club b) {
        return SwingModel::title(a) < SwingModel::title(b);
    });
    // A stored choice that no longer names a metric reads as the first metric.
    const bool known = std::any_of(in.metrics.begin(), in.metrics.end(),
                                   [this](const auto& m) { return m.id == trendMetricID_; });
    // The empty case is tested first, as front() on an empty list is undefined. The fallback is
    // not written to trendMetricID_, so the stored choice applies again if its metric returns.
    in.metricID = in.metrics.empty() ? std::string()
                  : known            ? trendMetricID_
                                     : in.metrics.front().id;
    in.onMetricID = [this](const std::string& id) { trendMetricID_ = id; };
    in.club = trendClub_;
    in.onClub = [this](std::optional<SwingModel::Club> club) { trendClub_ = club; };
    // Worked out only when the screen calls it, from the sessions and swings the model holds at
    // that moment. The trend source gets its swings and their measurements through the two
    // functions passed here.
    in.trend = [this](const std::string& metricID, std::optional<SwingModel::Club> club) {
        return AnalysisCore::TrendSource::trend(
            metricID, club, model_->sessions(),
            [this](const std::string& id) { return swingsOf(id); },
            [environment = environment_](const SwingModel::SwingRecord& swing) {
                return SwingMeasurements::of(swing, *environment);
            });
    };
    return in;
}

// Like the summary screen, this one has no parent yet and is the caller's to place. Its refresh
// needs no lookup, because the trends cover the sessions of the whole library.
QWidget* LibraryView::makeProgressScreen()
{
    auto* screen = new ReviewUI::SwingProgressView(progressInputs());
    const auto refresh = [this, screen] { screen->setInputs(progressInputs()); };
    // Every reload, not only changed rows: a stored pose track changes "Tempo ratio" and
    // "Posture lost" while the sessions and swings read the same.
    connect(model_, &LibraryViewModel::reloaded, screen, refresh);
    return screen;
}

} // namespace App
