#pragma once

#include "App/Coordinator.h"
#include "App/Scheduler.h"

#include "Persistence/LibraryDatabase.h"
#include "SwingModel/Annotation.h"
#include "SwingModel/Records.h"

#include <QPointer>

#include <chrono>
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
/// A save writes the annotation document alone into the swing's row as it is stored then, so
/// tags, shot data or coaching saved meanwhile stay, and a swing deleted meanwhile stays
/// deleted. A store that goes away with an edit still unsaved saves it first.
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
    /// The list as last committed, in drawing order.
    const std::vector<SwingModel::Annotation>& annotations() const { return annotations_; }
    /// The text of the last failed save; never cleared.
    const std::optional<std::string>& errorMessage() const { return errorMessage_; }
    /// A delayed save is waiting for the edits to rest.
    bool isSavePending() const { return saveTicket_ != 0; }
    /// An edit has not reached the library yet (pending, or its save failed).
    bool hasUnsavedEdits() const { return unsaved_; }

    /// Makes `list` current, registers its undo with `undoManager` (when given) under
    /// `actionName`, and schedules a save. A list equal to the current one does nothing.
    void commit(std::vector<SwingModel::Annotation> list, UndoManager* undoManager,
                const std::string& actionName);
    /// Saves now, cancelling the delayed save; saves even when nothing changed.
    void flush();
    /// Saves now only when an edit has not reached the library yet: for quitting and for
    /// replacing the library.
    void flushPending();

signals:
    void annotationsChanged();
    void errorMessageChanged();

private:
    void scheduleSave();
    void cancelPendingSave();
    void save();

    std::string swingID_;
    Persistence::LibraryDatabase database_;
    std::shared_ptr<Scheduler> scheduler_;
    std::vector<SwingModel::Annotation> annotations_;
    std::optional<std::string> errorMessage_;
    Scheduler::Ticket saveTicket_ = 0;
    bool unsaved_ = false;
};

} // namespace App
