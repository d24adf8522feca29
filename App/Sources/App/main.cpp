#include "App/AppEnvironment.h"
#include "App/Coordinator.h"
#include "App/InstanceLock.h"
#include "App/MainWindow.h"
#include "App/ProgramEnd.h"
#include "App/VelloranApp.h"
#include "ReviewUI/WindowStyle.h"

#include <QApplication>
#include <QMessageBox>

#include <chrono>
#include <csignal>
#include <cstdlib>

int main(int argc, char** argv)
{
    // A peer that drops a connection must give a write error, not end the program.
    std::signal(SIGPIPE, SIG_IGN);
    QApplication application(argc, argv);
    QApplication::setApplicationName("Velloran");
    QApplication::setApplicationVersion(VELLORAN_VERSION);
    QApplication::setDesktopFileName("app.velloran.Velloran");
    QApplication::setStyle(new ReviewUI::WindowStyle);

    // The instance started after an archive import waits for this one's predecessor to let go
    // of the library; any other start hands over to a running instance at once.
    const bool relaunched = std::getenv(App::VelloranApp::relaunchVariable) != nullptr;
    unsetenv(App::VelloranApp::relaunchVariable);
    auto claim =
        App::InstanceLock::acquire(App::AppEnvironment::defaultLibraryRoot(),
                                   relaunched ? std::chrono::seconds(30) : std::chrono::seconds(0));
    switch (claim.outcome) {
    case App::InstanceLock::Outcome::handedOver:
        return 0;
    case App::InstanceLock::Outcome::busy:
        QMessageBox::critical(nullptr, "Velloran", QString::fromStdString(claim.problem));
        return 1;
    case App::InstanceLock::Outcome::acquired:
        break;
    }

    int status = 0;
    {
        App::VelloranApp velloran(std::move(claim.lock));
        velloran.mainWindow().show();
        status = application.exec();
    }
    // A sync the phone sheet left, or a read a closed screen left, to end on its own finishes
    // before the program does.
    App::Coordinator::waitForLeftTasks();
    // The library is closed whole (its log folded into the database) before the program ends.
    App::AppEnvironment::setCurrent(nullptr);
    // Without waiting for the frames a stopped body tracking left in the network, nor tearing
    // anything down under them.
    App::endProgram(status);
}
