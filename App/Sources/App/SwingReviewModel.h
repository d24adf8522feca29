#pragma once

#include "App/Coordinator.h"

#include "Persistence/LibraryDatabase.h"
#include "SwingModel/Records.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace App {

class AppEnvironment;

/// The markers of the swing under review and the three edits the review screen offers: add at
/// a frame, rename, delete, each one change of one marker by its identifier. Everything runs
/// synchronously on the GUI thread, so `markers` is current as soon as an operation returns;
/// failures become `errorMessage`. An edit the library refused stays in `markers`, marked by
/// `isNotSaved`, and is tried again with the next edit, when a swing is loaded and before
/// quitting (`flushPending`).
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
    bool isNotSaved() const { return !pending_.empty(); }
    /// Tries the refused edits again, oldest first, up to the first that is refused again.
    void flushPending();

signals:
    void markersChanged();
    void errorMessageChanged();
    void loadedSwingIDChanged();
    void isNotSavedChanged();

private:
    /// What a refused edit wants for one marker.
    struct Pending {
        std::string swingID;
        std::string id;
        /// Added here and never stored.
        std::optional<SwingModel::MarkerRecord> added;
        std::optional<std::string> label;
        bool removed = false;
    };
    void fail(const std::string& text);
    /// Emits `isNotSavedChanged` when `isNotSaved` differs from what it last told.
    void announceNotSaved();
    Pending& pendingFor(const std::string& swingID, const std::string& id);
    /// Runs the pending edits and shows the loaded swing's markers with what is left on top.
    void settle();
    /// Stores one pending edit, or throws.
    void store(const Pending& edit) const;

    Persistence::LibraryDatabase database_;
    std::vector<SwingModel::MarkerRecord> markers_;
    std::optional<std::string> errorMessage_;
    std::optional<std::string> loadedSwingID_;
    std::vector<Pending> pending_;
    /// What `isNotSavedChanged` last told.
    bool announcedNotSaved_ = false;
};

} // namespace App
