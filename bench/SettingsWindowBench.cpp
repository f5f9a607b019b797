// How long the communication settings window takes to come up when every port is mapped to a
// gateway whose connect hangs (each check then waits the 2 s connect bound): the time from the
// show to the window drawn, on Qt's offscreen platform.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "app/Forms.h"
#include "app/Program.h"
#include "dialogs/Uart.h"
#include "platform/Ports.h"
#include "platform/ui/Toolkit.h"
#include "tests/support/LoopbackPeer.h"

namespace {

void BM_SettingsWindowWithEightHangingGateways(benchmark::State& state) {
    static testsupport::SilentListener hanging;
    const std::string url = "tcp://127.0.0.1:" + std::to_string(hanging.Port());
    for (int n = 1; n <= platform::kPortCount; ++n)
        setenv(("HT527X_COM" + std::to_string(n)).c_str(), url.c_str(), 1);
    ui::Toolkit& toolkit = ui::CurrentToolkit();
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        Form2->Show();
        toolkit.ProcessEvents();
        const auto shown = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(shown - start).count());
        Form2->Hide();
        toolkit.ProcessEvents();
    }
}
BENCHMARK(BM_SettingsWindowWithEightHangingGateways)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    const std::unique_ptr<ui::Toolkit> toolkit = ui::StartToolkit(argc, argv, app::Application());
    app::CreateForms();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    app::DestroyForms();
    // The checks still connecting are left to end with the process.
    std::fflush(stdout);
    std::_Exit(0);
}
