#include "app/Program.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>

#include "app/CommandLine.h"
#include "app/Forms.h"
#include "app/IconData.h"
#include "app/Main.h"
#include "link/Modbus.h"
#include "platform/Dialogs.h"
#include "platform/Process.h"
#include "platform/ui/Guard.h"
#include "sim/InProcessLine.h"

namespace app {

namespace {

// Start-up check for scripts: reads the block START:COUNT once through the link as a dialog
// would, prints the outcome and the values, and ends the program. Any message box is written
// to standard error and answered at once, since nobody is there to close it.
// The wait of that read: the longest any window allows.
constexpr std::uint32_t kReadOnceWaitMs = 1000;

void ReadOnceAndQuit(const std::string& block) {
    const std::size_t colon = block.find(':');
    const int start = std::atoi(block.c_str());
    const int count = colon == std::string::npos ? 1 : std::atoi(block.c_str() + colon + 1);
    platform::SetMessageBoxBody(nullptr);
    const ReadOutcome outcome =
        ReadExchange(start, count, device::BlockType(start), kReadOnceWaitMs);
    static constexpr const char* kOutcomes[] = {"port not open", "too few bytes", "rejected",
                                                "stored"};
    std::printf("read %d x%d: %s", start, count, kOutcomes[static_cast<int>(outcome)]);
    if (outcome == ReadOutcome::Stored)
        for (int i = 0; i < count; ++i) std::printf(" %u", registerImage.Value(start + i));
    std::printf("\n");
    std::fflush(stdout);
    ui::CurrentToolkit().Quit();
}

}  // namespace

ui::ApplicationInfo Application() {
    return {kApplicationTitle, kDesktopEntry, {kIconPng, kIconPngSize},
            "start it under xvfb-run for a screen of its own, or use ht527x-cli for work "
            "without windows"};
}

void TraceLink(const std::string& path) {
    modbusLink().SetTrace(path.empty() ? nullptr : modbus::TraceToFile(path, "ht527x", std::cerr));
}

int RunProgram(int& argc, char** argv) {
    // A trace into a pipe whose reader has gone must not end the program in mid-action.
    platform::IgnoreBrokenPipe();
    // A port mapped to "sim" reaches this display inside the tool. It lives as long as the
    // process, like the port, which the program never closes. Installed first, so that
    // --list-ports finds it.
    static sim::Display simulatedDisplay;
    sim::InstallInProcessLine(simulatedDisplay);
    std::string tracePath;
    if (const std::optional<int> status =
            RunCommandLine(argc, argv, std::cout, std::cerr, &tracePath))
        return *status;
    TraceLink(tracePath);
    std::unique_ptr<ui::Toolkit> toolkit;
    try {
        toolkit = ui::StartToolkit(argc, argv, Application());
        CreateForms();
        const char* measure = std::getenv("HT527X_EXIT_WHEN_SHOWN");
        if (measure && std::string(measure) == "1") toolkit->ReportFirstPaint(*Form1);
        if (const char* block = std::getenv("HT527X_READ_AND_EXIT"))
            toolkit->Post([block = std::string(block)] { ReadOnceAndQuit(block); });
        toolkit->Run(*Form1);
    } catch (...) {
        ui::ShowCurrentException();
    }
    if (toolkit) DestroyForms();
    return 0;
}

}  // namespace app
