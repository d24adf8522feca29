#pragma once

#include <QWidget>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

class QPushButton;

namespace ReviewUI {

/// What the window shows when the library cannot be opened: why, where the library lives, the
/// newest kept previous library to put back when there is one, and the ways out (show the
/// folder, import an archive, try again, quit). It decides nothing: each button calls back.
class LibraryRecoveryView : public QWidget {
    Q_OBJECT
public:
    struct Actions {
        std::function<void()> onRetry;
        /// With the newest kept library.
        std::function<void(const std::filesystem::path&)> onRestore;
        std::function<void()> onImport;
        std::function<void()> onShowInFileManager;
        std::function<void()> onQuit;
    };

    /// `previousLibraries` newest first; only the first is offered.
    LibraryRecoveryView(const std::string& errorText, const std::filesystem::path& libraryRoot,
                        const std::vector<std::filesystem::path>& previousLibraries,
                        Actions actions, QWidget* parent = nullptr);

    /// While an archive import from this screen runs, nothing that would replace the library
    /// under it can be pressed.
    void setImporting(bool importing);

private:
    Actions actions_;
    QPushButton* restore_ = nullptr;
    QPushButton* import_ = nullptr;
    QPushButton* retry_ = nullptr;
};

} // namespace ReviewUI
