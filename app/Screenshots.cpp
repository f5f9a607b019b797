// Writes a picture of every window, as the program creates it, into the folder given as the
// first argument: <folder>/Form1.png, ... Meant for Qt's offscreen platform.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "app/Forms.h"
#include "app/Program.h"
#include "platform/Clock.h"

int main(int argc, char** argv) {
    // A fixed PC time, so that the clock window's pictures do not change from run to run.
    platform::VirtualClock clock(std::chrono::sys_days{std::chrono::year{2026} / 3 / 5} +
                                 std::chrono::hours{9} + std::chrono::minutes{7});
    platform::ScopedClock useClock(clock);
    const std::unique_ptr<ui::Toolkit> toolkit = ui::StartToolkit(argc, argv, app::Application());
    const std::string folder = argc > 1 ? argv[1] : ".";
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    app::CreateForms();
    int failures = 0;
    for (ui::Form* form : app::Forms()) {
        form->Show();
        toolkit->ProcessEvents();
        const std::string path = folder + "/" + form->Name() + ".png";
        if (!toolkit->SavePicture(*form, path)) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            ++failures;
        }
        form->Hide();
    }
    app::DestroyForms();
    return failures == 0 ? 0 : 1;
}
