// Displays behind gateways, in real time on the loopback against the simulated display:
//  - one exchange (a read of the brightness block) over a pty, over tcp:// and over mbtcp://,
//    side by side (goal: a network exchange within 1.1 times the pty's);
//  - a fleet backup of 4 lines x 5 displays beside the slowest of those lines alone (goal:
//    within 1.3 times).
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "cli/Cli.h"
#include "device/UrzadzeniaEncoding.h"
#include "link/Master.h"
#include "platform/Ports.h"
#include "sim/PtyHost.h"
#include "sim/TcpHost.h"

namespace {

constexpr std::uint32_t kBaud = 19200;

// 0: pty, 1: tcp://, 2: mbtcp://
void BM_Exchange(benchmark::State& state) {
    sim::Display display;
    display.SetLine(1, 1, device::slaves::BusSpeedCode(kBaud));
    sim::PtyHost pty(display);
    sim::TcpHost tcp(display);
    std::string error, port;
    const int kind = static_cast<int>(state.range(0));
    if (kind == 0 && pty.Open("", error)) {
        pty.Start();
        port = pty.DevicePath();
    } else if (kind > 0 &&
               tcp.Listen(kind == 1 ? "tcp://127.0.0.1:0" : "mbtcp://127.0.0.1:0", error)) {
        tcp.Start();
        port = tcp.Address();
    } else {
        state.SkipWithError(error.c_str());
        return;
    }
    modbus::Master master(platform::OpenPort(*platform::ParsePort(port)), 1,
                          modbus::Timing{1, kBaud, 250});
    std::vector<std::uint32_t> values;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (!master.ReadBlock(4025, 4, values)) {
            state.SkipWithError("the read failed");
            break;
        }
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    state.SetLabel(kind == 0 ? "pty" : kind == 1 ? "tcp://" : "mbtcp://");
}
BENCHMARK(BM_Exchange)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);

// Four gateways, each on its own line at its own speed (9600 the slowest), five displays each:
// the whole fleet (range 4) or the slowest line alone (range 1).
void BM_FleetBackup(benchmark::State& state) {
    const std::uint32_t speeds[] = {9600, 19200, 38400, 115200};
    const int lines = static_cast<int>(state.range(0));
    std::vector<std::unique_ptr<sim::Display>> displays;
    std::vector<std::unique_ptr<sim::TcpHost>> hosts;
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "ht527x-bench-fleet";
    std::filesystem::create_directories(dir);
    std::ostringstream fleet;
    fleet << "{\"displays\": [";
    for (int l = 0; l < lines; ++l) {
        displays.push_back(std::make_unique<sim::Display>());
        displays.back()->SetLine(1, 1, device::slaves::BusSpeedCode(speeds[l]));
        hosts.push_back(std::make_unique<sim::TcpHost>(*displays.back()));
        std::string error;
        if (!hosts.back()->Listen("tcp://127.0.0.1:0", error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        hosts.back()->Start();
        // Five displays on the line: the same one five times takes as long as five would.
        for (int d = 0; d < 5; ++d)
            fleet << (l || d ? ", " : "") << "{\"name\": \"line" << l << "-" << d
                  << "\", \"port\": \"" << hosts.back()->Address()
                  << "\", \"address\": 1, \"speed\": " << speeds[l] << "}";
    }
    fleet << "]}";
    const std::string file = (dir / "fleet.json").string();
    std::ofstream(file) << fleet.str();
    const std::string folder = (dir / "backups").string();
    for (auto _ : state) {
        const char* argv[] = {"ht527x-cli", "fleet", "backup", file.c_str(), folder.c_str()};
        std::ostringstream out, err;
        const auto start = std::chrono::steady_clock::now();
        if (cli::Run(5, argv, out, err) != cli::kOk) {
            state.SkipWithError(err.str().c_str());
            break;
        }
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    for (auto& host : hosts) host->Stop();
    std::filesystem::remove_all(dir);
    state.SetLabel(lines == 4 ? "4 lines x 5 displays" : "the slowest line alone (9600)");
}
BENCHMARK(BM_FleetBackup)
    ->Arg(1)
    ->Arg(4)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace
