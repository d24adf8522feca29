#pragma once

#include "App/Coordinator.h"

#include "AnalysisCore/PPosition.h"
#include "SwingModel/Records.h"
#include "ZuruvEri/KeyFrameImage.h"

#include <opencv2/core.hpp>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace App {

class AppEnvironment;

/// One still of a swing at its key positions, as the key-frame sheet shows it.
using KeyFrameImage = ZuruvEri::KeyFrameImage;

/// Produces the stills of a swing at its key positions for the key-frame sheet and saves them
/// as JPEG files into a folder the user chooses.
class KeyFrameCoordinator : public Coordinator {
    Q_OBJECT
public:
    /// Asks the user for a folder with the given prompt; nothing when cancelled.
    using FolderChooser =
        std::function<std::optional<std::filesystem::path>(const std::string& prompt)>;

    static constexpr std::int64_t maximumStills = 10;
    static constexpr std::int64_t maximumHeight = 1024;

    KeyFrameCoordinator(const AppEnvironment& environment, FolderChooser chooseFolder,
                        QObject* parent = nullptr);

    /// The loaded swing's stills in frame order; every assignment notifies.
    const std::vector<KeyFrameImage>& frames() const { return frames_; }
    bool isLoading() const { return isLoading_; }
    const std::optional<std::string>& loadedSwingID() const { return loadedSwingID_; }
    /// Why the last load or save fell short, until it is cleared.
    const std::optional<std::string>& errorMessage() const { return errorMessage_; }
    /// Where the last save put every still ("Saved 4 key frames to …"); nothing before a save,
    /// after one that fell short, and once the stills are forgotten.
    const std::optional<std::string>& lastSummary() const { return lastSummary_; }
    /// Forgets the failure once the golfer has been told of it.
    void clearErrorMessage()
    {
        assign(errorMessage_, std::optional<std::string>(),
               &KeyFrameCoordinator::errorMessageChanged);
    }

    /// Starts producing the swing's stills at the frames of its available positions; nothing
    /// when the swing is already loaded or loading.
    void load(const SwingModel::SwingRecord& swing,
              const std::vector<AnalysisCore::PPosition>& positions);
    /// Stops a running load and forgets the stills.
    void forget();
    /// Asks for a folder ("Save Key Frames") and writes every still into it as a JPEG named
    /// after its label, title and frame; a still that cannot be encoded or written is skipped,
    /// and `errorMessage` names each one skipped and why; when every one was written,
    /// `lastSummary` says where. The title is not part of the file names.
    void save(const std::string& swingTitle);

signals:
    void framesChanged();
    void isLoadingChanged();
    void loadedSwingIDChanged();
    void errorMessageChanged();
    void lastSummaryChanged();

private:
    void setFrames(std::vector<KeyFrameImage> frames);
    void fail(const std::string& text);
    void setLastSummary(std::optional<std::string> summary);

    std::filesystem::path libraryRoot_;
    FolderChooser chooseFolder_;
    std::vector<KeyFrameImage> frames_;
    bool isLoading_ = false;
    std::optional<std::string> loadedSwingID_;
    std::optional<std::string> errorMessage_;
    std::optional<std::string> lastSummary_;
};

} // namespace App
