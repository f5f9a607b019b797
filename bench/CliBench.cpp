// ht527x-cli in real time against the simulated display on a pseudo-terminal: a whole backup
// beside the line time its requests and replies need, and a scan of every address.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "cli/Cli.h"
#include "cli/Fields.h"
#include "cli/Transfer.h"
#include "device/UrzadzeniaEncoding.h"
#include "link/Frames.h"
#include "sim/PtyHost.h"

using namespace device;

namespace {

// The simulated display on a pty of its own for one benchmark.
struct PtyDisplay {
    PtyDisplay() {
        std::string error;
        opened = host.Open("", error);
        host.Start();
    }
    sim::Display display;
    sim::PtyHost host{display};
    bool opened = false;
};

int RunCli(const std::vector<std::string>& args) {
    std::vector<const char*> argv = {"ht527x-cli"};
    for (const std::string& a : args) argv.push_back(a.c_str());
    std::ostringstream out, err;
    return cli::Run(static_cast<int>(argv.size()), argv.data(), out, err);
}

// Line time of everything a backup sends and receives: per block a read request of 8 bytes
// and its reply of 5 bytes plus the data.
double BackupLineMs(const cli::Line& line, int& exchanges) {
    std::size_t bytes = 0;
    exchanges = 0;
    for (const device::Block* block : cli::ConfigurationBlocks()) {
        if (block->kind == device::BlockKind::Serial) continue;
        const RegisterBlock& r = block->registers;
        bytes += 8 + 5 + static_cast<std::size_t>(r.count * RegisterWidth(r.start));
        ++exchanges;
    }
    return static_cast<double>(modbus::LineTimeUs(line.framing, line.baud, bytes)) / 1000.0;
}

void BM_Backup(benchmark::State& state) {
    const auto baud = static_cast<std::uint32_t>(state.range(0));
    PtyDisplay pty;
    if (!pty.opened) {
        state.SkipWithError("no pty");
        return;
    }
    pty.display.SetLine(1, 1, slaves::BusSpeedCode(baud));
    const std::string file =
        (std::filesystem::temp_directory_path() / "ht527x-bench-backup.json").string();
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (RunCli({"backup", file, "--port", pty.host.DevicePath(), "--speed",
                    std::to_string(baud)}) != cli::kOk) {
            state.SkipWithError("the backup failed");
            break;
        }
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    std::filesystem::remove(file);
    cli::Line line;
    line.baud = baud;
    int exchanges = 0;
    const double lineMs = BackupLineMs(line, exchanges);
    // The display's turnaround as the pty host gives it: the silence that ends a request, then
    // the configured time before the reply.
    const double turnaroundMs = sim::PtyHost::kRequestGapMs + pty.display.TurnaroundUs() / 1000.0;
    state.counters["line_ms"] = lineMs;
    state.counters["goal_ms"] = 1.2 * lineMs + exchanges * turnaroundMs;
    state.counters["exchanges"] = exchanges;
}
BENCHMARK(BM_Backup)->Arg(9600)->Arg(115200)->UseManualTime()->Iterations(3)->Unit(
    benchmark::kMillisecond);

// Every address at 115200 bit/s: the display is found last, at 247, after the likely
// addresses have been tried on every line.
void BM_ScanEveryAddress(benchmark::State& state) {
    PtyDisplay pty;
    if (!pty.opened) {
        state.SkipWithError("no pty");
        return;
    }
    pty.display.SetLine(247, 3, 9);
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (RunCli({"scan", "--port", pty.host.DevicePath(), "--framing", "8o1", "--speed",
                    "115200"}) != cli::kOk) {
            state.SkipWithError("the scan found nothing");
            break;
        }
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
}
BENCHMARK(BM_ScanEveryAddress)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
