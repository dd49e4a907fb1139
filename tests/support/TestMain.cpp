// Shared main of every Qt test program: a GUI application inside a throwaway home, on buses of its own,
// on the offscreen platform unless the run chose another (tests of real windows run on a virtual X server).
#include "TempHome.h"
#include "TestBuses.h"

#include <QGuiApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    TempHome home;
    TestBuses buses;
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
