#include "App/AnnotationStore.h"

#include "App/AppEnvironment.h"
#include "App/FailureText.h"
#include "App/UndoManager.h"

#include "Persistence/SwingRepository.h"
#include "SwingModel/SwingModel.h"

#include <QtGlobal>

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
    // Whatever the user drew within the save delay is not lost with the store. The window asks
    // before it lets a refused edit go; by now the log is the one place left to say so.
    flushPending();
    if (hasUnsavedEdits() && errorMessage_)
        qWarning("%s", errorMessage_->c_str());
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
    pending_.insert(pending_.end(), changes.begin(), changes.end());
    show(AnnotationChange::applied(pending_, stored_));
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
    scheduleSave();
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
    show(AnnotationChange::applied(pending_, stored_));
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

void AnnotationStore::save()
{
    const bool wasNotSaved = isNotSaved();
    try {
        // The unsaved edits land on the document as stored now, in the write that stores it; a
        // deleted swing is skipped.
        const auto saved = Persistence::SwingRepository(database_).update(
            swingID_, [&](SwingModel::SwingRecord& row) {
                SwingModel::AnnotationDocument document{
                    SwingModel::SchemaVersion::current,
                    AnnotationChange::applied(pending_, row.annotations.annotations)};
                document.validate();
                row.annotations = std::move(document);
            });
        pending_.clear();
        // A swing deleted meanwhile keeps on screen what it showed.
        stored_ = saved ? saved->annotations.annotations : annotations_;
        show(stored_);
        refused_ = false;
    } catch (const std::exception& error) {
        refused_ = true;
        assign(errorMessage_,
               std::optional<std::string>(std::string("Could not save annotations: ") +
                                          failureText(error)),
               &AnnotationStore::errorMessageChanged);
    }
    if (isNotSaved() != wasNotSaved)
        emit isNotSavedChanged();
}

} // namespace App
