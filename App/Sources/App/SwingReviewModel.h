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
/// failures become `errorMessage`.
class SwingReviewModel : public Coordinator {
    Q_OBJECT
public:
    explicit SwingReviewModel(const AppEnvironment& environment, QObject* parent = nullptr);

    /// The loaded swing's living markers by frame.
    const std::vector<SwingModel::MarkerRecord>& markers() const { return markers_; }
    /// The text of the last failed operation; never cleared.
    const std::optional<std::string>& errorMessage() const { return errorMessage_; }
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

signals:
    void markersChanged();
    void errorMessageChanged();
    void loadedSwingIDChanged();

private:
    void fail(const std::string& text);

    Persistence::LibraryDatabase database_;
    std::vector<SwingModel::MarkerRecord> markers_;
    std::optional<std::string> errorMessage_;
    std::optional<std::string> loadedSwingID_;
};

} // namespace App
