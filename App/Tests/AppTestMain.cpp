#include <QCoreApplication>

#include <gtest/gtest.h>

// Coordinators post back to the thread of a QCoreApplication, so every test runs under one.
int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
