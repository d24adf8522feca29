#pragma once

#include <QObject>

#include <memory>

namespace App {

class DialogFileChooser;
class InstanceLock;
class LibraryPortabilityCoordinator;
class MainWindow;
class PhoneSyncCoordinator;
class SettingsWindow;

/// The application: the two coordinators that live as long as the process (library archive
/// export and import, whether the phone sheet shows), the main window and the settings window.
class VelloranApp : public QObject {
    Q_OBJECT
public:
    /// Holds `lock` (this process's claim on the library) for its life.
    explicit VelloranApp(std::unique_ptr<InstanceLock> lock, QObject* parent = nullptr);
    ~VelloranApp() override;

    MainWindow& mainWindow() { return *window_; }
    void showSettings();

    /// Set in the environment of the instance started after an archive import, which waits
    /// for this one to let go of the library.
    static constexpr const char* relaunchVariable = "VELLORAN_RELAUNCH";

private:
    std::unique_ptr<InstanceLock> lock_;
    std::unique_ptr<DialogFileChooser> chooser_;
    LibraryPortabilityCoordinator* portability_ = nullptr;
    PhoneSyncCoordinator* phoneSync_ = nullptr;
    std::unique_ptr<MainWindow> window_;
    std::unique_ptr<SettingsWindow> settings_;
};

} // namespace App
