#include "App/AnnotationStore.h"

#include "App/AppEnvironment.h"
#include "App/FailureText.h"
#include "App/UndoManager.h"

#include "Persistence/SwingRepository.h"
#include "SwingModel/SwingModel.h"

#include <QtGlobal>

#include <algorithm>

namespace App {

using SwingModel::Annotation;

AnnotationStore::AnnotationStore(const SwingModel::SwingRecord& swing,
                                 const AppEnvironment& environment,
                                 std::shared_ptr<Scheduler> scheduler, QObject* parent)
    : Coordinator(parent), swingID_(swing.id), database_(environment.database()),
      scheduler_(std::move(scheduler)), stored_(swing.annotations.annotations),
      annotations_(stored_)
{
}

AnnotationStore::~AnnotationStore()
{
    // Whatever the user drew within the save delay is not lost with the store. Nobody listens
    // any more: the window asks before it lets a refused edit go, and the log is the one place
    // left to say so.
    cancelPendingSave();
    if (!hasUnsavedEdits())
        return;
    if (const auto told = store())
        qWarning("%s", told->c_str());
}

void AnnotationStore::commit(const std::vector<Annotation>& list, UndoManager* undoManager,
                             const std::string& actionName)
{
    if (list == annotations_)
        return;
    const auto changes = AnnotationChange::between(annotations_, list);
    if (!changes.empty())
        edit(changes, undoManager, actionName);
}

void AnnotationStore::edit(const std::vector<AnnotationChange>& changes, UndoManager* undoManager,
                           const std::string& actionName)
{
    for (const auto& change : changes) {
        auto* waiting = pending_.find(swingID_, change.id);
        if (!waiting) {
            pending_.add({swingID_, change.id, change, std::nullopt, {}});
            continue;
        }
        // One edit per drawing: the newer lands on the one waiting, and an edit that brings
        // the drawing back to what the library holds (an undo) leaves nothing to store.
        waiting->change.after = change.after;
        waiting->change.nextID = change.nextID;
        if (waiting->change.before == waiting->change.after)
            pending_.erase(swingID_, change.id);
    }
    show(withPending());
    if (undoManager) {
        QPointer<AnnotationStore> store(this);
        QPointer<UndoManager> manager(undoManager);
        undoManager->registerUndo(
            [store, manager, inverse = AnnotationChange::inverse(changes), actionName] {
                // The golfer sees the swing whose drawings the undo changes.
                if (store && store->bringOnScreen_)
                    store->bringOnScreen_(store->swingID_);
                if (store)
                    store->edit(inverse, manager.data(), actionName);
            },
            this);
        undoManager->setActionName(actionName);
    }
    if (pending_.empty() && announcedNotSaved_) {
        // Nothing is left to store: the mark goes now.
        cancelPendingSave();
        save();
        return;
    }
    scheduleSave();
}

std::vector<Annotation> AnnotationStore::withPending() const
{
    std::vector<AnnotationChange> changes;
    for (const auto& edit : pending_.all())
        changes.push_back(edit.change);
    return AnnotationChange::applied(changes, stored_);
}

void AnnotationStore::refresh()
{
    std::optional<SwingModel::SwingRecord> row;
    try {
        row = Persistence::SwingRepository(database_).fetch(swingID_);
    } catch (const std::exception&) {
        return;
    }
    if (!row)
        return;
    stored_ = row->annotations.annotations;
    show(withPending());
}

void AnnotationStore::setRefusalAlerts(std::shared_ptr<RefusalAlerts> alerts)
{
    alerts_ = std::move(alerts);
}

void AnnotationStore::setOnBringOnScreen(std::function<void(const std::string&)> bring)
{
    bringOnScreen_ = std::move(bring);
}

void AnnotationStore::show(std::vector<Annotation> list)
{
    if (list == annotations_)
        return;
    annotations_ = std::move(list);
    emit annotationsChanged();
}

void AnnotationStore::flush()
{
    cancelPendingSave();
    if (pending_.empty()) {
        // The document as stored now is kept as it is: a row that comes out unchanged is not
        // stored again, so leaving a screen without an edit gives the swing no new revision.
        try {
            Persistence::SwingRepository(database_).update(swingID_,
                                                           [](SwingModel::SwingRecord&) {});
        } catch (const std::exception& error) {
            assign(errorMessage_,
                   std::optional<std::string>(std::string("Could not save annotations: ") +
                                              failureText(error)),
                   &AnnotationStore::errorMessageChanged);
        }
        return;
    }
    save();
}

void AnnotationStore::flushPending()
{
    if (hasUnsavedEdits())
        flush();
}

void AnnotationStore::cancelPendingSave()
{
    if (saveTicket_ != 0)
        scheduler_->cancel(saveTicket_);
    saveTicket_ = 0;
}

void AnnotationStore::scheduleSave()
{
    cancelPendingSave();
    saveTicket_ = scheduler_->after(saveDelay, this, [this] {
        saveTicket_ = 0;
        save();
    });
}

std::optional<std::string> AnnotationStore::store()
{
    static const std::string failure = "Could not save annotations: ";
    std::optional<std::string> told;
    // The rules judge each drawing on its own, before the library is asked: one that breaks
    // them is said and dropped, and the drawings already stored are left as they are.
    for (const auto& edit : std::vector(pending_.all())) {
        try {
            if (edit.change.after)
                edit.change.after->validate();
        } catch (const std::exception& error) {
            told = failure + error.what();
            pending_.erase(edit.swingID, edit.rowID);
        }
    }
    const Persistence::SwingRepository swings(database_);
    if (!pending_.empty()) {
        try {
            // The edits land on the document as stored now, all in the one write that stores
            // it; a deleted swing is skipped. A retry whose drawing another writer changed
            // since it was refused is left out.
            bool changedSince = false;
            swings.update(swingID_, [&](SwingModel::SwingRecord& row) {
                auto& list = row.annotations.annotations;
                std::vector<AnnotationChange> changes;
                changedSince = false;
                for (const auto& edit : pending_.all()) {
                    if (edit.madeOver) {
                        const auto found = std::find_if(
                            list.begin(), list.end(), [&](auto& a) { return a.id == edit.rowID; });
                        if ((found == list.end() ? std::nullopt : std::optional(*found)) !=
                            *edit.madeOver) {
                            changedSince = true;
                            continue;
                        }
                    }
                    changes.push_back(edit.change);
                }
                row.annotations = {SwingModel::SchemaVersion::current,
                                   AnnotationChange::applied(changes, std::move(list))};
            });
            if (changedSince)
                told = Pending::changedSince(failure);
            pending_ = {};
            if (alerts_)
                alerts_->stored();
        } catch (const std::exception& error) {
            // The disk, not the rules: every edit waits for the next try.
            std::optional<SwingModel::SwingRecord> row;
            bool read = false;
            const std::string reason = failureText(error);
            for (auto& edit : pending_.all())
                if (auto said = Pending::refused(
                        edit, failure, reason,
                        [&]() -> std::optional<Annotation> {
                            if (!read) {
                                row = swings.fetch(swingID_);
                                read = true;
                            }
                            if (row)
                                for (const auto& drawing : row->annotations.annotations)
                                    if (drawing.id == edit.rowID)
                                        return drawing;
                            return std::nullopt;
                        },
                        alerts_.get()))
                    told = std::move(said);
        }
    }
    try {
        const auto row = swings.fetch(swingID_);
        // A swing deleted meanwhile keeps on screen what it showed.
        stored_ = row ? row->annotations.annotations : annotations_;
    } catch (const std::exception&) {
        // What was read last stays; the next save or refresh reads again.
    }
    return told;
}

void AnnotationStore::save()
{
    const auto told = store();
    show(withPending());
    if (told)
        assign(errorMessage_, told, &AnnotationStore::errorMessageChanged);
    assign(announcedNotSaved_, isNotSaved(), &AnnotationStore::isNotSavedChanged);
}

} // namespace App
