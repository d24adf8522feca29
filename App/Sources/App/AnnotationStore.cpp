#include "App/AnnotationStore.h"

#include "App/AppEnvironment.h"
#include "App/UndoManager.h"

#include "Persistence/SwingRepository.h"
#include "SwingModel/SwingModel.h"

namespace App {

AnnotationStore::AnnotationStore(const SwingModel::SwingRecord& swing,
                                 const AppEnvironment& environment,
                                 std::shared_ptr<Scheduler> scheduler, QObject* parent)
    : Coordinator(parent), swingID_(swing.id), database_(environment.database()),
      scheduler_(std::move(scheduler)), annotations_(swing.annotations.annotations)
{
}

AnnotationStore::~AnnotationStore()
{
    // Whatever the user drew within the save delay is not lost with the store.
    try {
        flushPending();
    } catch (...) {
    }
}

void AnnotationStore::commit(std::vector<SwingModel::Annotation> list, UndoManager* undoManager,
                             const std::string& actionName)
{
    if (list == annotations_)
        return;
    auto previous = annotations_;
    annotations_ = std::move(list);
    unsaved_ = true;
    emit annotationsChanged();
    if (undoManager) {
        QPointer<AnnotationStore> store(this);
        QPointer<UndoManager> manager(undoManager);
        undoManager->registerUndo([store, manager, previous = std::move(previous), actionName] {
            if (store)
                store->commit(previous, manager.data(), actionName);
        });
        undoManager->setActionName(actionName);
    }
    scheduleSave();
}

void AnnotationStore::flush()
{
    cancelPendingSave();
    save();
}

void AnnotationStore::flushPending()
{
    if (unsaved_)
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
    SwingModel::AnnotationDocument document{SwingModel::SchemaVersion::current, annotations_};
    try {
        document.validate();
        // Only the document changes, in the row as stored now; a deleted swing is skipped.
        Persistence::SwingRepository(database_).update(
            swingID_, [&](SwingModel::SwingRecord& stored) { stored.annotations = document; });
        unsaved_ = false;
    } catch (const std::exception& error) {
        assign(
            errorMessage_,
            std::optional<std::string>(std::string("Could not save annotations: ") + error.what()),
            &AnnotationStore::errorMessageChanged);
    }
}

} // namespace App
