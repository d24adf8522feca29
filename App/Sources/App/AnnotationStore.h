#pragma once

#include "App/AnnotationChange.h"
#include "App/Coordinator.h"
#include "App/PendingEdits.h"
#include "App/Scheduler.h"

#include "Persistence/LibraryDatabase.h"
#include "SwingModel/Annotation.h"
#include "SwingModel/Records.h"

#include <QPointer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace App {

class AppEnvironment;
class UndoManager;

/// The annotations of one swing while it is reviewed: the list the screen shows and edits,
/// undo and redo of every edit, and saving once the edits have come to rest.
///
/// The store keeps the drawings as the library holds them and the edits not saved yet, each a
/// change of one drawing by identifier (`AnnotationChange`). A save applies those changes to
/// the annotation document as it is stored then, in the one write that stores it: drawings a
/// phone sync added meanwhile stay, a drawing removed meanwhile is not brought back, and tags,
/// shot data or coaching saved meanwhile stay; a swing deleted meanwhile stays deleted. Undo
/// and redo apply the inverse changes the same way. `refresh()` shows the document as stored
/// now with the unsaved edits on top. Each drawing's edit is stored or refused on its own: one
/// the disk refuses stays on screen and in the store, marked as not saved, for the next try;
/// one that breaks the drawing rules is said and dropped; undoing an edit not stored yet
/// cancels it. A retry writes nothing once the swing is deleted, nor over a drawing another
/// writer changed since. A store that goes away with an edit still unsaved saves it first.
class AnnotationStore : public Coordinator {
    Q_OBJECT
public:
    /// How long the edits must rest before they are saved.
    static constexpr std::chrono::milliseconds saveDelay{600};

    AnnotationStore(const SwingModel::SwingRecord& swing, const AppEnvironment& environment,
                    std::shared_ptr<Scheduler> scheduler = Scheduler::system(),
                    QObject* parent = nullptr);
    ~AnnotationStore() override;

    const std::string& swingID() const { return swingID_; }
    /// The drawings as stored with the unsaved edits applied, in drawing order.
    const std::vector<SwingModel::Annotation>& annotations() const { return annotations_; }
    /// The text of the last failed save, until it is cleared.
    const std::optional<std::string>& errorMessage() const { return errorMessage_; }
    /// Forgets the failure once the golfer has been told of it.
    void clearErrorMessage()
    {
        assign(errorMessage_, std::optional<std::string>(), &AnnotationStore::errorMessageChanged);
    }
    /// A delayed save is waiting for the edits to rest.
    bool isSavePending() const { return saveTicket_ != 0; }
    /// An edit has not reached the library yet (pending, or its save failed).
    bool hasUnsavedEdits() const { return !pending_.empty(); }
    /// The library refused an edit that waits to be tried again: at the next edit or flush,
    /// when the swing is shown again, and before quitting.
    bool isNotSaved() const { return pending_.anyNotSaved(); }
    /// Why the library refused the latest waiting edit; empty when none waits.
    std::string whyNotSaved() const { return pending_.whyNotSaved(swingID_); }

    /// Takes the changes that turn the current list into `list` as one edit, registers their
    /// undo with `undoManager` (when given) under `actionName`, and schedules a save. A list
    /// that adds, changes and removes nothing (the same drawings, in any order) does nothing.
    void commit(const std::vector<SwingModel::Annotation>& list, UndoManager* undoManager,
                const std::string& actionName);
    /// Reads the swing's drawings as stored now and shows them with the unsaved edits applied;
    /// a swing that cannot be read leaves the list as it is.
    void refresh();
    /// What the window alerted of refusals: a refusal for the reason alerted last joins the
    /// mark quietly until something is stored.
    void setRefusalAlerts(std::shared_ptr<RefusalAlerts> alerts);
    /// Runs with the swing's id before an undo or redo changes this swing's drawings, so the
    /// window can show the swing first.
    void setOnBringOnScreen(std::function<void(const std::string& swingID)> bring);
    /// Saves now, cancelling the delayed save; with nothing pending it reads the swing again
    /// and stores nothing, since nothing changed.
    void flush();
    /// Saves now only when an edit has not reached the library yet: for quitting and for
    /// replacing the library.
    void flushPending();

signals:
    void annotationsChanged();
    void errorMessageChanged();
    void isNotSavedChanged();

private:
    /// Applies `changes` as one edit on top of the unsaved ones, registers the inverse for undo
    /// and schedules a save.
    void edit(const std::vector<AnnotationChange>& changes, UndoManager* undoManager,
              const std::string& actionName);
    using Pending = PendingEdits<AnnotationChange, SwingModel::Annotation>;

    /// The stored list with the unsaved edits applied.
    std::vector<SwingModel::Annotation> withPending() const;
    void show(std::vector<SwingModel::Annotation> list);
    void scheduleSave();
    void cancelPendingSave();
    /// Stores what waits and tells the screen and the window how it went.
    void save();
    /// Stores what waits, each drawing's edit on its own, telling nobody; returns what the
    /// golfer must hear.
    std::optional<std::string> store();

    std::string swingID_;
    Persistence::LibraryDatabase database_;
    std::shared_ptr<Scheduler> scheduler_;
    /// The document's list as the store last read or wrote it.
    std::vector<SwingModel::Annotation> stored_;
    /// The edits not saved yet, one per drawing, oldest first.
    Pending pending_;
    /// `stored_` with `pending_` applied.
    std::vector<SwingModel::Annotation> annotations_;
    std::optional<std::string> errorMessage_;
    /// What `isNotSavedChanged` last told.
    bool announcedNotSaved_ = false;
    std::function<void(const std::string&)> bringOnScreen_;
    std::shared_ptr<RefusalAlerts> alerts_;
    Scheduler::Ticket saveTicket_ = 0;
};

} // namespace App
