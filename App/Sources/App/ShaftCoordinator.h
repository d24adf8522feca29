#pragma once

#include "App/Coordinator.h"
#include "App/PendingEdits.h"

#include "AnalysisCore/Handedness.h"
#include "Persistence/LibraryDatabase.h"
#include "SwingModel/PoseTrack.h"
#include "SwingModel/Records.h"
#include "SwingModel/ShaftPlacement.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace App {

class AppEnvironment;

/// The club-shaft placements of the swing under review: lines the user drew (or confirmed) and
/// suggestions filled in between them from the body pose. The two kinds are told apart only by
/// `isSuggested`, and fill never overwrites a frame the user owns. Each edit decides on the
/// placements as stored when it writes, never on the list read before, so what a phone sync
/// changed meanwhile is kept. Every operation runs synchronously on the GUI thread; every
/// operation but `load` does nothing without a swing. A drawn, confirmed, removed or cleared
/// placement the library refused stays in `placements`, marked by `isNotSaved` for its swing,
/// and is tried again on its own with the next edit, when a swing is loaded and before quitting
/// (`flushPending`); a retry writes nothing under a swing deleted since, nor over a frame
/// another writer changed since.
class ShaftCoordinator : public Coordinator {
    Q_OBJECT
public:
    explicit ShaftCoordinator(const AppEnvironment& environment, QObject* parent = nullptr);

    /// The loaded swing's living placements by frame, drawn and suggested together.
    const std::vector<SwingModel::ShaftPlacement>& placements() const { return placements_; }
    /// The text of the last failure, until it is cleared.
    const std::optional<std::string>& errorMessage() const { return errorMessage_; }
    /// Forgets the failure once the golfer has been told of it.
    void clearErrorMessage()
    {
        assign(errorMessage_, std::optional<std::string>(), &ShaftCoordinator::errorMessageChanged);
    }
    const std::optional<std::string>& swingID() const { return swingID_; }

    /// Makes the swing the loaded one and reads its placements, even when it already was.
    void load(const std::string& swingID);
    /// Reads the loaded swing's placements again; nothing before a swing is loaded.
    void refresh();
    /// Stores a drawn placement on its frame, replacing what was there.
    void place(const SwingModel::ShaftPlacement& placement);
    /// Writes a suggestion on every frame with confidently seen wrists that the user did not
    /// draw, from at least two drawn placements and the swing's pose track.
    void fillBetweenPlacements(const SwingModel::SwingRecord& swing,
                               const std::optional<SwingModel::PoseTrack>& poseTrack,
                               AnalysisCore::Handedness hand);
    /// Makes the placement on the frame a user placement, as it is stored now; nothing when
    /// none is listed or none is stored there any more.
    void confirm(std::int64_t frame);
    /// Deletes every placement stored as a suggestion now; user placements stay.
    void clearSuggestions();
    void remove(std::int64_t frame);
    /// Some edit, of any swing, was refused and waits to be tried again.
    bool isNotSaved() const { return pending_.anyNotSaved(); }
    /// An edit of that swing was refused and waits to be tried again.
    bool isNotSaved(const std::string& swingID) const { return pending_.isNotSaved(swingID); }
    /// Why the library refused that swing's latest waiting edit; empty when none waits.
    std::string whyNotSaved(const std::string& swingID) const
    {
        return pending_.whyNotSaved(swingID);
    }
    /// Tries the refused edits again, each on its own, oldest first.
    void flushPending();
    /// What the window alerted of refusals: a refusal for the reason alerted last joins the
    /// mark quietly until something is stored.
    void setRefusalAlerts(std::shared_ptr<RefusalAlerts> alerts) { alerts_ = std::move(alerts); }

signals:
    void placementsChanged();
    void errorMessageChanged();
    void swingIDChanged();
    void isNotSavedChanged();

private:
    /// What an edit not stored yet wants for one frame (or for the swing's suggestions).
    struct ShaftEdit {
        enum class Kind { place, confirm, remove, clearSuggestions };
        Kind kind;
        SwingModel::ShaftPlacement placement;
    };
    using Pending = PendingEdits<ShaftEdit, SwingModel::ShaftPlacement>;

    void fail(const std::string& text);
    /// Emits `isNotSavedChanged` when what waits differs from what it last told.
    void announceNotSaved();
    /// Reads the placements again, with the edits not stored yet on top; a failed read empties
    /// the list.
    void reread();
    /// Queues the edit, in place of one waiting for the same frame, and stores what is queued.
    void edit(ShaftEdit::Kind kind, const SwingModel::ShaftPlacement& placement);
    /// Stores one pending edit, or throws.
    EditWrite store(const Pending::Edit& edit) const;
    /// Stores the queued edits, each on its own, then reads the placements again.
    void settle();

    Persistence::LibraryDatabase database_;
    std::vector<SwingModel::ShaftPlacement> placements_;
    std::optional<std::string> errorMessage_;
    std::optional<std::string> swingID_;
    Pending pending_;
    std::shared_ptr<RefusalAlerts> alerts_;
    /// The refused edits' swings and reasons `isNotSavedChanged` last told.
    std::vector<std::pair<std::string, std::string>> announcedNotSaved_;
};

} // namespace App
