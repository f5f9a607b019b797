// The main of every test program with windows on Windows: the Win32 toolkit, started as the
// program starts its own. A message box that a test does not answer itself is written to
// standard error and answered OK, never left up for nobody to close; the wait cursor is a
// test's own business.
#include <gtest/gtest.h>

#include <memory>

#include "app/Program.h"
#include "platform/Clock.h"
#include "platform/Dialogs.h"
#include "platform/ui/Toolkit.h"

int main(int argc, char** argv) {
    const std::unique_ptr<ui::Toolkit> toolkit = ui::StartToolkit(argc, argv, app::Application());
    platform::SetMessageBoxBody({});
    platform::SetSleepObserver(nullptr);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
