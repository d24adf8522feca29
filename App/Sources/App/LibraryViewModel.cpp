/*
 * Keeps the window's in-memory lists of sessions and swings in step with the database and writes
 * club and view tags back. A single tag first becomes a waiting edit in `pendingTags_`, and
 * `settleTags` then tries to store it; bulk tags go straight to the rows through `saveEach` and
 * are counted, not queued, when they fail. Both roads lead to `reload`, which reads the rows
 * afresh and lays the edits still waiting over them, so the lists show the golfer's choices even
 * where the database lags behind.
 */
#include "App/LibraryViewModel.h"

#include "App/AppSettings.h"
#include "App/FailureText.h"

#include <algorithm>
#include <iterator>

namespace App {

using SwingModel::SessionRecord;
using SwingModel::SwingRecord;

LibraryViewModel::LibraryViewModel(std::shared_ptr<AppEnvironment> environment,
                                   AppSettings* settings, QObject* parent)
    : Coordinator(parent), environment_(std::move(environment)),
      settings_(settings ? settings : &AppSettings::shared())
{
}

void LibraryViewModel::setOnSessionImported(SessionCallback callback)
{
    onSessionImported_ = std::move(callback);
    // Two `std::function` values cannot be compared, so there is no test for an unchanged
    // callback.
    emit onSessionImportedChanged();
}

void LibraryViewModel::setErrorMessage(std::optional<std::string> message)
{
    assign(errorMessage_, std::move(message), &LibraryViewModel::errorMessageChanged);
}

// The retry runs while `selection_` still holds the old value, so listeners to the reload it
// causes see the previous selection. Selecting the same swing again, or something that is not a
// swing, retries nothing.
void LibraryViewModel::setSelection(std::optional<SwingModel::LibrarySelection> selection)
{
    // Coming to a swing tries again the tags the library refused before.
    if (selection && selection->swingID() && selection != selection_)
        flushPending();
    assign(selection_, std::move(selection), &LibraryViewModel::selectionChanged);
}

void LibraryViewModel::setImportProgress(std::optional<double> progress)
{
    assign(importProgress_, progress, &LibraryViewModel::importProgressChanged);
}

void LibraryViewModel::setImportStatus(std::optional<std::string> status)
{
    assign(importStatus_, std::move(status), &LibraryViewModel::importStatusChanged);
}

void LibraryViewModel::reload()
{
    // Everything is read into locals first: if any fetch throws, even for the last session, the
    // members still hold the previous complete lists.
    std::vector<SessionRecord> fetched;
    SwingsBySession swings;
    try {
        fetched = environment_->sessions().fetchAll();
        for (const SessionRecord& session : fetched)
            swings[session.id] = environment_->swings().fetchAll(session.id);
    } catch (const std::exception& error) {
        setErrorMessage(std::string("Could not read the library: ") + failureText(error));
        return;
    }
    // What the library refused shows as the golfer left it: deleted swings and sessions gone.
    for (auto& [sessionID, list] : swings)
        std::erase_if(list, [&](const SwingRecord& swing) {
            return waits(swing.id, swingRow) || waits(sessionID, sessionRow);
        });
    for (const auto& edit : pendingTags_.all())
        for (auto& [sessionID, list] : swings)
            for (SwingRecord& swing : list)
                if (swing.id == edit.swingID) {
                    // The club is an optional inside an optional: the outer one says whether the
                    // edit touches the club, the inner one may be empty, and then the swing shows
                    // without a club.
                    if (edit.change.club)
                        swing.club = *edit.change.club;
                    if (edit.change.view)
                        swing.view = *edit.change.view;
                }
    std::vector<SessionRecord> kept;
    for (SessionRecord& session : fetched) {
        // Runs after the waiting deletions were taken out, so a session whose last swing is
        // waiting to be deleted drops out too. Its empty list stays in `swings`.
        if (!swings[session.id].empty())
            kept.push_back(std::move(session));
    }
    // Both lists are in place before either is told: a listener of one reads the other too, and
    // sessions seen without their swings (the first load) would be a list that never was, which
    // the sidebar takes for rows arriving above the pointer.
    const bool sessionsMoved = sessions_ != kept;
    // Both comparisons have to come before the moves below, which overwrite the old lists.
    const bool swingsMoved = swingsBySession_ != swings;
    sessions_ = std::move(kept);
    swingsBySession_ = std::move(swings);
    if (sessionsMoved)
        emit sessionsChanged();
    if (swingsMoved)
        emit swingsBySessionChanged();
    emit reloaded();
}

std::optional<SessionRecord> LibraryViewModel::session(const std::string& id) const
{
    for (const SessionRecord& session : sessions_) {
        if (session.id == id)
            return session;
    }
    return std::nullopt;
}

// The selection carries only the swing's identifier, so every session's list is searched. Nothing
// comes back when the selected swing has left the lists since.
std::optional<SwingRecord> LibraryViewModel::selectedSwing() const
{
    const auto id = selection_ ? selection_->swingID() : std::nullopt;
    if (!id)
        return std::nullopt;
    for (const auto& [sessionID, swings] : swingsBySession_) {
        for (const SwingRecord& swing : swings) {
            if (swing.id == *id)
                return swing;
        }
    }
    return std::nullopt;
}

std::optional<SessionRecord> LibraryViewModel::selectedSession() const
{
    const auto id = selection_ ? selection_->sessionID() : std::nullopt;
    return id ? session(*id) : std::nullopt;
}

// Returns a copy, so callers can go on using it while `reload` replaces the lists.
std::vector<SwingRecord> LibraryViewModel::loadedSwings(const std::string& sessionID) const
{
    auto it = swingsBySession_.find(sessionID);
    return it == swingsBySession_.end() ? std::vector<SwingRecord>{} : it->second;
}

// Only records the wish; `settleTags` does the writing and tries the other waiting tags as well.
// If a club was refused and a view is set next, the one edit carries both.
void LibraryViewModel::tag(const SwingRecord& swing,
                           std::optional<std::optional<SwingModel::Club>> club,
                           std::optional<SwingModel::ViewAngle> view)
{
    // One waiting edit per swing: the newer tag lands on it.
    auto* edit = pendingTags_.find(swing.id, "tags");
    if (!edit)
        edit = &pendingTags_.add({swing.id, "tags", {}, std::nullopt, {}});
    if (club)
        edit->change.club = club;
    if (view)
        edit->change.view = view;
    settleTags();
}

// `madeOver` has two levels: unset, the tags are written without a comparison; set but empty,
// there was no row to write over and the edit ends as `gone`.
EditWrite LibraryViewModel::storeTags(const PendingTags::Edit& edit) const
{
    // A retry writes over the tags as they were when it was refused, or not at all.
    if (edit.madeOver && !*edit.madeOver)
        return EditWrite::gone;
    bool changedSince = false;
    // Only the club and view change, on the row as stored now: the loaded copy may predate
    // drawings, impacts or shot data stored since, and a swing deleted meanwhile stays deleted
    // (the reload then drops it from the lists).
    const auto stored = environment_->swings().update(edit.swingID, [&](SwingRecord& row) {
        const Tags& change = edit.change;
        if (edit.madeOver) {
            const Tags& seen = **edit.madeOver;
            // A row without a club gives a club that is present but empty, so "no club" equals "no
            // club", while a club given since counts as a change.
            const Tags now{row.club, row.view};
            // Only the fields this edit sets are compared: a club edit still goes through when
            // just the view moved. With both set, a change in either one stops both.
            changedSince =
                (change.club && now.club != seen.club) || (change.view && now.view != seen.view);
            if (changedSince)
                return;
        }
        if (change.club)
            row.club = *change.club;
        if (change.view)
            row.view = *change.view;
    });
    return !stored ? EditWrite::gone : changedSince ? EditWrite::changed : EditWrite::stored;
}

void LibraryViewModel::settleTags()
{
    const auto told = pendingTags_.settle({
        .store = [this](const PendingTags::Edit& edit) { return storeTags(edit); },
        .row = [this](const PendingTags::Edit& edit) -> std::optional<Tags> {
            if (const auto row = environment_->swings().fetch(edit.swingID))
                return Tags{row->club, row->view};
            return std::nullopt;
        },
        .failure = [](const PendingTags::Edit&) { return std::string("Could not save that: "); },
        .alerts = alerts_.get(),
    });
    // Done before `reload`, so that listeners to the new lists already find the refusals up to
    // date.
    assign(announcedNotSaved_, refusals(), &LibraryViewModel::isNotSavedChanged);
    reload();
    // Comes after `reload`, whose own failure text would otherwise replace this one.
    if (told)
        setErrorMessage(*told);
}

std::vector<std::pair<std::string, std::string>> LibraryViewModel::refusals() const
{
    auto all = pendingTags_.refusals();
    std::ranges::copy(pendingDeletions_.refusals(), std::back_inserter(all));
    return all;
}

// The checks for empty spare a needless reload each time a swing is selected with nothing waiting.
void LibraryViewModel::flushPending()
{
    if (!pendingTags_.empty())
        settleTags();
    if (!pendingDeletions_.empty())
        settleDeletions();
}

// With five swings, one deleted meanwhile and one whose save throws, this returns 3 and reports
// one skipped; the deleted one is in neither count.
std::int64_t LibraryViewModel::saveEach(const std::vector<SwingRecord>& swings,
                                        const std::function<void(SwingRecord&)>& change)
{
    std::int64_t saved = 0;
    SkippedSaves skipped;
    for (const SwingRecord& swing : swings) {
        try {
            // The loaded copy only chose the swing; the change lands on the row as stored now.
            if (environment_->swings().update(swing.id, change))
                ++saved;
        } catch (const std::exception& error) {
            // The rest are still tagged; the one skipped is counted and said below.
            skipped.add(error);
        }
    }
    if (!swings.empty())
        reload();
    if (skipped.count > 0)
        setErrorMessage("Could not tag " + skipped.said("swing"));
    return saved;
}

void LibraryViewModel::SkippedSaves::add(const std::exception& error)
{
    // The count goes up on each call, but only the first failure's reason is kept.
    if (count++ == 0)
        firstReason = failureText(error);
}

std::string LibraryViewModel::SkippedSaves::said(const std::string& what) const
{
    return std::to_string(count) + " " + what + (count == 1 ? "" : "s") + ": " + firstReason;
}

namespace {

// Order goes by start frame in the source video, and the comparison is strict: with swings at 100,
// 400 and 700 and the reference at 400, only 700 can qualify. Working on the loaded lists, it
// takes a club still waiting to be stored as a tag and passes that swing over.
std::vector<SwingRecord> untaggedLaterThan(const std::vector<SwingRecord>& swings,
                                           const SwingRecord& reference)
{
    std::vector<SwingRecord> selected;
    for (const SwingRecord& swing : swings) {
        if (swing.sourceStartFrame > reference.sourceStartFrame && !swing.club)
            selected.push_back(swing);
    }
    return selected;
}

} // namespace

std::int64_t LibraryViewModel::applyClubToRest(const SwingRecord& swing, SwingModel::Club club)
{
    return saveEach(untaggedLaterThan(loadedSwings(swing.sessionID), swing),
                    [club](SwingRecord& s) { s.club = club; });
}

std::int64_t LibraryViewModel::applyClub(SwingModel::Club club, const std::string& sessionID)
{
    std::vector<SwingRecord> selected;
    for (const SwingRecord& swing : loadedSwings(sessionID)) {
        if (!swing.club)
            selected.push_back(swing);
    }
    return saveEach(selected, [club](SwingRecord& s) { s.club = club; });
}

std::int64_t LibraryViewModel::applyView(SwingModel::ViewAngle view, const std::string& sessionID)
{
    std::vector<SwingRecord> selected;
    for (const SwingRecord& swing : loadedSwings(sessionID)) {
        // The view is not optional in a row; `unknown` plays the part that an empty club plays in
        // `applyClub`.
        if (swing.view == SwingModel::ViewAngle::unknown)
            selected.push_back(swing);
    }
    return saveEach(selected, [view](SwingRecord& s) { s.view = view; });
}

// Shares its filter with `applyClubToRest` so the two agree on the swings; the number saved can
// still be lower if some are deleted or refused.
std::int64_t LibraryViewModel::untaggedAfter(const SwingRecord& swing) const
{
    return static_cast<std::int64_t>(
        untaggedLaterThan(loadedSwings(swing.sessionID), swing).size());
}

} // namespace App
