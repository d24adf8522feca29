/*
 * Builds the application's long-lived objects and wires them together with callbacks and plain
 * pointers. The two coordinators come first, then the file chooser, then the main window, which is
 * handed all three in one set of services. The settings window is made only when first asked for.
 * The main window and the archive coordinator share one quit callback.
 */
#include "App/VelloranApp.h"

#include "App/AppSettings.h"
#include "App/FileChooser.h"
#include "App/FileManager.h"
#include "App/InstanceLock.h"
#include "App/LibraryPortabilityCoordinator.h"
#include "App/MainWindow.h"
#include "App/ReceiveFromPhone.h"
#include "App/SettingsWindow.h"

#include <QApplication>
#include <QProcess>
#include <QProcessEnvironment>

namespace App {

VelloranApp::VelloranApp(std::unique_ptr<InstanceLock> lock, QObject* parent)
    : QObject(parent), lock_(std::move(lock))
{
    auto quit = [this] {
        if (lock_)
            lock_->stopListening();
        QApplication::quit();
    };

    auto platform = LibraryPortabilityCoordinator::Platform::desktop();
    // Captures `this` because the chooser does not exist yet; `chooser_` must be set before the
    // coordinator calls back.
    platform.chooseExportDestination = [this](const std::string& name) {
        return chooser_->chooseExportDestination(name);
    };
    platform.chooseArchive = [this] { return chooser_->chooseArchive("Choose"); };

    platform.startNewInstance = [] {
        QProcess process;
        process.setProgram(QCoreApplication::applicationFilePath());
        auto environment = QProcessEnvironment::systemEnvironment();
        // main() tests only that the variable exists, and then waits up to 30 s for the library
        // instead of 0.
        environment.insert(relaunchVariable, "1");
        process.setProcessEnvironment(environment);
        return process.startDetached();
    };
    platform.terminate = quit;
    portability_ =
        new LibraryPortabilityCoordinator(std::move(platform), &AppEnvironment::current, this);
    phoneSync_ = new PhoneSyncCoordinator(this);

    chooser_ = std::make_unique<DialogFileChooser>();
    ShellServices services;
    services.chooser = chooser_.get();
    services.portability = portability_;
    services.phoneSync = phoneSync_;
    services.showInFileManager = &showInFileManager;
    services.moveToTrash = &moveToTrash;
    services.quit = quit;
    window_ = std::make_unique<MainWindow>(services);
    chooser_->setParentWidget(window_.get());
    connect(window_.get(), &MainWindow::settingsRequested, this, &VelloranApp::showSettings);
    if (lock_)
        connect(lock_.get(), &InstanceLock::activationRequested, window_.get(),
                &MainWindow::bringForward);
}

// Defined here because `unique_ptr` needs the complete types that the header only
// forward-declares. Members go in reverse order, so the window is destroyed before the chooser its
// services point to.
VelloranApp::~VelloranApp() = default;

void VelloranApp::showSettings()
{
    if (!settings_)
        settings_ =
            std::make_unique<SettingsWindow>(AppSettings::shared(), &showInFileManager, [this] {
                return chooser_->chooseFolder("Export Dataset");
            });
    settings_->show();
    settings_->raise();
    settings_->activateWindow();
}

} // namespace App
