#pragma once

#include "App/AppEnvironment.h"
#include "App/Coordinator.h"
#include "App/DoneOfTotal.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace App {

/// Writes every club shaft drawn in the library as a keypoint dataset: one JPEG still per
/// labelled frame in "images/" and one COCO "annotations.json", into a folder the user chooses.
/// The settings window owns one. GUI thread only; the stills are decoded and written by its task.
class DatasetExporter : public Coordinator {
    Q_OBJECT
public:
    /// Stills written of the placements gathered.
    using Progress = DoneOfTotal;

    /// The folder dialog (folders only, new folders allowed, prompt "Export Dataset"); nothing
    /// when the user cancels.
    using FolderChooser = std::function<std::optional<std::filesystem::path>()>;

    explicit DatasetExporter(
        FolderChooser chooseFolder,
        std::function<std::shared_ptr<AppEnvironment>()> environment = &AppEnvironment::current,
        QObject* parent = nullptr);

    const std::optional<Progress>& progress() const { return progress_; }
    const std::optional<std::string>& lastSummary() const { return lastSummary_; }
    const std::optional<std::string>& errorMessage() const { return errorMessage_; }

    /// Asks for a folder, gathers the living placements (drawn ones, and suggested ones too when
    /// asked) and writes the dataset in the task. Does nothing while an export runs or without an
    /// open library.
    void exportDataset(bool includingSuggested);

    /// The name of a frame's still: the swing identifier, "-", the frame as "%05d", ".jpg".
    static std::string stillName(const std::string& swingID, std::int64_t frame);

signals:
    void progressChanged();
    void lastSummaryChanged();
    void errorMessageChanged();

private:
    FolderChooser chooseFolder_;
    std::function<std::shared_ptr<AppEnvironment>()> environment_;
    std::optional<Progress> progress_;
    std::optional<std::string> lastSummary_;
    std::optional<std::string> errorMessage_;
};

} // namespace App
