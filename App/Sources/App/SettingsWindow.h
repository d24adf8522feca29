#pragma once

#include <QWidget>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <vector>

namespace App {
class AppEnvironment;
}

namespace ReviewUI {
class SettingsView;
}

namespace App {

class AppSettings;
class BackgroundJob;
class DatasetExporter;

/// The settings window: `ReviewUI::SettingsView` over the shared settings, the open library and
/// its own shaft-dataset exporter. The drawn shaft labels are counted on a worker each time the
/// window is shown, so it opens at once whatever the size of the library.
class SettingsWindow : public QWidget {
    Q_OBJECT
public:
    using ShowInFileManager = std::function<void(const std::vector<std::filesystem::path>&)>;
    /// The folder dialog of the dataset export; nothing when cancelled.
    using FolderChooser = std::function<std::optional<std::filesystem::path>()>;

    SettingsWindow(AppSettings& settings, ShowInFileManager showInFileManager,
                   FolderChooser chooseDatasetFolder, QWidget* parent = nullptr);

    ReviewUI::SettingsView& view() { return *view_; }
    DatasetExporter& dataset() { return *dataset_; }

    /// The living, user-drawn shaft placements of every living swing; reads that fail count as
    /// none. Blocks while it reads: call it off the GUI thread. A stop ends it early.
    static std::int64_t shaftLabelCount(const AppEnvironment& environment,
                                        std::stop_token stop = {});

protected:
    void showEvent(QShowEvent* event) override;
    /// Escape and Ctrl+W close the window, once the focused control has passed them on.
    void keyPressEvent(QKeyEvent* event) override;

private:
    void refresh();

    AppSettings& settings_;
    ShowInFileManager showInFileManager_;
    ReviewUI::SettingsView* view_ = nullptr;
    DatasetExporter* dataset_ = nullptr;
    BackgroundJob* counting_ = nullptr;
    std::optional<std::int64_t> labelCount_;
};

} // namespace App
