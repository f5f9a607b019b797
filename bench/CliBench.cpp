// ht527x-cli in real time against the simulated display on a pseudo-terminal: a whole backup
// beside the line time its requests and replies need, and a scan of every address.
#include <benchmark/benchmark.h>

#include <algorithm>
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
    // Per exchange: the display's turnaround (never shorter than the silence that ends the
    // request), and the silence the companion keeps after the reply before its next request.
    const double silenceMs = static_cast<double>(modbus::FrameSilenceUs(line.framing, baud)) / 1000.0;
    const double turnaroundMs =
        std::max(silenceMs, pty.display.TurnaroundUs() / 1000.0) + silenceMs;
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

// The longest scan: the display at address 247 on the last line tried (8o1 at 2400 bit/s),
// after every address on every other line. Beside it, what the line itself demands of its
// 9880 silent probes: each one's allowed wait (30 ms and one character time for a first byte)
// and its request's 8 bytes on the line. Goal: at most 1.1 times that sum. About five minutes.
void BM_ScanLongest(benchmark::State& state) {
    PtyDisplay pty;
    if (!pty.opened) {
        state.SkipWithError("no pty");
        return;
    }
    pty.display.SetLine(247, 3, 0);
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (RunCli({"scan", "--port", pty.host.DevicePath()}) != cli::kOk) {
            state.SkipWithError("the scan found nothing");
            break;
        }
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
    }
    double demanded = 0, waits = 0;
    int probes = 0;
    for (std::uint32_t baud : slaves::kBusSpeeds)
        for (int framing = 0; framing < 4; ++framing) {
            const std::int64_t wait = 30'000 + modbus::LineTimeUs(framing, baud, 1);
            waits += 247.0 * static_cast<double>(wait) / 1e6;
            demanded +=
                247.0 * static_cast<double>(wait + modbus::LineTimeUs(framing, baud, 8)) / 1e6;
            probes += 247;
        }
    state.counters["probes"] = probes;
    state.counters["demanded_s"] = demanded;
    state.counters["ratio"] = seconds / demanded;
    // A pty takes a request at once: beside the waits alone as well.
    state.counters["waits_s"] = waits;
    state.counters["ratio_to_waits"] = seconds / waits;
}
BENCHMARK(BM_ScanLongest)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
