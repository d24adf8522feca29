#pragma once

#include <QWidget>

#include <filesystem>
#include <functional>
#include <vector>

namespace ReviewUI {
class SettingsView;
}

namespace App {

class AppSettings;

/// The settings window: `ReviewUI::SettingsView` over the shared settings and the open
/// library. Reads nothing slow on the GUI thread, so it opens at once whatever the library.
class SettingsWindow : public QWidget {
    Q_OBJECT
public:
    using ShowInFileManager = std::function<void(const std::vector<std::filesystem::path>&)>;

    SettingsWindow(AppSettings& settings, ShowInFileManager showInFileManager,
                   QWidget* parent = nullptr);

    ReviewUI::SettingsView& view() { return *view_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();

    AppSettings& settings_;
    ShowInFileManager showInFileManager_;
    ReviewUI::SettingsView* view_ = nullptr;
};

} // namespace App
