#pragma once

#include "App/Coordinator.h"
#include "App/PendingEdits.h"

#include "Persistence/LibraryDatabase.h"
#include "SwingModel/Records.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace App {

class AppEnvironment;

/// The markers of the swing under review and the three edits the review screen offers: add at
/// a frame, rename, delete, each one change of one marker by its identifier. Everything runs
/// synchronously on the GUI thread, so `markers` is current as soon as an operation returns;
/// failures become `errorMessage`. An edit the library refused stays in `markers`, marked by
/// `isNotSaved` for its swing, and is tried again on its own with the next edit, when a swing is
/// loaded and before quitting (`flushPending`); a retry writes nothing under a swing deleted
/// since, nor over a marker another writer changed since.
class SwingReviewModel : public Coordinator {
    Q_OBJECT
public:
    explicit SwingReviewModel(const AppEnvironment& environment, QObject* parent = nullptr);

    /// The loaded swing's living markers by frame.
    const std::vector<SwingModel::MarkerRecord>& markers() const { return markers_; }
    /// The text of the last failed operation, until it is cleared.
    const std::optional<std::string>& errorMessage() const { return errorMessage_; }
    /// Forgets the failure once the golfer has been told of it.
    void clearErrorMessage()
    {
        assign(errorMessage_, std::optional<std::string>(), &SwingReviewModel::errorMessageChanged);
    }
    const std::optional<std::string>& loadedSwingID() const { return loadedSwingID_; }

    /// Makes the swing the loaded one and reads its markers, also when it already was: they
    /// may have changed while another screen was shown.
    void load(const std::string& swingID);
    /// Reads the loaded swing's markers again; nothing before a swing is loaded.
    void refresh();
    /// Saves a marker "Marker <n>" at the frame, n one above the number of listed markers.
    void addMarker(const std::string& swingID, std::int64_t frame);
    /// Gives the listed marker the label exactly as given, changing only the label of the
    /// marker as stored now; an unlisted id, or a marker deleted meanwhile, does nothing.
    void renameMarker(const std::string& id, const std::string& label);
    void deleteMarker(const std::string& id);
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
    void markersChanged();
    void errorMessageChanged();
    void loadedSwingIDChanged();
    void isNotSavedChanged();

private:
    /// What an edit not stored yet wants for one marker.
    struct MarkerEdit {
        /// Added here and never stored.
        std::optional<SwingModel::MarkerRecord> added;
        std::optional<std::string> label;
        bool removed = false;
    };
    using Pending = PendingEdits<MarkerEdit, SwingModel::MarkerRecord>;

    void fail(const std::string& text);
    /// Emits `isNotSavedChanged` when what waits differs from what it last told.
    void announceNotSaved();
    Pending::Edit& pendingFor(const std::string& swingID, const std::string& id);
    /// Runs the pending edits and shows the loaded swing's markers with what is left on top.
    void settle();
    /// Stores one pending edit, or throws.
    EditWrite store(const Pending::Edit& edit) const;

    Persistence::LibraryDatabase database_;
    std::vector<SwingModel::MarkerRecord> markers_;
    std::optional<std::string> errorMessage_;
    std::optional<std::string> loadedSwingID_;
    Pending pending_;
    std::shared_ptr<RefusalAlerts> alerts_;
    /// The refused edits' swings and reasons `isNotSavedChanged` last told.
    std::vector<std::pair<std::string, std::string>> announcedNotSaved_;
};

} // namespace App
