// The main of every test program with windows: a QApplication on Qt's offscreen platform, so
// the tests need no display server, prepared as the program prepares its own.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>

#include "app/Program.h"

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication application(argc, argv);
    app::PrepareApplication();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
