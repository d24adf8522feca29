#include "App/Coordinator.h"
#include "App/ProgramEnd.h"

#include <QApplication>
#include <QStyleFactory>

#include <gtest/gtest.h>

#include <cstdlib>

// Coordinators drive real screens here, so the program runs under a QApplication (offscreen).
int main(int argc, char** argv)
{
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication application(argc, argv);
    QApplication::setStyle(QStyleFactory::create("Fusion"));
    ::testing::InitGoogleTest(&argc, argv);
    const int status = RUN_ALL_TESTS();
    // Workers that deleted coordinators left running end before the program does; then it ends
    // as the program does, a frame a stopped tracking left in the network still running.
    App::Coordinator::waitForLeftTasks();
    App::endProgram(status);
}
