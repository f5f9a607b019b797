// CPU that `ht527x-cli monitor` spends on a line at 115200 bit/s that is fully loaded: one
// exchange after another (a read of the brightness and its reply, a write of it and its
// acknowledgement), every frame after the shortest silence the line allows, each frame handed
// to the monitor's pty when its last byte is in, as an adapter hands it over.
// Counters: the monitor's CPU time as a share of one core (goal: at most 2%); the bytes it
// heard against those sent (it keeps up when they are equal); the exchanges it paired against
// those sent (a writer descheduled on a busy machine for more than the 1.75 ms silence runs
// frames together, and the monitor rightly says so).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "link/Frames.h"
#include "support/Frames.h"

namespace {

using Clock = std::chrono::steady_clock;

using testsupport::WithCrc;

// The frames of one round, each with the silence before it.
std::vector<std::vector<std::uint8_t>> Round() {
    const std::vector<std::uint32_t> values = {60, 10, 630, 2200};
    return {modbus::ReadRequestFrame(1, 4025, 4),
            WithCrc({1, 3, 8, 0, 80, 0, 20, 0x02, 0x76, 0x08, 0x98}),
            modbus::WriteRequestFrame(1, 4025, values), WithCrc({1, 16, 0x0F, 0xB9, 0, 4})};
}

void MonitorAt115200FullyLoaded(benchmark::State& state) {
    const int framing = 1;  // 8n2
    const std::uint32_t baud = 115200;
    const std::int64_t charUs = modbus::LineTimeUs(framing, baud, 1);
    // The shortest silence that still ends a frame, and a character's time to spare.
    const std::int64_t silenceUs = modbus::FrameSilenceUs(framing, baud) + charUs;
    const auto seconds = std::chrono::seconds(state.range(0));

    for (auto _ : state) {
        const int pty = posix_openpt(O_RDWR | O_NOCTTY);
        if (pty < 0 || grantpt(pty) != 0 || unlockpt(pty) != 0) {
            state.SkipWithError("no pty");
            return;
        }
        const std::string slave = ptsname(pty);
        const std::string output = "/tmp/ht527x-monitor-load-" + std::to_string(getpid());
        const pid_t monitor = fork();
        if (monitor == 0) {
            const int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(out, STDOUT_FILENO);
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, STDERR_FILENO);
            execl(HT527X_CLI_PROGRAM, HT527X_CLI_PROGRAM, "--port", slave.c_str(), "--speed",
                  "115200", "monitor", static_cast<char*>(nullptr));
            _exit(127);
        }
        // The monitor empties its input when it starts; begin once it has.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));

        // Each frame with the time its last bit is in: an adapter hands it over then.
        const auto rounds = Round();
        std::vector<std::pair<std::int64_t, const std::vector<std::uint8_t>*>> line;
        std::int64_t at = 0;
        int sent = 0;
        std::int64_t bytes = 0;
        const std::int64_t total =
            std::chrono::duration_cast<std::chrono::microseconds>(seconds).count();
        while (at < total) {
            for (const auto& frame : rounds) {
                at += silenceUs + charUs * static_cast<std::int64_t>(frame.size());
                line.push_back({at, &frame});
                bytes += static_cast<std::int64_t>(frame.size());
            }
            sent += 2;
        }
        const auto start = Clock::now();
        for (const auto& [due, frame] : line) {
            std::this_thread::sleep_until(start + std::chrono::microseconds(due));
            if (write(pty, frame->data(), frame->size()) < 0) break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const double wall = std::chrono::duration<double>(Clock::now() - start).count();
        kill(monitor, SIGINT);
        int status = 0;
        rusage usage{};
        wait4(monitor, &status, 0, &usage);
        close(pty);
        const double cpu = usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 +
                           usage.ru_stime.tv_sec + usage.ru_stime.tv_usec / 1e6;

        // The summary's row of address 1: requests, broadcasts, replies.
        std::ifstream file(output);
        const std::string text((std::istreambuf_iterator<char>(file)), {});
        if (!std::getenv("HT527X_KEEP")) std::remove(output.c_str());
        int requests = 0, broadcasts = 0, replies = 0;
        long heard = 0;
        const std::size_t summary = text.find("\nsummary: ");
        if (summary != std::string::npos) std::istringstream(text.substr(summary + 10)) >> heard;
        const std::size_t row = text.find("\n1 ", summary);
        if (row != std::string::npos)
            std::istringstream(text.substr(row + 3)) >> requests >> broadcasts >> replies;

        state.counters["core_percent"] = 100.0 * cpu / wall;
        state.counters["exchanges_sent"] = sent;
        state.counters["exchanges_paired"] = replies;
        state.counters["bytes_sent"] = static_cast<double>(bytes);
        state.counters["bytes_heard"] = static_cast<double>(heard);
        state.counters["line_bytes_per_s"] = static_cast<double>(bytes) / wall;
    }
}

BENCHMARK(MonitorAt115200FullyLoaded)->Arg(10)->Arg(3)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
