/*
 * Shows the markers of one loaded swing by laying edits the library has not taken over the rows it
 * holds. Add, rename and delete note a wish in `pending_` and, unless a delete merely cancels an
 * unsaved add, pass to `settle`, which tries to store what waits, reports a failure and rebuilds
 * the list through `refresh`. A refused edit therefore stays visible until a later round stores or
 * drops it. `load` and `flushPending` start such a round without a new edit.
 */
#include "App/SwingReviewModel.h"

#include "App/AppEnvironment.h"
#include "App/FailureText.h"

#include "Persistence/MarkerRepository.h"
#include "Persistence/Timestamp.h"
#include "SwingModel/Uuid.h"

#include <algorithm>

namespace App {

SwingReviewModel::SwingReviewModel(const AppEnvironment& environment, QObject* parent)
    : Coordinator(parent), database_(environment.database())
{
}

void SwingReviewModel::fail(const std::string& text)
{
    assign(errorMessage_, std::optional<std::string>(text), &SwingReviewModel::errorMessageChanged);
}

void SwingReviewModel::load(const std::string& swingID)
{
    // Set before `settle`, whose closing `refresh` reads the markers of whichever swing is loaded.
    assign(loadedSwingID_, std::optional<std::string>(swingID),
           &SwingReviewModel::loadedSwingIDChanged);
    // Coming to a swing tries again what the library refused before.
    settle();
}

void SwingReviewModel::refresh()
{
    if (!loadedSwingID_)
        return;
    std::vector<SwingModel::MarkerRecord> shown;
    try {
        shown = Persistence::MarkerRepository(database_).fetchAll(*loadedSwingID_);
    } catch (const std::exception& error) {
        fail(std::string("Could not read markers for this swing: ") + failureText(error));
        // Emptied on failure, so that the markers of a swing shown earlier do not stand under this
        // one.
        assign(markers_, std::vector<SwingModel::MarkerRecord>{},
               &SwingReviewModel::markersChanged);
        return;
    }
    // What the library refused shows as the golfer left it.
    for (const auto& edit : pending_.all()) {
        if (edit.swingID != *loadedSwingID_)
            continue;
        const MarkerEdit& change = edit.change;
        auto found = std::find_if(shown.begin(), shown.end(),
                                  [&](const auto& marker) { return marker.id == edit.rowID; });
        // A removal is handled first and ends the step, so a label waiting in the same edit has no
        // effect.
        if (change.removed) {
            if (found != shown.end())
                shown.erase(found);
            continue;
        }
        // Inserted only when the library does not list it already, so a marker cannot appear
        // twice. The label is applied afterwards and so reaches an unsaved marker too.
        if (change.added && found == shown.end())
            found = shown.insert(shown.end(), *change.added);
        if (found != shown.end() && change.label)
            found->label = *change.label;
    }
    // An unsaved marker was appended at the end, so the order by frame has to be restored; the
    // stable sort keeps markers on the same frame in the order they had.
    std::stable_sort(shown.begin(), shown.end(),
                     [](const auto& a, const auto& b) { return a.frame < b.frame; });
    assign(markers_, std::move(shown), &SwingReviewModel::markersChanged);
}

// Gives the one edit that gathers the wishes for a marker: renaming a marker whose add is still
// waiting changes that add's edit instead of queuing a second one.
SwingReviewModel::Pending::Edit& SwingReviewModel::pendingFor(const std::string& swingID,
                                                              const std::string& id)
{
    if (auto* found = pending_.find(swingID, id))
        return *found;
    return pending_.add({swingID, id, {}, std::nullopt, {}});
}

void SwingReviewModel::addMarker(const std::string& swingID, std::int64_t frame)
{
    const auto now = Persistence::Timestamp::now();
    // Labels can repeat: with `Marker 1` to `Marker 3` listed and the first deleted, two remain
    // and the next is `Marker 3` again. The random identifier tells them apart.
    const auto label = "Marker " + std::to_string(markers_.size() + 1);
    SwingModel::MarkerRecord marker(SwingModel::Uuid::random(), swingID, frame, label, now, now,
                                    std::nullopt);
    pendingFor(swingID, marker.id).change.added = marker;
    settle();
}

void SwingReviewModel::renameMarker(const std::string& id, const std::string& label)
{
    auto found = std::find_if(markers_.begin(), markers_.end(),
                              [&](const auto& marker) { return marker.id == id; });
    if (found == markers_.end())
        return;
    pendingFor(found->swingID, id).change.label = label;
    settle();
}

void SwingReviewModel::deleteMarker(const std::string& id)
{
    auto found = std::find_if(markers_.begin(), markers_.end(),
                              [&](const auto& marker) { return marker.id == id; });
    // Unlike a rename, a delete goes ahead for an unlisted id, under the loaded swing.
    const auto swingID = found != markers_.end() ? found->swingID : loadedSwingID_.value_or("");
    auto& edit = pendingFor(swingID, id);
    if (edit.change.added) {
        // Never stored: there is nothing to delete.
        pending_.erase(swingID, id);
        announceNotSaved();
        refresh();
        return;
    }
    edit.change.removed = true;
    settle();
}

// Chooses among three ways to write: an add goes in whole with any later rename merged, a retry is
// held against the marker as it was seen, and a first attempt works on the row as it is now.
EditWrite SwingReviewModel::store(const Pending::Edit& edit) const
{
    const Persistence::MarkerRepository markers(database_);
    const MarkerEdit& change = edit.change;
    if (change.added) {
        // A new marker is written only under a living swing.
        auto marker = *change.added;
        if (change.label)
            marker.label = *change.label;
        return markers.storeOver(std::nullopt, marker);
    }
    if (edit.madeOver) {
        // A retry writes over the marker as it was when the edit was refused, or not at all.
        const auto& seen = *edit.madeOver;
        // `madeOver` is an optional within an optional: the outer one tells whether a state was
        // noted, the inner one whether there was a marker in it. With no marker noted there is
        // nothing to write over.
        if (!seen)
            return EditWrite::gone;
        auto wanted = *seen;
        if (change.removed)
            wanted.deletedAt = Persistence::Timestamp::now();
        else if (change.label)
            wanted.label = *change.label;
        return markers.storeOver(seen, wanted);
    }
    // Past this branch the edit is neither an add nor a removal, so it is a rename and `label` is
    // set, which the dereference below relies on.
    if (change.removed) {
        markers.softDelete(edit.rowID);
        return EditWrite::stored;
    }
    // The label alone, on the marker as stored now: a frame moved or a deletion made meanwhile
    // (a phone sync, "Find impacts") stays.
    return markers.update(edit.rowID,
                          [&](SwingModel::MarkerRecord& stored) { stored.label = *change.label; })
               ? EditWrite::stored
               : EditWrite::gone;
}

void SwingReviewModel::flushPending()
{
    if (!pending_.empty())
        settle();
}

void SwingReviewModel::settle()
{
    const auto told = pending_.settle({
        .store = [this](const Pending::Edit& edit) { return store(edit); },
        .row = [this](const Pending::Edit& edit) -> std::optional<SwingModel::MarkerRecord> {
            for (auto& marker : Persistence::MarkerRepository(database_).fetchAll(edit.swingID))
                if (marker.id == edit.rowID)
                    return marker;
            return std::nullopt;
        },
        .failure =
            [](const Pending::Edit& edit) {
                const MarkerEdit& change = edit.change;
                return change.removed ? std::string("Could not delete that marker: ")
                       : change.added ? "Could not add a marker at frame " +
                                            std::to_string(change.added->frame) + ": "
                                      : std::string("Could not rename that marker: ");
            },
        .alerts = alerts_.get(),
    });
    if (told)
        fail(*told);
    // Mark and list are brought up to date whether or not storing failed. `refresh` comes after
    // the stores because it lays only what is still waiting over the rows.
    announceNotSaved();
    refresh();
}

void SwingReviewModel::announceNotSaved()
{
    // The whole list of swings and reasons is compared, so a new reason is announced even while
    // `isNotSaved` stays true.
    assign(announcedNotSaved_, pending_.refusals(), &SwingReviewModel::isNotSavedChanged);
}

} // namespace App
