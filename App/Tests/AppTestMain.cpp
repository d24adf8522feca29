#include "App/Coordinator.h"
#include "App/ProgramEnd.h"

#include <QApplication>

#include <gtest/gtest.h>

// Coordinators post back to the thread of the application object, and the tests that drive a
// real screen with real coordinators need widgets, so every test runs under a QApplication on
// the offscreen platform.
int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    const int status = RUN_ALL_TESTS();
    // Workers that deleted coordinators left running end before the program does; then it ends
    // as the program does, a frame a stopped tracking left in the network still running.
    App::Coordinator::waitForLeftTasks();
    App::endProgram(status);
}
